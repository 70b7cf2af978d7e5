// The highlight cursor: its texture and frame, at rest on the window
// undrawn, jumps and travels on the hand-advanced clock, following a moving
// target and surviving its deletion, fading out, shape changes, the cursor rows of the dispatcher
// and animation-script operations 32 and 35; sizes, rectangles and stopped
// travels from a controller that sends extreme values.
#include "surf/surf_cursor.h"

#include <unistd.h>

#include <fstream>

#include "buttontest.h"
#include "gl/gl_es.h"
#include "surf/roivbo.h"
#include "surf/surf_animation.h"

namespace {

class CursorTest : public ButtonGLTest {
 protected:
  void SetUp() override {
    ButtonGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cursor = runner->Scene()->GetCursor();
    ASSERT_NE(cursor, nullptr);
    // Two targets: 20 x 30 at (4, 6) and 60 x 60 at (2, 2) inside a 40 x 40
    // panel at (20, 10).
    Feed(
        {"tree(APPEND_TREE, [(0, Record(11, 0, (4, 6, 20, 30))), (0, Record(12, 0, (20, 10, "
         "40, 40), children=[Record(13, 0, (2, 2, 36, 20))]))])"});
  }
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) runner->Advance(10);
  }
  // Sent home and rested: the frame the window shows without a cursor.
  std::vector<uint8_t> Rest() {
    Feed({"message(CURSOR_HOME, u32(0))"});
    Run(600);
    return Draw();
  }
  // Pixels outside `keep` whose colour differs between the two frames; the
  // first few are reported.
  int ChangedOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                     const CQVRect& keep) {
    int changed = 0;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        if (x >= keep.x && x < keep.x + keep.width && y >= keep.y && y < keep.y + keep.height)
          continue;
        if (((At(before, x, y) ^ At(after, x, y)) & 0xFFFFFF) != 0 && ++changed <= 3)
          ADD_FAILURE() << "(" << x << ", " << y << ") 0x" << std::hex << At(before, x, y)
                        << " became 0x" << At(after, x, y);
      }
    return changed;
  }
  CSurfCursor* cursor = nullptr;
};

// The process's resident size, from /proc.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(CursorTest, DefaultTextureAndFrameCorners) {
  cursor->MoveTo(0, 11, 0, 0);
  EXPECT_EQ(cursor->GetRect(0), CQVRect(4, 6, 20, 30));
  Draw();
  ASSERT_NE(cursor->GetTexture(), nullptr);
  EXPECT_EQ(cursor->GetTexture()->m_imageWidth, 120);
  EXPECT_EQ(cursor->GetTexture()->m_imageHeight, 120);
  ASSERT_NE(cursor->GetFrame(), nullptr);
  EXPECT_EQ(cursor->GetFrame()->m_cornerWidth, 42);
  // A 60-pixel target limits the corners to 29.
  runner->FeedExpr("repeated(RECT0, [set_rect(11, (0, 0, 100, 60))])");
  Draw();
  CROIVBO::Vertices v = CROIVBO::Build(100, 60, 120, 120, 42, 42);
  EXPECT_EQ(v[1 * 5 + 1], 29.0f);
  EXPECT_EQ(cursor->GetRect(0), CQVRect(0, 0, 100, 60));
  EXPECT_EQ(cursor->GetFrame()->m_height, 60);
  // A = B = 5: the smallest bitmap, 32 x 32.
  cursor->SetShape(5, 5, 0xFFFF);
  Run(260);
  Draw();
  EXPECT_EQ(cursor->GetTexture()->m_imageWidth, 32);
  EXPECT_EQ(cursor->GetTexture()->m_imageHeight, 32);
}

