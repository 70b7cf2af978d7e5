// Every launcher page as a user meets it, read from the real frame: the
// viewer's own SDL shell (CViewerShell, its X11 window and GLX context on a
// private Xvfb server, software GL), the launcher's real pages on the
// viewer's main window, presses and typing sent by xdotool through the X
// server, the local network played by tests/peers/discovery.py and a
// controller that takes the connection and never answers
// (tests/common/silentserver.h).
//
// The walk at display scale 1: the welcome overlay; "Configure my System
// Now" (its search, then after it); a first system typed in; the start page
// in edit mode; the add page; the network scan before and after its search,
// and with controllers answering; a second system; the start page with a
// LOCAL row; the edit page; the delete confirmation; the password dialog;
// the pass code in each of its states (disabled, typing, confirm, newly
// enabled, enabled, and the unlock page of the next start); a row
// connecting; the command line's connect dialog. At display scale 2 the
// same walk up to the pass code's typing, reading the pages most at risk
// (CLauncherWalk::Plan says which page is read at which page sizes).
//
// At each page the window is set to the sizes of that page's check (in
// points: at scale 2 the window, whose drawable on Xvfb has a pixel per
// window coordinate, is twice as wide and high), and
// from the frame the shell draws (read back before its swap, with the same
// tree drawn again without its texts, icons and marks, and once with the
// background alone over a black and a white clear colour):
// - the background is opaque over its whole area (black and white clears
//   give the same pixels), no pixel of it is black, and its sky (the logo's
//   area, the top 40 %) is blue;
// - every text, icon and mark a user reads or presses (drawn at 200 alpha
//   or more: disabled and dimmed ones are left out, as WCAG leaves out
//   inactive controls) has 4.5 : 1 or better against every pixel behind its
//   ink and 2 pixels around it, and where the background itself is behind
//   it, no edge of the background crosses it;
// - the logo's ink lies over sky only and below the menubar's strip;
// - the welcome's buttons stand on the ground alone, no horizon across them.
// What the launcher's layout itself fixes and no art mends is named in LayoutLimit and
// printed, not failed: the scan page's title drawn on its separator, the
// connect dialog's grey title, white text over an edit text's grey
// selection.
// The frames are kept as PNGs under OVRA_LAUNCHER_WALK_SHOTS/<Suite.Test>/
// (the path is printed) for a person to look at.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/desktop.h"
#include "common/pumpingshell.h"
#include "common/pyref.h"
#include "common/silentserver.h"
#include "graphics/graphstore.h"
#include "launcher/confirmdlg.h"
#include "launcher/connectdlg.h"
#include "launcher/controllercell.h"
#include "launcher/controllerlistctrl.h"
#include "launcher/editbox.h"
#include "launcher/launchcontent.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchercheckbox.h"
#include "launcher/launcherdialog.h"
#include "launcher/launchericon.h"
#include "launcher/launchertext.h"
#include "launcher/passcodepage.h"
#include "launcher/passworddlg.h"
#include "launcher/userlaunchaddctlr.h"
#include "launcher/userlaunchcontentstart.h"
#include "launcher/userlaunchnetscan.h"
#include "launcher/userlaunchpage.h"
#include "launcher/userlaunchwelcome.h"
#include "platform/programkind.h"
#include "responder.h"
#include "shell/qvcomm.h"
#include "shell/sdl/viewershell.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surf_vbo.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"
#include "viewer/controllerlistinit.h"
#include "viewer/viewerwnd.h"

// fontconfig keeps its parsed configuration to the end of the process, SDL
// a few blocks of its own.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libSDL2-2.0.so\n";
}

namespace {

using desktop::NowMs;

constexpr unsigned kWaitMs = 20000;

struct Size {
  int w, h;
};
// The default page and the largest the art is made for, in points.
constexpr Size kDefault{1024, 640};
constexpr Size kLargest{1920, 1200};

// --------------------------------------------------------------- the setting
// A private home, an Xvfb server as large as the largest window (the
// largest page at scale 2), the local
// network's controllers and a controller that never answers, all set up
// before anything reads the settings (once per process).
std::string s_home;
desktop::CXvfb* s_x = nullptr;
CDiscoveryResponder* s_discovery = nullptr;
testref::SilentServer* s_silent = nullptr;
std::string s_unavailable;

class CWalkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/launcherwalk.XXXXXX";
    s_home = mkdtemp(dir) ? dir : "";
    for (const char* sub : {"", "/config", "/data", "/cache"}) mkdir((s_home + sub).c_str(), 0700);
    setenv("HOME", s_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (s_home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (s_home + "/cache").c_str(), 1);
    setenv("TMPDIR", (s_home + "/cache").c_str(), 1);
    // No session or system bus: passwords go to the private file store.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + s_home + "/no-bus").c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + s_home + "/no-bus").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("OVRA_WINDOW_SIZE", "1024x640", 1);
    setenv("OVRA_NETWORK_INTERFACE", "lo", 1);
    s_discovery = new CDiscoveryResponder();
    setenv("OVRA_DISCOVERY_ADDRESS", "127.255.255.255", 1);
    setenv("OVRA_FINDER_PORT", std::to_string(s_discovery->Port()).c_str(), 1);
    s_silent = new testref::SilentServer();
    // Every connect of the walk stays in the backlog, never accepted.
    if (s_silent->ok) listen(s_silent->fd, 64);
    setenv("OVRA_CONTROLLER_PORT", std::to_string(s_silent->Port()).c_str(), 1);
    if (FindInPath("xdotool").empty()) {
      s_unavailable = "no xdotool";
      return;
    }
    s_x = new desktop::CXvfb();
    if (!s_x->Start("3840x2400x24")) {
      s_unavailable = "no Xvfb server";
      return;
    }
    setenv("DISPLAY", s_x->Display().c_str(), 1);
  }
  void TearDown() override {
    delete s_x;
    delete s_silent;
    delete s_discovery;
    std::error_code ec;
    if (!s_home.empty()) std::filesystem::remove_all(s_home, ec);
  }
};
::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new CWalkEnvironment);

