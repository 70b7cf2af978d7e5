// Widget surfaces drawn into the headless GL harness: pixels probed against
// values computed here, buffer uploads counted.
#include "gl/gl_vbo.h"
#include "gl/glupload.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "surf/surf_box.h"
#include "surf/surf_drawpad.h"
#include "surf/surf_vbo.h"
#include "surftest.h"

namespace {

using glharness::ChannelDistance;

class SurfWidgetGLTest : public glharness::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateShaders();
    runner = new surftest::CSceneRunner(kScreenWidth, kScreenHeight, s_gl);
    runner->Root()->SetColor(kBack);
    runner->Frame();
  }
  void TearDown() override {
    if (runner) {
      delete runner;
      runner = nullptr;
      DestroyShaders();
    }
    GLTest::TearDown();
  }
  std::vector<uint8_t> Draw() {
    runner->Frame();
    return runner->Frame();
  }
  void Build(const std::string& records) {
    runner->FeedExpr("tree(APPEND_TREE, [" + records + "])");
  }
  void ExpectPixel(const std::vector<uint8_t>& px, int x, int y, uint32_t want, int tolerance = 3) {
    uint32_t got = runner->Pixel(px, x, y) & 0xFFFFFF;
    EXPECT_LE(ChannelDistance(0xFF000000 | got, 0xFF000000 | want), tolerance)
        << "at (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want;
  }
  surftest::CSceneRunner* runner = nullptr;
  static constexpr uint32_t kBack = 0x302010;
};

TEST_F(SurfWidgetGLTest, FullArcRingInItsColour) {
  // 60 x 60 at (2, 2): R 30, N 64, centre texel 31; thickness 10.
  Build(
      "(0, Record(5, 29, (2, 2, 60, 60), payload=colour3(0x0000FF) * 2 + bytes([10]) + "
      "i16(0, 360)))");
  std::vector<uint8_t> px = Draw();
  // Quad 60 wide maps 63 texels: the band's middle at texel 31 + 25.
  ExpectPixel(px, 2 + 56 * 60 / 63, 2 + 31 * 60 / 63, 0x0000FF, 8);
  ExpectPixel(px, 2 + 31 * 60 / 63, 2 + 31 * 60 / 63, kBack);
}

TEST_F(SurfWidgetGLTest, QuarterArcLeavesTheOtherQuartersEmpty) {
  // Start 0, sweep 90: the upper right quarter (screen y down).
  Build(
      "(0, Record(5, 29, (0, 0, 64, 64), payload=colour3(0x00FF00) * 2 + bytes([12]) + "
      "i16(0, 90)))");
  std::vector<uint8_t> px = Draw();
  const int c = 31, m = 26;  // middle radius (32 + 20) / 2
  ExpectPixel(px, c + m * 7 / 10, c - m * 7 / 10, 0x00FF00, 8);
  ExpectPixel(px, c - m * 7 / 10, c + m * 7 / 10, kBack);
  ExpectPixel(px, c - m * 7 / 10, c - m * 7 / 10, kBack);
}

TEST_F(SurfWidgetGLTest, ColourBoxCornersAndZeroOpacity) {
  Build(
      "(0, Record(5, 22, (0, 0, 32, 32), payload=colour3(0x0000FF) + bytes([255]) + "
      "colour3(0x00FF00) + bytes([255]) + colour3(0xFF0000) + bytes([255]) + "
      "colour3(0xFFFFFF) + bytes([255]))), (0, Record(6, 22, (32, 32, 32, 32), "
      "payload=(colour3(0xFFFFFF) + bytes([0])) * 4))");
  std::vector<uint8_t> px = Draw();
  // Near each corner its own colour dominates.
  EXPECT_GT(runner->Pixel(px, 0, 0) & 0xFF, 0xE0u);
  EXPECT_GT((runner->Pixel(px, 31, 0) >> 8) & 0xFF, 0xE0u);
  EXPECT_GT((runner->Pixel(px, 0, 31) >> 16) & 0xFF, 0xE0u);
  ExpectPixel(px, 48, 48, kBack);
}

