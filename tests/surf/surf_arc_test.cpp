// Arc textures against the drawing rules written in Python (arcref.py), the
// payloads and commands of the three arc classes.
#include "surf/surf_arc.h"

#include <limits.h>

#include <sstream>

#include "common/pyref.h"
#include "gl/gl_es.h"
#include "surf/surf_wait.h"
#include "surfgltest.h"
#include "surftest.h"

namespace {

struct RefTexture {
  int size = 0;
  std::vector<unsigned char> bytes;
};

RefTexture RunArcRef(const std::string& args) {
  const std::string dir = std::string(OVRA_SOURCE_DIR) + "/tests/surf";
  std::string out = testref::RunPython("import sys; sys.path.insert(0, '" + dir +
                                       "'); import arcref; arcref.main(['arcref', " + args + "])");
  std::istringstream in(out);
  RefTexture t;
  std::string hex;
  in >> t.size >> hex;
  t.bytes = testref::FromHex(hex);
  return t;
}

std::string Q(const std::string& s) {
  return "'" + s + "'";
}

// Index of the first differing byte, -1 when equal.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return (long)i;
  return -1;
}

struct Arc1Case {
  int w, h, thickness, start, sweep;
};

TEST(SurfArcTexture, CoverageTextureEqualsTheReference) {
  const Arc1Case cases[] = {
      {100, 60, 8, 0, 270},   // N 64, centre 31
      {100, 60, 8, 350, 40},  // wraps through 0
      {80, 80, 10, -30, 90},  // start -30 is 330
      {40, 40, 6, 45, 0},     // only the round ends
      {40, 40, 6, 45, -20},   // negative sweep: only the ends
      {20, 30, 1, 10, 100},   // cap radius below a pixel: saturating rim
      {30, 30, 0, 200, 90},   // thickness 0
      {50, 50, 40, 90, 400},  // band wider than the radius, sweep past a turn
  };
  for (const Arc1Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.w << "x" << c.h << " t" << c.thickness << " s" << c.start << " w" << c.sweep);
    SurfArcTexture t = BuildArc1Coverage(c.w, c.h, c.thickness, c.start, c.sweep);
    std::ostringstream args;
    args << "'arc1', '" << c.w << "', '" << c.h << "', '" << c.thickness << "', '" << c.start
         << "', '" << c.sweep << "'";
    RefTexture ref = RunArcRef(args.str());
    ASSERT_EQ(t.size, ref.size);
    EXPECT_EQ(FirstDifference(t.bytes, ref.bytes), -1);
  }
}

struct CappedArcCase {
  int w, h, thickness, start, sweep, maxSide;
};

TEST(SurfArcTexture, RingsPastTheSideBoundAreBuiltSmallerAndScaled) {
  const CappedArcCase cases[] = {
      {300, 300, 40, 0, 270, 64},     // R 150 built at 31, band 40 x 31 / 150
      {200, 120, 8, 350, 40, 66},     // a bound that is no multiple of 4: side 64
      {400, 500, 255, 45, 180, 128},  // the widest band a payload carries
      {100, 60, 8, 0, 270, 64},       // side 64 fits exactly: the ring as unbounded
      {90, 90, 120, 10, 300, 32},     // band wider than the ring
  };
  for (const CappedArcCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.w << "x" << c.h << " t" << c.thickness << " bound " << c.maxSide);
    SurfArcTexture t =
        BuildArc1Coverage(c.w, c.h, c.thickness, c.start, c.sweep, nullptr, c.maxSide);
    std::ostringstream args;
    args << "'arc1', '" << c.w << "', '" << c.h << "', '" << c.thickness << "', '" << c.start
         << "', '" << c.sweep << "', '" << c.maxSide << "'";
    RefTexture ref = RunArcRef(args.str());
    ASSERT_EQ(t.size, ref.size);
    EXPECT_LE(t.size, c.maxSide);
    EXPECT_EQ(FirstDifference(t.bytes, ref.bytes), -1);
  }
  // Within the bound the texture is the unbounded one.
  EXPECT_EQ(BuildArc1Coverage(100, 60, 8, 0, 270, nullptr, 64).bytes,
            BuildArc1Coverage(100, 60, 8, 0, 270).bytes);
  // A bound too small for any ring makes no texture.
  EXPECT_EQ(BuildArc1Coverage(100, 100, 8, 0, 270, nullptr, 7).size, 0);
}

