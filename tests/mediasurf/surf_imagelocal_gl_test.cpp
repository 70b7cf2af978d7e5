// The image stream surface drawn by the scene runner on the headless GL
// harness: a picture shown unscaled and a format-7 drawing. References are the
// picture's own pixels (made here by Python's zlib) and the drawing's
// colour.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "common/pyref.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "mediasurf/imageframe.h"
#include "mediasurf/surf_imagelocal.h"
#include "mediasurf/surf_rtsp.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_rect.h"
#include "surf/surf_scroll.h"
#include "surf/surfscene.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SurfImageLocalGLTest : public glharness::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateShaders();
    runner = new surftest::CSceneRunner(kScreenWidth, kScreenHeight, s_gl);
    runner->Root()->SetColor(0x000000);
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
  // A 16 x 16 image surface at (8, 8) under the root.
  CSurfImageLocal* Make(CSurf* parent = nullptr) {
    if (!parent) parent = runner->Root();
    CQVRect r(8, 8, 16, 16);
    auto* s = new CSurfImageLocal(parent, 7, r, r, 3);
    CSurfHold render(runner->Scene()->GetRenderLock());
    parent->AddChild(s);
    return s;
  }
  void Frame(CSurfImageLocal* s, uint32_t format, const Bytes& data) {
    CQVMSG msg(0, 20125, (uint32_t)data.size() + 16, 0);
    msg.WriteInt((uint32_t)data.size());
    Bytes padded = data;
    padded.resize((data.size() + 3) & ~(size_t)3);
    msg.WriteRaw(padded.data(), (uint32_t)padded.size());
    msg.Rewind();
    {
      CSurfHold render(runner->Scene()->GetRenderLock());
      s->OnImageData(format, &msg);
    }
    // Decoded on the surface's own thread; the tree takes the change at the
    // next timer pass.
    ASSERT_TRUE(s->WaitDecoded());
    runner->Advance(0);
    runner->Advance(1);
  }
  // After a frame through the dispatcher: the surface's decode thread is
  // done with it and the tree has taken the change.
  void WaitShown(uint32_t id) {
    auto* s = dynamic_cast<CSurfImageLocal*>(runner->Find(id));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->WaitDecoded());
    runner->Advance(0);
    runner->Advance(1);
  }
  std::vector<uint8_t> Draw() {
    runner->Frame();
    return runner->Frame();
  }

  // An opaque 16 x 16 PNG written by Python's zlib; `row` is the Python
  // expression of row y's RGB bytes.
  static Bytes Png(const std::string& row) {
    const std::vector<unsigned char> png = testref::RunPythonHex(
        "import struct, zlib\n"
        "def chunk(t, d):\n"
        "    c = t + d\n"
        "    return struct.pack('>I', len(d)) + c + struct.pack('>I', zlib.crc32(c))\n"
        "rows = b''.join(b'\\x00' + " +
        row +
        " for y in range(16))\n"
        "data = (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, "
        "2, 0, 0, 0))\n"
        "        + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\n"
        "print(data.hex())\n");
    return Bytes(png.begin(), png.end());
  }

  surftest::CSceneRunner* runner = nullptr;
};

TEST_F(SurfImageLocalGLTest, PictureIsShownUprightUnscaledInItsRectangle) {
  // An opaque 16 x 16 PNG: red = 16 x, green = 16 y, blue 128.
  const Bytes png = Png("bytes(v for x in range(16) for v in (16 * x, 16 * y, 128))");
  ASSERT_FALSE(png.empty());
  CSurfImageLocal* s = Make();
  Frame(s, 5, png);
  const std::vector<uint8_t> px = Draw();
  // Upright, in place and unscaled: each pixel lies between its own texel
  // and the one before it (the RGB object samples a fraction of a texel
  // off the centres), blue exact.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const uint32_t got = runner->Pixel(px, 8 + x, 8 + y);
      const int r = (int)(got & 0xFF), g = (int)(got >> 8 & 0xFF), b = (int)(got >> 16 & 0xFF);
      ASSERT_LE(r, 16 * x) << x << "," << y;
      ASSERT_GE(r, 16 * (x - 1)) << x << "," << y;
      ASSERT_LE(g, 16 * y) << x << "," << y;
      ASSERT_GE(g, 16 * (y - 1)) << x << "," << y;
      ASSERT_EQ(b, 128) << x << "," << y;
    }
  // Outside the surface the root's black.
  EXPECT_EQ(runner->Pixel(px, 7, 7) & 0xFFFFFF, 0u);
  EXPECT_EQ(runner->Pixel(px, 24, 24) & 0xFFFFFF, 0u);
}