TEST_F(CursorTest, JumpTravelAndRetarget) {
  cursor->MoveTo(0, 11, 0, 0);  // no travel running: a jump
  EXPECT_EQ(cursor->GetProgress(), 1000u);
  EXPECT_EQ(cursor->GetRect(0), CQVRect(4, 6, 20, 30));
  cursor->MoveTo(0, 13, 0, 100);  // a travel of 100 ms from here
  EXPECT_EQ(cursor->GetProgress(), 0u);
  runner->Advance(0);
  runner->Advance(50);
  EXPECT_GT(cursor->GetProgress(), 0u);
  EXPECT_LT(cursor->GetProgress(), 1000u);
  Draw();
  // Retargeted during the travel: from a quarter of the way, 150 ms, linear.
  cursor->MoveTo(0, 11, 2, 0);
  EXPECT_EQ(cursor->GetProgress(), 250u);
  runner->Advance(0);
  runner->Advance(75);
  EXPECT_EQ(cursor->GetProgress(), 625u);
  runner->Advance(75);
  EXPECT_EQ(cursor->GetProgress(), 1000u);
  Draw();
  EXPECT_EQ(cursor->GetRect(0), CQVRect(6, 8, 16, 26));  // inset 2
}

TEST_F(CursorTest, FollowsAMovingTargetAndStaysWhenItIsDeleted) {
  cursor->MoveTo(0, 13, 0, 0);
  EXPECT_EQ(cursor->GetRect(0), CQVRect(22, 12, 36, 20));
  // The panel moves over 100 ms: the cursor follows frame by frame.
  CSurf* panel = runner->Find(12);
  panel->AnimateRect(0, 6, panel->GetRect(0), CQVRect(0, 20, 40, 40), 0, 100, 0, 2, 0);
  runner->Advance(0);
  runner->Advance(50);
  Draw();
  EXPECT_EQ(cursor->GetRect(0), runner->Find(13)->GetScreenRect(0, 0));
  EXPECT_EQ(cursor->GetRect(0), CQVRect(12, 17, 36, 20));
  runner->Advance(60);
  Draw();
  EXPECT_EQ(cursor->GetRect(0), CQVRect(2, 22, 36, 20));
  // Deleted: the cursor stays where it was (ASan watches the frames).
  Feed({"repeated(REMOVE_CHILD, [remove_child(0, 12)])"});
  Draw();
  Draw();
  EXPECT_EQ(cursor->GetRect(0), CQVRect(2, 22, 36, 20));
  EXPECT_EQ(cursor->GetTargetId(), 13u);
}

TEST_F(CursorTest, DrawnAdditivelyAndFadedOutByAlpha) {
  cursor->MoveTo(0, 11, 0, 0);
  std::vector<uint8_t> px = Draw();
  // The frame adds its glow and core to what lies below: every channel of
  // the middle of a 20 x 30 target grows.
  const uint32_t lit = At(px, 14, 21);
  for (int s = 0; s < 24; s += 8) EXPECT_GT((lit >> s) & 0xFF, (kBack >> s) & 0xFF) << s;
  ExpectPixel(px, 40, 50, kBack, glharness::kExact);  // outside the frame
  cursor->SetAppearance(0, 111, 0x00FF6464, 0x00FF0000);
  Run(260);
  EXPECT_EQ(cursor->GetAlpha(), 0u);
  px = Draw();
  ExpectPixel(px, 14, 21, kBack, glharness::kExact);
  CRectStack clip(CQVRect(0, 0, 64, 64));
  RenderContext ctx;
  EXPECT_EQ(cursor->Render(255, clip, nullptr, ctx), 0);
}

