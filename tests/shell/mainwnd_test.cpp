#include "shell/mainwnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gl/glmatrix.h"
#include "shell/performonmain.h"
#include "shelltest.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {

using shelltest::CHookClock;
using shelltest::CRecordingBridge;
using shelltest::CTestMainWnd;
using shelltest::NewMsg;
using shelltest::Route;

// A procedure that records its run.
class CRecordProc : public CMainThreadProc {
 public:
  CRecordProc(std::vector<int>* log, int n, std::function<void()> then = nullptr)
      : m_log(log), m_n(n), m_then(std::move(then)) {}
  void Run() override {
    m_log->push_back(m_n);
    if (m_then) m_then();
  }

 private:
  std::vector<int>* m_log;
  int m_n;
  std::function<void()> m_then;
};

template <typename T>
T* Adopt(CSurf* parent, T* child) {
  parent->AddChild(child);
  return child;
}

struct Fixture {
  explicit Fixture(uint32_t scale = 1) : wnd(&bridge, scale, &clock) {
    wnd.OnOrientationChange(0, 400, 300);
    wnd.ClearSent();
    // The layout's transition animation ends at its first pass, the
    // highlight cursor's first move (500 ms) once that time has passed.
    clock.Advance(500);
    uint32_t start = clock.MonotonicMs();
    clock.hook = [](CQVSemaphore* wake, unsigned) { return wake->Check(), 1; };
    wnd.AnimationStep(&start);
    clock.hook = nullptr;
    bridge.redraws = 0;
  }
  CHookClock clock;
  CRecordingBridge bridge;
  CTestMainWnd wnd;
};

TEST(MainWnd, ScaleDisplayLengthFollowsTheMainWindow) {
  EXPECT_EQ(ScaleDisplayLength(7), 7u);
  {
    Fixture f(2);
    EXPECT_EQ(GetMainWnd(), &f.wnd);
    EXPECT_EQ(ScaleDisplayLength(7), 14u);
  }
  EXPECT_EQ(ScaleDisplayLength(7), 7u);
}

// Two passes per row after its setup: the wait each pass used, the clock
// time it let pass (a wake ends the wait at once) and whether it asked the
// shell for a frame.
TEST(MainWnd, FrameLoopWaitsAndRedraws) {
  struct Pass {
    uint32_t wait;
    int64_t passed;
    int redraws;
  };
  struct Row {
    const char* name;
    std::function<void(Fixture&)> setup;
    Pass first, second;
  };
  const Row rows[] = {
      {"idle and clean", [](Fixture&) {}, {1000, 1000, 0}, {1000, 1000, 0}},
      {"dirty",
       [](Fixture& f) { f.wnd.SetFlags(f.wnd.GetFlags() | SURF_FLAG_REDRAW); },
       {1000, 0, 1},
       {1000, 1000, 0}},
      // The build wakes the loop, whose wait then ends when the deferred
      // redraw is due, not at the end of the idle second.
      {"tree change",
       [](Fixture& f) { f.wnd.GetScene()->MarkBuild(); },
       {501, 0, 0},
       {501, 501, 1}},
      {"tree change 300 ms old",
       [](Fixture& f) {
         f.wnd.GetScene()->MarkBuild();
         f.clock.Advance(300);
       },
       {201, 0, 0},
       {201, 201, 1}},
      {"20 ms request",
       [](Fixture& f) { f.wnd.GetScene()->AddFrameRateRequest(&f, 20); },
       {20, 0, 1},
       {20, 20, 1}},
      // A 0 ms request sets no pace, but it is a request: frames keep
      // coming at the other's pace, whichever came first.
      {"0 ms and 40 ms requests",
       [](Fixture& f) {
         f.wnd.GetScene()->AddFrameRateRequest(&f.clock, 0);
         f.wnd.GetScene()->AddFrameRateRequest(&f.bridge, 40);
       },
       {40, 0, 1},
       {40, 40, 1}},
      {"40 ms and 0 ms requests",
       [](Fixture& f) {
         f.wnd.GetScene()->AddFrameRateRequest(&f.bridge, 40);
         f.wnd.GetScene()->AddFrameRateRequest(&f.clock, 0);
       },
       {40, 0, 1},
       {40, 40, 1}},
      {"0 ms request alone",
       [](Fixture& f) { f.wnd.GetScene()->AddFrameRateRequest(&f, 0); },
       {1000, 0, 1},
       {1000, 1000, 1}},
      {"animation 5 ms into its frame",
       [](Fixture& f) {
         CSurfRect* child = Adopt(&f.wnd, new CSurfRect(&f.wnd, 1, CQVRect(0, 0, 10, 10),
                                                        CQVRect(0, 0, 10, 10), 0xff, 1));
         child->AddAnimation(7, 0, 255, 500, 0, 2, 0, 0, 0, 0);
         f.clock.Advance(5);
       },
       {15, 0, 1},
       {20, 20, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    uint32_t start = f.clock.MonotonicMs();
    row.setup(f);
    for (const Pass& pass : {row.first, row.second}) {
      f.bridge.redraws = 0;
      int64_t before = f.clock.NowMs();
      EXPECT_EQ(f.wnd.AnimationStep(&start), pass.wait);
      EXPECT_EQ(f.clock.NowMs() - before, pass.passed);
      EXPECT_EQ(f.bridge.redraws.load(), pass.redraws);
    }
  }
}

TEST(MainWnd, DeferredRedrawOfATreeChangeIsDueAfter501Ms) {
  Fixture f;
  f.wnd.GetScene()->MarkBuild();
  f.clock.Advance(500);
  EXPECT_EQ(f.wnd.CheckRedraw(), 0);
  f.clock.Advance(1);
  EXPECT_EQ(f.wnd.CheckRedraw(), 1);
  EXPECT_EQ(f.wnd.CheckRedraw(), 0);
  EXPECT_EQ(f.bridge.redraws.load(), 1);
}

TEST(MainWnd, TwoSizeChanges30MsApartAreLaidOutOnce51MsAfterTheSecond) {
  Fixture f(2);
  uint32_t start = f.clock.MonotonicMs();
  f.wnd.SetViewportSize(300, 200);
  f.clock.Advance(30);
  f.wnd.SetViewportSize(320, 240);
  // Each pass below finds the wake signalled by the change or passes no time.
  f.clock.hook = [](CQVSemaphore* wake, unsigned) { return wake->Check(), 1; };
  int64_t second = f.clock.NowMs();
  for (int i = 0; i < 100; ++i) {
    f.wnd.AnimationStep(&start);
    f.clock.Advance(1);
    if (!f.wnd.Sent(20200).empty()) break;
  }
  auto sent = f.wnd.Sent(20200);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].words, (std::vector<uint32_t>{0, 640, 480}));
  EXPECT_EQ(f.clock.NowMs() - second, 52);  // laid out in the pass at 51 ms
  EXPECT_EQ(f.wnd.GetRect(0), CQVRect(0, 0, 640, 480));
  // The same size again changes nothing.
  f.wnd.SetViewportSize(320, 240);
  f.clock.Advance(100);
  f.wnd.AnimationStep(&start);
  EXPECT_EQ(f.wnd.Sent(20200).size(), 1u);
}