// --------------------------------------------------------------- frames
// A frame as RGB rows from the top.
struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

double Channel(double c) {
  c /= 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// WCAG's relative luminance.
double Luminance(double r, double g, double b) {
  return 0.2126 * Channel(r) + 0.7152 * Channel(g) + 0.0722 * Channel(b);
}
double Contrast(double a, double b) {
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool SavePng(const Frame& f, const std::string& path) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, out);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, f.w, f.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < f.h; ++y) png_write_row(png, (png_bytep)f.At(0, y));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  fclose(out);
  return ok;
}

// What one capture hides and hands back.
struct Capture {
  std::vector<CSurf*> marks;  // hidden in `behind`
  std::vector<CSurf*> cover;  // hidden in the two background frames
  bool background = false;    // draw those too
  Frame normal, behind, overBlack, overWhite;
};

// The viewer's main window, which draws a capture's frames before the
// shell's own.
class CWalkWnd : public CViewerWnd {
 public:
  using CViewerWnd::CViewerWnd;
  ~CWalkWnd() override { Shutdown(); }
  void RenderScreen() override {
    Capture* c = m_capture;
    m_capture = nullptr;
    if (c) {
      CViewerWnd::RenderScreen();
      Read(&c->normal);
      Hidden(c->marks, [&] { Draw(0, &c->behind); });
      if (c->background)
        Hidden(c->cover, [&] {
          Draw(0, &c->overBlack);
          Draw(1, &c->overWhite);
        });
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    CViewerWnd::RenderScreen();
    m_frames++;
  }
  void SetCapture(Capture* c) { m_capture = c; }
  int Frames() const { return m_frames; }

 private:
  void Hidden(const std::vector<CSurf*>& surfaces, const std::function<void()>& draw) {
    std::vector<uint32_t> alphas;
    {
      CSurfHold render(GetScene()->GetRenderLock());
      for (CSurf* s : surfaces) {
        alphas.push_back(s->GetAlpha());
        s->SetAlphaQuiet(0);
      }
    }
    draw();
    CSurfHold render(GetScene()->GetRenderLock());
    for (size_t i = 0; i < surfaces.size(); ++i) surfaces[i]->SetAlphaQuiet(alphas[i]);
  }
  void Draw(float clear, Frame* f) {
    glClearColor(clear, clear, clear, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    CViewerWnd::RenderScreen();
    Read(f);
  }
  static void Read(Frame* f) {
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    f->w = v[2];
    f->h = v[3];
    std::vector<uint8_t> rgba((size_t)f->w * f->h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(v[0], v[1], f->w, f->h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    f->rgb.resize((size_t)f->w * f->h * 3);
    for (int y = 0; y < f->h; ++y)
      for (int x = 0; x < f->w; ++x) {
        const uint8_t* p = &rgba[((size_t)(f->h - 1 - y) * f->w + x) * 4];
        std::copy(p, p + 3, &f->rgb[((size_t)y * f->w + x) * 3]);
      }
  }

  Capture* m_capture = nullptr;  // main thread
  int m_frames = 0;              // main thread
};

// The viewer's shell with that window, its events run by the test's thread
// (the shell's main thread) while it waits.
class CWalkShell : public testshell::CPumping<CViewerShell> {
 public:
  using CSdlShell::RenderFrame;
  CWalkWnd* Wnd() { return static_cast<CWalkWnd*>(MainWnd()); }
  void SetScale(int scale) { SetDisplayScale(scale); }
  SDL_Window* Window() { return m_window; }
  std::string WindowId() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(m_window, &info) || info.subsystem != SDL_SYSWM_X11) return "";
    return std::to_string((unsigned long)info.info.x11.window);
  }
  void PumpFor(int ms) {
    long end = NowMs() + ms;
    while (NowMs() < end) Pump(10);
  }
  // Button releases and typed bytes the window has been handed.
  int Releases() const { return m_releases; }
  size_t Typed() const { return m_typed; }

 protected:
  CMainWnd* MakeMainWnd(uint32_t scale) override {
    return new CWalkWnd(this, scale, nullptr, Media());
  }
  void HandleEvent(const SDL_Event& e) override {
    CViewerShell::HandleEvent(e);
    if (e.type == SDL_MOUSEBUTTONUP) ++m_releases;
    if (e.type == SDL_TEXTINPUT) m_typed += strlen(e.text.text);
  }

 private:
  int m_releases = 0;  // main thread
  size_t m_typed = 0;  // main thread
};

// --------------------------------------------------------------- the tree
std::string Narrow(const CQVString& s) {
  CQVString copy(s);
  copy.ConvertTo8Bit();
  const char* p = static_cast<char*>(copy);
  return p ? p : "";
}

// One thing the user reads or presses, as found in the tree.
struct Mark {
  CSurf* surface;
  std::string what;
  uint32_t colour;  // 0x00BBGGRR
  double alpha;     // of the whole chain, 0..1
  CQVRect rect;     // device pixels from the top
  // An edit text's selection, drawn under its text: hidden with the text in
  // the frame without the marks, so laid back over it where it shows.
  CQVRect selection;
  uint32_t selectionColour = 0;
  double selectionAlpha = 0;
};

double ChainAlpha(CSurf* s) {
  double a = 1;
  for (; s; s = s->GetParent()) a *= s->GetAlpha() / 255.0;
  return a;
}

CSurf* Launch(CMainWnd* wnd) {
  return wnd ? wnd->GetLaunchPage() : nullptr;
}

struct Walker {
  int index;
  std::vector<Mark> marks;
  std::vector<CSurf*> hide;    // every mark, drawn or not, and the logo
  std::vector<CQVRect> waits;  // wait graphics: they turn between draws
  CSurf* logo = nullptr;

  void Visit(CSurf* s, double alpha) {
    alpha *= s->GetAlpha() / 255.0;
    if (!s->IsVisible(index)) return;
    const CQVRect r = s->GetScreenRect(index, 0);
    if (dynamic_cast<CSurfWaitGraphic2*>(s)) waits.push_back(r);
    bool mark = false;
    Mark m{s, "", 0xFFFFFF, alpha, r, CQVRect(), 0, 0};
    if (auto* text = dynamic_cast<CSurfText*>(s)) {
      m.what = "text \"" + Narrow(text->GetText()) + "\"";
      m.colour = text->GetColour() & 0xFFFFFF;
      mark = text->GetText().GetLength() > 0;
      if (auto* edit = dynamic_cast<CSurfEditText*>(s))
        if (CSurfGradient* sel = edit->GetSelectionSurface()) {
          m.selection = sel->GetScreenRect(index, 0);
          m.selectionColour = sel->GetColour(index, 0) & 0xFFFFFF;
          m.selectionAlpha = alpha * sel->GetAlpha() / 255.0;
        }
    } else if (auto* icon = dynamic_cast<CLauncherIcon*>(s)) {
      // The buttons' icons are white (assets/icons/make_icons.py).
      const uint32_t slot = icon->GetImageId(index);
      if (slot == CUserLaunchContentStart::kLogoSlot) logo = s;
      mark = slot != CUserLaunchPage::kBackgroundSlot && slot != CUserLaunchContentStart::kLogoSlot;
      m.what = "icon " + std::to_string(slot);
    } else if (auto* rect = dynamic_cast<CSurfRect*>(s)) {
      // Outlines (check boxes, fields, code circles) and the code's dots.
      // A focused field's caret blinks and may stand on the field's
      // outline: it is a mark of its own, so neither reads against the other.
      const bool dot = dynamic_cast<CPasscodePage*>(s->GetParent()) && rect->GetKind() == 1;
      auto* field = dynamic_cast<CSurfEditText*>(s->GetParent());
      const bool caret = field && field->GetCaretSurface() == s;
      mark = rect->GetKind() == 58 || dot || caret;
      m.what = dot ? "code dot" : caret ? "caret" : "outline";
      m.colour = rect->GetColor(0) & 0xFFFFFF;
    }
    if (mark) {
      hide.push_back(s);
      if (alpha > 0) marks.push_back(m);
    }
    if (alpha <= 0) return;
    for (CSurf* c = s->GetFirstChild(); c; c = c->GetNext()) Visit(c, alpha);
  }
};

// A button of the subtree by its icon's slot.
template <class T>
T* Find(CSurf* root, const std::function<bool(T*)>& match) {
  if (!root) return nullptr;
  if (auto* t = dynamic_cast<T*>(root))
    if (match(t)) return t;
  for (CSurf* c = root->GetFirstChild(); c; c = c->GetNext())
    if (T* found = Find<T>(c, match)) return found;
  return nullptr;
}
CLauncherButton* ButtonWithIcon(CSurf* root, uint32_t slot) {
  return Find<CLauncherButton>(root, [&](CLauncherButton* b) {
    return b->GetIcon() && b->GetIcon()->GetImageId(0) == slot;
  });
}

// --------------------------------------------------------------- the test
class CLauncherWalk : public ::testing::Test {
 protected:
  explicit CLauncherWalk(int scale) : m_scale(scale) {}
  void SetUp() override {
    if (!s_unavailable.empty()) OVRA_E2E_UNAVAILABLE(s_unavailable);
    ASSERT_NE(s_discovery->Port(), 0);
    ASSERT_TRUE(s_silent->ok);
    // A first start: nothing saved, no pass code.
    std::error_code ec;
    std::filesystem::remove_all(s_home + "/data/ovra", ec);
    s_discovery->Command("clear");
    s_discovery->Sync();
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    m_shots = std::string(OVRA_LAUNCHER_WALK_SHOTS) + "/" + t->test_suite_name() + "." + t->name();
    std::filesystem::remove_all(m_shots, ec);
    std::filesystem::create_directories(m_shots, ec);
    printf("launcher walk: screenshots in %s\n", m_shots.c_str());

    CQVComm::InitInstance();
    m_shell.reset(new CWalkShell());
    ASSERT_TRUE(m_shell->Open()) << "the viewer's shell did not open on " << s_x->Display();
    if (!GetGraphicStore()) SetGraphicStore(new CGraphicStore);
    InstallUserLaunchPage();
    m_window = m_shell->WindowId();
    ASSERT_NE(m_window, "");
  }
  // As the program ends: the main window, the graphic store (its textures
  // go while the shell's GL services are there), the shell, the link.
  void TearDown() override {
    if (m_shell) {
      if (HasFailure() && m_shell->Wnd()) Shot("failed");
      m_shell->ReleaseMainWnd();
    }
    if (CGraphicStore* store = GetGraphicStore()) {
      store->ReleaseAll();
      SetGraphicStore(nullptr);
      delete store;
    }
    m_shell.reset();
    CQVComm::ReleaseInstance();
  }

  // A main window as at start, at the default size.
  void Start() {
    InitControllerList();
    Resize(kDefault, false);
    m_shell->SetScale(m_scale);
    m_shell->CreateMainWnd();
    ASSERT_TRUE(m_shell->PumpUntil([&] { return m_shell->Wnd() && m_shell->Wnd()->Frames() > 0; }));
    // The background is read on a thread of the shell's after the first
    // frames; the pages are read over it.
    ASSERT_TRUE(m_shell->WaitAppImages(kWaitMs)) << "the launcher background never arrived";
    Settle();
  }
  void Restart() {
    m_shell->ReleaseMainWnd();
    Start();
  }

  CWalkWnd* Wnd() { return m_shell->Wnd(); }
  CUserLaunchPage* Page() { return dynamic_cast<CUserLaunchPage*>(Launch(Wnd())); }
  template <class T>
  T* Top() {
    CUserLaunchPage* page = Page();
    return page ? dynamic_cast<T*>(page->GetTopContent()) : nullptr;
  }
  CSurf* TopBar() {
    CUserLaunchPage* page = Page();
    return page ? page->GetTopMenubar() : nullptr;
  }
  int Orientation() {
    CSurfHold render(Wnd()->GetScene()->GetRenderLock());
    return (int)Wnd()->GetScene()->GetOrientation();
  }

  // Frames until no slide or fade runs (and at least 100 ms went by).
  void Settle(unsigned ms = kWaitMs) {
    long end = NowMs() + ms, quietSince = -1;
    long start = NowMs();
    while (NowMs() < end) {
      m_shell->Pump(10);
      bool animating;
      {
        CSurfHold render(Wnd()->GetScene()->GetRenderLock());
        animating = Wnd()->GetScene()->HasAnimating() != 0;
      }
      if (animating) {
        quietSince = -1;
        continue;
      }
      if (quietSince < 0) quietSince = NowMs();
      if (NowMs() - quietSince >= 60 && NowMs() - start >= 100) return;
    }
    ADD_FAILURE() << "the launcher did not settle";
  }
  // The page at that size in points (the window that size times the
  // scale), the layout following it.
  void Resize(const Size& size, bool settle = true) {
    SDL_SetWindowSize(m_shell->Window(), size.w * m_scale, size.h * m_scale);
    if (!Wnd()) {
      m_shell->PumpFor(100);
      return;
    }
    const int32_t w = size.w * m_scale, h = size.h * m_scale;
    ASSERT_TRUE(m_shell->PumpUntil([&] {
      m_shell->RenderFrame();
      CSurf* page = Launch(Wnd());
      if (!page) return false;
      CSurfHold render(Wnd()->GetScene()->GetRenderLock());
      const CQVRect r = page->GetRect(Wnd()->GetScene()->GetOrientation());
      return r.width == w && r.height == h;
    })) << "the page never took "
        << size.w << "x" << size.h;
    m_size = size;
    if (settle) Settle();
  }

  // The middle of a surface in window coordinates (xdotool's): the
  // drawable's device pixels.
  bool Centre(CSurf* s, int* x, int* y) {
    if (!s) return false;
    CSurfHold render(Wnd()->GetScene()->GetRenderLock());
    const CQVRect r = s->GetScreenRect((int)Wnd()->GetScene()->GetOrientation(), 0);
    *x = r.x + r.width / 2;
    *y = r.y + r.height / 2;
    return r.width > 0 && r.height > 0;
  }
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    int status = -1;
    s_x->Tool(args, kWaitMs, &status);
    EXPECT_EQ(status, 0) << args[1];
  }
  // A click in the middle of the surface, then the page's slides and fades.
  void Press(CSurf* s, const std::string& what) {
    int x = 0, y = 0;
    ASSERT_TRUE(Centre(s, &x, &y)) << "no " << what << " to press";
    const int before = m_shell->Releases();
    Xdo({"mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click", "1"});
    // The press and release reach the window through the X server.
    ASSERT_TRUE(m_shell->PumpUntil([&] { return m_shell->Releases() > before; }))
        << "the press on " << what << " never came";
    Settle();
  }
  void Type(const std::string& text) {
    const size_t before = m_shell->Typed();
    Xdo({"type", "--window", m_window, "--delay", "20", text});
    ASSERT_TRUE(m_shell->PumpUntil([&] { return m_shell->Typed() >= before + text.size(); }))
        << "\"" << text << "\" was not typed";
    Settle();
  }
  void Digit(int d) {
    auto* code = Top<CPasscodePage>();
    ASSERT_NE(code, nullptr);
    Press(code->GetKey(d == 0 ? 9 : d - 1), "key " + std::to_string(d));
  }

  // The frame as drawn now, kept as <shots>/<NN>-<name>.png.
  void Shot(const std::string& name, const Frame* frame = nullptr) {
    Capture c;
    if (!frame) {
      Wnd()->SetCapture(&c);
      m_shell->RenderFrame();
      frame = &c.normal;
    }
    char number[16];
    snprintf(number, sizeof number, "%02d-", ++m_shot);
    const std::string file = m_shots + "/" + number + name + ".png";
    if (frame->w <= 0 || !SavePng(*frame, file))
      fprintf(stderr, "no screenshot %s\n", file.c_str());
  }

  // What the launcher's layout fixes that no art can mend, named for the marks it
  // concerns ("" for every other mark).
  static constexpr const char* kTitleOnLine =
      "the scan page's layout gives its title the strip directly above its separator, so its descenders "
      "touch the line";
  static constexpr const char* kDialogTitle =
      "a launcher dialog's title is drawn in 0x505050 on its body's 0x1E1E1E";
  static constexpr const char* kSelection =
      "an edit text's selection is drawn in 0x808080 under its white text";
  std::string LayoutLimit(CSurf* s) {
    if (dynamic_cast<CSurfEditText*>(s)) return kSelection;
    if (auto* scan = dynamic_cast<CUserLaunchNetScan*>(s->GetParent() ? s->GetParent()->GetParent()
                                                                      : nullptr))
      if (scan->GetTitle() == s->GetParent()) return kTitleOnLine;
    if (auto* dialog = dynamic_cast<CLauncherDialog*>(s->GetParent()))
      if (dialog->GetTitle() == s &&
          (static_cast<CSurfText*>(s)->GetColour() & 0xFFFFFF) == 0x505050)
        return kDialogTitle;
    return "";
  }

  // The checks named at the top of this file, at one size; the frame is
  // kept.
  void CheckAt(const std::string& page) {
    const long began = NowMs();
    SCOPED_TRACE(page + " at " + std::to_string(m_size.w) + "x" + std::to_string(m_size.h) +
                 " scale " + std::to_string(m_scale));
    Walker walk{Orientation(), {}, {}, {}, nullptr};
    Capture c;
    CQVRect background;
    CSurf* dialog = nullptr;
    {
      CSurfHold render(Wnd()->GetScene()->GetRenderLock());
      CUserLaunchPage* lp = Page();
      CSurf* root = Launch(Wnd());
      ASSERT_NE(root, nullptr);
      // Under a dialog the page is dimmed: only the dialog is read.
      dialog = lp ? lp->GetDialog() : nullptr;
      walk.Visit(dialog ? dialog : root, dialog ? ChainAlpha(dialog->GetParent()) : 1.0);
      if (dialog) {
        // Its marks are read; the page's are hidden with them, unread.
        Walker rest{walk.index, {}, {}, {}, nullptr};
        rest.Visit(root, 1.0);
        for (CSurf* s : rest.hide)
          if (std::find(walk.hide.begin(), walk.hide.end(), s) == walk.hide.end())
            walk.hide.push_back(s);
        if (!walk.logo) walk.logo = rest.logo;
      }
      if (!dialog && walk.logo) walk.hide.push_back(walk.logo);
      c.marks = walk.hide;
      if (lp) {
        background = lp->GetBackground()->GetScreenRect(walk.index, 0);
        for (CSurf* s = lp->GetFirstChild(); s; s = s->GetNext())
          if (s != lp->GetBackground()) c.cover.push_back(s);
        c.background = true;
      }
    }
    Wnd()->SetCapture(&c);
    m_shell->RenderFrame();
    const Frame& f = c.normal;
    ASSERT_GT(f.w, 0);
    ASSERT_EQ(c.behind.w, f.w);
    Shot(page + "-" + std::to_string(m_size.w) + "x" + std::to_string(m_size.h), &f);
    // Device pixels to frame pixels.
    const double k = (double)f.w / (m_size.w * m_scale);
    auto px = [&](const CQVRect& r, int grow, int* x0, int* y0, int* x1, int* y1) {
      *x0 = std::max(0, (int)std::floor(r.x * k) - grow);
      *y0 = std::max(0, (int)std::floor(r.y * k) - grow);
      *x1 = std::min(f.w, (int)std::ceil(((int64_t)r.x + r.width) * k) + grow);
      *y1 = std::min(f.h, (int)std::ceil(((int64_t)r.y + r.height) * k) + grow);
    };

    // The background alone.
    if (c.background) {
      ASSERT_EQ(c.overBlack.w, f.w);
      int x0, y0, x1, y1;
      px(background, 0, &x0, &y0, &x1, &y1);
      int clear = 0, black = 0, grey = 0;
      const int skyEnd = y0 + (y1 - y0) * 40 / 100;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const uint8_t *b = c.overBlack.At(x, y), *w = c.overWhite.At(x, y);
          if (std::abs(b[0] - w[0]) > 2 || std::abs(b[1] - w[1]) > 2 || std::abs(b[2] - w[2]) > 2)
            ++clear;
          if (std::max({b[0], b[1], b[2]}) < 16) ++black;
          if (y < skyEnd && !(b[2] > b[0] + 8 && b[2] > b[1] + 8 && b[2] >= 48)) ++grey;
        }
      EXPECT_EQ(clear, 0) << "background pixels that show the clear colour";
      EXPECT_EQ(black, 0) << "black background pixels";
      EXPECT_EQ(grey, 0) << "pixels of the logo's area (top 40 %) that are not blue sky";
    }

    // The welcome's buttons stand on the ground alone: the background under
    // them is of one colour, no horizon runs across them.
    if (auto* start = Top<CUserLaunchContentStart>();
        start && start->GetWelcome() && c.background && ChainAlpha(start->GetWelcome()) > 0.99) {
      for (CSurf* button : {(CSurf*)start->GetWelcome()->GetDemoButton(),
                            (CSurf*)start->GetWelcome()->GetConfigureButton()}) {
        CQVRect r;
        {
          CSurfHold render(Wnd()->GetScene()->GetRenderLock());
          r = button->GetScreenRect(walk.index, 0);
        }
        int x0, y0, x1, y1, uneven = 0;
        px(r, 0, &x0, &y0, &x1, &y1);
        const uint8_t* first = c.overBlack.At(x0, y0);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            const uint8_t* b = c.overBlack.At(x, y);
            if (std::abs(b[0] - first[0]) > 2 || std::abs(b[1] - first[1]) > 2 ||
                std::abs(b[2] - first[2]) > 2)
              ++uneven;
          }
        EXPECT_EQ(uneven, 0) << "a welcome button straddles the background's horizon";
      }
    }