TEST(SurfArcTexture, RectanglesOfAnyWireSizeMakeABoundedTexture) {
  // A plain rectangle's largest side, a wide rectangle's, and one a wait
  // graphic's band (an eighth of the side) fills.
  const int sides[] = {32767, INT_MAX, 1 << 20};
  for (int side : sides) {
    SCOPED_TRACE(side);
    SurfArcDistances cache;
    SurfArcTexture t =
        BuildArc1Coverage(side, side, side == (1 << 20) ? side / 8 : 20, 0, 270, &cache);
    // R 1023 is the largest radius whose side ((2R + 1) & ~3) + 4 is 2048.
    ASSERT_EQ(t.size, 2048);
    EXPECT_EQ(t.bytes.size(), (size_t)2048 * 2048);
    EXPECT_EQ(cache.dist.size(), (size_t)1025 * 1025);
    // The band reaches the texture's top row above the centre (column 1023).
    EXPECT_EQ(t.bytes[1023], 255);
  }
}

TEST(SurfArcTexture, CoverageTextureOfTheExampleSize) {
  SurfArcTexture t = BuildArc1Coverage(100, 60, 6, 0, 360);
  ASSERT_EQ(t.size, 64);
  // Centre pixel 31: the ring of radius 30 passes 30 pixels right of it.
  EXPECT_EQ(t.bytes[31 * 64 + 31], 0);
  EXPECT_EQ(t.bytes[31 * 64 + 31 + 27], 255);
  EXPECT_EQ(t.bytes[31 * 64 + 31 + 20], 0);
}

TEST(SurfArcTexture, BelowFourPixelsNoTexture) {
  for (auto wh : {std::pair<int, int>{3, 100}, {100, 3}, {0, 0}, {-5, 10}}) {
    EXPECT_EQ(BuildArc1Coverage(wh.first, wh.second, 2, 0, 90).size, 0);
    EXPECT_EQ(BuildArc2Colours(wh.first, wh.second, 2, nullptr, 0).size, 0);
  }
}

TEST(SurfArcTexture, RebuildWithCachedDistancesEqualsAFreshBuild) {
  SurfArcDistances cache;
  SurfArcTexture a = BuildArc1Coverage(90, 90, 9, 10, 120, &cache);
  SurfArcTexture b = BuildArc1Coverage(90, 90, 9, 15, 120, &cache);
  SurfArcTexture c = BuildArc1Coverage(90, 90, 9, 15, 120);
  EXPECT_NE(a.bytes, b.bytes);
  EXPECT_EQ(b.bytes, c.bytes);
}

struct Arc2Case {
  int w, h, thickness;
  std::string segments;  // arcref.py arguments
};

TEST(SurfArcTexture, ColourTextureEqualsTheReference) {
  const Arc2Case cases[] = {
      {60, 60, 10, "'0,900,0x0000FF,0xFF0000'"},
      // overlapping: the first segment wins
      {60, 50, 8, "'0,1800,0x00FF00,0x00FF00', '900,2700,0x0000FF,0x0000FF'"},
      // wrapping range and a negative angle
      {64, 64, 12, "'3300,300,0x102030,0xF0E0D0', '-900,-450,0xFFFFFF,0x000000'"},
      // larger than the cap: thickness scaled to the 128-pixel texture
      {300, 280, 40, "'0,3599,0x0000FF,0x00FF00'"},
      // a zero-span segment
      {40, 40, 5, "'450,450,0x112233,0x445566'"},
  };
  for (const Arc2Case& c : cases) {
    SCOPED_TRACE(c.segments);
    std::vector<SurfArcSegment> segs;
    std::istringstream list(c.segments);
    std::string item;
    while (std::getline(list, item, ' ')) {
      std::string body = item.substr(1, item.find('\'', 1) - 1);
      std::istringstream fields(body);
      std::string f[4];
      for (auto& v : f) std::getline(fields, v, ',');
      SurfArcSegment g;
      g.start = (int32_t)std::stol(f[0], nullptr, 0);
      g.end = (int32_t)std::stol(f[1], nullptr, 0);
      g.startColour = (uint32_t)std::stoul(f[2], nullptr, 0);
      g.endColour = (uint32_t)std::stoul(f[3], nullptr, 0);
      segs.push_back(g);
    }
    SurfArcTexture t = BuildArc2Colours(c.w, c.h, c.thickness, segs.data(), (uint32_t)segs.size());
    std::ostringstream args;
    args << "'arc2', '" << c.w << "', '" << c.h << "', '" << c.thickness << "', " << c.segments;
    RefTexture ref = RunArcRef(args.str());
    ASSERT_EQ(t.size, ref.size);
    EXPECT_EQ(FirstDifference(t.bytes, ref.bytes), -1);
  }
}