TEST(MainWnd, ProceduresRunOnceInOrderAndTheNinthIsRefused) {
  Fixture f;
  std::vector<int> log;
  for (int i = 0; i < 8; ++i) {
    std::function<void()> then;
    // A procedure queued by a running one waits for the next pass.
    if (i == 0) then = [&] { f.wnd.QueueMainThreadProc(new CRecordProc(&log, 100)); };
    EXPECT_TRUE(f.wnd.QueueMainThreadProc(new CRecordProc(&log, i, then)));
  }
  EXPECT_FALSE(f.wnd.QueueMainThreadProc(new CRecordProc(&log, 8)));
  uint32_t start = f.clock.MonotonicMs();
  f.wnd.AnimationStep(&start);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  f.wnd.AnimationStep(&start);
  f.wnd.AnimationStep(&start);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 100}));
}

TEST(MainWnd, OrientationLayoutSetsTheScreenMatrices) {
  Fixture f;
  const uint32_t insets[4] = {10, 20, 5, 15};
  f.wnd.OnOrientationChange(0, 430, 320, insets);
  EXPECT_EQ(f.wnd.GetRect(0), CQVRect(0, 0, 400, 300));
  EXPECT_EQ(f.wnd.GetInset(0), 10u);
  auto sent = f.wnd.Sent(20200);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].words, (std::vector<uint32_t>{0, 400, 300}));
  // A point of the tree's plane (z = 0) at pixel (x, y) lands at clip
  // coordinates that put it at that pixel: x right, y down.
  float vp[16];
  MatrixMultiply(vp, f.wnd.GetProjection(), f.wnd.GetView());
  const struct {
    float x, y, ndcX, ndcY;
  } points[] = {{0, 0, -1, 1}, {400, 300, 1, -1}, {200, 150, 0, 0}, {100, 75, -0.5f, 0.5f}};
  for (const auto& p : points) {
    float out[4];
    float in[4] = {p.x, p.y, 0, 1};
    for (int r = 0; r < 4; ++r)
      out[r] = vp[r] * in[0] + vp[4 + r] * in[1] + vp[8 + r] * in[2] + vp[12 + r] * in[3];
    EXPECT_NEAR(out[0] / out[3], p.ndcX, 3e-3) << p.x << "," << p.y;
    EXPECT_NEAR(out[1] / out[3], p.ndcY, 3e-3) << p.x << "," << p.y;
  }
}

// A message queued just as the thread's idle wait times out is dispatched.
TEST(MainWnd, MessageQueuedAsTheIdleWaitTimesOutIsDispatched) {
  Fixture f;
  std::atomic<int> waits{0};
  f.clock.hook = [&](CQVSemaphore*, unsigned ms) {
    EXPECT_EQ(ms, 1000u);
    if (waits++ == 0) {
      CQVMSG* late = NewMsg(20100, 2);
      f.wnd.QueueMessage(late);
      delete late;
    }
    return 0;  // timed out
  };
  std::vector<uint32_t> seen;
  f.wnd.onDispatch = [&](CQVMSG* msg) { seen.push_back(msg->GetMsgId()); };
  CQVMSG* first = NewMsg(20101, 1);
  ASSERT_TRUE(f.wnd.QueueMessage(first));
  delete first;
  while (f.wnd.IsMessageThreadRunning()) std::this_thread::yield();
  EXPECT_EQ(seen, (std::vector<uint32_t>{20101, 20100}));
  // The next message starts a new thread.
  CQVMSG* again = NewMsg(20102, 3);
  ASSERT_TRUE(f.wnd.QueueMessage(again));
  delete again;
  while (f.wnd.IsMessageThreadRunning()) std::this_thread::yield();
  EXPECT_EQ(f.wnd.dispatched.load(), 3);
}

