// The login against a hostile controller: the link's challenge and response
// exchange on a socket pair whose far end has already said everything. The
// input gives the password (first byte: its length), the payload of the
// challenge answer (u16 length, then the bytes; sent as message 15 on the
// first query's handle) and raw bytes that follow it on the stream (a login
// answer, other frames, garbage). Whatever arrives, the login ends without
// waiting out its time-outs, and succeeds only when a stream was read.
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "comm/qvserver.h"

namespace {

// Each read of the clock moves it on by a second: a query that gets no
// answer gives up after a few steps instead of seconds.
uint32_t g_now = 0;
uint32_t Clock() {
  return g_now += 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = false;
  if (!once) {
    once = true;
    // Every message sent prints a line; libFuzzer reports on stderr.
    if (!freopen("/dev/null", "w", stdout)) return 0;
  }
  if (size < 3) return 0;
  size_t pos = 0;
  size_t passwordLength = data[pos++] % 41;
  if (passwordLength > size - pos) passwordLength = size - pos;
  std::vector<char> password(data + pos, data + pos + passwordLength);
  password.push_back(0);
  pos += passwordLength;
  size_t challengeLength = 0;
  if (size - pos >= 2) {
    challengeLength = data[pos] | (data[pos + 1] << 8);
    pos += 2;
  }
  if (challengeLength > size - pos) challengeLength = size - pos;

  std::vector<uint8_t> stream;
  // Message 15 on handle 1: the first id the link hands out.
  const uint8_t header[8] = {1, 0, 15, 0, (uint8_t)challengeLength, (uint8_t)(challengeLength >> 8),
                             0, 0};
  stream.insert(stream.end(), header, header + 8);
  stream.insert(stream.end(), data + pos, data + pos + challengeLength);
  pos += challengeLength;
  stream.insert(stream.end(), data + pos, data + size);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int big = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  if (send(fds[1], stream.data(), stream.size(), MSG_NOSIGNAL) != (ssize_t)stream.size()) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  // The controller has said all it will; what the client sends still goes
  // through.
  shutdown(fds[1], SHUT_WR);

  // No folder of its own: the link's server list comes from a path that
  // does not exist.
  CQVServer* link = new CQVServer("/nonexistent-ovra-fuzz/");
  SetQVServer(link);
  link->SetClock(Clock);
  link->SetCommandLineLoginContext(11, CQVString("system"), CQVString(password.data()),
                                   CQVString("user"), CQVString("access"), 1);
  int ok = link->AttachSocket(fds[0]);
  if (ok) {
    int r = link->Login(nullptr);
    if (r != 0 && r != 1) __builtin_trap();
    // A login that succeeds has read an answer beyond the challenge.
    if (r == 1 && stream.size() <= 8 + challengeLength) __builtin_trap();
  }
  SetQVServer(nullptr);
  delete link;
  close(fds[1]);
  return 0;
}