TEST_F(SurfWidgetGLTest, MirroredColourBoxShowsTopLeftAtTopRight) {
  Build(
      "(0, Record(5, 22, (0, 0, 32, 32), style=0x10000, payload=colour3(0x0000FF) + "
      "bytes([255]) + colour3(0x00FF00) + bytes([255]) + colour3(0xFF0000) + bytes([255]) + "
      "colour3(0xFFFFFF) + bytes([255])))");
  std::vector<uint8_t> px = Draw();
  EXPECT_GT(runner->Pixel(px, 31, 0) & 0xFF, 0xE0u);
  EXPECT_LT(runner->Pixel(px, 31, 0) >> 8 & 0xFF, 0x20u);
}

TEST_F(SurfWidgetGLTest, BorderBoxCentreAndBorder) {
  // Outer red, inner border red, centre blue; border 6.
  Build(
      "(0, Record(5, 20, (0, 0, 40, 40), payload=(colour3(0x0000FF) + bytes([255])) * 4 + "
      "(colour3(0xFF0000) + bytes([255])) * 2 + bytes([6])))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 2, 20, 0x0000FF);
  ExpectPixel(px, 20, 20, 0xFF0000);
  ExpectPixel(px, 45, 45, kBack);
}

TEST_F(SurfWidgetGLTest, TintChangeRebuildsBoxesOnce) {
  Build(
      "(0, Record(4, 0, (0, 0, 32, 32), children=[Record(5, 22, (0, 0, 16, 16), "
      "payload=(colour3(0xFFFFFF) + bytes([255])) * 4)]))");
  Draw();
  CSurfBoxBase* box = dynamic_cast<CSurfBoxBase*>(runner->Find(5));
  ASSERT_NE(box, nullptr);
  const uint32_t builds = box->GetBuildCount();
  const uint64_t uploads = CGLUploads::BufferUploads();
  Draw();
  EXPECT_EQ(box->GetBuildCount(), builds);
  EXPECT_EQ(CGLUploads::BufferUploads(), uploads);
  // The ancestor's tint (black at full strength) rebuilds once.
  runner->Find(4)->SetTintStrength(255);
  runner->Find(4)->Invalidate();
  std::vector<uint8_t> px = Draw();
  EXPECT_EQ(box->GetBuildCount(), builds + 1);
  ExpectPixel(px, 8, 8, 0x000000, 4);
  box->Invalidate();
  Draw();
  EXPECT_EQ(box->GetBuildCount(), builds + 1);
  // A payload with the same values still rebuilds, once.
  runner->FeedExpr("message(PAYLOAD, u32(5) + (colour3(0xFFFFFF) + bytes([255])) * 4)");
  Draw();
  Draw();
  EXPECT_EQ(box->GetBuildCount(), builds + 2);
}

TEST_F(SurfWidgetGLTest, VertexListQuadFillsTheSurface) {
  Build(
      "(0, Record(5, 57, (8, 8, 24, 16), payload=u32(0, 0, 1, 0, 0, 0, 0, 0) + u32(4) + "
      "u32(2, 2, 0, 0, 0xFF00FF00, 0) + u32(2, 2, 1000, 0, 0xFF00FF00, 0) + "
      "u32(2, 2, 0, 1000, 0xFF00FF00, 0) + u32(2, 2, 1000, 1000, 0xFF00FF00, 0)))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 9, 9, 0x00FF00);
  ExpectPixel(px, 30, 22, 0x00FF00);
  ExpectPixel(px, 33, 12, kBack);
  ExpectPixel(px, 12, 25, kBack);
  // Sub-command 27 moves records 1 and 3 to the middle: the left half stays.
  runner->FeedExpr("message(CUSTOM, u32(5) + u32(27) + u32(3, 1) + i16(500, 0, 500))");
  px = Draw();
  ExpectPixel(px, 9, 9, 0x00FF00);
  ExpectPixel(px, 28, 12, kBack);
}

TEST_F(SurfWidgetGLTest, VertexListShadowPassBeneath) {
  // Black shadow at half alpha, 8 pixels larger on every side.
  Build(
      "(0, Record(5, 57, (20, 20, 20, 20), payload=u32(0, 0, 1, 0, 0, 128, 8, 0) + u32(4) + "
      "u32(2, 2, 0, 0, 0xFFFFFFFF, 0) + u32(2, 2, 1000, 0, 0xFFFFFFFF, 0) + "
      "u32(2, 2, 0, 1000, 0xFFFFFFFF, 0) + u32(2, 2, 1000, 1000, 0xFFFFFFFF, 0)))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 30, 30, 0xFFFFFF);
  // The shadow pass builds its own buffer for the enlarged box.
  CSurfVBO* v = dynamic_cast<CSurfVBO*>(runner->Find(5));
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->GetBuffer(1), 0xFFFFFFFFu);
  EXPECT_NE(v->GetBuffer(0), v->GetBuffer(1));
  ExpectPixel(px, 10, 10, kBack);
}

TEST_F(SurfWidgetGLTest, GradientTopToBottom) {
  Build(
      "(0, Record(5, 7, (0, 0, 16, 64), payload=colour3(0x0000FF) + colour3(0xFF0000) * 2 + "
      "colour3(0) * 3 + bytes([1])))");
  std::vector<uint8_t> px = Draw();
  EXPECT_GT(runner->Pixel(px, 8, 0) & 0xFF, 0xF0u);
  EXPECT_GT(runner->Pixel(px, 8, 63) >> 16 & 0xFF, 0xF0u);
  const uint32_t mid = runner->Pixel(px, 8, 32);
  EXPECT_NEAR((int)(mid & 0xFF), 127, 8);
  EXPECT_NEAR((int)(mid >> 16 & 0xFF), 127, 8);
}

TEST_F(SurfWidgetGLTest, DrawingPadShowsTheStroke) {
  Build("(0, Record(5, 17, (0, 0, 64, 64), payload=colour3(0xFFFFFF) + bytes([3])))");
  CSurfDraw* pad = dynamic_cast<CSurfDraw*>(runner->Find(5));
  ASSERT_NE(pad, nullptr);
  pad->BeginStroke(0, 10, 33);
  pad->ExtendStroke(0, 50, 33);
  std::vector<uint8_t> px = Draw();
  // Map 64 wide, quad u = 63 / 63: one texel per pixel; the line is at row 32.
  ExpectPixel(px, 30, 32, 0xFFFFFF, 4);
  ExpectPixel(px, 30, 40, kBack);
  const uint64_t uploads = CGLUploads::TextureUploads();
  Draw();
  EXPECT_EQ(CGLUploads::TextureUploads(), uploads);
  pad->ExtendStroke(0, 50, 50);
  Draw();
  EXPECT_EQ(CGLUploads::TextureUploads(), uploads + 1);
  pad->EndStroke(0);
  ASSERT_NE(pad->GetQuad(), nullptr);
}

TEST_F(SurfWidgetGLTest, WideDrawingPadQuadCoordinates) {
  Build("(0, Record(5, 17, (0, 0, 201, 10), payload=colour3(0xFFFFFF) + bytes([3])))");
  CSurfDraw* pad = dynamic_cast<CSurfDraw*>(runner->Find(5));
  ASSERT_NE(pad, nullptr);
  pad->BeginStroke(0, 5, 5);
  pad->EndStroke(0);
  Draw();
  ASSERT_NE(pad->GetQuad(), nullptr);
  EXPECT_EQ(pad->GetMap()->GetWidth(), 204u);
  EXPECT_EQ(pad->GetQuad()->m_width, 204);
}

TEST_F(SurfWidgetGLTest, WaitGraphicsDrawWithHostilePayloads) {
  Build(
      "(0, Record(5, 52, (0, 0, 64, 32), payload=colour3(0xFFFFFF) * 2 + "
      "u32(1000, 1000, 1, 30, 200))), (0, Record(6, 45, (0, 32, 64, 32), payload=colour3(0xFF) + "
      "u32(0x7FFFFFFF, 1500, 1000, 60, 2))), (0, Record(7, 52, (0, 0, 8, 8), payload=colour3(1) "
      "* 2 + u32(0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0))), (0, Record(8, 15, (40, 0, 20, 20)))");
  // The monotonic clock starts at 5000 ms: 5000 mod 2000 rests the dot.
  ASSERT_EQ(runner->clock.MonotonicMs() % 2000, 1000u);
  std::vector<uint8_t> px = Draw();
  // One dot is centred: x 17 + 15, resting on the bottom edge at 15 + 2.
  ExpectPixel(px, 32, 17, 0xFFFFFF, 4);
  ExpectPixel(px, 32, 1, kBack);
}

}  // namespace
