// Widget surfaces drawn into the headless GL harness: pixels probed against
// values computed here, buffer uploads counted.
#include <sstream>

#include "buttontest.h"
#include "gl/gl_vbo.h"
#include "gl/glupload.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "roundref.h"
#include "surf/surf_box.h"
#include "surf/surf_drawpad.h"
#include "surf/surf_imagestore.h"
#include "surf/surf_panel.h"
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
  // The shadow: the same white vertices at half alpha, 8 pixels larger on
  // every side.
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

TEST_F(SurfWidgetGLTest, VertexListShadowPixels) {
  // A white 20 x 20 quad at (20, 20) over its shadow pass: the same white
  // vertices built for the box grown by the spread, moved up and left by
  // it, cut to a rectangle rounded by spread + corner radius with the fade,
  // at alpha 128. Vertex lists lie at depth -5: pixels map back to that
  // plane.
  struct Case {
    int radius, spread, fade;
  } cases[] = {{0, 8, 0}, {0, 8, 4}, {3, 6, 2}};
  const roundref::Unprojection plane(kScreenWidth, kScreenHeight, -5.0);
  const std::string quad =
      "u32(4) + u32(2, 2, 0, 0, 0xFFFFFFFF, 0) + u32(2, 2, 1000, 0, 0xFFFFFFFF, 0) + "
      "u32(2, 2, 0, 1000, 0xFFFFFFFF, 0) + u32(2, 2, 1000, 1000, 0xFFFFFFFF, 0)";
  for (const Case& c : cases) {
    SCOPED_TRACE("radius " + std::to_string(c.radius) + " spread " + std::to_string(c.spread) +
                 " fade " + std::to_string(c.fade));
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    Build("(0, Record(5, 57, (20, 20, 20, 20), payload=u32(0, 0, 1, 0, " +
          std::to_string(c.radius) + ", 128, " + std::to_string(c.spread) + ", " +
          std::to_string(c.fade) + ") + " + quad + "))");
    std::vector<uint8_t> px = Draw();
    const double s = c.spread, cr = c.radius, R = s + cr, side = 20.0, big = side + 2 * s;
    int wrong = 0, shadowOnly = 0;
    std::string first;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        double X, Y;
        plane.At(x, y, &X, &Y);
        const double mx = X - 20, my = Y - 20, sx = mx + s, sy = my + s;
        auto near = [](double v, double a, double b) {
          return std::fabs(v - a) < 0.1 || std::fabs(v - b) < 0.1;
        };
        if (near(mx, 0, side) || near(my, 0, side) || near(sx, 0, big) || near(sy, 0, big))
          continue;
        roundref::Masked main{false, 0, 1}, shadow{false, 0, 1};
        if (mx > 0 && mx < side && my > 0 && my < side)
          main = c.radius < 1 ? roundref::Masked{true, 1.0, 1}
                              : roundref::MaskedAt(mx, my, cr, cr, side - cr, side + 1 - cr, cr, 0);
        if (sx > 0 && sx < big && sy > 0 && sy < big)
          shadow =
              roundref::MaskedAt(sx, sy, R, R, side - R + 2 * s, side + 1 - R + 2 * s, R, c.fade);
        if (std::fabs(main.margin) < 0.05 || std::fabs(shadow.margin) < 0.05) continue;
        uint32_t want = kBack;
        if (shadow.drawn)
          want = roundref::Expected(0xFFFFFF, 128 / 255.0 * shadow.factor, want, false) & 0xFFFFFF;
        if (main.drawn) want = roundref::Expected(0xFFFFFF, main.factor, want, false) & 0xFFFFFF;
        shadowOnly += shadow.drawn && shadow.factor > 0.2 && !main.drawn;
        const uint32_t got = runner->Pixel(px, x, y) & 0xFFFFFF;
        if (ChannelDistance(0xFF000000 | got, 0xFF000000 | want) > glharness::kShaderBlend &&
            wrong++ == 0) {
          std::ostringstream o;
          o << "(" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want;
          first = o.str();
        }
      }
    EXPECT_EQ(wrong, 0) << "first at " << first;
    EXPECT_GT(shadowOnly, 4 * 20 * 2);
  }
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