using Clock = std::chrono::steady_clock;
long MsSince(Clock::time_point t) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The animation thread's redraw waits for the main thread (as a shell that
// renders there would); the main thread stops it all the same.
TEST(MainWnd, StoppingTheAnimationThreadBlockedOnTheMainThreadReturnsPromptly) {
  CRecordingBridge bridge;
  CPerformOnMain perform(nullptr);
  auto wnd = std::make_unique<CTestMainWnd>(&bridge, 1, nullptr);
  wnd->SetMainWait([&](const std::function<bool()>& done) { perform.RunUntil(done, 50); });
  std::atomic<int> blocked{0};
  bridge.onRedraw = [&] {
    blocked = 1;
    perform.Perform([] {});
  };
  wnd->GetScene()->AddFrameRateRequest(&bridge, 20);
  wnd->StartAnimationThread();
  while (!blocked) std::this_thread::yield();
  auto t = Clock::now();
  wnd->StopAnimationThread();
  EXPECT_LT(MsSince(t), 200);
  wnd->GetScene()->RemoveFrameRateRequest(&bridge);
}

TEST(MainWnd, DestructionEndsAMessageThreadBlockedOnTheMainThread) {
  CRecordingBridge bridge;
  CPerformOnMain perform(nullptr);
  auto wnd = std::make_unique<CTestMainWnd>(&bridge, 1, nullptr);
  wnd->SetMainWait([&](const std::function<bool()>& done) { perform.RunUntil(done, 50); });
  std::atomic<int> blocked{0};
  wnd->onDispatch = [&](CQVMSG*) {
    blocked = 1;
    perform.Perform([] {});
  };
  CQVMSG* msg = NewMsg(20100, 1);
  wnd->QueueMessage(msg);
  delete msg;
  while (!blocked) std::this_thread::yield();
  auto t = Clock::now();
  wnd.reset();
  EXPECT_LT(MsSince(t), 200);
}

// Input as the shell delivers it, read by a child that covers the window.
class CRecordingChild : public CSurfRect {
 public:
  CRecordingChild(CSurf* parent, int w, int h, bool handles)
      : CSurfRect(parent, 1, CQVRect(0, 0, w, h), CQVRect(0, 0, w, h), 0, 1), m_handles(handles) {}
  int OnPointerDown(int, SurfPoint p, uint32_t, CRectStack&) override {
    downs.push_back(p);
    return m_handles ? 1 : kSurfNotHandled;
  }
  int OnPointerMove(int, SurfPoint p, uint32_t) override {
    moves.push_back(p);
    return 0;
  }
  int OnPointerUp(int, SurfPoint p, uint32_t) override {
    ups.push_back(p);
    return 0;
  }
  std::vector<SurfPoint> downs, moves, ups;

 private:
  bool m_handles;
};

TEST(MainWnd, PointerInputIsScaledOnceFlippedAndShiftedByTheLeftInset) {
  for (uint32_t scale : {1u, 2u}) {
    SCOPED_TRACE(scale);
    Fixture f(scale);
    const uint32_t insets[4] = {5, 0, 0, 0};
    // 405 x 300 shell pixels less a 5-pixel left border, times the scale.
    f.wnd.OnOrientationChange(0, 405, 300, insets);
    int w = (int)(400 * scale), h = (int)(300 * scale);
    auto* child = Adopt(&f.wnd, new CRecordingChild(&f.wnd, w, h, true));
    f.wnd.OnMouseDown(30, 20, 0);
    f.wnd.OnMouseMove(40, 25, 1);
    f.wnd.OnMouseUp(50, 30, 0);
    ASSERT_EQ(child->downs.size(), 1u);
    EXPECT_EQ(child->downs[0].x, 30 * (int)scale - 5 * (int)scale);
    EXPECT_EQ(child->downs[0].y, h - 20 * (int)scale);
    ASSERT_EQ(child->moves.size(), 1u);
    EXPECT_EQ(child->moves[0].x, 40 * (int)scale - 5 * (int)scale);
    EXPECT_EQ(child->moves[0].y, h - 25 * (int)scale);
    ASSERT_EQ(child->ups.size(), 1u);
    EXPECT_EQ(child->ups[0].x, 50 * (int)scale - 5 * (int)scale);
    // A handled press never tracks a swipe.
    f.wnd.OnMouseDown(10, 10, 0);
    f.wnd.OnMouseMove(10 + w, 10, 1);
    EXPECT_TRUE(f.wnd.Sent(20220).empty());
    (void)w;
  }
}