TEST(SurfArcTexture, HugeThicknessIsScaledWithoutOverflow) {
  SurfArcSegment g;
  g.start = 0;
  g.end = 3599;
  g.startColour = g.endColour = 0xFFFFFF;
  // 2^31 - 1 times 128 overflows 32 bits; the band simply covers the disc.
  SurfArcTexture t = BuildArc2Colours(400, 400, 0x7FFFFFFF, &g, 1);
  ASSERT_EQ(t.size, 260);
  EXPECT_EQ(t.bytes[(129 * 260 + 140) * 4 + 3], 255);
}

// --- Payloads and commands --------------------------------------------------------

class SurfArcTest : public SurfTest {
 protected:
  template <class T>
  T* Build(uint32_t code, const std::string& payload, const std::string& rect = "(0, 0, 100, 60)") {
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(5, " + std::to_string(code) + ", " + rect +
                    ", payload=" + payload + "))])");
    return dynamic_cast<T*>(Find(5));
  }
};

TEST_F(SurfArcTest, Arc1PayloadStoresAndAnIdenticalOneSetsNoFlag) {
  const std::string payload = "colour3(0x0000FF) + colour3(0x00FF00) + bytes([7]) + i16(-30, 45)";
  CSurfArc1* arc = Build<CSurfArc1>(29, payload);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->GetKind(), 29u);
  EXPECT_EQ(arc->GetColour(0), 0x0000FFu);
  EXPECT_EQ(arc->GetColour(1), 0x00FF00u);
  EXPECT_EQ(arc->GetThickness(), 7u);
  EXPECT_EQ(arc->GetStart(), -30);
  EXPECT_EQ(arc->GetSweep(), 45);
  arc->SetFlags(arc->GetFlags() & ~(SURF_FLAG_CONTENT | SURF_FLAG_REDRAW));
  runner.FeedExpr("message(PAYLOAD, u32(5) + " + payload + ")");
  EXPECT_EQ(arc->GetFlags() & (SURF_FLAG_CONTENT | SURF_FLAG_REDRAW), 0u);
  runner.FeedExpr(
      "message(PAYLOAD, u32(5) + colour3(0x0000FF) + colour3(0x00FF00) + "
      "bytes([7]) + i16(-30, 46))");
  EXPECT_EQ(arc->GetFlags() & SURF_FLAG_CONTENT, SURF_FLAG_CONTENT);
  EXPECT_EQ(arc->GetSweep(), 46);
}

TEST_F(SurfArcTest, Arc1AngleCommandsAnimateOnTheSceneClock) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(4, 0, (0, 0, 200, 200), children=[Record(5, 29, "
      "(0, 0, 100, 60), payload=colour3(1) + colour3(1) + bytes([4]) + i16(0, 90))]))])");
  CSurfArc1* arc = dynamic_cast<CSurfArc1*>(Find(5));
  ASSERT_NE(arc, nullptr);
  // The arc draws into its parent's texture.
  CSurf* target = Find(4);
  arc->SetRenderTarget(target);
  auto clear = [&] {
    arc->SetFlags(arc->GetFlags() & ~SURF_FLAG_CONTENT);
    target->SetFlags(target->GetFlags() & ~SURF_FLAG_CONTENT);
  };
  clear();
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x1000000, 120, 400)])");
  EXPECT_EQ(arc->GetStart(), 0);
  EXPECT_EQ(arc->HasBlockingAnimation(), 1);
  // Linear: 120 x t / 400; each step asks the arc and its render target
  // for a rebuild.
  runner.Advance(100);
  EXPECT_EQ(arc->GetStart(), 30);
  EXPECT_NE(arc->GetFlags() & SURF_FLAG_CONTENT, 0u);
  EXPECT_NE(target->GetFlags() & SURF_FLAG_CONTENT, 0u);
  runner.Advance(190);
  EXPECT_EQ(arc->GetStart(), 290 * 120 / 400);
  runner.Advance(110);
  EXPECT_EQ(arc->GetStart(), 120);
  EXPECT_EQ(arc->GetAnimations(), nullptr);
  // A zero duration lands on the next pass; the sweep may turn negative.
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x2000000, 0xFFFFFFD8, 0)])");
  runner.Advance(0);
  EXPECT_EQ(arc->GetSweep(), -40);
  // A new target during the run continues from where the sweep is.
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x2000000, 60, 100)])");
  runner.Advance(50);
  EXPECT_EQ(arc->GetSweep(), 10);
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x2000000, 110, 100)])");
  runner.Advance(50);
  EXPECT_EQ(arc->GetSweep(), 60);
  runner.Advance(50);
  EXPECT_EQ(arc->GetSweep(), 110);
}

