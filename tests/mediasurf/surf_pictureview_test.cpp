// How the camera and image stream surfaces zoom and turn their picture on
// the user's and the controller's word: two-pointer gestures routed through
// the scene runner from the root, zoom sub-commands and animation scripts fed
// through the surface dispatcher as the controller sends them. What the
// picture shows is read from the render object when the surface draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mediasurf/surf_imagelocal.h"
#include "mediasurf/surf_rtsp.h"
#include "recording_render.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surfscene.h"

namespace {

using namespace videotest;

constexpr uint32_t kId = 19;
// The surface's place under the root.
constexpr int kLeft = 20, kTop = 40;

class PictureViewTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  PictureViewTest() : factory(&log), runner(640, 480) { RegisterMediaSurfTypes(); }

  // The surface of the type code as the controller builds it, with a
  // picture (a render object, as its decoder would make) and zoom limits
  // that open the pinch (1000 to 8000).
  CSurf* Make(uint32_t code) {
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(" + std::to_string(kId) + ", " +
                    std::to_string(code) + ", (" + std::to_string(kLeft) + ", " +
                    std::to_string(kTop) + ", 320, 240), payload=u32(0) + bytes([0])))])");
    CSurf* s = runner.Find(kId);
    if (!s) return nullptr;
    dynamic_cast<CRenderObjectOwner*>(s)->AllocRenderObjectYUV();
    runner.FeedExpr("repeated(ZOOM_LIMITS, [zoom_limits(" + std::to_string(kId) +
                    ", 1000, 8000, 1000, 8000, -1000, 1000, -1000, 1000)])");
    return s;
  }
  // Two pointers on the surface's middle row, `span` pixels apart about
  // the same point (root coordinates).
  void PinchBegin(int span) { runner.PinchBegin(180 - span / 2, 160, 180 + span / 2, 160); }
  void PinchMove(int span) { runner.PinchMove(180 - span / 2, 160, 180 + span / 2, 160); }
  // The zoom the picture is drawn with.
  int DrawnZoom(CSurf* s) {
    PaintOnce(runner, s);
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.zoom;
  }
  int DrawnRotation(CSurf* s) {
    PaintOnce(runner, s);
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.rotation;
  }

  CFrameLog log;
  CRecordingFactory factory;
  surftest::CSceneRunner runner;
};

TEST_P(PictureViewTest, PinchZoomsByTheSpanFromTheScaleTheGestureBeganWith) {
  CSurf* s = Make(GetParam());
  ASSERT_NE(s, nullptr);
  // Each gesture starts 100 pixels apart; a move to span d zooms to
  // d / 100 of the scale at the start, within 1000..8000.
  struct Move {
    int span, zoom;
  };
  const std::vector<std::vector<Move>> gestures = {
      {{150, 1500}, {200, 2000}, {120, 1200}},
      {{200, 2400}, {50, 1000}},
      {{400, 4000}},
  };
  for (size_t g = 0; g < gestures.size(); g++) {
    PinchBegin(100);
    for (const Move& m : gestures[g]) {
      PinchMove(m.span);
      EXPECT_EQ(DrawnZoom(s), m.zoom) << "gesture " << g << ", span " << m.span;
    }
    runner.Release(180, 160);
  }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, PictureViewTest, ::testing::Values(19u, 3u),
                         [](const auto& info) {
                           return std::string(info.param == 19 ? "Camera" : "ImageStream");
                         });

using CameraViewTest = PictureViewTest;

TEST_F(CameraViewTest, PinchGoesOnFromTheControllersZoom) {
  CSurfRTSP* s = dynamic_cast<CSurfRTSP*>(Make(19));
  ASSERT_NE(s, nullptr);
  // Zoom position 4000 is zoom 2000; half as wide again makes 3000.
  runner.FeedExpr("repeated(CUSTOM, [u32(19, 35, 0, 4000, 500, 500)])");
  EXPECT_EQ(DrawnZoom(s), 2000);
  PinchBegin(100);
  PinchMove(150);
  EXPECT_EQ(DrawnZoom(s), 3000);
  EXPECT_EQ(s->GetZoomView().zoom, 3000u);
  runner.Release(180, 160);
  // An animated zoom of the controller ends where the next pinch starts.
  runner.FeedExpr("repeated(CUSTOM, [u32(19, 35, 200, 1000, 500, 500)])");
  runner.Advance(0);
  runner.Advance(250);
  EXPECT_EQ(DrawnZoom(s), 1000);
  PinchBegin(100);
  PinchMove(250);
  EXPECT_EQ(DrawnZoom(s), 2500);
}

TEST_F(CameraViewTest, ScriptsTurnThePictureAtOnceOrAnimatedFromWhereItIs) {
  CSurfRTSP* s = dynamic_cast<CSurfRTSP*>(Make(19));
  ASSERT_NE(s, nullptr);
  // Rotation index 3 is the picture's; an immediate step sets it.
  runner.FeedExpr(
      "script(0, timing(ms=400), [step(OP_ROTATE, 19, a=3, b=90, flags=STEP_IMMEDIATE)])");
  EXPECT_EQ(s->GetRotationDegrees(), 90u);
  EXPECT_EQ(DrawnRotation(s), 90);
  // An animated step (type 89) starts from there and ends at its target.
  runner.FeedExpr("script(0, timing(ms=400), [step(OP_ROTATE, 19, a=3, b=180)])");
  runner.Advance(0);
  int last = DrawnRotation(s);
  EXPECT_EQ(last, 90);
  for (int i = 0; i < 5; i++) {
    runner.Advance(100);
    const int now = DrawnRotation(s);
    EXPECT_GE(now, last) << "after " << 100 * (i + 1) << " ms";
    EXPECT_LE(now, 180);
    last = now;
  }
  EXPECT_EQ(last, 180);
  EXPECT_EQ(s->GetRotationDegrees(), 180u);
  // The other indices turn the surface itself, not its picture.
  runner.FeedExpr(
      "script(0, timing(ms=400), [step(OP_ROTATE, 19, a=2, b=-15, flags=STEP_IMMEDIATE)])");
  EXPECT_EQ(s->GetRotationFor(2, 0), -15);
  EXPECT_EQ(s->GetRotationDegrees(), 180u);
}

}  // namespace