// Image stores and panels draw graphic-store images: the button tests'
// fixture brings the store and its image messages.
class SurfImageGLTest : public ButtonGLTest {
 protected:
  // The colour (0x00BBGGRR) of the linear mix from a to b at t.
  static uint32_t Mix(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
      const double v = ((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t;
      out |= (uint32_t)(v + 0.5) << s;
    }
    return out;
  }
  const roundref::Unprojection plane{kScreenWidth, kScreenHeight};
};

constexpr uint32_t kRed = 0x0000C0, kBlue = 0xC00000, kGreen = 0x00C000;

TEST_F(SurfImageGLTest, ImageStoreStretchFitAndSaturation) {
  // A 32 x 16 image of (200, 100, 50) in a 32 x 32 surface at (16, 16).
  Feed({"image_add(7, png(32, 16, (200, 100, 50, 255)))",
        "tree(APPEND_TREE, [(0, Record(5, 2, (16, 16, 32, 32), high_bits=1, payload=u32(7)))])"});
  CSurfImageStore* image = dynamic_cast<CSurfImageStore*>(runner->Find(5));
  ASSERT_NE(image, nullptr);
  const uint32_t colour = 0x3264C8;
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 32, 18, colour);
  ExpectPixel(px, 32, 45, colour);
  ExpectPixel(px, 15, 30, kBack, glharness::kExact);
  // Fit: 32 x 16 centred in 32 x 32 covers rows 24 to 39.
  image->SetStyle(SURF_IMAGE_FIT);
  image->Invalidate();
  px = Draw();
  ExpectPixel(px, 32, 22, kBack, glharness::kExact);
  ExpectPixel(px, 32, 25, colour);
  ExpectPixel(px, 32, 38, colour);
  ExpectPixel(px, 32, 41, kBack, glharness::kExact);
  // Saturation s mixes the channels' mean in by 1 - s / 255.
  for (int sat : {0, 128}) {
    SCOPED_TRACE("saturation " + std::to_string(sat));
    image->OnSaturationStep(sat);
    const double k = sat / 255.0, mean = (200 + 100 + 50) / 3.0;
    auto ch = [&](double c) { return (uint32_t)(mean * (1 - k) + c * k + 0.5); };
    ExpectPixel(Draw(), 32, 30, ch(200) | ch(100) << 8 | ch(50) << 16);
  }
}

TEST_F(SurfImageGLTest, ImageStoreTwoColourMaskAndCornerColours) {
  // Type 68: red 255 shows the first mask colour, red 0 the second, both
  // scaled by the texel's alpha; type 42 with corner colours draws them
  // through the image's alpha only.
  Feed({"image_add(7, png_halves(8, 8, (255, 0, 0, 255), (0, 0, 0, 255)))",
        "tree(APPEND_TREE, [(0, Record(5, 68, (8, 4, 48, 24), high_bits=1, payload=u32(7) + "
        "colour3(0x00C000) + colour3(0xC00000))), (0, Record(6, 42, (8, 36, 48, 24), "
        "style=0x200000, high_bits=1, payload=u32(7) + colour3(0x0000C0) + colour3(0xC00000) + "
        "colour3(0x0000C0) + colour3(0xC00000)))])"});
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 32, 6, kGreen);
  ExpectPixel(px, 32, 26, kBlue);
  // Red at the top corners, blue at the bottom ones, whatever the texel's
  // colour: the quad is 47 x 23, ending one pixel short of the far edges.
  for (int y : {37, 48, 57}) {
    double X, Y;
    plane.At(32, y, &X, &Y);
    ExpectPixel(px, 32, y, Mix(kRed, kBlue, (Y - 36) / 23.0), 3);
  }
}

