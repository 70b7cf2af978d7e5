// The surface tree drawn into the headless GL harness: pixels probed
// against values computed here from the blend equations.
#include <atomic>
#include <thread>

#include "surfgltest.h"

namespace {

using glharness::ChannelDistance;

class SurfRenderTest : public SurfGLTest {
 protected:
  uint32_t At(const std::vector<uint8_t>& px, int x, int y) { return runner->Pixel(px, x, y); }
  // Expected: colour (0x00BBGGRR) at alpha a over the opaque background,
  // with straight-alpha blending.
  static uint32_t Over(uint32_t colour, int a, uint32_t background) {
    return Blended(colour, a / 255.0, background);
  }
  void ExpectPixel(const std::vector<uint8_t>& px, int x, int y, uint32_t want,
                   int tolerance = glharness::kShaderBlend) {
    uint32_t got = At(px, x, y);
    EXPECT_LE(ChannelDistance(got, want), tolerance)
        << "at (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want;
  }
  static constexpr uint32_t kRed = 0x0000FF;
};

TEST_F(SurfRenderTest, RootColourBecomesTheClearColourOfTheNextFrame) {
  // Red 128, green 64, blue 32 on the wire; the root keeps 0x00BBGGRR.
  runner->Root()->SetColor(0x204080);
  runner->Frame();
  std::vector<uint8_t> px = runner->Frame();
  EXPECT_LE(ChannelDistance(runner->Pixel(px, 3, 60), 0xFF204080), glharness::kExact);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_NEAR(clear[0], 0.502, 0.001);
  EXPECT_NEAR(clear[1], 0.251, 0.001);
  EXPECT_NEAR(clear[2], 0.125, 0.001);
  EXPECT_EQ(clear[3], 1.0f);
}

TEST_F(SurfRenderTest, PayloadUpdatesFromAnotherThreadWhileFramesDraw) {
  // Frames for the feeding thread, written before it starts.
  std::vector<std::string> build;
  std::string children;
  for (int i = 0; i < 40; ++i)
    children += "Record(" + std::to_string(100 + i) + ", 1, (" + std::to_string(i) +
                ", 2, 8, 8), payload=rect_payload(1, 0x0000FF, 0x00FF00, 0)),";
  runner->FeedExpr("tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 64, 64), children=[" + children +
                   "]))])");
  std::vector<std::string> ops;
  for (int i = 0; i < 40; ++i) {
    std::string id = std::to_string(100 + i);
    ops.push_back("repeated(PAYLOAD, [u32(" + id + ") + rect_payload(1, " +
                  std::to_string(i * 1000) + ", 7, 0)])");
    ops.push_back("repeated(RECT0, [set_rect(" + id + ", (" + std::to_string(i) + ", 9, 5, 5))])");
    ops.push_back("repeated(COMMAND, [command(" + id + ", 1024, 1)])");
    ops.push_back("repeated(REMOVE_CHILD, [remove_child(1, " + id + ")])");
    ops.push_back("tree(INSERT_TREE, [(1, Record(" + id +
                  ", 1, (1, 1, 4, 4), payload=rect_payload(1, 5, 5, 0)))])");
  }
  ops.push_back("repeated(DELETE_CHILDREN, [u32(1)])");
  std::vector<std::vector<uint8_t>> frames = surftest::Wire(ops);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int round = 0; round < 3; ++round)
      for (const auto& f : frames) runner->Feed(f);
    done = true;
  });
  int drawn = 0;
  while (!done || drawn < 5) {
    runner->Frame();
    ++drawn;
  }
  feeder.join();
  runner->Frame();
  EXPECT_EQ(runner->Scene()->GarbageCount(), 0u);
  EXPECT_EQ(runner->Find(1)->GetFirstChild(), nullptr);
}

