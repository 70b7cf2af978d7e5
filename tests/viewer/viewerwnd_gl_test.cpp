// The viewer's viewports on the headless GL harness: the first frame fills
// display entry 0 from the GL viewport, and a display's viewport is set
// from its table entry.
#include <gtest/gtest.h>

#include <memory>

#include "gl/glservices_gl.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "graphics/graphstore.h"
#include "platform/programkind.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"
#include "viewer/headerbar.h"
#include "viewertest.h"

namespace {

// The shell's render call runs with the window's context current.
class CCurrentBridge : public shelltest::CRecordingBridge {
 public:
  bool IsContextCurrent() override { return true; }
};

class ViewerGLTest : public glharness::GLTest {
 protected:
  static constexpr int kW = 320, kH = 200;
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(s_gl->Resize(kW, kH));
  }
  void TearDown() override {
    if (s_gl && s_gl->IsOpen()) s_gl->Resize(kScreenWidth, kScreenHeight);
    GLTest::TearDown();
  }
  static CQVRect Viewport() {
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    return CQVRect(v[0], v[1], v[2], v[3]);
  }
};

TEST_F(ViewerGLTest, FirstFrameTakesTheViewportAndDisplaysSetTheirOwn) {
  CProgramKindScope kind(PROGRAM_VIEWER);
  shelltest::CHookClock clock;
  CCurrentBridge bridge;
  viewertest::CTestViewerWnd wnd(&bridge, 1, &clock);
  // Construction set display 0's (empty) viewport.
  EXPECT_EQ(wnd.GetDisplayRect(0), CQVRect());
  EXPECT_EQ(Viewport(), CQVRect());
  s_gl->BindScreen();
  glViewport(0, 0, kW, kH);
  wnd.RenderScreen();
  EXPECT_EQ(wnd.GetDisplayRect(0), CQVRect(0, 0, kW, kH));
  wnd.SetDisplayViewport(100, 50, 1);
  EXPECT_EQ(wnd.GetDisplayRect(1), CQVRect(0, 0, 100, 50));
  EXPECT_EQ(Viewport(), CQVRect(0, 0, 100, 50));
  EXPECT_EQ(wnd.GetScene()->GetOrientation(), 1u);
  // Back on the screen after an off-screen draw: the current display's.
  glViewport(0, 0, 1, 1);
  wnd.SetViewport();
  EXPECT_EQ(Viewport(), CQVRect(0, 0, 100, 50));
  // A new size sets the viewport at once; the same size again does nothing.
  EXPECT_TRUE(wnd.SetViewportSize(150, 100));
  EXPECT_EQ(Viewport(), CQVRect(0, 0, 150, 100));
  glViewport(0, 0, 1, 1);
  EXPECT_FALSE(wnd.SetViewportSize(150, 100));
  EXPECT_EQ(Viewport(), CQVRect(0, 0, 1, 1));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The fill's bounding box in the frame: x0, y0, x1, y1 (-1 when absent).
std::vector<int> FillBox(const std::vector<uint8_t>& pixels, int w, int h, uint32_t fill) {
  std::vector<int> box{-1, -1, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (glharness::ChannelDistance(glharness::CHeadlessGL::PixelAt(pixels, w, x, y), fill) > 2)
        continue;
      if (box[0] < 0 || x < box[0]) box[0] = x;
      if (box[1] < 0 || y < box[1]) box[1] = y;
      box[2] = std::max(box[2], x);
      box[3] = std::max(box[3], y);
    }
  return box;
}

TEST_F(ViewerGLTest, TheTreeStartsInsideTheMargins) {
  CProgramKindScope kind(PROGRAM_VIEWER);
  shelltest::CHookClock clock;
  CCurrentBridge bridge;
  viewertest::CTestViewerWnd wnd(&bridge, 1, &clock);
  const uint32_t fill = 0xFF20C040;
  bridge.onRedraw = [&] {
    s_gl->BindScreen();
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    wnd.RenderScreen();
  };
  wnd.OnViewerOrientationChange(0, kW, kH, nullptr);
  {
    CSurfHold render(wnd.GetScene()->GetRenderLock());
    auto* child = new CSurfRect(&wnd, 1, CQVRect(40, 40, 60, 50), CQVRect(40, 40, 60, 50),
                                fill & 0xFFFFFF, 1);
    child->SetAlphaQuiet(255);
    wnd.AddChild(child);
  }
  auto frame = [&] {
    wnd.SetFlags(wnd.GetFlags() | SURF_FLAG_REDRAW);
    EXPECT_EQ(wnd.CheckRedraw(), 1);
    return FillBox(s_gl->ReadPixels(), kW, kH, fill);
  };
  std::vector<int> plain = frame();
  ASSERT_GE(plain[0], 0);
  EXPECT_EQ(plain[2] - plain[0] + 1, 60);
  const uint32_t insets[4] = {10, 0, 20, 0};
  wnd.SetInsetsForTest(insets);
  std::vector<int> inset = frame();
  ASSERT_GE(inset[0], 0);
  // Moved by the left and the top margin, the same size.
  EXPECT_EQ(inset[0] - plain[0], 10);
  EXPECT_EQ(std::abs(inset[1] - plain[1]), 20);
  EXPECT_EQ(inset[2] - inset[0], plain[2] - plain[0]);
  // A zoomed window places the tree itself.
  {
    CSurfHold render(wnd.GetScene()->GetRenderLock());
    wnd.SetViewRect(CQVRect(0, 0, 999, 1000));
  }
  std::vector<int> zoomed = frame();
  ASSERT_GE(zoomed[0], 0);
  EXPECT_LE(std::abs(zoomed[0] - plain[0]), 1);
}

// The header bar over the tree on display 1: the tree moves down by the
// bar's height and the chevron square {S(8), 0, H, H} is drawn over it;
// hidden, or on display 0, the tree stays and no chevron shows.
TEST_F(ViewerGLTest, AShownHeaderBarMovesTheTreeDownAndDrawsOverIt) {
  CProgramKindScope kind(PROGRAM_VIEWER);
  // Icons become textures through the GL services.
  InstallGLServices();
  // Gone, with its icons' textures, before the GL services go.
  auto store = std::make_unique<CGraphicStore>();
  SetGraphicStore(store.get());
  const uint32_t chevron = 0xFF3080F0;  // 0xAABBGGRR
  {
    std::vector<uint8_t> px(4 * 4 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = chevron & 0xFF;
      px[i + 1] = (chevron >> 8) & 0xFF;
      px[i + 2] = (chevron >> 16) & 0xFF;
      px[i + 3] = 0xFF;
    }
    store->SetIconPixels(px.data(), 16, 4, 4, CHeaderBar::kChevronSlot);
  }
  {
    shelltest::CHookClock clock;
    CCurrentBridge bridge;
    viewertest::CTestViewerWnd wnd(&bridge, 1, &clock);
    CHeaderBar* bar = wnd.GetHeaderBar();
    ASSERT_NE(bar, nullptr);
    const int H = (int)bar->GetBarHeight(), s8 = 8;
    ASSERT_EQ(H, 14);
    const uint32_t fill = 0xFF20C040;
    wnd.OnViewerOrientationChange(0, kW, kH, nullptr);
    {
      CSurfHold render(wnd.GetScene()->GetRenderLock());
      // Reaching above the display's top: the bar covers its first rows.
      const CQVRect r(0, -H, 100, 60);
      auto* child = new CSurfRect(&wnd, 1, r, r, fill & 0xFFFFFF, 1);
      child->SetAlphaQuiet(255);
      wnd.AddChild(child);
      wnd.SetRect(1, CQVRect(0, 0, kW, kH), 0);
    }
    auto frame = [&](int display) {
      s_gl->BindScreen();
      wnd.SetDisplayViewport(kW, kH, (uint32_t)display);
      {
        CSurfHold render(wnd.GetScene()->GetRenderLock());
        wnd.GetScene()->SetOrientation((uint32_t)display, 0, 0);
      }
      glViewport(0, 0, kW, kH);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      wnd.RenderScreen();
      return s_gl->ReadPixels();
    };
    auto at = [&](const std::vector<uint8_t>& px, int x, int y) {
      return glharness::CHeadlessGL::PixelAt(px, kW, x, y) | 0xFF000000;
    };
    auto near = [](uint32_t a, uint32_t b) { return glharness::ChannelDistance(a, b) <= 2; };
    struct Case {
      uint32_t mode;
      int display;
      bool shown;
    };
    for (const Case& c :
         {Case{CHeaderBar::MODE_HIDDEN, 1, false}, Case{CHeaderBar::MODE_SHOWN, 0, false},
          Case{CHeaderBar::MODE_SHOWN, 1, true}}) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " display " << c.display);
      bar->SetMode(c.mode);
      std::vector<uint8_t> px = frame(c.display);
      std::vector<int> box = FillBox(px, kW, kH, fill);
      if (!c.shown) {
        // The child's part inside the display: rows 0 to 60 - H - 1.
        EXPECT_EQ(box, (std::vector<int>{0, 0, 99, 60 - H - 1}));
        EXPECT_TRUE(near(at(px, s8 + H / 2, H / 2), fill));
        continue;
      }
      // The chevron square over the moved tree; the tree's rows above the
      // bar's bottom are the ones the bar covers.
      EXPECT_TRUE(near(at(px, s8 + H / 2, H / 2), chevron))
          << std::hex << at(px, s8 + H / 2, H / 2);
      EXPECT_TRUE(near(at(px, s8 + 1, 1), chevron));
      EXPECT_TRUE(near(at(px, s8 + H - 2, H - 2), chevron));
      // Left of the chevron (the margin) and right of it (the gap before
      // the empty title): the press area is transparent, the tree shows.
      EXPECT_TRUE(near(at(px, s8 / 2, H / 2), fill));
      EXPECT_TRUE(near(at(px, s8 + H + s8 / 2, H / 2), fill));
      // Moved down by H: its last row is 60 - 1.
      EXPECT_EQ(box[3], 60 - 1);
      EXPECT_TRUE(near(at(px, 50, 60 - 1), fill));
      EXPECT_FALSE(near(at(px, 50, 60), fill));
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  SetGraphicStore(nullptr);
  store.reset();
  CGraphicStore::FlushDeletes();
  RemoveGLServices();
}

}  // namespace