TEST_F(SurfArcTest, Arc2KeepsTheFirstSixteenOfTwentyRecords) {
  std::string payload = "u32(6) + u32(20)";
  for (int i = 0; i < 20; i++)
    payload += " + u32(" + std::to_string(i * 100) + ", " + std::to_string(i * 100 + 50) +
               ") + colour3(" + std::to_string(i) + ") + colour3(0)";
  CSurfArc2* arc = Build<CSurfArc2>(44, payload);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->GetSegmentCount(), 16u);
  EXPECT_EQ(arc->GetSegment(15).start, 1500);
  EXPECT_EQ(arc->GetSegment(15).startColour, 15u);
}

TEST_F(SurfArcTest, Arc2CountPastThePayloadAndNegativeCount) {
  CSurfArc2* arc = Build<CSurfArc2>(44, "u32(6) + u32(0x7FFFFFFF) + u32(10, 20) + colour3(1)");
  ASSERT_NE(arc, nullptr);
  EXPECT_LE(arc->GetSegmentCount(), 16u);
  runner.FeedExpr("message(PAYLOAD, u32(5) + u32(6) + u32(-3))");
  EXPECT_EQ(arc->GetSegmentCount(), 0u);
}

TEST_F(SurfArcTest, Arc2CommandsNameSegmentAnglesAndOthersGoToTheBase) {
  CSurfArc2* arc = Build<CSurfArc2>(44,
                                    "u32(6) + u32(3) + u32(0, 100) + colour3(1) + colour3(2)"
                                    " + u32(200, 300) + colour3(1) + colour3(2)"
                                    " + u32(400, 500) + colour3(1) + colour3(2)");
  ASSERT_NE(arc, nullptr);
  // 0x5000000 animates the start of segment 1 (from 200), 0x8000000 the
  // end of segment 2 (from 500), both linear over 100 ms.
  runner.FeedExpr(
      "repeated(COMMAND, [command(5, 0x5000000, 777, 100), command(5, 0x8000000, 999, 100)])");
  runner.Advance(50);
  EXPECT_EQ(arc->GetSegment(1).start, 200 + 50 * 577 / 100);
  EXPECT_EQ(arc->GetSegment(2).end, 500 + 50 * 499 / 100);
  EXPECT_NE(arc->GetFlags() & SURF_FLAG_CONTENT, 0u);
  runner.Advance(50);
  EXPECT_EQ(arc->GetSegment(1).start, 777);
  EXPECT_EQ(arc->GetSegment(2).end, 999);
  EXPECT_EQ(arc->GetSegment(1).end, 300);
  // 0x9000000 is the base's: no angle moves.
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x9000000, 5, 10)])");
  runner.Advance(10);
  EXPECT_EQ(arc->GetSegment(0).start, 0);
  EXPECT_EQ(arc->GetSegment(0).end, 100);
}

