// The main window's smaller services: garbage error texts, the orientation
// transition's view rectangle, the two-pointer entries, custom messages to
// the window itself, disconnect, copy text, pause and resume messages.
#include <gtest/gtest.h>

#include "comm/qvmsg.h"
#include "shelltest.h"
#include "surf/fixedfont/fixedfont.h"
#include "surf/surf_animation.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {

using shelltest::CHookClock;
using shelltest::CRecordingBridge;
using shelltest::CTestMainWnd;

struct Window {
  Window() : wnd(&bridge, 1, &clock) {}
  CHookClock clock;
  CRecordingBridge bridge;
  CTestMainWnd wnd;
};

TEST(MainWndServices, NullGarbagePrintsItsErrorAndQueuesNothing) {
  Window w;
  size_t before = w.wnd.GetScene()->GarbageCount();
  testing::internal::CaptureStdout();
  w.wnd.AddToGarbage(nullptr);
  w.wnd.AddDIBToGarbage(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: NULL SURF IN ADDTOGARBAGE\nERROR: NULL DIB IN ADDTOGARBAGE\n");
  EXPECT_EQ(w.wnd.GetScene()->GarbageCount(), before);
}

// Type 26 moves from orientation 0 {400 x 200} to orientation 1 {200 x 400};
// type 25 the other way. The expected rectangles are worked out here: the
// start view {(B.w/2 - A.w/2 + B.x - A.x) zx/1000, (B.h/2 - A.h/2 + B.y -
// A.y) zy/1000, zx, zy}, zx = B.w 1000/A.w, then t/1000 of the way to the
// full view: (start (1000 - t) + end t) / 1000, cut towards zero.
TEST(MainWndServices, TheTransitionInterpolatesTheViewRectangle) {
  struct Row {
    uint32_t type;
    int32_t t;
    CQVRect view;
  };
  const Row rows[] = {
      // A = {0,0,400,200}, B = {0,0,200,400}: zx 500, zy 2000, start {-50, 200}.
      {26, 0, CQVRect(-50, 200, 500, 2000)},
      {26, 500, CQVRect(-25, 100, 750, 1500)},
      // A = {0,0,200,400}, B = {0,0,400,200}: zx 2000, zy 500, start {200, -50}.
      {25, 250, CQVRect(150, -37, 1750, 625)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type * 10000 + row.t);
    Window w;
    w.wnd.SetRectAt(CQVRect(0, 0, 400, 200), 0);
    w.wnd.SetRectAt(CQVRect(0, 0, 200, 400), 1);
    CSurfAnimation anim(0, row.type, 0, 1000, 1000, 0, 2);
    anim.Start(100, 0);
    anim.Tick(100, (int64_t)row.t * 1000);
    ASSERT_EQ(anim.GetValue(), row.t);
    w.wnd.SetFlags(0);
    w.wnd.OnAnimation(&anim);
    EXPECT_EQ(w.wnd.GetViewRect(), row.view);
    EXPECT_EQ(w.wnd.GetScene()->GetTransitionProgress(), row.t);
    EXPECT_TRUE(w.wnd.GetFlags() & SURF_FLAG_ZOOMED);
    EXPECT_TRUE(w.wnd.GetFlags() & SURF_FLAG_REDRAW);
    // The end: the entered orientation, the full view, not zoomed.
    anim.Tick(102, 0);
    ASSERT_TRUE(anim.IsDone());
    w.wnd.OnAnimation(&anim);
    EXPECT_EQ(w.wnd.GetViewRect(), CQVRect(0, 0, 1000, 1000));
    EXPECT_FALSE(w.wnd.GetFlags() & SURF_FLAG_ZOOMED);
    EXPECT_EQ(w.wnd.GetScene()->GetOrientation(), row.type == 26 ? 1u : 0u);
  }
}

// Records the two points of pinch entries.
class CPinchChild : public CSurfRect {
 public:
  CPinchChild(CSurf* parent, int w, int h)
      : CSurfRect(parent, 1, CQVRect(0, 0, w, h), CQVRect(0, 0, w, h), 0, 1) {}
  int OnPinchBegin(int, SurfPoint p1, SurfPoint p2, uint32_t, CRectStack&) override {
    begins.push_back({p1, p2});
    return 1;
  }
  int OnPinchMove(int, SurfPoint p1, SurfPoint p2, uint32_t) override {
    moves.push_back({p1, p2});
    return 1;
  }
  std::vector<std::pair<SurfPoint, SurfPoint>> begins, moves;
};

TEST(MainWndServices, PinchPointsAreScaledFlippedAndShiftedLikePresses) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    CHookClock clock;
    CRecordingBridge bridge;
    CTestMainWnd wnd(&bridge, (uint32_t)scale, &clock);
    const uint32_t insets[4] = {5, 0, 0, 0};
    wnd.OnOrientationChange(0, 405, 300, insets);
    int h = 300 * scale;
    auto* child = new CPinchChild(&wnd, 400 * scale, h);
    wnd.AddChild(child);
    wnd.SetFlags(0);
    wnd.OnPinchBeginFromShell(30, 20, 60, 40);
    wnd.OnPinchMoveFromShell(35, 25, 70, 45);
    ASSERT_EQ(child->begins.size(), 1u);
    EXPECT_EQ(child->begins[0].first.x, (30 - 5) * scale);
    EXPECT_EQ(child->begins[0].first.y, h - 20 * scale);
    EXPECT_EQ(child->begins[0].second.x, (60 - 5) * scale);
    EXPECT_EQ(child->begins[0].second.y, h - 40 * scale);
    ASSERT_EQ(child->moves.size(), 1u);
    EXPECT_EQ(child->moves[0].first.x, (35 - 5) * scale);
    EXPECT_EQ(child->moves[0].second.y, h - 45 * scale);
    EXPECT_TRUE(wnd.GetFlags() & SURF_FLAG_REDRAW);
  }
}

