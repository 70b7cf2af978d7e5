#include "responder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const int kTimeoutMs = 10000;

}  // namespace

CDiscoveryResponder::CDiscoveryResponder()
    : m_pid(-1), m_in(-1), m_out(-1), m_port(0), m_syncCount(0) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  std::string script = std::string(OVRA_SOURCE_DIR) + "/tests/peers/discovery.py";
  m_pid = fork();
  if (m_pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl("/usr/bin/python3", "python3", script.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  m_in = in[1];
  m_out = out[0];
  std::string line = Next(kTimeoutMs);
  if (line.rfind("LISTEN ", 0) != 0) {
    ADD_FAILURE() << "responder did not start: '" << line << "'";
    return;
  }
  m_port = static_cast<uint16_t>(atoi(line.c_str() + 7));
}

CDiscoveryResponder::~CDiscoveryResponder() {
  if (m_in >= 0) {
    Command("quit");
    close(m_in);
  }
  if (m_out >= 0) close(m_out);
  if (m_pid > 0) {
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
}

void CDiscoveryResponder::Command(const std::string& line) {
  std::string text = line + "\n";
  size_t off = 0;
  while (m_in >= 0 && off < text.size()) {
    ssize_t n = write(m_in, text.data() + off, text.size() - off);
    if (n <= 0) {
      ADD_FAILURE() << "responder gone";
      return;
    }
    off += static_cast<size_t>(n);
  }
}

std::string CDiscoveryResponder::Next(int timeoutMs) {
  for (;;) {
    size_t end = m_buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return line;
    }
    pollfd p = {m_out, POLLIN, 0};
    if (m_out < 0 || poll(&p, 1, timeoutMs) <= 0) return "";
    char chunk[4096];
    ssize_t n = read(m_out, chunk, sizeof chunk);
    if (n <= 0) return "";
    m_buffer.append(chunk, static_cast<size_t>(n));
  }
}

std::vector<std::string> CDiscoveryResponder::Sync() {
  std::string token = std::to_string(++m_syncCount);
  Command("sync " + token);
  std::vector<std::string> lines;
  for (;;) {
    std::string line = Next(kTimeoutMs);
    if (line.empty()) {
      ADD_FAILURE() << "no answer to sync " << token;
      return lines;
    }
    if (line == "SYNC " + token) return lines;
    EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
    lines.push_back(line);
  }
}
