// Plan labels and video maps drawn in the scene runner on the headless GL
// harness: the connecting line's pixels, no line for an anchor inside its
// label, a text label at its entity's alpha, and a camera surface fed by
// the scripted camera drawing on a video map's mesh until it is removed.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "camera_peer.h"
#include "comm/qvmsg.h"
#include "gl/glservices_gl.h"
#include "mediasurf/camerawire.h"
#include "mediasurf/surf_rtsp.h"
#include "plan/plantext.h"
#include "plan/planvideomap.h"
#include "plansurf/surf_planlabel.h"
#include "plansurf/surf_planview.h"
#include "surf/fixedfont/fixedfont.h"
#include "surf/surfgltest.h"
#include "videoclip.h"

namespace {

using glharness::ChannelDistance;

class PlanLabelGL : public SurfGLTest {
 protected:
  void SetUp() override {
    SurfGLTest::SetUp();
    if (!runner) return;
    InstallGLServices();
    RegisterPlanSurfTypes();
    RegisterMediaSurfTypes();
  }
  void TearDown() override {
    if (runner) {
      // GL names go while the context exists.
      runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
      runner->Frame();
      SetFontServer(nullptr);
      RemoveGLServices();
    }
    SurfGLTest::TearDown();
  }
  // A 64 x 64 plan view (id 5) fitted to an invisible 1000 x 1000 square,
  // with the other entities and the label records.
  CSurfPlanView1* BuildPlan(const std::string& entities, const std::string& labels) {
    Build(
        "(0, Record(5, 32, (0, 0, 64, 64), style=0x1000, payload=planview_payload(32, "
        "[plan_layout([plan_polygon([(0, 0), (1000, 0), (1000, 1000), (0, 1000)], "
        "outline_alpha=0, fill_alpha=0), " +
        entities + "])], areas=((0, 0, 64, 64), (0, 0, 64, 64))), children=[" + labels + "]))");
    return dynamic_cast<CSurfPlanView1*>(runner->Find(5));
  }
  uint32_t At(const std::vector<uint8_t>& px, int x, int y) { return runner->Pixel(px, x, y); }
  static int Channel(uint32_t c, int i) { return (int)((c >> (8 * i)) & 0xFF); }
};

TEST_F(PlanLabelGL, ConnectingLineFromTheAnchorToTheLabel) {
  // Placement code 1: the right column; the text lies left of it.
  CSurfPlanView1* v = BuildPlan("plan_text('a', 300, 500)",
                                "Record(7, 35, (0, 0, 10, 10), style=0x01010000, "
                                "payload=plan_label(0, 1)),");
  ASSERT_NE(v, nullptr);
  const std::vector<uint8_t> px = Draw();
  auto* label = dynamic_cast<CSurfPlanViewOverlay*>(runner->Find(7));
  const int ax = label->GetAnchorX(), ay = label->GetAnchorY();
  const CQVRect r = label->GetRect(0);
  EXPECT_EQ(r, CQVRect(53, ay - 5, 10, 10)) << "the right column at the anchor's height";
  ASSERT_LT(ax + 12, r.x) << "the anchor lies well left of the label";
  // The line runs level from the anchor to the label's left edge: white
  // added along its middle, nothing a few pixels off it.
  for (int x = ax + 7; x < r.x - 1; x += 3) {
    const uint32_t on = At(px, x, ay);
    for (int i = 0; i < 3; i++)
      EXPECT_GE(Channel(on, i), Channel(kBack, i) + 150) << "on the line at x " << x;
    EXPECT_LE(ChannelDistance(At(px, x, ay - 4), 0xFF000000 | kBack), 1) << x;
    EXPECT_LE(ChannelDistance(At(px, x, ay + 4), 0xFF000000 | kBack), 1) << x;
  }
  // The marker: a white disc of radius 5 about the anchor.
  const uint32_t marker = At(px, ax + 3, ay - 3);
  for (int i = 0; i < 3; i++) EXPECT_GE(Channel(marker, i), 200);
  EXPECT_LE(ChannelDistance(At(px, ax, ay - 7), 0xFF000000 | kBack), 1);
  // The line stays in its buffer while nothing moves: a frame uploads none.
  const uint32_t buffer = label->GetLineBuffer(1);
  EXPECT_NE(buffer, 0xFFFFFFFFu);
  Draw();
  EXPECT_EQ(label->GetLineBuffer(0), 0xFFFFFFFFu);
}

TEST_F(PlanLabelGL, AnAnchorInsideItsLabelDrawsNoLine) {
  // Code 16 centres the label on the anchor: no line and no marker, the
  // frame is that of the plan alone.
  ASSERT_NE(BuildPlan("plan_text('a', 300, 500)",
                      "Record(7, 35, (0, 0, 20, 20), style=0x10100000, "
                      "payload=plan_label(0, 1)),"),
            nullptr);
  const std::vector<uint8_t> with = Draw();
  auto* label = dynamic_cast<CSurfPlanViewOverlay*>(runner->Find(7));
  EXPECT_TRUE(label->GetRect(0).Contains(label->GetAnchorX(), label->GetAnchorY()));
  for (int y = 0; y < 64; y += 2)
    for (int x = 0; x < 64; x += 2)
      ASSERT_LE(ChannelDistance(At(with, x, y), 0xFF000000 | kBack), 1) << x << "," << y;
}

TEST_F(PlanLabelGL, TextLabelTakesItsSizeAndTheEntityAlpha) {
  surftest::CFixedFontServer font;
  SetFontServer(&font);
  CSurfPlanView1* v = BuildPlan("plan_text('a', 500, 500)",
                                "Record(8, 34, (0, 0, 0, 0), payload=plan_text_label(0, 1, "
                                "'AB', colour=0x0000FF, size=12)),");
  ASSERT_NE(v, nullptr);
  static_cast<CPlanLayoutAnchor*>(v->GetLayout(0)->GetEntity(1))->m_alpha = 128;
  const std::vector<uint8_t> px = Draw();
  CSurf* text = runner->Find(8);
  const CQVRect r = text->GetRect(0);
  EXPECT_EQ(r.width, font.Width(12, 2));
  EXPECT_GT(r.height, 0);
  EXPECT_EQ(text->GetRect(1).width, r.width) << "both orientations take the measured size";
  // Centred on the entity's position (the view lies at the origin).
  const PlanPoint p = UnpackPlanPoint(
      static_cast<CPlanLayoutAnchor*>(v->GetLayout(0)->GetEntity(1))->GetScreenPosition());
  EXPECT_EQ(r.x, p.x - r.width / 2);
  EXPECT_EQ(r.y, p.y - r.height / 2);
  // A solid glyph cell at alpha 128 of 255 over the background.
  const uint32_t want = 0xFF000000 | Blended(0x0000FF, 128.0 / 255.0, kBack);
  EXPECT_LE(ChannelDistance(At(px, r.x + 1, r.y + r.height / 2), want), 3)
      << std::hex << At(px, r.x + 1, r.y + r.height / 2);
}

TEST_F(PlanLabelGL, ACameraDrawsOnTheVideoMapUntilItGoes) {
  testref::TempDir dir;
  const std::string clip = videoclip::H264Clip(dir, "color=c=red:size=64x48:rate=25", 4);
  ASSERT_FALSE(clip.empty());
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "400"});
  // The map covers the plan with the whole picture; its label holds the
  // camera.
  CSurfPlanView1* v = BuildPlan(
      "plan_video_map(rect=(0, 0, 1000, 1000), columns=2, rows=2, points=[(0, 0, 0, 0, 0), "
      "(1000, 0, 0, 1000, 0), (0, 1000, 0, 0, 1000), (1000, 1000, 0, 1000, 1000)])",
      "Record(7, 35, (0, 0, 10, 10), payload=plan_label(0, 1), children=["
      "Record(19, 19, (0, 0, 32, 24))]),");
  ASSERT_NE(v, nullptr);
  auto* camera = dynamic_cast<CSurfRTSP*>(runner->Find(19));
  ASSERT_NE(camera, nullptr);
  auto* map = dynamic_cast<CPlanLayoutVideoMap*>(v->GetLayout(0)->GetEntity(1));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetSurface(), 19u);
  const std::vector<uint8_t> before = Draw();
  EXPECT_LE(ChannelDistance(At(before, 32, 32), 0xFF000000 | kBack), 1) << "no frame yet";

  videotest::ReadCameraProfile(camera, cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  camera->OnVisibilityChanged();
  // Frames until the decoded picture shows on the mesh (the camera's own
  // thread decodes; each frame uploads what is pending).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<uint8_t> px;
  bool red = false;
  while (!red && std::chrono::steady_clock::now() < deadline) {
    px = Draw();
    const uint32_t c = At(px, 32, 32);
    red = Channel(c, 0) > 200 && Channel(c, 1) < 40 && Channel(c, 2) < 40;
    if (!red) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(red) << std::hex << At(px, 32, 32);
  for (auto [x, y] : {std::pair<int, int>{2, 2}, {61, 2}, {2, 61}, {61, 61}}) {
    const uint32_t c = At(px, x, y);
    EXPECT_GT(Channel(c, 0), 200) << x << "," << y;
    EXPECT_LT(Channel(c, 1), 40) << x << "," << y;
  }
  // The camera removed: the map's id names nothing, nothing is drawn and
  // nothing is left pointing at the freed surface (ASan).
  camera->StopPlayback();
  runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(7, 19)])");
  const std::vector<uint8_t> after = Draw();
  EXPECT_EQ(runner->Find(19), nullptr);
  EXPECT_LE(ChannelDistance(At(after, 32, 32), 0xFF000000 | kBack), 1);
  EXPECT_EQ(map->GetSurface(), 19u);
}

}  // namespace