TEST(MainWnd, SwipesOverUnhandledAreasReportOncePerPress) {
  struct Row {
    uint32_t scale;
    std::vector<int> moves;  // shell pixels from the press
    std::vector<uint32_t> directions;
  };
  // The window is 400 x 300 shell pixels: a fifth of its width is 80 shell
  // pixels at any scale (the width and the moves both scale).
  const Row rows[] = {{1, {80, 80}, {}},     {1, {81, 160}, {5}}, {1, {-80}, {}},
                      {1, {-81, -160}, {4}}, {2, {80, 80}, {}},   {2, {81, 160}, {5}},
                      {2, {-81, -90}, {4}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "scale " << row.scale << " first move " << row.moves[0]);
    Fixture f(row.scale);
    f.wnd.OnOrientationChange(0, 400 * row.scale, 300 * row.scale);
    f.wnd.ClearSent();
    Adopt(&f.wnd, new CRecordingChild(&f.wnd, 10, 10, false));
    f.wnd.OnMouseDown(200, 100, 0);
    for (int dx : row.moves) f.wnd.OnMouseMove(200 + dx, 100, 1);
    f.wnd.OnMouseUp(200 + row.moves.back(), 100, 0);
    std::vector<uint32_t> got;
    for (const auto& s : f.wnd.Sent(20220)) got.push_back(s.words.at(0));
    EXPECT_EQ(got, row.directions);
  }
}

TEST(MainWnd, KeysAndCharactersWithoutFocusGoToTheController) {
  Fixture f;
  EXPECT_EQ(f.wnd.OnKey(118), 0);
  EXPECT_TRUE(f.wnd.Sent(20256).empty());
  const uint32_t keys[][2] = {{116, 33}, {117, 46}, {121, 34}, {123, 37}, {124, 39},
                              {125, 40}, {126, 38}, {36, 13},  {51, 8}};
  for (const auto& k : keys) EXPECT_EQ(f.wnd.OnKey(k[0]), 1) << k[0];
  f.wnd.OnChar('a');
  f.wnd.OnTypedChar(9, 1);  // Shift+Tab: the shift is the edit texts' alone
  auto sent = f.wnd.Sent(20256);
  ASSERT_EQ(sent.size(), 11u);
  for (size_t i = 0; i < 9; ++i)
    EXPECT_EQ(sent[i].words, (std::vector<uint32_t>{keys[i][1], 0})) << keys[i][0];
  EXPECT_EQ(sent[9].words, (std::vector<uint32_t>{'a', 0}));
  EXPECT_EQ(sent[10].words, (std::vector<uint32_t>{9, 0}));
}

// An edit surface that takes keys and records its focus.
class CRecordingEdit : public CSurfRect {
 public:
  CRecordingEdit(CSurf* parent, const CQVRect& r) : CSurfRect(parent, 2, r, r, 0, 1) {}
  void OnChar(uint32_t c, uint32_t m) override {
    chars.push_back(c);
    mods.push_back(m);
  }
  void OnKeyDown(uint32_t k, uint32_t) override { keys.push_back(k); }
  void KillFocus() override { ++kills; }
  std::vector<uint32_t> chars, mods, keys;
  int kills = 0;
};