TEST_F(SurfArcTest, Arc3PayloadAnglesAndNegativeCount) {
  CSurfArc3* arc = Build<CSurfArc3>(
      67, "u32(1, 1) + i16(3, 8, 2, 90, 45, 100, 2) + colour3(0x0000FF) + colour3(0xFF0000)");
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->GetKind(), 44u);
  EXPECT_EQ(arc->GetColourCount(), 2u);
  float start, sweep;
  arc->GetDrawnAngles(&start, &sweep);
  // Geometry bit 0: the start angle names the end of the arc.
  EXPECT_FLOAT_EQ(start, 45.0f);
  EXPECT_FLOAT_EQ(sweep, 45.0f);
  // Argument 0: at once, in tenths; otherwise animated from there.
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x1000000, 30, 0)])");
  EXPECT_EQ(arc->GetStart(), 300);
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x1000000, 60, 200)])");
  EXPECT_EQ(arc->GetStart(), 300);
  runner.Advance(100);
  EXPECT_EQ(arc->GetStart(), 450);
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x2000000, 0xFFFFFFFF, 100)])");
  runner.Advance(100);
  EXPECT_EQ(arc->GetStart(), 600);
  EXPECT_EQ(arc->GetSweep(), -10);
  runner.FeedExpr("message(PAYLOAD, u32(5) + u32(0, 0) + i16(3, 8, 2, 90, 45, 100, -5))");
  EXPECT_EQ(arc->GetColourCount(), 0u);
}

TEST_F(SurfArcTest, Arc3ColourCommandAtOnceSetsEveryColour) {
  CSurfArc3* arc = Build<CSurfArc3>(
      67, "u32(0, 0) + i16(3, 8, 2, 0, 90, 0, 3) + colour3(1) + colour3(2) + colour3(3)");
  ASSERT_NE(arc, nullptr);
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x3000000, 0x00ABCDEF, 0)])");
  for (int i = 0; i < 3; i++) EXPECT_EQ(arc->GetColourAt(i), 0x00ABCDEFu);
}

TEST_F(SurfArcTest, Arc3ColourCommandFadesEveryColourFromTheFirst) {
  CSurfArc3* arc = Build<CSurfArc3>(
      67, "u32(0, 0) + i16(3, 8, 2, 0, 90, 0, 3) + colour3(0x000010) + colour3(2) + colour3(3)");
  ASSERT_NE(arc, nullptr);
  arc->SetFlags(arc->GetFlags() & ~SURF_ARC_FAN_REBUILD);
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x3000000, 0x00C86420, 100)])");
  EXPECT_EQ(arc->GetColourAt(1), 2u);
  // At 25 ms a quarter of the way from the first colour, per channel, in
  // every entry; the fan is rebuilt.
  runner.Advance(25);
  const uint32_t quarter = ((0xC8 * 25 + 0x00 * 75) / 100) << 16 | ((0x64 * 25) / 100) << 8 |
                           ((0x20 * 25 + 0x10 * 75) / 100);
  for (int i = 0; i < 3; i++) EXPECT_EQ(arc->GetColourAt(i), quarter) << i;
  EXPECT_NE(arc->GetFlags() & SURF_ARC_FAN_REBUILD, 0u);
  // A second fade replaces the first, starting from the colour reached.
  runner.FeedExpr("repeated(COMMAND, [command(5, 0x3000000, 0, 100)])");
  runner.Advance(50);
  const uint32_t half =
      ((quarter >> 16) / 2) << 16 | (((quarter >> 8) & 255) / 2) << 8 | ((quarter & 255) / 2);
  EXPECT_EQ(arc->GetColourAt(2), half);
  runner.Advance(50);
  EXPECT_EQ(arc->GetColourAt(0), 0u);
  EXPECT_EQ(arc->GetAnimations(), nullptr);
}

TEST_F(SurfArcTest, WaitGraphicTurnsWithoutTheArcsAngleAnimations) {
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(5, 15, (0, 0, 80, 40)))])");
  CSurfWaitGraphic2* w = dynamic_cast<CSurfWaitGraphic2*>(Find(5));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->IsRunning());
  // A fade to 0 withdraws the frame-rate request when it arrives; a fade
  // back registers it again at its first step above 0.
  runner.FeedExpr("repeated(COMMAND, [command(5, 1, 0, 100)])");
  runner.Advance(50);
  EXPECT_EQ(w->GetAlpha(), 128u);
  EXPECT_TRUE(w->IsRunning());
  runner.Advance(50);
  EXPECT_EQ(w->GetAlpha(), 0u);
  EXPECT_FALSE(w->IsRunning());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 0u);
  runner.FeedExpr("repeated(COMMAND, [command(5, 1, 255, 100)])");
  EXPECT_TRUE(w->IsRunning());  // command 1 with a value starts at once
  w->Stop();
  runner.Advance(10);
  EXPECT_TRUE(w->IsRunning());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 30u);
  runner.Advance(90);
  // The arc's angle commands are not the wait graphic's.
  w->Command(0x1000000, 90, 0);
  runner.Advance(0);
  EXPECT_EQ(w->GetStart(), 0);
}