TEST(MainWndServices, CustomMessagesToTheWindowGoToTheTraceWindowsRewound) {
  Window w;
  for (uint32_t sub : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) {
    CQVMSG msg(0, 20185, 0, 0);
    msg.WriteInt(sub);
    msg.WriteInt(77);
    msg.Rewind();
    w.wnd.OnRootCustomMessage(&msg);
  }
  EXPECT_EQ(w.wnd.traced, (std::vector<uint32_t>{0, 1, 2}));
}

class CDisconnectChild : public CSurfRect {
 public:
  explicit CDisconnectChild(CSurf* parent) : CSurfRect(parent, 1, CQVRect(), CQVRect(), 0, 1) {}
  void OnDisconnect() override { ++disconnects; }
  int disconnects = 0;
};

TEST(MainWndServices, DisconnectReachesTheChildrenAndStopsTheCamera) {
  Window w;
  auto* child = new CDisconnectChild(&w.wnd);
  w.wnd.AddChild(child);
  w.wnd.OnDisconnect();
  EXPECT_EQ(child->disconnects, 1);
  EXPECT_EQ(w.bridge.cameraStops.load(), 1);
}

TEST(MainWndServices, TheCameraPreviewStartsWithTheStoredParameters) {
  Window w;
  w.wnd.StartCamera();
  w.wnd.SetCameraParameters(200, 16, 3);
  w.wnd.StartCamera();
  w.wnd.StopCamera();
  EXPECT_EQ(w.bridge.cameraStarts, (std::vector<std::vector<uint32_t>>{{128, 0, 0}, {200, 16, 3}}));
  EXPECT_EQ(w.bridge.cameraStops.load(), 1);
}

// The edit text measures through the platform font server: fontconfig sees
// only the DejaVu folder (the distribution's configuration leaves a block
// the leak checker reports at exit). Set before any window loads fonts.
const bool g_fonts = (surftest::UseDejaVuFontConfig(), true);

TEST(MainWndServices, CopyTextIsTheFocusedSelectionOrEmpty) {
  Window w;
  EXPECT_EQ(w.wnd.GetCopyText().GetLength(), 0);
  CQVRect r(0, 0, 200, 30);
  auto* edit = new CSurfEditText(&w.wnd, 9, r, r, CQVString("picked"), 20);
  w.wnd.AddChild(edit);
  // Taking the focus selects the whole text.
  edit->SetFocus();
  ASSERT_EQ(w.wnd.GetScene()->GetFocusSurface(), edit);
  EXPECT_STREQ((char*)w.wnd.GetCopyText(), "picked");
  // Collapsed to the caret, there is nothing to copy.
  edit->MoveCaret(1);
  EXPECT_EQ(w.wnd.GetCopyText().GetLength(), 0);
}

TEST(MainWndServices, PauseAndResumeTellTheControllerOnce) {
  Window w;
  w.wnd.Resume();
  w.wnd.Pause(5);
  w.wnd.Pause(5);
  EXPECT_EQ(w.wnd.Sent(20205).size(), 1u);
  EXPECT_TRUE(w.wnd.GetRunFlags() & CMainWnd::RUN_PAUSED);
  w.wnd.Resume();
  w.wnd.Resume();
  EXPECT_EQ(w.wnd.Sent(20206).size(), 1u);
  EXPECT_FALSE(w.wnd.GetRunFlags() & CMainWnd::RUN_PAUSED);
  // Both carry an empty payload.
  EXPECT_TRUE(w.wnd.Sent(20205)[0].words.empty());
}

}  // namespace
