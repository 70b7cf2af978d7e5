// What the programs' end-to-end tests of a controller that stops reading
// share: a single-line edit text of the controller's holding a long text,
// focused by the controller, and a 100 KB clipboard to paste into it; the
// client's sockets as the kernel lists them, and how a link the user ends
// meets such a controller.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/common/programtest.h"

namespace e2e {

inline constexpr int kPauseEditId = 5;
// The controller's text: a string field holds at most 10,000 bytes.
inline constexpr size_t kPauseInitialChars = 9000;
// What a text field holds (a string's limit).
inline constexpr size_t kFieldChars = 19999;
// Keys whose reports (each the whole text, about 20 KB once the field is
// full) add up to more than both sockets take (4 MB) before a write on the
// window's thread would have had to wait.
inline constexpr int kPauseBackspaces = 250;

inline std::string PauseInitialText() {
  std::string text;
  for (size_t i = 0; i < kPauseInitialChars; i++) text += (char)('a' + (i * 7) % 26);
  return text;
}

// 100 KB to paste: one line (of which the field keeps far less than the
// whole) and its line feed.
inline std::string PauseClipboard() {
  std::string text;
  for (size_t i = 0; i + 1 < 102400; i++) text += (char)('A' + i % 26);
  return text + "\n";
}

// The controller's tree: the edit text alone at (x, y, width, 40).
inline std::string PauseEditTree(int x, int y, int width) {
  return "tree(20114, [(0, Record(" + std::to_string(kPauseEditId) + ", 63, (" + std::to_string(x) +
         ", " + std::to_string(y) + ", " + std::to_string(width) +
         ", 40), payload=edit_payload(0, ''.join(chr(97 + i * 7 % 26) for i in range(" +
         std::to_string(kPauseInitialChars) + ")), line_height=20)))])";
}

// The controller's focus request, and the edit text's report of it (sub-code
// 22) as controller.py prints it.
inline std::string PauseFocus() {
  return "edit_focus(" + std::to_string(kPauseEditId) + ", 25)";
}
inline constexpr char kPauseFocusReport[] = "RECV 0 20185 0500000016000000";

// One TCP socket of the kernel's table.
struct TcpSocket {
  int state;          // 1 ESTABLISHED, 4 FIN_WAIT1, 7 CLOSE, 8 CLOSE_WAIT, ...
  long long pending;  // bytes written and not yet acknowledged by the peer
};

// The client's ends of the TCP connections to a loopback port, from
// /proc/net/tcp (the tests share the programs' network namespace).
inline std::vector<TcpSocket> ClientSocketsTo(int port) {
  std::vector<TcpSocket> found;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues;
    in >> slot >> local >> remote >> state >> queues;
    const size_t colon = remote.find(':');
    if (colon == std::string::npos || strtol(remote.c_str() + colon + 1, nullptr, 16) != port)
      continue;
    found.push_back({(int)strtol(state.c_str(), nullptr, 16),
                     strtoll(queues.substr(0, queues.find(':')).c_str(), nullptr, 16)});
  }
  return found;
}

// How a session the user ended at startMs (NowMs) meets a controller that
// reads nothing (controller.py paused): its connection is reset within a
// second (the controller's kernel's view, read without reading), the client
// keeps no socket to it (none left in FIN_WAIT1 with the ended session's
// bytes), and reading again the controller meets the reset, never an
// orderly end after part of a frame.
inline void ExpectResetWithinASecond(CChildProcess& ctl, int port, long startMs) {
  std::string state;
  long resetMs = -1;
  while (NowMs() - startMs < 1000) {
    ASSERT_TRUE(ctl.WriteLine("linkstate"));
    state = ctl.WaitFor("LINKSTATE ", kWaitMs);
    if (state == "LINKSTATE CLOSE") {
      resetMs = NowMs() - startMs;
      break;
    }
  }
  EXPECT_GE(resetMs, 0) << "the controller's connection is " << state << " 1 s after the end";
  std::vector<TcpSocket> left = ClientSocketsTo(port);
  while (!left.empty() && NowMs() - startMs < 1000) left = ClientSocketsTo(port);
  for (const TcpSocket& s : left)
    ADD_FAILURE() << "the client's socket is left in state " << s.state << " holding " << s.pending
                  << " bytes";
  ASSERT_TRUE(ctl.WriteLine("resume"));
  const std::string end = ctl.WaitFor("END ", kWaitMs);
  EXPECT_EQ(end.compare(0, 10, "END reset "), 0) << end;
}

// Waits until the client's socket to the port holds more than `bytes` of
// the session that it has not delivered (the controller reads nothing, the
// window's reports pile up as it takes the keys).
inline void WaitHeldInTheSocket(int port, long long bytes) {
  std::vector<TcpSocket> sockets;
  for (long end = NowMs() + kWaitMs; NowMs() < end; usleep(20000)) {
    sockets = ClientSocketsTo(port);
    if (sockets.size() == 1 && sockets[0].state == 1 && sockets[0].pending > bytes) return;
  }
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_EQ(sockets[0].state, 1);
  EXPECT_GT(sockets[0].pending, bytes);
}

}  // namespace e2e