TEST_F(SurfImageLocalGLTest, GraphicStreamDrawsItsPrimitivesAndAPictureReplacesIt) {
  // Design 16 x 16, one entry: type 1, colour (255, 32, 64), alpha 255, one
  // rectangle (2, 4, 8, 6).
  Bytes drawing;
  auto i16 = [&](int v) {
    drawing.push_back((uint8_t)v);
    drawing.push_back((uint8_t)(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) drawing.push_back((uint8_t)(v >> (8 * i)));
  };
  i16(16);
  i16(16);
  u32(1);
  i16(1);
  drawing.insert(drawing.end(), {255, 32, 64});
  u32(255);
  u32(1);
  for (int v : {2, 4, 8, 6}) i16(v);
  CSurfImageLocal* s = Make();
  Frame(s, 7, drawing);
  std::vector<uint8_t> px = Draw();
  const uint32_t red = 255u | 32u << 8 | 64u << 16;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const bool inside = x >= 2 && x < 10 && y >= 4 && y < 10;
      ASSERT_EQ(runner->Pixel(px, 8 + x, 8 + y) & 0xFFFFFF, inside ? red : 0u) << x << "," << y;
    }
  // A frame of another format (a GIF that does not decode) drops the
  // graphic decoder: nothing of the rectangle is drawn.
  Frame(s, 1, Bytes{1, 2, 3});
  px = Draw();
  EXPECT_EQ(runner->Pixel(px, 8 + 4, 8 + 6) & 0xFFFFFF, 0u);
}

TEST_F(SurfImageLocalGLTest, MirrorDrawsTheCopyUpsideDownAtItsReflectionAlpha) {
  // Rows 0-7 red, rows 8-15 blue: flat halves, so the RGB object's sampling
  // off the texel centres shows only at the middle rows.
  const Bytes png = Png("bytes((200, 30, 40) if y < 8 else (20, 60, 220)) * 16");
  ASSERT_FALSE(png.empty());
  const uint32_t red = 200u | 30u << 8 | 40u << 16, blue = 20u | 60u << 8 | 220u << 16;
  // A mirror over the screen reflecting about y 32; the picture at y 8..24
  // has its copy at y 40..56, blue on top.
  runner->FeedExpr(
      "tree(APPEND_TREE, [(0, Record(10, 9, (0, 0, 64, 64), payload=bytes([128, 128]) + "
      "i16(32, 32) + colour3(0)))])");
  CSurf* mirror = runner->Find(10);
  ASSERT_NE(mirror, nullptr);
  CSurfImageLocal* s = Make(mirror);
  Frame(s, 5, png);
  // Constant-alpha blending over the black root.
  auto faded = [](uint32_t c, int alpha) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
      out |= (uint32_t)lround((c >> shift & 0xFF) * alpha / 255.0) << shift;
    return out;
  };
  const struct { int reflection; } cases[] = {{128}, {255}, {1}, {0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("reflection " + std::to_string(c.reflection));
    runner->FeedExpr("message(PAYLOAD, u32(10) + bytes([" + std::to_string(c.reflection) + ", " +
                     std::to_string(c.reflection) + "]) + i16(32, 32) + colour3(0))");
    const std::vector<uint8_t> px = Draw();
    // The picture itself, upright and unchanged.
    for (int x : {9, 16, 22}) {
      EXPECT_EQ(runner->Pixel(px, x, 10) & 0xFFFFFF, red) << x;
      EXPECT_EQ(runner->Pixel(px, x, 21) & 0xFFFFFF, blue) << x;
    }
    // The copy: mirrored rows at alpha r x 255 / 255 (none below 1).
    for (int x : {9, 16, 22}) {
      const uint32_t top = runner->Pixel(px, x, 42) & 0xFFFFFF;
      const uint32_t bottom = runner->Pixel(px, x, 53) & 0xFFFFFF;
      EXPECT_LE(glharness::ChannelDistance(top, faded(blue, c.reflection)), 1) << std::hex << top;
      EXPECT_LE(glharness::ChannelDistance(bottom, faded(red, c.reflection)), 1)
          << std::hex << bottom;
      // Nothing between the picture and its copy, nothing past the copy.
      EXPECT_EQ(runner->Pixel(px, x, 32) & 0xFFFFFF, 0u);
      EXPECT_EQ(runner->Pixel(px, x, 57) & 0xFFFFFF, 0u);
    }
    EXPECT_EQ(runner->Pixel(px, 25, 48) & 0xFFFFFF, 0u);
  }
}