// Arcs from 20114 drawn into the harness's 64 x 64 screen.
class SurfArcGLTest : public SurfGLTest {
 protected:
  // The bytes of a one-channel texture as GL holds them.
  static std::vector<uint8_t> TextureBytes(const CGLDIB* t) {
    std::vector<uint8_t> out((size_t)t->m_textureWidth * t->m_textureHeight);
    glBindTexture(GL_TEXTURE_2D, t->m_textureID);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
};

struct ArcRectCase {
  const char* what;
  const char* rect;  // x, y, width, height
  bool wide;         // header bit 28: 32-bit rectangle fields
  int side;          // expected texture side
};

TEST_F(SurfArcGLTest, RectanglesOfAnyWireSizeAreDrawnFromABoundedTexture) {
  const ArcRectCase cases[] = {
      // R 30: N 64, the texture of the unbounded rule.
      {"small", "(2, 2, 60, 60)", false, 64},
      // R 16383 built at 1023 (side 2048), placed so that the top of the ring
      // crosses the screen: the centre texel's column at x 32, the top rows
      // from y 20.
      {"plain 32767", "(-16351, 20, 32767, 32767)", false, 2048},
      {"wide 2^31-1", "(0, 0, 0x7FFFFFFF, 0x7FFFFFFF)", true, 2048},
  };
  for (const ArcRectCase& c : cases) {
    SCOPED_TRACE(c.what);
    Build(std::string("(0, Record(5, 29, ") + c.rect + (c.wide ? ", wide=True" : "") +
          ", payload=colour3(0x0000FF) * 2 + bytes([20]) + i16(0, 270)))");
    CSurfArc1* arc = dynamic_cast<CSurfArc1*>(runner->Find(5));
    ASSERT_NE(arc, nullptr);
    std::vector<uint8_t> px = Draw();
    EXPECT_EQ(glharness::GLErrors(), "");
    const CGLDIB* t = arc->GetTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_textureWidth, c.side);
    EXPECT_EQ(t->m_textureHeight, c.side);
    const uint32_t ring = 0xFF0000FF, back = 0xFF000000 | kBack;
    if (c.side == 64) {
      // Byte for byte the texture of the drawing rule.
      RefTexture ref = RunArcRef("'arc1', '60', '60', '20', '0', '270'");
      EXPECT_EQ(FirstDifference(TextureBytes(t), ref.bytes), -1);
    } else if (!c.wide) {
      // 2047 texels over 32767 pixels: the band's two full rows cover y 20
      // to 44; above the rectangle nothing is drawn.
      EXPECT_LE(glharness::ChannelDistance(runner->Pixel(px, 32, 30), ring), 8);
      EXPECT_LE(glharness::ChannelDistance(runner->Pixel(px, 32, 10), back), 1);
    } else {
      // The screen shows the rectangle's corner, outside the ring.
      EXPECT_LE(glharness::ChannelDistance(runner->Pixel(px, 32, 32), back), 1);
    }
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    Draw();
  }
}

TEST(SurfArcFan, VerticesFollowTheDialShape) {
  const uint32_t colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  // Half dial: centre at the bottom middle, angles -10 .. 190.
  std::vector<SurfArcFanVertex> fan = BuildArc3Fan(100, 50, 2, 4, 10, colours, 3);
  ASSERT_EQ(fan.size(), 4u);
  EXPECT_FLOAT_EQ(fan[0].v[0], 50.0f);
  EXPECT_FLOAT_EQ(fan[0].v[1], 50.0f);
  const float L = (4.0f + 5.0f + 50.0f) * 1.1f;
  // Vertex 2 at -10 + 100 = 90 degrees: straight up.
  EXPECT_NEAR(fan[2].v[0], 50.0f, 1e-3);
  EXPECT_NEAR(fan[2].v[1], 50.0f - L, 1e-3);
  EXPECT_FLOAT_EQ(fan[2].v[8], 1.0f);  // green
  EXPECT_FLOAT_EQ(fan[1].v[10], 1.0f);
  EXPECT_TRUE(BuildArc3Fan(100, 50, 0, 0, 0, colours, 1).empty());
}

}  // namespace