// Resting on the window (as the main window sends it at start-up, and as
// 20146 {0} returns it) the cursor draws nothing: its core would tint the
// whole window. Moved onto a surface (20145) or a rectangle (a slide, 20149)
// it glows there and nowhere else. Each row's frame is compared with the
// root colour pixel by pixel: exact outside the lit box, and inside it
// only when nothing should be lit.
TEST_F(CursorTest, RestsUndrawnOnTheWindowAndGlowsOnlyWhereItIsSent) {
  // A scroll container along the bottom whose slide carries a cursor
  // rectangle of (8, 2, 20, 12) inside it: (8, 46, 20, 12) on the screen.
  Feed({"tree(APPEND_TREE, [(0, Record(14, 5, (0, 44, 64, 20), payload=scroll_payload(5, "
        "(64, 100))))])"});
  cursor->MoveTo(0, CSurfCursor::kWindowId, 0, 500);  // the main window's start-up move
  const CQVRect none;
  const struct {
    const char* what;
    std::vector<std::string> frames;
    int ms;
    CQVRect lit;
  } rows[] = {
      {"at rest after the start-up move", {}, 600, none},
      {"after a look that shows it", {"repeated(CURSOR_LOOK, [bytes([255, 111]) + "
                                      "colour3(0x6464FF) + colour3(0x0000FF)])"}, 300, none},
      {"moved onto a surface", {"repeated(CURSOR_MOVE, [u32(11) + bytes([20, 20, 20, 0xFF])])"},
       300, CQVRect(4, 6, 20, 30)},
      {"returned to the window", {"message(CURSOR_HOME, u32(0))"}, 300, none},
      {"a slide that carries no rectangle", {"repeated(SLIDE, [slide(11, 1)])"}, 300, none},
      {"a slide with a rectangle", {"repeated(SLIDE, [slide(14, 1, 0, (8, 2, 20, 12))])"}, 2000,
       CQVRect(8, 46, 20, 12)},
      {"returned to the window again", {"message(CURSOR_HOME, u32(0))"}, 300, none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (!row.frames.empty()) Feed(row.frames);
    Run(row.ms);
    const std::vector<uint8_t> px = Draw();
    int litInside = 0, wrongOutside = 0;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const bool inside = x >= row.lit.x && x < row.lit.x + row.lit.width && y >= row.lit.y &&
                            y < row.lit.y + row.lit.height;
        const bool back = ((At(px, x, y) ^ kBack) & 0xFFFFFF) == 0;
        if (inside && !back) ++litInside;
        if (!inside && !back && ++wrongOutside <= 3)
          ADD_FAILURE() << "(" << x << ", " << y << ") 0x" << std::hex << At(px, x, y);
      }
    EXPECT_EQ(wrongOutside, 0);
    // The glow lights a good part of its box (a small box shows little of
    // the frame's corners, which hold the texture's clear margin).
    if (row.lit.width > 0) EXPECT_GT(litInside, row.lit.width * row.lit.height / 10);
  }
}

TEST_F(CursorTest, EdgeMaskChangeRebuildsTheTextureWithoutAnAnimation) {
  cursor->MoveTo(0, 11, 0, 0);
  Draw();
  const int builds = cursor->GetTextureBuilds();
  cursor->SetShape(20, 20, 0x5);
  EXPECT_EQ(cursor->GetAnimations(), nullptr);
  Draw();
  EXPECT_EQ(cursor->GetTextureBuilds(), builds + 1);
  EXPECT_EQ(cursor->GetEdgeMask(), 0x5u);
  // A new glow width animates over 250 ms.
  cursor->SetShape(30, 20, 0x5);
  EXPECT_NE(cursor->FindAnimation(CSurfCursor::kAnimGlowWidth), nullptr);
  Run(260);
  EXPECT_EQ(cursor->GetGlowWidth(), 30u);
}

