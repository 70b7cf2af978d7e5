// Trace windows without a window system: the manager and its sessions as
// the controller's 20185 messages and the user's buttons drive them, with a
// bridge that names windows and records what it was asked; the main window
// handing its 20185 to the manager and closing the windows at a session's
// end; and lines added while another thread draws, copies and closes.
#include "shell/tracemanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/qvmsg.h"
#include "shelltest.h"
#include "tracetest.h"

namespace {

// Names windows 1, 2, ... and records what happens to them.
class CTracerBridge : public shelltest::CRecordingBridge {
 public:
  void* CreateTracer(uint32_t id, const std::string& title) override {
    std::lock_guard<std::mutex> hold(m_lock);
    created.push_back(std::to_string(id) + ":" + title);
    return reinterpret_cast<void*>((uintptr_t)created.size());
  }
  void InvalidateTracer(void*) override { ++invalidated; }
  void CloseTracer(void* window) override {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      closed.push_back((uintptr_t)window);
    }
    // The window's own close notification, as the shell gives it.
    if (onClose) onClose(window);
  }
  std::vector<std::string> Created() {
    std::lock_guard<std::mutex> hold(m_lock);
    return created;
  }
  std::vector<uintptr_t> Closed() {
    std::lock_guard<std::mutex> hold(m_lock);
    return closed;
  }

  std::atomic<int> invalidated{0};
  std::function<void(void*)> onClose;

 private:
  std::mutex m_lock;
  std::vector<std::string> created;  // "id:title"
  std::vector<uintptr_t> closed;
};

void* Window(uintptr_t n) {
  return reinterpret_cast<void*>(n);
}

using tracetest::TraceMsg;

std::string Numbered(int i) {
  return "line " + std::to_string(i);
}

struct Harness {
  CTracerBridge bridge;
  std::mutex lock;
  std::vector<std::vector<uint32_t>> reports;  // 20185 payload words
  CTraceManager traces{&bridge, [this](CQVMSG* msg) {
                         std::vector<uint32_t> w;
                         msg->Rewind();
                         while (msg->GetPosition() + 4 <= msg->GetLength())
                           w.push_back(msg->GetDWord());
                         std::lock_guard<std::mutex> hold(lock);
                         reports.push_back(w);
                       }};
  void Open(uint32_t id, const std::string& title) {
    CQVMSG m = TraceMsg(0, id, title);
    traces.OnMessage(&m);
  }
  void Line(uint32_t id, const std::string& text) {
    CQVMSG m = TraceMsg(2, id, text);
    traces.OnMessage(&m);
  }
};

enum Then { NOTHING, CLOSE_BY_HAND_TWICE, CLOSE_ALL, CLEAR };

struct Case {
  const char* name;
  int opens;  // trace ids 7, 8, ... (or all 7 with sameId)
  bool sameId;
  std::vector<std::pair<uint32_t, std::string>> lines;
  Then then;
  // Expected: sessions, windows made, windows closed by the manager, close
  // reports, and window 1's copied text.
  int sessions;
  int windows;
  int closes;
  std::vector<std::vector<uint32_t>> reports;
  std::string copy;
};

std::vector<std::pair<uint32_t, std::string>> Lines(uint32_t id, int n) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (int i = 0; i < n; ++i) out.push_back({id, Numbered(i)});
  return out;
}

std::string Copied(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += Numbered(i) + "\n";
  return out;
}

