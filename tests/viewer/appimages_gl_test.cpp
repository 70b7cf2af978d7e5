// The application images (assets/icons) against the sizes the programs draw
// them at: the window loads them through its bridge, the launcher's pages
// are laid out by frames on the headless GL harness at the default window
// and at the largest the art is made for, at display scales 1 and 2, and
// every image surface's drawn rectangle is read from the laid-out tree. An
// image smaller than a rectangle it is drawn into is magnified into
// blocks; only the background, which has no edge, may be drawn at up to
// twice its size. The white texts that lie on the background (the build
// line, the pages' titles and labels) are read against the background's
// pixels under them. (Every launcher page as the viewer's shell draws it is
// read from its frames by tests/viewer/launcherwalk.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/controllerlist.h"
#include "gl/glservices_gl.h"
#include "gl/harness/glharness.h"
#include "graphics/alphadib.h"
#include "graphics/graphstore.h"
#include "graphics/pngload.h"
#include "launcher/controllercell.h"
#include "launcher/controllerlistctrl.h"
#include "launcher/launchercheckbox.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchericon.h"
#include "launcher/launchertext.h"
#include "launcher/menubar.h"
#include "launcher/userlaunchaddctlr.h"
#include "launcher/userlaunchcontentstart.h"
#include "launcher/userlaunchpage.h"
#include "platform/credentials/memorystore.h"
#include "platform/programkind.h"
#include "shell/launchpagefactory.h"
#include "shell/traceview.h"
#include "surf/surf_imagestore.h"
#include "surf/surf_text.h"
#include "surf/surfscene.h"
#include "tracetest.h"
#include "viewer/headerbar.h"
#include "viewertest.h"

namespace {

// The start page's saved systems go to discovery on the loopback only.
class CLoopbackDiscovery : public ::testing::Environment {
 public:
  void SetUp() override { setenv("OVRA_DISCOVERY_ADDRESS", "127.255.255.255", 1); }
};
::testing::Environment* const s_loopback =
    ::testing::AddGlobalTestEnvironment(new CLoopbackDiscovery);

// Window sizes in points: the default one, and the largest the art is made
// for (a 3840 x 2400 screen at display scale 2).
struct WindowSize {
  int w, h;
};
constexpr WindowSize kWindows[] = {{1024, 640}, {1920, 1200}};

// A shipped image as the file holds it (premultiplied, rows top first).
struct Image {
  std::string name;
  std::shared_ptr<CAlphaDIB> dib;
};

std::shared_ptr<CAlphaDIB> ReadImage(const std::string& name) {
  std::ifstream in(std::string(OVRA_SOURCE_DIR) + "/assets/icons/" + name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::shared_ptr<CAlphaDIB>(
      bytes.empty() ? nullptr : LoadPNG(bytes.data(), (uint32_t)bytes.size(), 0));
}

// The shell's side: the window's images go into the graphic store from the
// files the programs ship, and the window's frames are drawn at once.
class CImageBridge : public shelltest::CRecordingBridge {
 public:
  bool IsContextCurrent() override { return true; }
  int LoadAppImage(const std::string& name, int slot) override {
    CRecordingBridge::LoadAppImage(name, slot);
    std::shared_ptr<CAlphaDIB>& dib = m_files[name];
    if (!dib) dib = ReadImage(name);
    EXPECT_NE(dib, nullptr) << name;
    if (!dib) return 0;
    // The store outlives the windows: a slot it still holds is not filled
    // again.
    auto held = slots.find(slot);
    if (held != slots.end() && held->second.name == name && GetGraphicStore()->GetIcon(slot))
      return 0;
    slots[slot] = Image{name, dib};
    // The store takes the rows bottom first.
    const int w = dib->GetWidth(), h = dib->GetHeight();
    std::vector<uint32_t> rows((size_t)w * h);
    for (int y = 0; y < h; ++y) {
      const uint32_t* src = dib->GetBits() + (size_t)y * dib->GetStride();
      std::copy(src, src + w, rows.begin() + (size_t)(h - 1 - y) * w);
    }
    GetGraphicStore()->SetIconPixels((const uint8_t*)rows.data(), 4 * w, w, h, slot);
    return 0;
  }
  // The file of that name as the window loaded it; null when it did not.
  std::shared_ptr<CAlphaDIB> File(const std::string& name) {
    auto it = m_files.find(name);
    return it == m_files.end() ? nullptr : it->second;
  }
  std::map<int, Image> slots;

 private:
  std::map<std::string, std::shared_ptr<CAlphaDIB>> m_files;
};

CMemoryCredentialStore s_passwords;

// Two saved systems: the list shows cells, and the add page edits one
// with a delete button.
CControllerList* TwoSystems() {
  CControllerList* list = new CControllerList(&s_passwords, CQVString(""));
  for (const char* name : {"Lab", "Home"}) {
    CControllerEntry* e = new CControllerEntry();
    e->m_name = CQVString(name);
    list->Add(e);
  }
  return list;
}

// WCAG's relative luminance of an sRGB colour.
double Luminance(uint32_t r, uint32_t g, uint32_t b) {
  auto lin = [](uint32_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// The largest difference of one channel between two neighbouring pixels.
int LargestStep(const CAlphaDIB& dib) {
  int worst = 0;
  const int w = dib.GetWidth(), h = dib.GetHeight();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = (const uint8_t*)(dib.GetBits() + (size_t)y * dib.GetStride());
    const uint8_t* next =
        y + 1 < h ? (const uint8_t*)(dib.GetBits() + (size_t)(y + 1) * dib.GetStride()) : nullptr;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        if (x + 1 < w) worst = std::max(worst, std::abs(row[4 * x + c] - row[4 * (x + 1) + c]));
        if (next) worst = std::max(worst, std::abs(row[4 * x + c] - next[4 * x + c]));
      }
  }
  return worst;
}

// The largest drawn size of each image.
struct Drawn {
  int w = 0, h = 0;
  std::string where;
};

class AppImages : public glharness::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    InstallGLServices();
    m_store = std::make_unique<CGraphicStore>();
    SetGraphicStore(m_store.get());
    InstallUserLaunchPage();
    SetSavedListSource(&TwoSystems);
  }
  void TearDown() override {
    if (s_gl && s_gl->IsOpen()) {
      m_wnd.reset();
      SetSavedListSource(nullptr);
      SetLaunchPageFactory(nullptr);
      SetGraphicStore(nullptr);
      m_store.reset();
      CGraphicStore::FlushDeletes();
      RemoveGLServices();
    }
    GLTest::TearDown();
  }