TEST(MainWnd, FocusTakesKeysAndAPressOutsideEndsIt) {
  Fixture f;
  auto* edit = Adopt(&f.wnd, new CRecordingEdit(&f.wnd, CQVRect(100, 100, 50, 20)));
  f.wnd.QueueFocusIn(edit);
  uint32_t start = f.clock.MonotonicMs();
  f.wnd.AnimationStep(&start);
  ASSERT_EQ(f.wnd.GetScene()->GetFocusSurface(), edit);
  f.wnd.OnChar('x');
  f.wnd.OnTypedChar(9, 1);  // Shift+Tab
  EXPECT_EQ(f.wnd.OnKey(123), 1);
  EXPECT_EQ(edit->chars, (std::vector<uint32_t>{'x', 9}));
  EXPECT_EQ(edit->mods, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(edit->keys, (std::vector<uint32_t>{37}));
  EXPECT_TRUE(f.wnd.Sent(20256).empty());
  // Inside (bottom-up shell y: 300 - 110) keeps it, outside ends it.
  f.wnd.OnMouseDown(120, 190, 0);
  f.wnd.OnMouseUp(120, 190, 0);
  EXPECT_EQ(edit->kills, 0);
  f.wnd.OnMouseDown(150, 190, 0);  // the right edge is outside
  f.wnd.OnMouseUp(150, 190, 0);
  EXPECT_EQ(edit->kills, 1);
  EXPECT_EQ(f.wnd.GetScene()->GetFocusSurface(), nullptr);
  f.wnd.OnChar('y');
  EXPECT_EQ(f.wnd.Sent(20256).size(), 1u);
}

// Typed text (a paste) goes a character at a time to whatever has the
// focus at its turn: Tab in the middle moves the rest to the next field, a
// surface that takes characters one by one gets each, and without a focus
// each character goes to the controller on its own.
TEST(MainWnd, TypedTextReachesTheFocusAtEachCharactersTurn) {
  Fixture f;
  const CQVRect r1(10, 10, 200, 20), r2(10, 40, 200, 20);
  auto* name = Adopt(&f.wnd, new CSurfEditText(&f.wnd, 21, r1, r1, CQVString(""), 16));
  auto* password = Adopt(&f.wnd, new CSurfEditText(&f.wnd, 22, r2, r2, CQVString(""), 16));
  name->SetNextEdit(password);
  password->SetPrevEdit(name);
  {
    CSurfHold hold(f.wnd.GetScene()->GetRenderLock());
    name->SetFocus();
  }
  const std::u32string paste =
      U"Lab Ctl\tsecret\x1b"
      U"1\t";
  const std::vector<uint32_t> chars(paste.begin(), paste.end());
  f.wnd.OnTypedText(chars.data(), chars.size(), 0);
  EXPECT_TRUE(name->GetEditText().IsEqualTo(CQVString("Lab Ctl")));
  EXPECT_TRUE(password->GetEditText().IsEqualTo(CQVString("secret1")));
  EXPECT_EQ(f.wnd.GetScene()->GetFocusSurface(), password);
  EXPECT_TRUE(f.wnd.Sent(20256).empty());

  auto* keys = Adopt(&f.wnd, new CRecordingEdit(&f.wnd, CQVRect(100, 100, 50, 20)));
  {
    CSurfHold hold(f.wnd.GetScene()->GetRenderLock());
    password->KillFocus();
    f.wnd.GetScene()->SetFocusSurface(keys);
  }
  const uint32_t more[] = {'x', 9, 'y'};
  f.wnd.OnTypedText(more, 3, 1);
  EXPECT_EQ(keys->chars, (std::vector<uint32_t>{'x', 9, 'y'}));
  EXPECT_EQ(keys->mods, (std::vector<uint32_t>{1, 1, 1}));
  {
    CSurfHold hold(f.wnd.GetScene()->GetRenderLock());
    f.wnd.GetScene()->SetFocusSurface(nullptr);
  }
  f.wnd.OnTypedText(more, 3, 0);
  auto sent = f.wnd.Sent(20256);
  ASSERT_EQ(sent.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sent[i].words, (std::vector<uint32_t>{more[i], 0}));
}

// The edit-text reports (20185) the window sent, as "field:21 'text'",
// "field:22", "field:23" and "field:24 key"; texts are 8-bit here.
std::vector<std::string> EditReports(CTestMainWnd& wnd) {
  std::vector<std::string> out;
  for (const shelltest::SentMsg& m : wnd.Sent(20185)) {
    if (m.words.size() < 2) continue;
    std::string r = std::to_string(m.words[0]) + ":" + std::to_string(m.words[1]);
    if (m.words[1] == 21 && m.words.size() > 2) {
      const uint32_t n = m.words[2];
      std::string text;
      for (uint32_t i = 0; i < n && 3 + i / 4 < m.words.size(); ++i)
        text += (char)(m.words[3 + i / 4] >> (8 * (i % 4)));
      r += " '" + text + "'";
    }
    if (m.words[1] == 24 && m.words.size() > 2) r += " " + std::to_string(m.words[2]);
    out.push_back(r);
  }
  return out;
}

// Typed text reaches a controller's edit text through the window as the
// shell hands it over (a key's text-input event, or a paste, as one call;
// Tab, Backspace and Return keys one by one): the text is reported once for
// what one call brought, and before anything else the field reports in the
// middle of it, so the controller hears of a key it is sent after the text
// typed before the key. A key typed on its own is reported at once.
TEST(MainWnd, TypedTextIsReportedOnceForEachRunAFieldTakes) {
  std::u32string lines;
  for (int line = 0; lines.size() < 30000; line++) {
    for (int i = 0; i < 99; i++) lines += (char32_t)('a' + (line * 7 + i * 3) % 26);
    lines += U'\n';
  }
  lines.resize(30000);
  const std::string kept(lines.begin(), lines.begin() + CQVString::kMaxChars);
  struct Case {
    const char* what;
    std::string payload = "edit_payload(0, '', line_height=16)";
    bool linked = false;  // Tab moves from field 5 to field 6
    std::vector<std::u32string> calls;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {.what = "a paste longer than a field holds",
       .calls = {lines},
       .reports = {"5:21 '" + kept + "'"}},
      {.what = "keys typed one by one",
       .calls = {U"d", U"i", U"m", U"\b"},
       .reports = {"5:21 'd'", "5:21 'di'", "5:21 'dim'", "5:21 'di'"}},
      {.what = "Tab in a paste moves to the next field",
       .linked = true,
       .calls = {U"Lab\tsecret"},
       .reports = {"5:21 'Lab'", "5:23", "6:22", "6:21 'secret'"}},
      {.what = "Tab in a paste with no next field",
       .calls = {U"ab\tcd\t"},
       .reports = {"5:21 'ab'", "5:24 9", "5:21 'abcd'", "5:24 9"}},
      {.what = "Backspace, Escape and Return in a paste",
       .calls = {U"abc\bd\x1b\r\ne\b\b"},
       .reports = {"5:21 'abd'"}},
      {.what = "refused characters in a numeric paste",
       .payload = "edit_payload(1, '', line_height=16)",
       .calls = {U"12a34b", U"5"},
       .reports = {"5:21 '12'", "5:24 97", "5:21 '1234'", "5:24 98", "5:21 '12345'"}},
      {.what = "a numeric paste past the range",
       .payload = "edit_payload(1, '', line_height=16, minimum=0, maximum=100)",
       .calls = {U"5000"},
       .reports = {"5:21 '50'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    for (const std::vector<uint8_t>& frame : surftest::Wire(std::vector<std::string>{
             "tree(20114, [(0, Record(5, 63, (10, 10, 200, 20), payload=" + c.payload +
             ")), (0, Record(6, 63, (10, 40, 200, 20), payload=" + c.payload + "))])"})) {
      CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
      f.wnd.CMainWnd::DispatchMessage(&msg);
    }
    if (c.linked) {
      CSurfHold hold(f.wnd.GetScene()->GetRenderLock());
      auto* first = dynamic_cast<CSurfEditText*>(f.wnd.FindById(5));
      ASSERT_NE(first, nullptr);
      first->SetNextEdit(dynamic_cast<CSurfEditText*>(f.wnd.FindById(6)));
    }
    // A press on field 5 (bottom-up shell y).
    f.wnd.OnMouseDown(20, 280, 0);
    f.wnd.OnMouseUp(20, 280, 0);
    ASSERT_EQ(EditReports(f.wnd), std::vector<std::string>{"5:22"});
    f.wnd.ClearSent();
    for (const std::u32string& call : c.calls) {
      if (call == U"\b") {
        f.wnd.OnChar(8);
        continue;
      }
      const std::vector<uint32_t> chars(call.begin(), call.end());
      f.wnd.OnTypedText(chars.data(), chars.size(), 0);
    }
    EXPECT_EQ(EditReports(f.wnd), c.reports);
  }
}

