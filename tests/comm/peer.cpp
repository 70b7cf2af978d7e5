#include "peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "util/qvtime.h"

CPeer::CPeer(const std::vector<std::string>& args)
    : m_pid(-1), m_in(-1), m_out(-1), m_port(0), m_udpPort(0), m_syncCount(0) {
  signal(SIGPIPE, SIG_IGN);
  int toPeer[2], fromPeer[2];
  if (pipe2(toPeer, O_CLOEXEC) != 0 || pipe2(fromPeer, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  const char* root = getenv("OVRA_SOURCE_DIR");
  std::string script = std::string(root ? root : OVRA_SOURCE_DIR) + "/tests/peers/controller.py";
  std::vector<std::string> argv = {"/usr/bin/python3", script};
  argv.insert(argv.end(), args.begin(), args.end());
  m_pid = fork();
  if (m_pid == 0) {
    dup2(toPeer[0], 0);
    dup2(fromPeer[1], 1);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(toPeer[0]);
  close(fromPeer[1]);
  m_in = toPeer[1];
  m_out = fromPeer[0];
  std::string listen = Expect("LISTEN ");
  if (!listen.empty()) m_port = static_cast<uint16_t>(atoi(listen.c_str() + 7));
  for (const auto& a : args) {
    if (a == "--udp") {
      std::string udp = Expect("UDP ");
      if (!udp.empty()) m_udpPort = static_cast<uint16_t>(atoi(udp.c_str() + 4));
    }
  }
}

CPeer::~CPeer() {
  if (m_in >= 0) close(m_in);  // the peer ends at the end of its input
  if (m_pid > 0) {
    int status;
    // A peer that does not end promptly is stopped; nothing waits forever.
    for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; i++) Sleep(10);
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
  }
  if (m_out >= 0) close(m_out);
}

sockaddr_in CPeer::Address() const {
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(m_port);
  return sa;
}

void CPeer::Command(const std::string& line) {
  std::string text = line + "\n";
  if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ADD_FAILURE() << "peer command failed: " << line;
  }
}

std::string CPeer::Next(int timeoutMs) {
  uint32_t start = GetTickCount();
  for (;;) {
    size_t nl = m_buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = m_buffer.substr(0, nl);
      m_buffer.erase(0, nl + 1);
      return line;
    }
    int left = timeoutMs - static_cast<int>(GetTickCount() - start);
    if (left <= 0) return "";
    pollfd p = {m_out, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(m_out, chunk, sizeof chunk);
    if (n <= 0) return "";
    m_buffer.append(chunk, static_cast<size_t>(n));
  }
}

std::string CPeer::Expect(const std::string& prefix, int timeoutMs) {
  uint32_t start = GetTickCount();
  for (;;) {
    int left = timeoutMs - static_cast<int>(GetTickCount() - start);
    std::string line = left > 0 ? Next(left) : "";
    if (line.empty()) {
      ADD_FAILURE() << "peer: no line starting with '" << prefix << "'";
      return "";
    }
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
    m_skipped.push_back(line);
  }
}

std::vector<std::string> CPeer::Sync(int timeoutMs) {
  std::string token = std::to_string(++m_syncCount);
  Command("sync " + token);
  std::vector<std::string> lines;
  for (;;) {
    std::string line = Next(timeoutMs);
    if (line.empty()) {
      ADD_FAILURE() << "peer: no answer to sync";
      return lines;
    }
    if (line == "SYNC " + token) return lines;
    lines.push_back(line);
  }
}

std::string HexOf(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}