TEST_F(CursorTest, DispatcherRowsAndScriptOperations) {
  // 20145: id, mode (glow width), shape 1 (core inset), inset base, shape 2
  // (edge mask); inset = base - shape 1; travel of 100 ms.
  Feed({"repeated(CURSOR_MOVE, [u32(11) + bytes([24, 6, 8, 3])])"});
  EXPECT_EQ(cursor->GetTargetId(), 11u);
  EXPECT_EQ(cursor->GetInset(), 2);
  EXPECT_EQ(cursor->GetEdgeMask(), 3u);
  Run(260);
  EXPECT_EQ(cursor->GetProgress(), 1000u);
  EXPECT_EQ(cursor->GetGlowWidth(), 24u);
  EXPECT_EQ(cursor->GetCoreInset(), 6u);
  Draw();
  EXPECT_EQ(cursor->GetRect(0), CQVRect(6, 8, 16, 26));
  // 20147: alpha, fill opacity, fill colour, glow colour (r, g, b bytes).
  Feed({"repeated(CURSOR_LOOK, [bytes([200, 50]) + colour3(0x0000FF) + colour3(0x00FF00)])"});
  Run(260);
  EXPECT_EQ(cursor->GetAlpha(), 200u);
  EXPECT_EQ(cursor->GetFillOpacity(), 50u);
  EXPECT_EQ(cursor->GetFillColour(), 0x0000FFu);
  EXPECT_EQ(cursor->GetGlowColour(), 0x00FF00u);
  // 20149: the cursor stops following.
  Feed({"repeated(SLIDE, [u32(11, 0xFFFFFFFF, 0) + i16(0, 0, 0, 0)])"});
  EXPECT_EQ(cursor->GetTargetId(), (uint32_t)CSurfCursor::kNoTarget);
  // 20146 with 0: back to the main window.
  Feed({"message(CURSOR_HOME, u32(0))"});
  EXPECT_EQ(cursor->GetTargetId(), 0u);
  // Script operation 32 moves the cursor, 35 fades it.
  Feed({"script(12, timing(ms=100), [step(OP_CURSOR, 13, a=(16 << 16) | 4, b=(6 << 16) | 0xF)])"});
  EXPECT_EQ(cursor->GetTargetId(), 13u);
  EXPECT_EQ(cursor->GetInset(), 2);
  Feed({"script(12, timing(ms=100), [step(OP_CURSOR_FADE, 0, a=0)])"});
  Run(200);
  EXPECT_EQ(cursor->GetAlpha(), 0u);
}