TEST_F(SurfImageGLTest, MirroredCopyOnlyWithTheColourQuad) {
  // A mirror with its reflection line at y 32: the corner-colour image
  // (red above, blue below, 47 x 19 from y 8) comes back upside down from
  // y 56 up; the plain image beside it has no copy.
  Feed({"image_add(7, png(8, 8, (255, 255, 255, 255)))",
        "tree(APPEND_TREE, [(0, Record(10, 9, (0, 0, 64, 64), payload=bytes([128, 128]) + "
        "i16(32, 32) + colour3(0), children=[Record(5, 42, (4, 8, 24, 20), style=0x200000, "
        "high_bits=1, payload=u32(7) + colour3(0x0000C0) + colour3(0xC00000) + "
        "colour3(0x0000C0) + colour3(0xC00000)), Record(6, 2, (36, 8, 24, 20), high_bits=1, "
        "payload=u32(7))]))])"});
  std::vector<uint8_t> px = Draw();
  for (int y : {9, 18, 26}) {
    double X, Y;
    plane.At(16, y, &X, &Y);
    ExpectPixel(px, 16, y, Mix(kRed, kBlue, (Y - 8) / 19.0), 3);
    ExpectPixel(px, 48, y, 0xFFFFFF);
  }
  // The copy's second pass draws the corner colours at the image's own
  // alpha over the first, so it shows them as they are.
  for (int y : {37, 46, 54}) {
    double X, Y;
    plane.At(16, y, &X, &Y);
    ExpectPixel(px, 16, y, Mix(kRed, kBlue, (56 - Y) / 19.0), 3);
    ExpectPixel(px, 48, y, kBack, glharness::kExact);
  }
  ExpectPixel(px, 16, 31, kBack, glharness::kExact);
  ExpectPixel(px, 16, 58, kBack, glharness::kExact);
}

// A surface whose current frame is a texture made here: what a panel of
// type 28 or 36 shows.
struct FrameSource : CSurf, CSurfFrameSource {
  FrameSource(CSurf* parent, uint32_t id, uint32_t texture)
      : CSurf(parent, id, CQVRect(0, 0, 1, 1), CQVRect(0, 0, 1, 1), 0), texture(texture) {
    parent->AddChild(this);
  }
  uint32_t GetFrameTexture() override { return texture; }
  uint32_t texture;
};

// A 4 x 4 texture of one colour (0x00BBGGRR).
GLuint SolidTexture(uint32_t colour) {
  std::vector<uint32_t> texels(16, 0xFF000000 | colour);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return name;
}

TEST_F(SurfImageGLTest, PanelShowsTheImageAtItsScreenPlace) {
  // Type 25: the texture is laid over the whole screen and the panel shows
  // the part under it: red above the screen's middle row, blue below,
  // whatever the panel's own size. Style 0x10000 ignores the shared panel
  // source alpha (0 here: no image surface publishes one).
  Feed({"image_add(7, png_halves(64, 64, (0xC0, 0, 0, 255), (0, 0, 0xC0, 255)))",
        "tree(APPEND_TREE, [(0, Record(5, 25, (8, 20, 48, 24), style=0x10000, payload=u32(7))), "
        "(0, Record(6, 25, (8, 50, 48, 8), payload=u32(7)))])"});
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 30, 22, kRed);
  ExpectPixel(px, 30, 30, kRed);
  ExpectPixel(px, 30, 34, kBlue);
  ExpectPixel(px, 30, 42, kBlue);
  ExpectPixel(px, 30, 18, kBack, glharness::kExact);
  ExpectPixel(px, 30, 54, kBack, glharness::kExact);  // panel alpha 0
}

TEST_F(SurfImageGLTest, FadingPanelFromAnotherSurfacesFrame) {
  // Type 36 with fade edge 2 over 16 pixels on a 48-pixel panel: clear at
  // its top edge, opaque from 16 down. The source is looked up on every
  // draw: once it is gone the panel draws nothing.
  const GLuint texture = SolidTexture(kGreen);
  new FrameSource(runner->Root(), 40, texture);
  Feed(
      {"tree(APPEND_TREE, [(0, Record(5, 36, (8, 8, 48, 48), style=0x10000, payload=u32(40, 2, "
       "16))), (0, Record(6, 28, (0, 58, 64, 4), style=0x10000, payload=u32(40)))])"});
  std::vector<uint8_t> px = Draw();
  for (int row : {2, 7, 12}) {
    double X, Y;
    plane.At(30, 8 + row, &X, &Y);
    ExpectPixel(px, 30, 8 + row, Mix(kBack, kGreen, (Y - 8) / 16.0), 3);
  }
  ExpectPixel(px, 30, 30, kGreen);
  ExpectPixel(px, 30, 54, kGreen);
  ExpectPixel(px, 30, 60, kGreen);
  ExpectPixel(px, 30, 6, kBack, glharness::kExact);
  runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 40)])");
  px = Draw();
  ExpectPixel(px, 30, 30, kBack, glharness::kExact);
  ExpectPixel(px, 30, 60, kBack, glharness::kExact);
  GLuint name = texture;
  glDeleteTextures(1, &name);
}

}  // namespace