    auto inside = [&](const CQVRect& r, int x, int y) {
      int x0, y0, x1, y1;
      px(r, 0, &x0, &y0, &x1, &y1);
      return x >= x0 && x < x1 && y >= y0 && y < y1;
    };
    // Wait graphics turn between the two draws: their squares are not ink.
    auto inWait = [&](int x, int y) {
      for (const CQVRect& r : walk.waits) {
        int x0, y0, x1, y1;
        px(r, 1, &x0, &y0, &x1, &y1);
        if (x >= x0 && x < x1 && y >= y0 && y < y1) return true;
      }
      return false;
    };
    auto differs = [](const uint8_t* a, const uint8_t* b) {
      return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24;
    };
    // The largest step between neighbouring background pixels around
    // (x, y), where the background itself is behind.
    auto step = [&](int x, int y) {
      int worst = 0;
      const uint8_t* p = c.overBlack.At(x, y);
      for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
        if (x + dx >= f.w || y + dy >= f.h) continue;
        const uint8_t* q = c.overBlack.At(x + dx, y + dy);
        for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(p[ch] - q[ch]));
      }
      return worst;
    };

    int read = 0;
    for (const Mark& m : walk.marks) {
      if (m.alpha < 200 / 255.0) continue;  // disabled, dimmed or fading
      const std::string limit = LayoutLimit(m.surface);
      int x0, y0, x1, y1;
      px(m.rect, 2, &x0, &y0, &x1, &y1);
      if (x1 <= x0 || y1 <= y0) continue;
      // Its ink: where the frame differs from the one without the marks.
      std::vector<uint8_t> ink((size_t)(x1 - x0) * (y1 - y0));
      int inked = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          if (!inWait(x, y) && differs(f.At(x, y), c.behind.At(x, y)))
            ink[(size_t)(y - y0) * (x1 - x0) + (x - x0)] = 1, ++inked;
      if (!inked) continue;
      ++read;
      const double r = m.colour & 0xFF, g = (m.colour >> 8) & 0xFF, b = (m.colour >> 16) & 0xFF;
      double worst = 100;
      int wx = 0, wy = 0, calm = 0, cx = 0, cy = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          // Ink within 2 pixels.
          bool near = false;
          for (int yy = std::max(y0, y - 2); yy <= std::min(y1 - 1, y + 2) && !near; ++yy)
            for (int xx = std::max(x0, x - 2); xx <= std::min(x1 - 1, x + 2); ++xx)
              if (ink[(size_t)(yy - y0) * (x1 - x0) + (xx - x0)]) {
                near = true;
                break;
              }
          if (!near) continue;
          // The scan page's title is read against the picture alone: its
          // rectangle ends on its separator (LayoutLimit).
          const uint8_t* bp = limit == kTitleOnLine ? c.overBlack.At(x, y) : c.behind.At(x, y);
          uint8_t selected[3];
          if (m.selectionAlpha > 0 && inside(m.selection, x, y)) {
            const double sa = m.selectionAlpha;
            for (int ch = 0; ch < 3; ++ch)
              selected[ch] = (uint8_t)std::lround(((m.selectionColour >> (8 * ch)) & 0xFF) * sa +
                                                  bp[ch] * (1 - sa));
            bp = selected;
          }
          // Drawn at its alpha over what is behind.
          const double a = m.alpha;
          const double fr = r * a + bp[0] * (1 - a), fg = g * a + bp[1] * (1 - a),
                       fb = b * a + bp[2] * (1 - a);
          const double k2 = Contrast(Luminance(fr, fg, fb), Luminance(bp[0], bp[1], bp[2]));
          if (k2 < worst) worst = k2, wx = x, wy = y;
          if (c.background && !differs(bp, c.overBlack.At(x, y))) {
            const int s = step(x, y);
            if (s > calm) calm = s, cx = x, cy = y;
          }
        }
      const uint8_t* bp = c.behind.At(wx, wy);
      if (limit == kDialogTitle || (limit == kSelection && m.selectionAlpha > 0)) {
        printf("  (%s: %.2f : 1; %s)\n", m.what.c_str(), worst, limit.c_str());
        continue;
      }
      if (limit == kTitleOnLine)
        printf("  (%s: %.2f : 1 on the picture; %s)\n", m.what.c_str(), worst, limit.c_str());
      m_worst = std::min(m_worst, worst);
      EXPECT_GE(worst, 4.5) << m.what << ": " << std::fixed << std::setprecision(2) << worst
                            << " : 1 against (" << (int)bp[0] << "," << (int)bp[1] << ","
                            << (int)bp[2] << ") at frame pixel (" << wx << ", " << wy << ")";
      // A hard edge of the background under it.
      EXPECT_LE(calm, kCalmStep) << m.what << ": the background steps by " << calm << " at (" << cx
                                 << ", " << cy << ")";
    }
    EXPECT_GT(read, 0) << "nothing read on the page";

    // The logo: over sky only, below the menubar's strip.
    if (walk.logo && !dialog && ChainAlpha(walk.logo) > 0.5) {
      int x0, y0, x1, y1;
      CQVRect lr;
      {
        CSurfHold render(Wnd()->GetScene()->GetRenderLock());
        lr = walk.logo->GetScreenRect(walk.index, 0);
      }
      px(lr, 0, &x0, &y0, &x1, &y1);
      int top = f.h, notSky = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          if (!differs(f.At(x, y), c.behind.At(x, y))) continue;
          top = std::min(top, y);
          const uint8_t* b = c.overBlack.At(x, y);
          if (!(b[2] > b[0] + 8 && b[2] > b[1] + 8 && b[2] >= 48) || step(x, y) > kCalmStep)
            ++notSky;
        }
      const int strip = (int)std::ceil(CUserLaunchPage::kMenubarHeight * m_scale * k);
      EXPECT_LT(top, f.h) << "no logo drawn";
      EXPECT_GE(top, strip) << "the logo reaches into the menubar's strip";
      EXPECT_EQ(notSky, 0) << "logo pixels over something else than calm sky";
    }
    printf("  %-22s %4dx%-4d scale %d: %2d marks read (%ld ms, at %ld ms)\n", page.c_str(),
           m_size.w, m_size.h, m_scale, read, NowMs() - began, NowMs() - m_began);
  }
  // The page's checks at the sizes the scale's plan names for it (none:
  // the walk only passes it); the walk goes on at the default size.
  void Check(const std::string& page) {
    auto it = Plan().find(page);
    if (it == Plan().end()) return;
    for (const Size& s : it->second) {
      Resize(s);
      CheckAt(page);
    }
    if (m_size.w != kDefault.w || m_size.h != kDefault.h) Resize(kDefault);
  }
  // Which pages are read at which sizes: at scale 1 every page at the
  // default window, the pages where the art meets most of the page also at
  // the largest window, and the start page's three looks also at the
  // smallest (640 x 400); at scale 2 the start page, its edit mode and
  // welcome, the add page, the scan's rows and the pass code's prompt and
  // circles. The pass code is not read at 640 x 400: there the pass-code
  // keypad (304 high, centred below the 60 of the menubar) covers its
  // prompt's band (from 120 down to the keypad), whatever the art.
  const std::map<std::string, std::vector<Size>>& Plan() const {
    static const Size kSmallest{640, 400};
    static const std::map<std::string, std::vector<Size>> scale1 = {
        {"welcome", {kDefault, kLargest, kSmallest}},
        {"configure-searching", {kDefault}},
        {"configure-after-search", {kDefault}},
        {"start-edit", {kDefault, kLargest, kSmallest}},
        {"add", {kDefault, kLargest}},
        {"scan-searching", {kDefault}},
        {"scan-after-search", {kDefault}},
        {"scan-found", {kDefault, kLargest}},
        {"start", {kDefault, kLargest, kSmallest}},
        {"edit", {kDefault}},
        {"delete-confirm", {kDefault}},
        {"password", {kDefault}},
        {"passcode-disabled", {kDefault, kLargest}},
        {"passcode-typing", {kDefault, kLargest}},
        {"passcode-confirm", {kDefault}},
        {"passcode-new-enabled", {kDefault}},
        {"passcode-enabled", {kDefault}},
        {"passcode-unlock", {kDefault, kLargest}},
        {"connecting", {kDefault, kLargest}},
        {"connect-dialog", {kDefault}},
    };
    static const std::map<std::string, std::vector<Size>> scale2 = {
        {"welcome", {kDefault, kLargest}},
        {"start-edit", {kDefault, kLargest}},
        {"add", {kDefault}},
        {"scan-found", {kDefault, kLargest}},
        {"start", {kDefault, kLargest}},
        {"passcode-disabled", {kDefault, kLargest}},
        {"passcode-typing", {kDefault}},
    };
    return m_scale == 1 ? scale1 : scale2;
  }
  // The whole walk, or at scale 2 the part up to the pass code's typing.
  bool Full() const { return m_scale == 1; }

  void Walk();

  // The largest step between neighbouring background pixels under a mark:
  // the picture's soft hills step by a few levels; an edge drawn hard (the
  // old butterfly's wings, a horizon cut straight) by tens.
  static constexpr int kCalmStep = 16;

  int m_scale = 1;
  std::unique_ptr<CWalkShell> m_shell;
  std::string m_window;
  std::string m_shots;
  int m_shot = 0;
  Size m_size = kDefault;
  double m_worst = 100;
  long m_began = NowMs();
  CProgramKindScope m_kind{PROGRAM_VIEWER};
};