  void Open(int scale, const WindowSize& size) {
    m_wnd.reset();
    m_scale = scale;
    m_w = size.w * scale;
    m_h = size.h * scale;
    m_bridge.onRedraw = [this] { Frame(); };
    m_wnd = std::make_unique<viewertest::CTestViewerWnd>(&m_bridge, scale, &m_clock);
    m_wnd->Open();
    m_wnd->OnViewerOrientationChange(0, m_w, m_h, nullptr);
    Settle();
  }
  // One frame: the window's display is the whole window, whatever the
  // harness's screen holds of it; frames lay out what changed size.
  void Frame() {
    s_gl->BindScreen();
    glViewport(0, 0, m_w, m_h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    m_wnd->RenderScreen();
  }
  // Frames until the slides and fades have ended.
  void Settle() {
    uint32_t start = m_clock.MonotonicMs();
    for (int i = 0; i < 200; ++i) {
      // A pass woken by the tree does not wait: the clock moves on here.
      m_clock.Advance(20);
      m_wnd->AnimationStep(&start);
      if (i > 2 && !m_wnd->GetScene()->HasAnimating()) break;
    }
    Frame();
  }
  // A press and release at the middle of a surface, as the shell passes
  // them (points, y from the bottom).
  void Press(CSurf* target) {
    ASSERT_NE(target, nullptr);
    CQVRect r;
    {
      CSurfHold render(m_wnd->GetScene()->GetRenderLock());
      r = target->GetScreenRect(0, 0);
    }
    const int x = (r.x + r.width / 2) / m_scale;
    const int y = (m_h - (r.y + r.height / 2)) / m_scale;
    m_wnd->OnMouseDown(x, y, 0);
    m_wnd->OnMouseUp(x, y, 0);
    Settle();
  }
  CUserLaunchPage* Page() { return dynamic_cast<CUserLaunchPage*>(m_wnd->GetLaunchPage()); }

  // Every image surface of the tree under `root` that shows a loaded
  // image: its drawn rectangle, kept per image when larger.
  void Collect(CSurf* root, const std::string& state, int index = 0) {
    CSurfHold render(m_wnd->GetScene()->GetRenderLock());
    CollectLocked(root, state, index);
  }
  void CollectLocked(CSurf* s, const std::string& state, int index) {
    if (auto* image = dynamic_cast<CSurfImageStore*>(s)) {
      auto it = m_bridge.slots.find((int)image->GetImageId(index));
      if (it != m_bridge.slots.end()) {
        const CAlphaDIB& dib = *it->second.dib;
        const CQVRect r =
            image->DrawnRect(index, CQVRect(0, 0, dib.GetWidth(), dib.GetHeight()));
        Keep(it->second.name, r.width, r.height, state);
      }
    }
    for (CSurf* c = s->GetFirstChild(); c; c = c->GetNext()) CollectLocked(c, state, index);
  }
  void Keep(const std::string& name, int w, int h, const std::string& state) {
    Drawn& d = m_drawn[name];
    const std::string where = state + " " + std::to_string(m_w) + "x" + std::to_string(m_h);
    if (w > d.w) d = Drawn{w, std::max(d.h, h), where};
    if (h > d.h) d = Drawn{std::max(d.w, w), h, where};
  }

  // A white text over the background (the build line, the pages' titles
  // and labels): every background pixel under its rectangle (over the
  // window's black) against the text, at least WCAG's 4.5 : 1 for body
  // text.
  void ExpectReadable(CSurf* text, const std::string& what) {
    ASSERT_NE(text, nullptr) << what;
    CUserLaunchPage* page = Page();
    ASSERT_NE(page, nullptr);
    CQVRect r, back;
    {
      CSurfHold render(m_wnd->GetScene()->GetRenderLock());
      r = text->GetScreenRect(0, 0);
      back = page->GetBackground()->GetScreenRect(0, 0);
    }
    auto it = m_bridge.slots.find((int)CUserLaunchPage::kBackgroundSlot);
    ASSERT_NE(it, m_bridge.slots.end());
    ASSERT_FALSE(r.IsEmpty()) << what;
    ASSERT_FALSE(back.IsEmpty());
    const CAlphaDIB& dib = *it->second.dib;
    const int64_t iw = dib.GetWidth(), ih = dib.GetHeight();
    const int x0 = (int)((r.x - back.x) * iw / back.width);
    const int x1 = (int)(((int64_t)r.x + r.width - back.x) * iw / back.width);
    const int y0 = (int)((r.y - back.y) * ih / back.height);
    const int y1 = (int)(((int64_t)r.y + r.height - back.y) * ih / back.height);
    double worst = 0;
    int wx = 0, wy = 0;
    for (int y = std::max(0, y0); y < std::min((int)ih, y1 + 1); ++y)
      for (int x = std::max(0, x0); x < std::min((int)iw, x1 + 1); ++x) {
        const uint32_t p = dib.GetBits()[(size_t)y * dib.GetStride() + x];
        const double l = Luminance(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
        if (l > worst) worst = l, wx = x, wy = y;
      }
    const double contrast = 1.05 / (worst + 0.05);
    EXPECT_GE(contrast, 4.5) << what << " at " << m_w << "x" << m_h << ": the background's pixel ("
                             << wx << ", " << wy << ") under it";
  }

  CProgramKindScope m_kind{PROGRAM_VIEWER};
  shelltest::CHookClock m_clock;
  CImageBridge m_bridge;
  std::unique_ptr<CGraphicStore> m_store;
  std::unique_ptr<viewertest::CTestViewerWnd> m_wnd;
  int m_scale = 1, m_w = 0, m_h = 0;
  std::map<std::string, Drawn> m_drawn;
};

// Each image the window loads is at least as large as every rectangle the
// launcher's pages draw it into: the start page, its edit mode, the add
// page for a new system and for a saved one.
TEST_F(AppImages, EveryImageIsAtLeastAsLargeAsItIsDrawn) {
  for (int scale : {1, 2}) {
    for (const WindowSize& size : kWindows) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << size.w << "x" << size.h);
      Open(scale, size);
      ASSERT_NE(Page(), nullptr);
      Collect(m_wnd.get(), "start page");
      auto* start = dynamic_cast<CUserLaunchContentStart*>(Page()->GetContent(0));
      ASSERT_NE(start, nullptr);
      ExpectReadable(start->GetBuildText(), "the build line");
      ExpectReadable(start->GetTitleText(), "the list's title");
      // Edit mode: the pass-code and add buttons, the cells' edit icons.
      Press(start->GetMenubar()->GetEditToggle());
      ASSERT_TRUE(start->IsEditMode());
      Collect(m_wnd.get(), "edit mode");
      ExpectReadable(start->GetBuildText(), "the build line in edit mode");
      // The add page for a new system: back and scan buttons, check box.
      Press(start->GetMenubar()->GetPlusButton());
      ASSERT_EQ(Page()->GetDepth(), 2u);
      ASSERT_NE(dynamic_cast<CUserLaunchAddCtlr*>(Page()->GetTopContent()), nullptr);
      Collect(m_wnd.get(), "add page");
      auto* add = static_cast<CUserLaunchAddCtlr*>(Page()->GetTopContent());
      ExpectReadable(add->GetNameLabel(), "the add page's name label");
      ExpectReadable(add->GetPasswordLabel(), "the add page's password label");
      ExpectReadable(add->GetSaveBox()->GetLabelText(), "the add page's check box label");
      auto* bar = dynamic_cast<CUserLaunchStdMenubar*>(Page()->GetTopMenubar());
      ASSERT_NE(bar, nullptr);
      Press(bar->GetBackButton());
      ASSERT_EQ(Page()->GetDepth(), 1u);
      // A saved system's page: the delete button.
      Press(start->GetMenubar()->GetEditToggle());
      ASSERT_TRUE(start->IsEditMode());
      ASSERT_FALSE(start->GetList()->GetCells().empty());
      Press(start->GetList()->GetCells()[0]->GetEditIcon());
      auto* edit = dynamic_cast<CUserLaunchAddCtlr*>(Page()->GetTopContent());
      ASSERT_NE(edit, nullptr);
      ASSERT_NE(edit->GetDeleteButton(), nullptr);
      Collect(m_wnd.get(), "saved system's page");
      // The viewer's text-entry overlay: its close button.
      CQVMSG entry(0, 20132, 0, 0);
      entry.WriteInt(0);
      entry.WriteString(CQVString("Name"));
      entry.WriteString(CQVString("abc"));
      for (int i = 0; i < 4; ++i) entry.WriteInt(0);
      m_wnd->DispatchMessage(&entry);
      Settle();
      ASSERT_NE(m_wnd->GetTextEntry(), nullptr);
      Collect(m_wnd.get(), "text entry");
      // The viewer's header bar on display 1: its chevron.
      m_wnd->GetHeaderBar()->SetMode(CHeaderBar::MODE_SHOWN);
      m_wnd->SetDisplayViewport(m_w, m_h, 1);
      {
        CSurfHold render(m_wnd->GetScene()->GetRenderLock());
        m_wnd->GetScene()->SetOrientation(1, 0, 0);
      }
      Frame();
      Collect(m_wnd->GetHeaderBar(), "header bar", 1);
    }
  }
  // The configurator's trace windows draw their clear and copy images
  // into their cells at the view's own size.
  {
    CTraceManager traces{nullptr, nullptr};
    void* window = &traces;
    CQVMSG open = tracetest::TraceMsg(0, 9, "T");
    traces.OnMessage(&open);
    traces.SetWindow(window, 9);
    CTraceView view(&traces, window);
    CTraceView::Layout layout;
    ASSERT_TRUE(view.Compute(300, 120, &layout));
    // The image's square, 2 pixels inside the cell.
    EXPECT_GE(layout.clearCell.width - 4, (int)CTraceView::kImage);
    EXPECT_GE(layout.copyCell.width - 4, (int)CTraceView::kImage);
    m_w = 300, m_h = 120;
    Keep("trash.png", CTraceView::kImage, CTraceView::kImage, "trace window");
    Keep("copy.png", CTraceView::kImage, CTraceView::kImage, "trace window");
  }
  // What the pages draw: the background, the logo, every button's icon.
  for (const char* name : {"butterfly_landscape.png", "ovra.png", "settings.png", "lock.png",
                           "plus.png", "edit.png", "chev_left.png", "wifi.png", "trash.png",
                           "check.png", "close.png", "copy.png"})
    EXPECT_EQ(m_drawn.count(name), 1u) << name << " was not seen drawn";
  for (const auto& [name, drawn] : m_drawn) {
    // The trace window loads its own.
    std::shared_ptr<CAlphaDIB> dib = m_bridge.File(name);
    if (!dib) dib = ReadImage(name);
    ASSERT_NE(dib, nullptr) << name;
    // The background is a soft picture (a sky's gradient, blurred hills):
    // no two neighbouring pixels of it differ by more than a few levels,
    // so drawn at up to twice its size it shows neither blocks nor steps.
    int magnify = 1;
    if (name == "butterfly_landscape.png") {
      EXPECT_LE(LargestStep(*dib), 6) << name << " has an edge: it may not be magnified";
      magnify = 2;
    }
    EXPECT_GE(dib->GetWidth() * magnify, drawn.w)
        << name << " is drawn " << drawn.w << "x" << drawn.h << " (" << drawn.where << ")";
    EXPECT_GE(dib->GetHeight() * magnify, drawn.h)
        << name << " is drawn " << drawn.w << "x" << drawn.h << " (" << drawn.where << ")";
    printf("%-24s %4dx%-4d drawn at most %4dx%-4d (%s)\n", name.c_str(), dib->GetWidth(),
           dib->GetHeight(), drawn.w, drawn.h, drawn.where.c_str());
  }
}

}  // namespace