// A field's focus change is queued for the frame loop; the controller's
// next message may take the field away and a drawn frame free it before the
// loop runs the change, or while the loop runs the batch it is in. The
// change then does nothing; a field that stays gets its change.
TEST(MainWnd, QueuedFocusChangesOfADeletedFieldDoNothing) {
  constexpr uint32_t kPage = 10, kField = 11, kOther = 12;
  constexpr uint32_t kFocusIn = 25, kFocusOut = 26;
  struct Case {
    const char* what;
    uint32_t change;  // the field's custom sub-code
    uint16_t removal;
    std::vector<uint32_t> words;
    bool fieldStays;
  };
  const Case cases[] = {
      {"focus in, the field removed", kFocusIn, 20115, {kPage, kField}, false},
      {"focus in, the page's children deleted", kFocusIn, 20116, {kPage}, false},
      {"focus in, the page removed", kFocusIn, 20115, {0, kPage}, false},
      {"focus out, the field removed", kFocusOut, 20115, {kPage, kField}, false},
      {"focus out, the page removed", kFocusOut, 20115, {0, kPage}, false},
      {"focus in, another field removed", kFocusIn, 20115, {kPage, kOther}, true},
      {"focus out, another field removed", kFocusOut, 20115, {kPage, kOther}, true},
  };
  for (const Case& c : cases) {
    for (bool inRunningBatch : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (inRunningBatch ? ", in the running batch" : ""));
      Fixture f;
      CSurfScene* scene = f.wnd.GetScene();
      const CQVRect r(0, 0, 200, 30);
      auto* page = Adopt(&f.wnd, new CSurfRect(&f.wnd, kPage, r, r, 0xff, 1));
      auto* field = Adopt(page, new CSurfEditText(page, kField, r, r, CQVString("typed"), 20));
      Adopt(page, new CSurfEditText(page, kOther, r, r, CQVString("other"), 20));
      uint32_t start = f.clock.MonotonicMs();
      if (c.change == kFocusOut) {
        Route(f.wnd, 20185, {kField, kFocusIn});
        f.wnd.AnimationStep(&start);
        ASSERT_TRUE(field->IsFocused());
      }
      // The removal and the frame that frees what it removed; in the
      // running batch a procedure ahead of the change does both, after the
      // loop has taken the two out of the queue.
      auto remove = [&] {
        Route(f.wnd, c.removal, c.words);
        scene->EmptyGarbage();
      };
      std::vector<int> log;
      if (inRunningBatch) f.wnd.QueueMainThreadProc(new CRecordProc(&log, 1, remove));
      Route(f.wnd, 20185, {kField, c.change});
      ASSERT_EQ(f.wnd.CountMainThreadProcs(), inRunningBatch ? 2 : 1);
      if (!inRunningBatch) remove();
      f.wnd.AnimationStep(&start);
      EXPECT_EQ(log, inRunningBatch ? std::vector<int>{1} : std::vector<int>{});
      CSurfHold render(scene->GetRenderLock());
      EXPECT_EQ(f.wnd.FindById(kField) != nullptr, c.fieldStays);
      if (c.fieldStays) {
        EXPECT_EQ(field->IsFocused() != 0, c.change == kFocusIn);
        EXPECT_EQ(scene->GetFocusSurface(), c.change == kFocusIn ? field : nullptr);
      } else {
        EXPECT_EQ(scene->GetFocusSurface(), nullptr);
      }
      EXPECT_EQ(f.wnd.CountMainThreadProcs(), 0);
    }
  }
}

}  // namespace

