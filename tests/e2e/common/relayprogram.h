// A controller that only the relay service knows: relay_sim.py (one relay
// server on loopback and the controller registered with it) stands in as the
// program test's controller, the program's server list names that relay
// server and nothing else, and local discovery goes to a port where nobody
// answers.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/common/programtest.h"

namespace e2e {

// The bytes of a text as lower-case hex, as the peers report names.
inline std::string HexOf(const std::string& text) {
  std::string out;
  char b[3];
  for (unsigned char c : text) {
    snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

class CRelayProgramTest : public CProgramTest {
 protected:
  void SetUp() override {
    CProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Bound on every address, it also takes the probes broadcast to
    // 127.255.255.255: they show that discovery ran and went unanswered.
    m_silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    socklen_t len = sizeof sa;
    ASSERT_TRUE(m_silent >= 0 && bind(m_silent, (sockaddr*)&sa, sizeof sa) == 0 &&
                getsockname(m_silent, (sockaddr*)&sa, &len) == 0);
    m_silentPort = ntohs(sa.sin_port);
  }
  void TearDown() override {
    if (m_silent >= 0) close(m_silent);
    CProgramTest::TearDown();
  }

  // relay_sim.py with its controller registered as `name`, checking logins
  // against `password`, answering the session start and then sending
  // `tree`'s frames (a file of surfwire.py expressions); the program's cache
  // folder gets the server list.
  void StartRelay(const std::string& name, const std::string& password, const std::string& tree,
                  std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--servers", "127.0.0.1", "--name", name, "--password", password,
                               "--session-id", "7", "--tree", tree});
    ASSERT_TRUE(m_ctl.StartPeer("relay_sim.py", args));
    std::vector<std::string> server = SplitWords(m_ctl.WaitFor("SERVER ", kWaitMs));
    ASSERT_EQ(server.size(), 5u);
    ASSERT_NE(m_ctl.WaitFor("CHECKSUM ", kWaitMs), "");
    // The link closes itself after seconds without traffic; slow steps of a
    // test must not end the session.
    ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
    std::string folder = m_tmp.File("home/cache");
    mkdir(folder.c_str(), 0700);
    folder += "/ovra";
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/servers.txt") << "relay0," << server[2] << "," << server[3] << "\n";
  }

  // Local discovery (the programs' and the finder's port) to the silent port.
  std::vector<std::string> SilentDiscoveryEnv() const {
    return {"OVRA_DISCOVERY_PORT=" + std::to_string(m_silentPort),
            "OVRA_FINDER_PORT=" + std::to_string(m_silentPort)};
  }
  // How many discovery probes (8 bytes: a u32 request type, u32 0) reached
  // the silent port so far.
  int DiscoveryProbes() {
    static const unsigned char kZero[4] = {0, 0, 0, 0};
    unsigned char buf[64];
    ssize_t n;
    while ((n = recv(m_silent, buf, sizeof buf, 0)) >= 0)
      m_probes += n == 8 && memcmp(buf + 4, kZero, 4) == 0;
    return m_probes;
  }

  // The controller's next line with one of the prefixes (the relay is asked
  // with FIND or SESSION FIND, as the network test decides); fails the test
  // without one.
  std::string ExpectAny(const std::vector<std::string>& prefixes) {
    long end = NowMs() + kWaitMs;
    for (long left; (left = end - NowMs()) > 0;) {
      std::string line = m_ctl.ReadLine((unsigned)left);
      if (line.empty() && m_ctl.OutputEnded()) break;
      for (const auto& p : prefixes)
        if (line.compare(0, p.size(), p) == 0) return line;
    }
    ADD_FAILURE() << "no " << prefixes[0] << "(or the others)";
    return "";
  }

  // The controller's script after the session start (provisional).
  std::string TreeFile() {
    std::string path = m_tmp.File("tree.txt");
    std::ofstream(path) << "message(20116, u32(0))\n"
                           "tree(20114, [(0, Record(2, 1, (0, 0, 800, 600), payload=rect_payload(1, "
                           "0x00A000))), (0, Record(3, 4, (500, 400, 150, 80), style=0x1000000, "
                           "payload=button_payload()))])\n";
    return path;
  }
  void ExpectTree() {
    long end = NowMs() + kWaitMs;
    std::string last;
    while ((last = Pixel(100, 100)) != "0,160,0" && NowMs() < end) usleep(50000);
    ASSERT_EQ(last, "0,160,0");
  }
  void PressButton() {
    Xdo({"mousemove", "--window", m_window, "575", "440", "click", "1"});
    EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 00000000030000000000000000000000");
  }
  void Shot(const std::string&) {}

  int m_silent = -1;
  int m_silentPort = 0;
  int m_probes = 0;
};

}  // namespace e2e