TEST_F(SurfImageLocalGLTest, PanelOverTheImageStreamShowsAtTheStreamsAlpha) {
  // A panel of type 28 shows the image stream's picture laid over the whole
  // screen: rows 0-7 of the 16 x 16 picture (red) above the screen's middle
  // row, rows 8-15 (blue) below. It multiplies its alpha by the panel source
  // alpha, which an image stream with style 0x8000000 sets to its own
  // effective alpha as it draws; without one it stays 0 and the panel
  // invisible, unless the panel's own style 0x10000 sets it to 255.
  RegisterMediaSurfTypes();
  const int32_t saved = g_nPanelAlpha;
  const uint32_t red = 200u | 30u << 8 | 40u << 16, blue = 20u | 60u << 8 | 220u << 16;
  auto faded = [](uint32_t c, int alpha) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
      out |= (uint32_t)lround((c >> shift & 0xFF) * alpha / 255.0) << shift;
    return out;
  };
  const struct {
    const char* name;
    uint32_t style;
    int alpha, parentAlpha;
    uint32_t panelStyle;
    int shown;  // the panel's alpha, 0 invisible
  } cases[] = {
      {"no source style", 0, 255, 255, 0, 0},
      {"no source style, full panel", 0, 255, 255, 0x10000, 255},
      {"source style", 0x8000000, 255, 255, 0, 255},
      {"source style at half alpha", 0x8000000, 128, 255, 0, 128},
      {"source style under a half-alpha parent", 0x8000000, 255, 128, 0, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_nPanelAlpha = 0;
    runner->FeedExpr("tree(APPEND_TREE, [(0, Record(9, 0, (0, 0, 64, 64), alpha=" +
                     std::to_string(c.parentAlpha) + ", children=[Record(7, 3, (8, 8, 16, 16), " +
                     "style=" + std::to_string(c.style) + ", alpha=" + std::to_string(c.alpha) +
                     ", payload=u32(0) + bytes([0]))])), (0, Record(5, 28, (28, 20, 30, 24), style=" +
                     std::to_string(c.panelStyle) + ", payload=u32(7)))])");
    runner->FeedExpr(
        "image_data(7, 5, png_halves(16, 16, (200, 30, 40, 255), (20, 60, 220, 255)))");
    WaitShown(7);
    const std::vector<uint8_t> px = Draw();
    for (int x : {32, 42, 52}) {
      EXPECT_LE(glharness::ChannelDistance(runner->Pixel(px, x, 24) & 0xFFFFFF,
                                           faded(red, c.shown)),
                1)
          << x;
      EXPECT_LE(glharness::ChannelDistance(runner->Pixel(px, x, 40) & 0xFFFFFF,
                                           faded(blue, c.shown)),
                1)
          << x;
    }
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 9), remove_child(0, 5)])");
  }
  g_nPanelAlpha = saved;
}

TEST_F(SurfImageLocalGLTest, StackedListGivesTheStreamTheHeightOfTheWidthItOffers) {
  // A list 40 wide stacks an image stream and a 10-high row under it. A
  // stream wider than 40 keeps its shape at width 40; a narrower one keeps
  // its height. The picture (red upper half, blue lower half) fills the
  // rectangle it is given.
  RegisterMediaSurfTypes();
  runner->Root()->SetColor(0x808080);
  const uint32_t red = 200u | 30u << 8 | 40u << 16, blue = 20u | 60u << 8 | 220u << 16;
  const struct {
    int width, height;
    CQVRect stacked;
  } cases[] = {
      {64, 32, CQVRect(0, 0, 40, 20)},
      {80, 16, CQVRect(0, 0, 40, 8)},
      {32, 16, CQVRect(0, 0, 32, 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    runner->FeedExpr("tree(APPEND_TREE, [(0, Record(10, 5, (0, 0, 40, 60), style=" +
                     std::to_string(SCROLL_STYLE_STACK) +
                     ", payload=scroll_payload(5, (40, 0)), children=[Record(7, 3, (0, 0, " +
                     std::to_string(c.width) + ", " + std::to_string(c.height) +
                     "), payload=u32(0) + bytes([0])), Record(101, 1, (0, 0, 40, 10), "
                     "payload=rect_payload(1, 0xFFFFFF))]))])");
    runner->FeedExpr(
        "image_data(7, 5, png_halves(16, 16, (200, 30, 40, 255), (20, 60, 220, 255)))");
    WaitShown(7);
    runner->TakeReports();
    const std::vector<uint8_t> px = Draw();
    EXPECT_EQ(runner->Find(7)->GetRect(0), c.stacked);
    EXPECT_EQ(runner->Find(101)->GetRect(0), CQVRect(0, c.stacked.height, 40, 10));
    const std::vector<std::string> reports = runner->TakeReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), "id=20235 parent=0 surface=10 index=0 x=40 y=" +
                                   std::to_string(c.stacked.height + 10));
    // The picture in its stacked rectangle, the row right below it.
    const int mid = c.stacked.width / 2, quarter = c.stacked.height / 4;
    EXPECT_LE(glharness::ChannelDistance(runner->Pixel(px, mid, quarter) & 0xFFFFFF, red), 1);
    EXPECT_LE(glharness::ChannelDistance(runner->Pixel(px, mid, 3 * quarter) & 0xFFFFFF, blue), 1);
    EXPECT_EQ(runner->Pixel(px, mid, c.stacked.height + 5) & 0xFFFFFF, 0xFFFFFFu);
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 10)])");
  }
}

}  // namespace