namespace {

// Cameras' pictures through the frame loop on the test clock: each source
// sends at its own rate from its own start (its phase), late by a varying
// amount up to the row's jitter, and one source may stop for a while and
// start again. The loop's waits end at a picture whose request wakes it.
// Counts the pictures, the frames (all, and those from `from` on) and the
// pictures replaced by the next of their source before a frame took them.
struct PictureRow {
  const char* name;
  std::vector<uint32_t> fps;     // one entry per source
  std::vector<uint32_t> phases;  // ms from the start, one per source
  uint32_t jitter;               // up to this many ms late, varying
  uint32_t seed = 7;             // of the jitter's pattern
  int stopping = -1;             // this source sends nothing in [stop, restart)
  uint32_t stop = 0, restart = 0;
};
struct PictureCounts {
  int pictures = 0, frames = 0, framesFrom = 0, replaced = 0;
};
PictureCounts PlayPictures(const PictureRow& row, uint32_t runMs, uint32_t from) {
  Fixture f;
  CSurfScene* scene = GetSurfScene();
  EXPECT_NE(scene, nullptr);
  PictureCounts counts;
  if (!scene) return counts;
  const size_t n = row.fps.size();
  const uint32_t begin = f.clock.MonotonicMs();
  std::vector<uint32_t> next(n), sent(n, 0);
  std::vector<bool> drawn(n, true);
  uint32_t seed = row.seed;
  auto dueAt = [&](size_t i) {
    // The source's k-th picture at k / fps seconds, late by the jitter.
    seed = seed * 1103515245u + 12345u;
    const uint32_t late = row.jitter ? (seed >> 16) % (row.jitter + 1) : 0;
    return begin + row.phases[i] + sent[i] * 1000 / row.fps[i] + late;
  };
  for (size_t i = 0; i < n; i++) next[i] = begin + row.phases[i];
  // A wait ends at its time or at the first picture whose request wakes
  // the loop.
  f.clock.hook = [&](CQVSemaphore* wake, unsigned ms) {
    const uint32_t end = f.clock.MonotonicMs() + ms;
    for (;;) {
      size_t first = 0;
      for (size_t i = 1; i < n; i++)
        if ((int32_t)(next[i] - next[first]) < 0) first = i;
      if ((int32_t)(next[first] - end) > 0) break;
      const uint32_t now = f.clock.MonotonicMs();
      if ((int32_t)(next[first] - now) > 0) f.clock.Advance(next[first] - now);
      const uint32_t at = f.clock.MonotonicMs() - begin;
      const bool stopped = (int)first == row.stopping && at >= row.stop && at < row.restart;
      sent[first]++;
      next[first] = std::max(dueAt(first), f.clock.MonotonicMs() + 1);
      if (stopped) continue;
      if (!drawn[first]) counts.replaced++;
      drawn[first] = false;
      counts.pictures++;
      scene->RequestPictureRedraw(&next[first]);
      if (wake->Check()) return 1;
    }
    const uint32_t now = f.clock.MonotonicMs();
    if ((int32_t)(end - now) > 0) f.clock.Advance(end - now);
    return wake->Check();
  };
  uint32_t start = f.clock.MonotonicMs();
  while (f.clock.MonotonicMs() - begin < runMs) {
    const int redraws = f.bridge.redraws.load();
    f.wnd.AnimationStep(&start);
    if (f.bridge.redraws.load() != redraws) {
      std::fill(drawn.begin(), drawn.end(), true);
      counts.frames++;
      if (f.clock.MonotonicMs() - begin >= from) counts.framesFrom++;
    }
  }
  f.clock.hook = nullptr;
  return counts;
}

// Phases i * 11 % 60 ms: spread unevenly over the interval.
std::vector<uint32_t> UnevenPhases(size_t n) {
  std::vector<uint32_t> phases(n);
  for (size_t i = 0; i < n; i++) phases[i] = (uint32_t)(i * 11 % 60);
  return phases;
}

}  // namespace

// One camera gets a frame for each picture; several share frames, at most
// 1.5 times as many as the fastest of them sends pictures; and no picture is
// replaced by the next of its source before a frame took it.
TEST(MainWndPictures, SeveralCamerasShareFramesAndEveryPictureIsDrawn) {
  const PictureRow rows[] = {
      {"one camera", {15}, UnevenPhases(1), 0},
      {"four cameras", {15, 15, 15, 15}, UnevenPhases(4), 0},
      {"nine cameras", std::vector<uint32_t>(9, 15), UnevenPhases(9), 0},
      {"nine cameras, jitter", std::vector<uint32_t>(9, 15), UnevenPhases(9), 12},
      {"fast and slow", {30, 5}, UnevenPhases(2), 0},
      {"two fast, one slow, jitter", {25, 25, 2}, UnevenPhases(3), 8},
  };
  constexpr uint32_t kRunMs = 2000;
  for (const PictureRow& row : rows) {
    SCOPED_TRACE(row.name);
    const PictureCounts c = PlayPictures(row, kRunMs, 0);
    const int n = (int)row.fps.size();
    int rate = 0, most = 0;
    for (uint32_t fps : row.fps) rate += (int)fps, most = std::max(most, (int)fps);
    EXPECT_EQ(c.replaced, 0);
    EXPECT_GE(c.pictures, rate * (int)(kRunMs / 1000) - 2 * n);
    if (n == 1)
      EXPECT_EQ(c.frames, c.pictures);
    else
      EXPECT_LE(c.frames, 3 * most * (int)(kRunMs / 1000) / 2 + 2);
    printf("%-28s %4d pictures, %4d frames\n", row.name, c.pictures, c.frames);
  }
}