// The texts of a subtree drawn in full (alpha 255 down the chain).
int ShownTexts(CSurf* root) {
  int n = 0;
  if (auto* text = dynamic_cast<CSurfText*>(root))
    if (text->GetText().GetLength() > 0 && ChainAlpha(root) >= 1.0) ++n;
  for (CSurf* c = root->GetFirstChild(); c; c = c->GetNext()) n += ShownTexts(c);
  return n;
}

void CLauncherWalk::Walk() {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The welcome overlay of a first start.
  auto* start = Top<CUserLaunchContentStart>();
  ASSERT_NE(start, nullptr);
  ASSERT_NE(start->GetWelcome(), nullptr);
  Check("welcome");

  // "Configure my System Now": the add page searches (nothing answers),
  // then takes typing.
  Press(start->GetWelcome()->GetConfigureButton(), "Configure my System Now");
  auto* add = Top<CUserLaunchAddCtlr>();
  ASSERT_NE(add, nullptr);
  Check("configure-searching");
  ASSERT_TRUE(m_shell->PumpUntil([&] {
    CSurfHold render(Wnd()->GetScene()->GetRenderLock());
    return add->GetNameField()->GetEditText()->GetAlpha() == 255;
  })) << "the search never ended";
  Settle();
  Check("configure-after-search");
  Press(add->GetNameField(), "the name field");
  Type("Lab");
  ASSERT_EQ(Narrow(add->GetNameField()->GetText()), "Lab");
  Press(add->GetDoneButton(), "Done");
  ASSERT_EQ(Page()->GetDepth(), 1u);

  // The start page in edit mode with one system: its check box.
  Press(start->GetMenubar()->GetEditToggle(), "the edit toggle");
  ASSERT_TRUE(start->IsEditMode());
  Check("start-edit");

  // A second system, without a saved password; on the way the scan page.
  Press(start->GetMenubar()->GetPlusButton(), "plus");
  add = Top<CUserLaunchAddCtlr>();
  ASSERT_NE(add, nullptr);
  // The name field takes the focus once the page has slid in.
  ASSERT_TRUE(m_shell->PumpUntil([&] {
    CSurfHold render(Wnd()->GetScene()->GetRenderLock());
    return add->GetNameField()->GetEditText()->IsFocused() != 0;
  })) << "the name field never took the focus";
  Type("Home");
  ASSERT_EQ(Narrow(add->GetNameField()->GetText()), "Home");
  Press(add->GetSaveBox(), "Save Password");
  Check("add");
  Press(add->GetScanButton(), "the scan button");
  auto* scan = Top<CUserLaunchNetScan>();
  ASSERT_NE(scan, nullptr);
  Check("scan-searching");
  if (Full()) {
    // After its search window, whatever the page says then: the wait ends
    // when a text more shows, or after 8 s.
    int before;
    {
      CSurfHold render(Wnd()->GetScene()->GetRenderLock());
      before = ShownTexts(scan);
    }
    m_shell->PumpUntil(
        [&] {
          CSurfHold render(Wnd()->GetScene()->GetRenderLock());
          return ShownTexts(scan) > before;
        },
        8000);
    Settle();
    Check("scan-after-search");
  }
  // Two controllers answer: one saved (no Select), one new.
  s_discovery->Command("add 1 5 " + std::to_string(s_silent->Port()) + " " +
                       testref::ToHex("Lab", 3) + " - -");
  s_discovery->Command("add 1 5 " + std::to_string(s_silent->Port()) + " " +
                       testref::ToHex("Garage", 6) + " - -");
  s_discovery->Sync();
  ASSERT_TRUE(m_shell->PumpUntil([&] { return scan->GetRows().size() == 2; }))
      << "the scan listed " << scan->GetRows().size() << " rows";
  Settle();
  Check("scan-found");
  Press(ButtonWithIcon(TopBar(), 13), "back");
  ASSERT_EQ(Top<CUserLaunchAddCtlr>(), add);
  Press(add->GetDoneButton(), "Done");
  ASSERT_EQ(Page()->GetDepth(), 1u);

  // Two systems, "Lab" answering on the local network.
  auto* list = start->GetList();
  ASSERT_EQ(list->GetCells().size(), 2u);
  CControllerCell* lab = list->GetCells()[0];
  CControllerCell* home = list->GetCells()[1];
  ASSERT_TRUE(m_shell->PumpUntil([&] {
    CSurfHold render(Wnd()->GetScene()->GetRenderLock());
    return lab->GetLocalBadge()->GetAlpha() == 255;
  })) << "Lab never showed LOCAL";
  Settle();
  Check("start");

  if (Full()) {
    // Lab's edit page and its delete confirmation.
    Press(start->GetMenubar()->GetEditToggle(), "the edit toggle");
    Press(lab->GetEditIcon(), "Lab's edit mark");
    auto* edit = Top<CUserLaunchAddCtlr>();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->GetDeleteButton(), nullptr);
    Check("edit");
    Press(edit->GetDeleteButton(), "delete");
    auto* confirm = dynamic_cast<CConfirmDialog*>(Page()->GetDialog());
    ASSERT_NE(confirm, nullptr);
    Check("delete-confirm");
    Press(confirm->GetContent()->GetCancel(), "Cancel");
    Press(ButtonWithIcon(TopBar(), 13), "back");
    ASSERT_EQ(Page()->GetDepth(), 1u);

    // Home has no saved password: the password dialog.
    Press(home->GetRowButton(), "Home's row");
    auto* password = dynamic_cast<CPasswordDlg*>(Page()->GetDialog());
    ASSERT_NE(password, nullptr);
    Check("password");
    Press(password->GetContent()->GetCancel(), "Cancel");
  }

  // The pass code: disabled, typing, confirm, newly enabled, enabled.
  Press(start->GetMenubar()->GetEditToggle(), "the edit toggle");
  Press(start->GetMenubar()->GetLockButton(), "the lock");
  auto* code = Top<CPasscodePage>();
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(code->GetState(), (uint32_t)CPasscodePage::STATE_DISABLED);
  Check("passcode-disabled");
  Digit(1);
  Check("passcode-typing");
  if (!Full()) return;
  for (int d : {2, 3, 4}) Digit(d);
  ASSERT_EQ(code->GetState(), (uint32_t)CPasscodePage::STATE_CONFIRM);
  Check("passcode-confirm");
  for (int d : {1, 2, 3, 4}) Digit(d);
  ASSERT_EQ(code->GetState(), (uint32_t)CPasscodePage::STATE_NEW_ENABLED);
  Check("passcode-new-enabled");
  Press(ButtonWithIcon(TopBar(), 13), "back");
  Press(start->GetMenubar()->GetEditToggle(), "the edit toggle");
  Press(start->GetMenubar()->GetLockButton(), "the lock");
  code = Top<CPasscodePage>();
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(code->GetState(), (uint32_t)CPasscodePage::STATE_ENABLED);
  Check("passcode-enabled");

  // The next start asks for the code.
  ASSERT_NO_FATAL_FAILURE(Restart());
  code = Top<CPasscodePage>();
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(code->GetState(), (uint32_t)CPasscodePage::STATE_UNLOCK);
  Check("passcode-unlock");
  for (int d : {1, 2, 3, 4}) Digit(d);
  start = Top<CUserLaunchContentStart>();
  ASSERT_NE(start, nullptr);

  // Lab connects to the controller that never answers.
  list = start->GetList();
  ASSERT_EQ(list->GetCells().size(), 2u);
  lab = list->GetCells()[0];
  ASSERT_TRUE(m_shell->PumpUntil([&] {
    CSurfHold render(Wnd()->GetScene()->GetRenderLock());
    return lab->GetLocalBadge()->GetAlpha() == 255;
  })) << "Lab never showed LOCAL";
  Settle();
  Press(lab->GetRowButton(), "Lab's row");
  ASSERT_EQ(lab->GetState(), 3u) << "Lab is not connecting";
  Check("connecting");

  // A start with a system on the command line: the connect dialog.
  m_shell->ReleaseMainWnd();
  CQVComm::ReleaseInstance();
  CQVComm::InitInstance();
  CQVComm::SetCommandLineLoginContext("127.0.0.1", "secret", "", "");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NE(Top<CUserLaunchContentCommandLine>(), nullptr);
  ASSERT_TRUE(m_shell->PumpUntil([&] {
    auto* content = Top<CUserLaunchContentCommandLine>();
    return content && content->GetDialog() && content->GetDialog()->GetAlpha() == 255;
  }));
  Check("connect-dialog");
}

class LauncherWalkScale1 : public CLauncherWalk {
 protected:
  LauncherWalkScale1() : CLauncherWalk(1) {}
};
class LauncherWalkScale2 : public CLauncherWalk {
 protected:
  LauncherWalkScale2() : CLauncherWalk(2) {}
};

TEST_F(LauncherWalkScale1, EveryPageReadsWhereItIsDrawn) {
  Walk();
  printf("launcher walk at scale 1: lowest contrast %.2f : 1\n", m_worst);
}

TEST_F(LauncherWalkScale2, ThePagesMostAtRiskReadWhereTheyAreDrawn) {
  Walk();
  printf("launcher walk at scale 2: lowest contrast %.2f : 1\n", m_worst);
}

}  // namespace
