// Fixture of the launcher tests: the scene runner on the headless GL
// harness's 64 x 64 screen with the shader set, the GL services, the
// fixed-cell font, a graphic store for icon slots filled with solid
// colours, the launcher's hooks and a recording launcher host. The display
// scale is the runner host's `scale` (S(n) = n x scale).
#pragma once

#include <chrono>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pyref.h"
#include "graphics/graphstore.h"
#include "launcher/launchercheckbox.h"
#include "launcher/launcherhost.h"
#include "launcher/launchericon.h"
#include "launcher/launchersurf.h"
#include "surf/texttest.h"
#include "util/qvtime.h"

namespace launchertest {

// tests/surf/animref.py's reference (its last value) for one call, e.g.
// "rect(6, (0,0,1,1), (5,5,9,9), 500, 0, 0, [250])".
inline std::istringstream AnimRef(const std::string& call) {
  std::string script = "import sys\nsys.path.insert(0, '" + std::string(OVRA_SOURCE_DIR) +
                       "/tests/surf')\nfrom animref import *\nprint(" + call + ".split(';')[-1])\n";
  return std::istringstream(testref::RunPython(script));
}

// The rectangle of a d ms S-curve move from `from` to `to` at t ms.
inline CQVRect ReferenceMove(const CQVRect& from, const CQVRect& to, int d, int t) {
  auto tuple = [](const CQVRect& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
           "," + std::to_string(r.height) + ")";
  };
  std::istringstream out = AnimRef("rect(6, " + tuple(from) + ", " + tuple(to) + ", " +
                                   std::to_string(d) + ", 0, 0, [" + std::to_string(t) + "])");
  int res = 0;
  CQVRect r;
  out >> res >> r.x >> r.y >> r.width >> r.height;
  return r;
}

// The alpha of a d ms fade (linear) from `from` to `to` at t ms.
inline uint32_t ReferenceFade(uint32_t from, uint32_t to, int d, int t) {
  std::istringstream out =
      AnimRef("scalar(" + std::to_string(from) + ", " + std::to_string(to) + ", " +
              std::to_string(d) + ", 0, 2, [" + std::to_string(t) + "])");
  int res = 0;
  uint32_t value = 0;
  out >> res >> value;
  return value;
}

// What the launcher asked of the main window.
class CRecordingLauncherHost : public CLauncherHost {
 public:
  void StartSessionThread(const CQVString& title) override {
    ++sessions;
    titles.push_back(title);
  }
  void SignalExitApp(int status) override { exits.push_back(status); }
  void ClearLaunchPage() override { ++clears; }
  void LaunchBrowser(const std::string& url) override { urls.push_back(url); }
  int IsActive() override { return 1; }
  int LoginType() override { return loginType; }
  CQVRect LauncherClientRect(int orientation) override { return CQVRect(0, 0, 64, 64); }

  int sessions = 0, clears = 0;
  int loginType = 0;  // the viewer's; the configurator's is 11
  std::vector<int> exits;
  std::vector<CQVString> titles;
  std::vector<std::string> urls;
};

// An owner that records what its children tell it.
class COwner : public CLauncherSurf {
 public:
  explicit COwner(CSurf* parent) : CLauncherSurf(parent) {}
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override {
    commands.push_back(child);
    return 1;
  }
  void OnCheckChanged(CLauncherCheckBox* box, uint32_t checked) override {
    checks.push_back(checked);
    fadingWhenTold.push_back(box->GetCheckMark()->FindAnimation(7) != nullptr);
  }
  void OnTextChanged(CSurfEditText* edit) override { texts.push_back(edit); }

  std::vector<CSurf*> commands;
  std::vector<uint32_t> checks;
  // Whether the check mark was already fading when the owner was told.
  std::vector<bool> fadingWhenTold;
  std::vector<CSurfEditText*> texts;
};

}  // namespace launchertest

class LauncherGLTest : public TextGLTest {
 protected:
  void SetUp() override {
    TextGLTest::SetUp();
    if (!runner) return;
    SetGraphicStore(&store);
    SetLauncherHost(&launcherHost);
    InstallLauncherHooks();
    runner->Root()->SetColor(kBack);
  }
  void TearDown() override {
    if (runner) {
      SetLauncherHost(nullptr);
      runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
      runner->Frame();
      SetGraphicStore(nullptr);
      store.~CGraphicStore();  // icons free their textures while GL exists
      new (&store) CGraphicStore();
    }
    TextGLTest::TearDown();
  }

  int S(int n) const { return n * runner->host.scale; }
  // Runs frame passes (mailboxes drain) until done() or ms of real time.
  bool PumpUntil(const std::function<bool()>& done, unsigned int ms = 10000) {
    CQVTimer timer;
    for (;;) {
      runner->Advance(0);
      if (done()) return true;
      if (timer.QVTickCount() > ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // A child of the root (the root owns it).
  template <typename T>
  T* Add(T* surface) {
    runner->Root()->AddChild(surface);
    return surface;
  }
  // A recording owner covering the screen.
  launchertest::COwner* AddOwner() {
    launchertest::COwner* owner = Add(new launchertest::COwner(runner->Root()));
    owner->SetRect(0, CQVRect(0, 0, kScreenWidth, kScreenHeight), 0);
    return owner;
  }
  // Icon slot filled with one colour (0xAABBGGRR), w x h.
  void SolidIcon(int slot, uint32_t colour, int w = 4, int h = 4) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = colour & 0xFF;
      px[i + 1] = (colour >> 8) & 0xFF;
      px[i + 2] = (colour >> 16) & 0xFF;
      px[i + 3] = colour >> 24;
    }
    store.SetIconPixels(px.data(), w * 4, w, h, slot);
  }
  void ExpectPixel(const std::vector<uint8_t>& px, int x, int y, uint32_t want,
                   int tolerance = glharness::kShaderBlend) {
    uint32_t got = runner->Pixel(px, x, y) | 0xFF000000;
    EXPECT_LE(glharness::ChannelDistance(got, want | 0xFF000000), tolerance)
        << "at (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want;
  }

  CGraphicStore store;
  launchertest::CRecordingLauncherHost launcherHost;
};

// The same at display scales 1 and 2.
class LauncherScaleTest : public LauncherGLTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    LauncherGLTest::SetUp();
    if (runner) runner->host.scale = GetParam();
  }
};

// At display scales 1, 2 and 3: the widths of a point or two (rings,
// outlines, the caret), which at 3 are three pixels or six.
class LauncherLineTest : public LauncherScaleTest {};