// Counts its paints.
struct Painted : CSurf {
  Painted(CSurf* parent, uint32_t id, CQVRect r, uint32_t kind = 0)
      : CSurf(parent, id, r, r, kind) {
    if (parent) parent->AddChild(this);
  }
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override {
    ++paints;
    lastAlpha = alpha;
  }
  int paints = 0, lastAlpha = -1;
};

TEST_F(SurfRenderTest, OffScreenSubtreesAreNeverPainted) {
  Painted* on = new Painted(runner->Root(), 1, CQVRect(10, 10, 20, 20));
  Painted* off = new Painted(runner->Root(), 2, CQVRect(64, 0, 20, 20));
  Painted* inner = new Painted(off, 3, CQVRect(-60, 0, 20, 20));  // back on screen, but under off
  Painted* empty = new Painted(runner->Root(), 4, CQVRect(5, 5, 0, 9));
  Painted* emptyChild = new Painted(empty, 5, CQVRect(0, 0, 9, 9));
  runner->Frame();
  EXPECT_EQ(on->paints, 1);
  EXPECT_EQ(off->paints, 0);
  EXPECT_EQ(inner->paints, 0);
  EXPECT_EQ(empty->paints, 0);
  EXPECT_EQ(emptyChild->paints, 0);
  EXPECT_NE(on->GetFlags() & SURF_FLAG_DRAWN, 0u);
  EXPECT_EQ(off->GetFlags() & SURF_FLAG_DRAWN, 0u);
}

TEST_F(SurfRenderTest, AlphaProductsAndOrientationDecideWhatIsPainted) {
  Painted* parent = new Painted(runner->Root(), 1, CQVRect(0, 0, 32, 32));
  Painted* faint = new Painted(parent, 2, CQVRect(0, 0, 8, 8));
  Painted* half = new Painted(parent, 3, CQVRect(8, 0, 8, 8));
  Painted* absent1 = new Painted(runner->Root(), 4, CQVRect(40, 0, 8, 8));
  Painted* absent1Child = new Painted(absent1, 5, CQVRect(0, 0, 4, 4));
  parent->SetAlphaQuiet(200);
  faint->SetAlphaQuiet(1);   // 200 x 1 < 255: skipped
  half->SetAlphaQuiet(128);  // 200 x 128 / 255
  absent1->SetStyle(SURF_STYLE_ABSENT_1);
  runner->Frame();
  EXPECT_EQ(parent->lastAlpha, 200);
  EXPECT_EQ(faint->paints, 0);
  EXPECT_EQ(half->lastAlpha, 200 * 128 / 255);
  EXPECT_EQ(absent1->paints, 1);
  runner->Scene()->SetOrientation(1, 0, 0);
  runner->Frame();
  EXPECT_EQ(absent1->paints, 1);  // not again, nor its child
  EXPECT_EQ(absent1Child->paints, 1);
  // Transition toward orientation 1 at 250: style 0x20 fades in to 63.
  runner->Scene()->SetOrientation(0, 2, 250);
  absent1->SetStyle(SURF_STYLE_ABSENT_0);
  runner->Frame();
  EXPECT_EQ(absent1->lastAlpha, 255 * 250 / 1000);
}

TEST_F(SurfRenderTest, DrawingStopsAfterAChildOfKind56) {
  Painted* a = new Painted(runner->Root(), 1, CQVRect(0, 0, 8, 8));
  Painted* stop = new Painted(runner->Root(), 2, CQVRect(0, 0, 8, 8), kSurfKindStopDraw);
  Painted* b = new Painted(runner->Root(), 3, CQVRect(0, 0, 8, 8));
  Painted* inner = new Painted(a, 4, CQVRect(0, 0, 4, 4));
  new Painted(inner, 5, CQVRect(0, 0, 2, 2), kSurfKindStopDraw);
  Painted* innerAfter = new Painted(inner, 6, CQVRect(0, 0, 2, 2));
  // The root draws its own children in full; inside the tree kind 56 ends
  // the list.
  runner->Frame();
  EXPECT_EQ(a->paints, 1);
  EXPECT_EQ(stop->paints, 1);
  EXPECT_EQ(b->paints, 1);
  EXPECT_EQ(innerAfter->paints, 0);
}