TEST(TraceManager, TheControllersAndTheUsersCases) {
  std::string longLine(300, 'a');
  // 254 ASCII bytes, then a two-byte character across the 255-byte cut.
  std::string accented = std::string(254, 'b') + "\xC3\xA9" + "tail";
  const Case cases[] = {
      {"the 33rd open is ignored", 33, false, {}, NOTHING, 32, 32, 0, {}, ""},
      {"a line for an unknown id is dropped", 1, false, {{99, "lost"}}, NOTHING, 1, 1, 0, {}, ""},
      {"600 lines keep the last 511",
       1,
       false,
       Lines(7, 600),
       NOTHING,
       1,
       1,
       0,
       {},
       Copied(89, 600)},
      {"511 lines are all kept", 1, false, Lines(7, 511), NOTHING, 1, 1, 0, {}, Copied(0, 511)},
      {"a 300-byte line keeps 255",
       1,
       false,
       {{7, longLine}},
       NOTHING,
       1,
       1,
       0,
       {},
       std::string(255, 'a') + "\n"},
      {"a cut never splits a character",
       1,
       false,
       {{7, accented}},
       NOTHING,
       1,
       1,
       0,
       {},
       std::string(254, 'b') + "\n"},
      {"copy of an empty session is empty", 1, false, {}, NOTHING, 1, 1, 0, {}, ""},
      {"clear empties, also when empty", 2, false, Lines(7, 3), CLEAR, 2, 2, 0, {}, ""},
      {"two opens with one id: two windows, lines to the first",
       2,
       true,
       {{7, "first"}, {7, "second"}},
       NOTHING,
       2,
       2,
       0,
       {},
       "first\nsecond\n"},
      {"closing by hand reports once",
       2,
       false,
       Lines(7, 2),
       CLOSE_BY_HAND_TWICE,
       1,
       2,
       0,
       {{0, 1, 7}},
       ""},
      {"the session's end closes all and reports nothing",
       3,
       false,
       Lines(7, 2),
       CLOSE_ALL,
       0,
       3,
       3,
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.bridge.onClose = [&h](void* window) { h.traces.OnWindowClosed(window); };
    for (int i = 0; i < c.opens; ++i) h.Open(c.sameId ? 7 : 7 + i, "T" + std::to_string(i));
    for (const auto& line : c.lines) h.Line(line.first, line.second);
    switch (c.then) {
      case NOTHING:
        break;
      case CLOSE_BY_HAND_TWICE:
        h.traces.OnWindowClosed(Window(1));
        h.traces.OnWindowClosed(Window(1));
        break;
      case CLOSE_ALL:
        h.traces.CloseAll();
        break;
      case CLEAR:
        h.traces.Clear(Window(1));
        h.traces.Clear(Window(2));
        break;
    }
    EXPECT_EQ(h.traces.GetCount(), c.sessions);
    EXPECT_EQ((int)h.bridge.Created().size(), c.windows);
    EXPECT_EQ((int)h.bridge.Closed().size(), c.closes);
    EXPECT_EQ(h.reports, c.reports);
    EXPECT_EQ(h.traces.CopyAll(Window(1)), c.copy);
    // The drawn copy holds the same lines as the copied text.
    TraceSnapshot shot;
    if (h.traces.Snapshot(Window(1), &shot)) {
      std::string joined;
      for (const std::string& l : shot.lines) joined += l + "\n";
      EXPECT_EQ(joined, c.copy);
      EXPECT_EQ(shot.title, "T0");
    }
  }
}

TEST(TraceManager, LinesRedrawTheirWindowAndTitlesKeepTheirText) {
  Harness h;
  h.Open(5, "Gateway \xC3\xBC log");
  EXPECT_EQ(h.bridge.Created(), std::vector<std::string>{"5:Gateway \xC3\xBC log"});
  h.Line(5, "one");
  h.Line(5, "two");
  EXPECT_EQ(h.bridge.invalidated.load(), 2);
  // Sub-command 1 and others change nothing; a message cut short neither.
  CQVMSG other = TraceMsg(1, 5, "x");
  h.traces.OnMessage(&other);
  CQVMSG cut(0, 20185, 0, 0);
  cut.WriteInt(0);
  cut.WriteInt(2);
  cut.WriteInt(5);
  cut.Rewind();
  h.traces.OnMessage(&cut);
  EXPECT_EQ(h.traces.CopyAll(Window(1)), "one\ntwo\n");
}

// The window hands 20185 for itself to the manager and closes its windows
// when the controller session ends.
TEST(TraceManager, TheMainWindowFeedsItsManager) {
  CTracerBridge bridge;
  shelltest::CHookClock clock;
  CMainWnd wnd(&bridge, 1, &clock);
  ASSERT_NE(GetTraceManager(), nullptr);
  CQVMSG open = TraceMsg(0, 3, "Window");
  wnd.DispatchMessage(&open);
  CQVMSG line = TraceMsg(2, 3, "hello");
  wnd.DispatchMessage(&line);
  EXPECT_EQ(bridge.Created(), std::vector<std::string>{"3:Window"});
  EXPECT_EQ(GetTraceManager()->CopyAll(Window(1)), "hello\n");
}

// One thread adds lines as the dispatcher does while another draws from
// copies, copies, clears and finally closes the window by hand; the close is
// reported once, whatever the order.
TEST(TraceManager, LinesAddedWhileTheWindowDrawsAndCloses) {
  Harness h;
  h.Open(1, "busy");
  h.Open(2, "other");
  std::atomic<bool> stop{false};
  std::thread dispatcher([&] {
    for (int i = 0; !stop.load(); ++i) {
      h.Line(1, Numbered(i));
      h.Line(2, Numbered(i));
      if (i == 3000) h.Open(3, "late");
    }
  });
  for (int round = 0; round < 300; ++round) {
    TraceSnapshot shot;
    ASSERT_TRUE(h.traces.Snapshot(Window(1), &shot));
    EXPECT_LE(shot.lines.size(), 511u);
    for (const std::string& l : shot.lines) ASSERT_EQ(l.rfind("line ", 0), 0u);
    std::string all = h.traces.CopyAll(Window(1));
    EXPECT_TRUE(all.empty() || all.back() == '\n');
    if (round % 50 == 0) h.traces.Clear(Window(1));
  }
  h.traces.OnWindowClosed(Window(1));
  // The other windows close at the session's end while lines keep coming.
  h.traces.CloseAll();
  stop.store(true);
  dispatcher.join();
  std::lock_guard<std::mutex> hold(h.lock);
  EXPECT_EQ(h.reports, (std::vector<std::vector<uint32_t>>{{0, 1, 1}}));
}

}  // namespace