// Script operation 32 carries the glow width and the core inset in 16 bits
// each where 20145 has a byte: the sizes stay within 0..255, so the bitmap
// (3 (A + B) on a side) never exceeds 3 x 510, and a shape that animates
// over 250 ms makes one texture, not one a frame. Each row is a step on
// surface 11, followed frame by frame for half a second.
TEST_F(CursorTest, ScriptShapeSizesAreBoundedAndMakeOneTextureAShape) {
  constexpr int kSide = 3 * (255 + 255), kWidth = (kSide + 3) / 4 * 4;
  const int64_t before = ResidentBytes();
  const struct {
    const char* what;
    uint32_t a, b;  // glow width << 16 | core inset, inset base << 16 | edge mask
    uint32_t glow, core;
    int textures;
  } rows[] = {
      {"core inset 65535", 0x0000FFFF, 0x0000FFFF, 0, 255, 1},
      {"then core inset 1000: the same bounded shape", 0x000003E8, 0x0000FFFF, 0, 255, 0},
      {"core inset 0x1555, glow width 0x7FFF", 0x7FFF1555, 0x0000FFFF, 255, 255, 1},
      {"glow width 200, core inset 20 (in range)", 0x00C80014, 0x0000FFFF, 200, 20, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const int builds = cursor->GetTextureBuilds();
    Feed({"script(12, timing(ms=300), [step(OP_CURSOR, 11, a=" + std::to_string(row.a) +
          ", b=" + std::to_string(row.b) + ")])"});
    for (int t = 0; t < 500; t += 10) {
      runner->Advance(10);
      runner->Frame();
      ASSERT_NE(cursor->GetTexture(), nullptr) << t;
      ASSERT_LE(cursor->GetTexture()->m_imageWidth, kWidth) << t;
      ASSERT_LE(cursor->GetTexture()->m_imageHeight, kSide) << t;
    }
    EXPECT_EQ(cursor->GetGlowWidth(), row.glow);
    EXPECT_EQ(cursor->GetCoreInset(), row.core);
    EXPECT_EQ(cursor->GetTextureBuilds() - builds, row.textures);
    // At rest the texture is the shape's, its corners drawn one to one.
    const int n = std::max<int>(32, 3 * (int)(row.glow + row.core));
    EXPECT_EQ(cursor->GetTexture()->m_imageHeight, n);
    EXPECT_EQ(cursor->GetTexture()->m_imageWidth, (n + 3) / 4 * 4);
    EXPECT_EQ(cursor->GetFrame()->m_cornerWidth, (int)(row.glow + row.core) + 2);
  }
  EXPECT_LT(ResidentBytes() - before, int64_t(64) << 20)
      << "grew by " << (ResidentBytes() - before);
}

// Script operation 32 with a glow width or an inset base read as negative
// (a >> 16 or b >> 16 of 0x8000 and above): they count as 0, so the frame
// lies on its target, surface 11 at (4, 6, 20, 30), and the rest of the
// window keeps the pixels it had with the cursor at rest.
TEST_F(CursorTest, NegativeScriptSizesLeaveTheWindowOutsideTheTargetAlone) {
  const CQVRect target(4, 6, 20, 30);
  const struct {
    const char* what;
    uint32_t a, b;
  } rows[] = {
      {"glow width -32768, core inset 0", 0x80000000, 0},
      {"and inset base -32768", 0x80000000, 0x8000FFFF},
      {"glow width -1, inset base -1", 0xFFFF0000, 0xFFFF000F},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<uint8_t> before = Rest();
    Feed({"script(12, timing(ms=100), [step(OP_CURSOR, 11, a=" + std::to_string(row.a) +
          ", b=" + std::to_string(row.b) + ")])"});
    Run(400);
    EXPECT_EQ(cursor->GetGlowWidth(), 0u);
    EXPECT_EQ(cursor->GetInset(), 0);
    const std::vector<uint8_t> after = Draw();
    EXPECT_EQ(cursor->GetRect(0), target);
    EXPECT_NE(At(after, 14, 21) & 0xFFFFFF, kBack);  // the core tints its target
    EXPECT_EQ(ChangedOutside(before, after, target), 0);
  }
}

// A slide (20149) hands the cursor the rectangle it carries; before its
// 500 ms travel ends, the end of a jog on another scroll container stops
// the travel. A rectangle left empty or inverted (here from a slide to the
// top with row height 0x80000000) is refused; a travel stopped at once
// ends on its target, not on the window-sized step it left from.
TEST_F(CursorTest, AStoppedOrEmptyTravelLeavesTheWindowOutsideAValidTargetAlone) {
  Feed(
      {"tree(APPEND_TREE, [(0, Record(14, 5, (0, 44, 64, 20), payload=scroll_payload(5, (64, "
       "100)))), (0, Record(15, 5, (40, 0, 20, 20), payload=scroll_payload(5, (20, 100))))])"});
  const CQVRect none;
  const struct {
    const char* what;
    std::string slide;
    CQVRect target;  // where the cursor may glow
  } rows[] = {
      {"an inverted rectangle", "slide(14, 0, 0x80000000, (-1, -32768, -32768, 0))", none},
      {"an empty rectangle", "slide(14, 1, 0, (8, 2, 0, 12))", none},
      {"a valid rectangle", "slide(14, 0, 0, (8, 2, 20, 12))", CQVRect(8, 46, 20, 12)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<uint8_t> before = Rest();
    Feed({"repeated(SLIDE, [" + row.slide + "])"});
    // Refused, the cursor stays at rest; accepted, it travels.
    EXPECT_EQ(cursor->IsResting(), row.target.width == 0);
    EXPECT_EQ(cursor->FindAnimation(CSurfCursor::kAnimTravel) != nullptr, row.target.width > 0);
    runner->Advance(0);
    Feed({"repeated(SLIDE, [slide(15, 4)])"});
    EXPECT_EQ(cursor->FindAnimation(CSurfCursor::kAnimTravel), nullptr);
    Run(600);
    const std::vector<uint8_t> after = Draw();
    EXPECT_EQ(ChangedOutside(before, after, row.target), 0);
    if (row.target.width > 0) {
      EXPECT_EQ(cursor->GetRect(0), row.target);
      EXPECT_NE(At(after, 18, 52) & 0xFFFFFF, kBack);  // it glows there
    }
  }
}

}  // namespace
