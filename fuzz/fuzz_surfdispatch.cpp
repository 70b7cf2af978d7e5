// The surface rows of the dispatcher over a fresh tree: input is a run of
// controller frames (8-byte header, payload). A header whose id is not a
// surface row is steered onto one, so every row is reached; a length past
// the input is cut to what remains. After each message one animation and
// timer pass runs on a clock that moves 20 ms per pass and never sleeps
// (blocking scripts wait on it without waiting), and a frame's garbage is
// freed; at the end pointer input (a press, pinch, move and release, then a
// press, move and cancel) is routed over whatever was built, the animations
// it started run, and the tree is walked and torn down. Text is measured by
// the tests' fixed-cell font (no textures: there is no GL).
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "comm/qvmsg.h"
#include "fuzzsurf.h"
#include "surf/fixedfont/fixedfont.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf.h"
#include "surf/surf_rect.h"
#include "surf/surfclock.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"
#include "util/qvsemaphore.h"

namespace {

using fuzzsurf::StepClock;

// Builds each report's wire form, so report writing is fuzzed too.
class NullHost : public surftest::CNullHost {
 public:
  void SendReport(CQVMSG* msg) override { (void)msg->GetWire(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  surftest::CFixedFontServer font;  // outlives the tree
  NullHost host;
  StepClock clock;
  CSurfScene scene(&host, &clock);
  SetSurfScene(&scene);
  SetFontServer(&font);
  CQVRect screen(0, 0, 1024, 640);
  scene.SetRoot(new CSurfRect(nullptr, 0, screen, screen, 0, 0));
  CSurfDispatch dispatch(&scene);
  std::vector<uint8_t> frame;
  size_t pos = 0;
  while (fuzzsurf::NextFrame(data, size, pos, frame)) {
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
    dispatch.Dispatch(&msg);
    clock.Advance(20);
    {
      CSurfHold render(scene.GetRenderLock());
      scene.AnimationPass();
      scene.TimerPass();
    }
    scene.EmptyGarbage();
  }
  {
    CSurfHold render(scene.GetRenderLock());
    CSurf* root = scene.GetRoot();
    CRectStack clip(screen);
    const SurfPoint a{300, 200}, b{500, 400}, c{250, 150}, d{600, 450};
    root->OnPointerDown(0, a, 0, clip);
    root->OnPinchBegin(0, a, b, 0, clip);
    root->OnPinchMove(0, c, d, 0);
    root->OnPointerMove(0, b, 0);
    (void)root->HitTest(0, b, clip);
    (void)root->QueryCursor(0, b, clip);
    (void)root->OnMouseWheel(0, b, 120);
    root->OnPointerUp(0, b, 0);
    // A second gesture ends in a cancel; then the fades it started run.
    root->OnPointerDown(0, c, 0, clip);
    root->OnPointerMove(0, d, 0);
    root->OnPointerCancel(0, d);
    for (int i = 0; i < 3; i++) {
      clock.Advance(200);
      scene.AnimationPass();
    }
  }
  // Geometry over whatever was built.
  RenderContext ctx;
  for (CSurf* s = scene.GetRoot(); s; s = SurfNextInSubtree(s, scene.GetRoot())) {
    (void)s->GetRenderRect(ctx);
    (void)s->IsVisible(0);
    (void)s->GetFinalScreenRect(1);
  }
  SetFontServer(nullptr);
  SetSurfScene(nullptr);
  return 0;
}