TEST_F(SurfRenderTest, TintColourArithmetic) {
  // Strength 128, colour bytes 0, 0, 255 over a grey of 128.
  EXPECT_EQ(CSurf::TintColor(0x80FF0000, 0x808080), 0x803F3Fu);
  EXPECT_EQ(CSurf::TintColor(0x00FF0000, 0x123456), 0x123456u);  // strength 0
  RenderContext ctx;
  ctx.tint = 0xFF0000FF;
  EXPECT_EQ(CSurf::GetTintedColor(nullptr, 0x808080), 0x808080u);
  // Full strength: the tint colour scaled by the luminance.
  EXPECT_EQ(CSurf::GetTintedColor(&ctx, 0x000000FF), 0x00000055u);
}

TEST_F(SurfRenderTest, RectangleOverTheClearColour) {
  Build("(0, Record(1, 1, (16, 16, 32, 32), payload=rect_payload(1, 0x0000FF, 0x00FF00)))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 32, 32, 0xFF000000 | kRed);
  ExpectPixel(px, 19, 45, 0xFF000000 | kRed);
  ExpectPixel(px, 4, 4, 0xFF000000 | kBack, glharness::kExact);
  ExpectPixel(px, 12, 32, 0xFF000000 | kBack, glharness::kExact);
  ExpectPixel(px, 32, 52, 0xFF000000 | kBack, glharness::kExact);
  // Orientation 1 takes the second colour.
  runner->Scene()->SetOrientation(1, 0, 0);
  px = Draw();
  ExpectPixel(px, 32, 32, 0xFF00FF00);
}

TEST_F(SurfRenderTest, AbsentInOrientationOneIsNotDrawnThere) {
  Build("(0, Record(1, 1, (16, 16, 32, 32), style=0x40, payload=rect_payload(1, 0xFF)))");
  ExpectPixel(Draw(), 32, 32, 0xFF000000 | kRed);
  runner->Scene()->SetOrientation(1, 0, 0);
  ExpectPixel(Draw(), 32, 32, 0xFF000000 | kBack, glharness::kExact);
}

TEST_F(SurfRenderTest, TransitionFadesAnAbsentSurface) {
  Build("(0, Record(1, 1, (16, 16, 32, 32), style=0x20, payload=rect_payload(1, 0xFF)))");
  runner->Scene()->SetOrientation(0, 2, 250);
  ExpectPixel(Draw(), 32, 32, Over(kRed, 255 * 250 / 1000, kBack));
}

TEST_F(SurfRenderTest, AlphaOfTheSurfaceAndItsParent) {
  Build(
      "(0, Record(1, 0, (0, 0, 64, 64), alpha=200, children=[Record(2, 1, (16, 16, 32, 32), "
      "alpha=128, payload=rect_payload(1, 0xFF))]))");
  ExpectPixel(Draw(), 32, 32, Over(kRed, 200 * 128 / 255, kBack));
}

TEST_F(SurfRenderTest, ViewRectangleZoomsAboutTheCentreAndPans) {
  // 10 x 10 at (22, 22), centre (27, 27); view {10, 0, 2000, 2000}: 20 x 20
  // centred on (37, 27).
  Build(
      "(0, Record(1, 1, (22, 22, 10, 10), view=(10, 0, 2000, 2000), payload=rect_payload(1, "
      "0xFF)))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 37, 27, 0xFF000000 | kRed);
  ExpectPixel(px, 45, 19, 0xFF000000 | kRed);
  ExpectPixel(px, 24, 27, 0xFF000000 | kBack, glharness::kExact);
  ExpectPixel(px, 37, 40, 0xFF000000 | kBack, glharness::kExact);
}

TEST_F(SurfRenderTest, RotationTurnsAboutTheCentre) {
  // 20 x 6 centred on (32, 32), turned 90 degrees about z: 6 x 20.
  Build("(0, Record(1, 1, (22, 29, 20, 6), rotations=(0, 0, 90), payload=rect_payload(1, 0xFF)))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 32, 24, 0xFF000000 | kRed);
  ExpectPixel(px, 32, 40, 0xFF000000 | kRed);
  ExpectPixel(px, 24, 32, 0xFF000000 | kBack, glharness::kExact);
  ExpectPixel(px, 40, 32, 0xFF000000 | kBack, glharness::kExact);
}

TEST_F(SurfRenderTest, TintedRectangle) {
  Build("(0, Record(1, 1, (16, 16, 32, 32), payload=rect_payload(1, 0x808080)))");
  CSurf* s = runner->Find(1);
  s->Command(0x300000, 0xFF0000, 0);  // blue
  s->SetTintStrength(128);
  // Luminance 128; red and green (0 x 128 / 255 x 128 + 128 x 127) / 255,
  // blue (255 x 128 / 255 x 128 + 128 x 127) / 255.
  uint32_t rg = (0 * 128 / 255 * 128 + 128 * 127) / 255;
  uint32_t b = (255 * 128 / 255 * 128 + 128 * 127) / 255;
  ExpectPixel(Draw(), 32, 32, 0xFF000000 | b << 16 | rg << 8 | rg);
}

TEST_F(SurfRenderTest, AdditiveAndDarkeningBlends) {
  Build(
      "(0, Record(1, 1, (8, 8, 48, 48), payload=rect_payload(1, 0x000064))),"
      " (0, Record(2, 1, (16, 16, 16, 16), style=0x40000, payload=rect_payload(1, 0x003C32))),"
      " (0, Record(3, 1, (36, 36, 16, 16), style=0x200000, payload=rect_payload(1, 0x808080)))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 24, 24, 0xFF003C96);  // 0x64 + 0x32 red, 0x3C green
  // GL_ZERO, GL_ONE_MINUS_SRC_COLOR: the base times (1 - 128/255).
  glharness::RGBA dst = glharness::ToRGBA(0xFF000064);
  glharness::RGBA src = glharness::ToRGBA(0xFF808080);
  uint32_t want = glharness::FromRGBA(glharness::Blend(src, dst, GL_ZERO, GL_ONE_MINUS_SRC_COLOR));
  ExpectPixel(px, 44, 44, want);
}

TEST_F(SurfRenderTest, StencilClipCutsChildrenToTheSurfacesColumns) {
  // The clip spans the display's full height at the container's columns.
  Build(
      "(0, Record(1, 0, (16, 16, 20, 20), style=0x2000, children=[Record(2, 1, (-10, -10, 60, 40), "
      "payload=rect_payload(1, 0xFF))]))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 26, 26, 0xFF000000 | kRed);
  ExpectPixel(px, 26, 9, 0xFF000000 | kRed);  // above the container, inside its columns
  ExpectPixel(px, 10, 26, 0xFF000000 | kBack, glharness::kExact);
  ExpectPixel(px, 42, 26, 0xFF000000 | kBack, glharness::kExact);
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

TEST_F(SurfRenderTest, NestedClipIsRefusedAndTheOuterOneHolds) {
  Build(
      "(0, Record(1, 0, (16, 16, 20, 20), style=0x2000, children=[Record(2, 0, (0, 0, 6, 6), "
      "style=0x2000,"
      " children=[Record(3, 1, (-16, -16, 64, 64), payload=rect_payload(1, 0xFF))])]))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 30, 30, 0xFF000000 | kRed);  // outside the inner clip
  ExpectPixel(px, 18, 18, 0xFF000000 | kRed);
  ExpectPixel(px, 10, 30, 0xFF000000 | kBack, glharness::kExact);
  ExpectPixel(px, 42, 30, 0xFF000000 | kBack, glharness::kExact);
}

TEST_F(SurfRenderTest, SiblingClipsInTurn) {
  // Two clipped containers side by side: each child keeps to its own.
  Build(
      "(0, Record(1, 0, (8, 8, 16, 48), style=0x2000, children=[Record(2, 1, (-8, 0, 64, 48), "
      "payload=rect_payload(1, 0xFF))])),"
      " (0, Record(3, 0, (40, 8, 16, 48), style=0x2000, children=[Record(4, 1, (-40, 0, 64, 48), "
      "payload=rect_payload(1, 0xFF00))]))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 16, 32, 0xFF000000 | kRed);
  ExpectPixel(px, 48, 32, 0xFF00FF00);
  ExpectPixel(px, 32, 32, 0xFF000000 | kBack, glharness::kExact);
}

// Empties the stencil buffer when painted: a clip that is still "cached"
// but not written again then lets nothing through.
struct StencilEraser : CSurf {
  StencilEraser(CSurf* parent, uint32_t id)
      : CSurf(parent, id, CQVRect(0, 0, 64, 64), CQVRect(0, 0, 64, 64), 0) {}
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override {
    glStencilMask(1);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilMask(0);
  }
};

TEST_F(SurfRenderTest, AnIdenticalClipIsNotWrittenAgain) {
  // Two clipped containers, an eraser between them. The second clip is
  // written only when its edges or matrix differ from the first's: then
  // its green child shows, otherwise the emptied stencil hides it.
  struct Case {
    const char* second;  // rectangle of the second container
    bool written;
    int x, y;            // a pixel of the second container's child
    uint32_t unwritten;  // what shows there when the clip is not written
  } cases[] = {{"(16, 16, 20, 20)", false, 30, 20, 0xFF000000 | kRed},
               // Same columns: the full-height shape is the same.
               {"(16, 40, 20, 20)", false, 30, 50, 0xFF000000 | kBack},
               {"(18, 16, 20, 20)", true, 30, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // A frame in the root's colour, and no clip remembered from before.
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner->Root()->SetColor(kBack);
    runner->Frame();
    CSurf::ResetStencilCache();
    Build(
        "(0, Record(1, 0, (16, 16, 20, 20), style=0x2000, children=[Record(2, 1, (0, 0, 20, 20), "
        "payload=rect_payload(1, 0xFF))]))");
    runner->Root()->AddChild(new StencilEraser(runner->Root(), 3));
    Build(std::string("(0, Record(4, 0, ") + c.second +
          ", style=0x2000, children=[Record(5, 1, (0, 0, 20, 20), payload=rect_payload(1, "
          "0xFF00))]))");
    // One frame: the next would find the emptied stencil already at the
    // first container.
    std::vector<uint8_t> px = runner->Frame();
    ExpectPixel(px, c.x, c.y, c.written ? 0xFF00FF00 : c.unwritten);
  }
}

TEST_F(SurfRenderTest, TheClipInTheStencilServesTheNextFrame) {
  // Frame two finds the shape of frame one in the stencil buffer and does
  // not write it again; a new orientation forgets it.
  Build(
      "(0, Record(1, 0, (16, 16, 20, 20), style=0x2000, children=[Record(2, 1, (0, 0, 20, 20), "
      "payload=rect_payload(1, 0xFF))]))");
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 26, 26, 0xFF000000 | kRed);
  runner->Root()->InsertChildAtHead(new StencilEraser(runner->Root(), 3));
  px = runner->Frame();
  ExpectPixel(px, 26, 26, 0xFF000000 | kBack, glharness::kExact);
  runner->Scene()->SetOrientation(1, 0, 0);
  px = runner->Frame();
  ExpectPixel(px, 26, 26, 0xFF000000 | kRed);
}

}  // namespace