// Cameras at one rate share one frame per interval whatever their phases:
// spread evenly over the interval, at random, or all together, with a few
// ms of jitter; with mixed rates the fastest sets the pace; a camera that
// stops and starts again changes nothing. Once their rates are learned
// (after the first second), frames come at most about as often as the
// fastest camera sends pictures, and none is replaced before it is drawn.
TEST(MainWndPictures, CamerasShareOneFrameAnIntervalWhateverTheirPhases) {
  auto even = [](size_t n, uint32_t fps) {
    std::vector<uint32_t> phases(n);
    for (size_t i = 0; i < n; i++) phases[i] = (uint32_t)(i * 1000 / fps / n);
    return phases;
  };
  auto scattered = [](size_t n, uint32_t seed) {
    std::vector<uint32_t> phases(n);
    for (size_t i = 0; i < n; i++) phases[i] = (seed = seed * 1103515245u + 12345u) >> 16 & 63;
    return phases;
  };
  std::vector<uint32_t> fifteenAndThirty(9, 15), fifteenAndFive(6, 15);
  fifteenAndThirty[4] = 30;
  fifteenAndFive[1] = fifteenAndFive[3] = 5;
  const std::vector<uint32_t> nine(9, 15);
  const PictureRow rows[] = {
      {"nine, spread evenly", nine, even(9, 15), 0},
      {"nine, spread evenly, jitter", nine, even(9, 15), 5},
      {"nine, spread evenly, other jitter", nine, even(9, 15), 5, 99},
      {"nine, random phases, jitter", nine, scattered(9, 3), 6},
      {"nine, other random phases, jitter", nine, scattered(9, 11), 6, 5},
      {"nine together, jitter", nine, std::vector<uint32_t>(9, 0), 6},
      {"four, spread evenly, jitter", {15, 15, 15, 15}, even(4, 15), 4},
      {"one at 30 among 15s, spread", fifteenAndThirty, even(9, 15), 3},
      {"two at 5 among 15s, spread", fifteenAndFive, even(6, 15), 3},
      {"nine, spread, one stops and starts", nine, even(9, 15), 3, 7, 2, 1400, 2200},
      {"nine, spread, one goes quiet and starts", nine, even(9, 15), 3, 7, 5, 1100, 2500},
  };
  constexpr uint32_t kRunMs = 3000, kFromMs = 1000;
  for (const PictureRow& row : rows) {
    SCOPED_TRACE(row.name);
    const PictureCounts c = PlayPictures(row, kRunMs, kFromMs);
    int rate = 0, most = 0;
    for (uint32_t fps : row.fps) rate += (int)fps, most = std::max(most, (int)fps);
    const int seconds = (int)((kRunMs - kFromMs) / 1000);
    EXPECT_EQ(c.replaced, 0);
    EXPECT_GE(c.pictures,
              rate * (int)(kRunMs / 1000) - 2 * (int)row.fps.size() - (row.stopping >= 0 ? 15 : 0));
    // Every camera's pictures are drawn, so at least the fastest rate; at
    // most a tenth more.
    EXPECT_GE(c.framesFrom, most * seconds - 1);
    EXPECT_LE(c.framesFrom, most * seconds * 11 / 10 + 1);
    printf("%-36s %4d pictures, %4d frames, %3d in the last %d s\n", row.name, c.pictures, c.frames,
           c.framesFrom, seconds);
  }
}

// A window whose redraw check draws nothing while a picture waits (the
// viewer's while paused) looks at it again after a frame's time: the loop
// does not spin on the due picture, and the picture is drawn once the check
// draws again.
TEST(MainWndPictures, APictureAWindowDoesNotDrawIsLookedAtAfterAFrame) {
  class CDecliningWnd : public CTestMainWnd {
   public:
    using CTestMainWnd::CTestMainWnd;
    int CheckRedraw() override { return declining ? 0 : CTestMainWnd::CheckRedraw(); }
    bool declining = false;
  };
  CHookClock clock;
  CRecordingBridge bridge;
  CDecliningWnd wnd(&bridge, 1, &clock);
  wnd.OnOrientationChange(0, 400, 300);
  clock.Advance(500);
  uint32_t start = clock.MonotonicMs();
  clock.hook = [](CQVSemaphore* wake, unsigned) { return wake->Check(), 1; };
  wnd.AnimationStep(&start);
  std::vector<unsigned> waits;
  clock.hook = [&](CQVSemaphore* wake, unsigned ms) {
    waits.push_back(ms);
    clock.Advance(ms);
    return wake->Check();
  };
  int source = 0;
  wnd.declining = true;
  GetSurfScene()->RequestPictureRedraw(&source);
  const int before = bridge.redraws.load();
  for (int i = 0; i < 5; ++i) wnd.AnimationStep(&start);
  EXPECT_EQ(bridge.redraws.load(), before);
  ASSERT_EQ(waits.size(), 5u);
  for (unsigned ms : waits) EXPECT_EQ(ms, 20u);
  wnd.declining = false;
  wnd.AnimationStep(&start);
  EXPECT_EQ(bridge.redraws.load(), before + 1);
  // Drawn: the loop is idle again.
  waits.clear();
  wnd.AnimationStep(&start);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_GT(waits[0], 20u);
  clock.hook = nullptr;
}
