// The pixels beside a page that does not fill the screen's frame buffer
// repeat the page's edges, pixel for pixel, whatever stands at those edges.
#include "gl/pageedges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/harness/glharness.h"

namespace {

using glharness::CHeadlessGL;
using glharness::GLTest;

constexpr uint32_t kClear = 0xFF000000;

// A colour of its own for every pixel of the page (top-down x, y).
uint32_t PageColour(int x, int y) {
  return 0xFF000000u | (uint32_t)(40 + 3 * y) << 8 | (uint32_t)(10 + 3 * x);
}

class PageEdges : public GLTest {
 protected:
  // The page as a pixel grid with a colour of each pixel's own, drawn with
  // one scissored clear per pixel of its edges and one for the rest.
  void DrawPage(int x, int top, int w, int h) {
    const int H = s_gl->Height();
    glEnable(GL_SCISSOR_TEST);
    auto fill = [&](int px, int py, int pw, int ph, uint32_t c) {
      glScissor(px, H - py - ph, pw, ph);
      glClearColor((float)(c & 0xFF) / 255, (float)((c >> 8) & 0xFF) / 255,
                   (float)((c >> 16) & 0xFF) / 255, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    };
    fill(x, top, w, h, 0xFF808080);
    for (int i = 0; i < w; ++i) {
      fill(x + i, top, 1, 1, PageColour(x + i, top));
      fill(x + i, top + h - 1, 1, 1, PageColour(x + i, top + h - 1));
    }
    for (int j = 0; j < h; ++j) fill(x + w - 1, top + j, 1, 1, PageColour(x + w - 1, top + j));
    // Left on, as a frame might leave it: the copies are not cut to it.
    glScissor(0, 0, 1, 1);
  }
};

// Pages at the top left as the shell places them (a scale of 2 or 3 leaving
// one or two columns and rows), one with rows above it too, one that fills
// the buffer, and pages that do not fit it, which change nothing.
TEST_F(PageEdges, ColumnsAndRowsPastThePageRepeatItsEdges) {
  struct Case {
    const char* what;
    int x, top, w, h;  // top-down
    bool fits;
  };
  const int W = kScreenWidth, H = kScreenHeight;
  const Case cases[] = {
      {"one column and row left over", 0, 0, W - 1, H - 1, true},
      {"two of each", 0, 0, W - 2, H - 2, true},
      {"only columns", 0, 0, W - 2, H, true},
      {"only rows", 0, 0, W, H - 1, true},
      {"rows above and below", 0, 3, W - 1, H - 5, true},
      {"the whole buffer", 0, 0, W, H, true},
      {"wider than the buffer", 0, 0, W + 1, H - 1, false},
      {"empty", 0, 0, 0, H - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s_gl->Clear(kClear);
    DrawPage(c.x, c.top, std::min(c.w, W), c.h);
    RepeatPageEdges(s_gl->Screen(), c.x, H - c.top - c.h, c.w, c.h, W, H);
    glDisable(GL_SCISSOR_TEST);
    const std::vector<uint8_t> px = s_gl->ReadPixels();
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool inside = x < c.x + c.w && y >= c.top && y < c.top + c.h;
        if (inside && c.fits) continue;
        uint32_t want = kClear;
        if (inside)
          want = CHeadlessGL::PixelAt(px, W, x, y);  // a page that does not fit stays as drawn
        else if (c.fits)
          want = PageColour(std::min(x, c.x + c.w - 1), std::clamp(y, c.top, c.top + c.h - 1));
        const uint32_t got = CHeadlessGL::PixelAt(px, W, x, y);
        if (got != want && ++wrong <= 3)
          ADD_FAILURE() << "(" << x << ", " << y << "): 0x" << std::hex << got << ", want 0x"
                        << want;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
}

}  // namespace
