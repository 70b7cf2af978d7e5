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

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/common/programtest.h"

namespace e2e {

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

  // relay_sim.py with two relay servers (the network test needs two
  // answers) and its controller registered as `name`, checking logins
  // against `password`, answering the session start and then sending
  // `tree`'s frames (a file of surfwire.py expressions); the program's cache
  // folder gets the server list that names both servers.
  void StartRelay(const std::string& name, const std::string& password, const std::string& tree,
                  std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--servers", "127.0.0.1,127.0.0.1", "--name", name, "--password",
                               password, "--session-id", "7", "--tree", tree});
    ASSERT_TRUE(m_ctl.StartPeer("relay_sim.py", args));
    std::string list;
    for (int i = 0; i < 2; i++) {
      std::vector<std::string> server = SplitWords(m_ctl.WaitFor("SERVER ", kWaitMs));
      ASSERT_EQ(server.size(), 5u);
      list += "relay" + server[1] + "," + server[2] + "," + server[3] + "\n";
    }
    ASSERT_NE(m_ctl.WaitFor("CHECKSUM ", kWaitMs), "");
    // The link closes itself after seconds without traffic; slow steps of a
    // test must not end the session.
    ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
    std::string folder = m_tmp.File("home/cache");
    mkdir(folder.c_str(), 0700);
    folder += "/ovra";
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/servers.txt") << list;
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

  // Waits until the tree shows: the red rectangle, the backdrop beside it
  // and the text's white strokes.
  void ExpectTree() {
    long end = NowMs() + kWaitMs;
    std::vector<std::string> got;
    const std::vector<std::string> want = {"255,0,0", "32,48,96", "32,48,96"};
    while ((got = Pixels({{150, 150}, {50, 50}, {400, 500}})) != want && NowMs() < end)
      usleep(50000);
    ASSERT_EQ(got, want) << "red rectangle, backdrop left and below";
    bool white = false;
    for (const auto& line : Block(100, 304, 200, 32))
      white = white || std::find(line.begin(), line.end(), "255,255,255") != line.end();
    EXPECT_TRUE(white) << "no white stroke of the text";
  }
  // A click on the button: its release report {parent 1, id 3, 0, 0}.
  void PressButton() {
    Xdo({"mousemove", "--window", m_window, "600", "450", "click", "1"});
    EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 01000000030000000000000000000000");
  }

  // The window's block at (x, y), w x h, as rows of "r,g,b" (read at once).
  std::vector<std::vector<std::string>> Block(int x, int y, int w, int h) {
    std::vector<std::string> lines =
        m_x.Tool({"/usr/bin/python3", SourceDir() + "/tests/peers/x_pixel.py", "--rect", m_window,
                  std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                      std::to_string(h)},
                 kWaitMs);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines) rows.push_back(SplitWords(line));
    return rows;
  }

  int m_silent = -1;
  int m_silentPort = 0;
  int m_probes = 0;
};

}  // namespace e2e
