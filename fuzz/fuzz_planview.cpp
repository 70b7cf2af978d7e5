// The plan view's controller input without GL: the first byte picks the
// type code (32 or 60) and the gesture and fit style bits, then a u16 length
// and that many bytes of creation payload; the rest is a run of commands,
// each a byte n and n bytes: a 20185 sub-command when n is below 200, a
// 20153 jog block (n - 200 bytes, cut or padded to six words) otherwise.
// After each command one animation and timer pass runs on a clock that
// moves 20 ms a pass; at the end pointer input (press, pinch, moves,
// release) reaches the layouts, a second payload replaces them while a
// press may wait, and the passes run again.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "comm/qvmsg.h"
#include "fuzzsurf.h"
#include "plansurf/surf_planview.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf_rect.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvsemaphore.h"

namespace {

using fuzzsurf::StepClock;

// Builds each report's wire form, so report writing is fuzzed too.
class NullHost : public surftest::CNullHost {
 public:
  void SendReport(CQVMSG* msg) override { (void)msg->GetWire(); }
};

// A message holding the bytes, positioned at its start.
CQVMSG* Message(uint16_t id, const uint8_t* data, size_t size) {
  auto* msg = new CQVMSG(0, id, (uint32_t)size + CQVMSG::kHeaderSize, 1);
  if (size) msg->WriteRaw(data, (uint32_t)size);
  msg->Rewind();
  return msg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  NullHost host;
  StepClock clock;
  CSurfScene scene(&host, &clock);
  SetSurfScene(&scene);
  CQVRect screen(0, 0, 640, 400);
  scene.SetRoot(new CSurfRect(nullptr, 0, screen, screen, 0, 0));
  const uint32_t code = (data[0] & 1) ? 60 : 32;
  CQVRect r(10, 20, 300, 200);
  auto* view = new CSurfPlanView1(scene.GetRoot(), 5, r, r, code);
  view->SetStyle(((data[0] & 2) ? PLANVIEW_STYLE_GESTURES : 0) |
                 ((data[0] & 4) ? PLANVIEW_STYLE_FIT : 0));
  scene.GetRoot()->AddChild(view);
  size_t pos = 1;
  size_t length = (size_t)data[pos] | (size_t)data[pos + 1] << 8;
  pos += 2;
  if (length > size - pos) length = size - pos;
  const uint8_t* payload = data + pos;
  const size_t payloadSize = length;
  auto pass = [&]() {
    clock.Advance(20);
    // A frame's passes, as the frame runs them (no draw: there is no GL).
    CSurfHold hold(scene.GetRenderLock());
    scene.AnimationPass();
    scene.TimerPass();
    scene.EmptyGarbage();
  };
  {
    CSurfHold hold(scene.GetRenderLock());
    CQVMSG* msg = Message(20117, payload, payloadSize);
    view->ReadPayload(msg, 0);
    delete msg;
  }
  pos += length;
  while (pos < size) {
    const size_t n = data[pos++];
    const size_t take = n < 200 ? n : n - 200;
    const size_t have = take < size - pos ? take : size - pos;
    {
      CSurfHold hold(scene.GetRenderLock());
      if (n < 200) {
        CQVMSG* msg = Message(20185, data + pos, have);
        view->OnCustomMessage(msg);
        delete msg;
      } else {
        uint32_t block[6] = {};
        memcpy(block, data + pos, have < sizeof(block) ? have : sizeof(block));
        view->Jog(block);
      }
    }
    pos += have;
    pass();
  }
  // Pointer input over the layouts, then a payload that replaces them
  // while a press may wait.
  {
    CSurfHold hold(scene.GetRenderLock());
    CRectStack clip(screen);
    const int32_t x = (int32_t)(size * 7 % 300), y = (int32_t)(size * 13 % 200);
    view->OnPointerDown(0, SurfPoint{x, y}, data[0] >> 5, clip);
    view->OnPinchBegin(0, SurfPoint{x, y}, SurfPoint{x + 40, y + 7}, 0, clip);
    view->OnPinchMove(0, SurfPoint{x - 9, y + 3}, SurfPoint{x + 60, y - 11}, 0);
    view->OnPointerMove(0, SurfPoint{x + 15, y - 12}, data[0] >> 5);
  }
  pass();
  {
    CSurfHold hold(scene.GetRenderLock());
    CRectStack clip(screen);
    view->OnPointerUp(0, SurfPoint{5, 5}, 0);
    view->OnPointerDown(0, SurfPoint{7, 9}, 0, clip);
    CQVMSG* msg = Message(20117, payload, payloadSize);
    view->ReadPayload(msg, 0);
    delete msg;
  }
  for (int i = 0; i < 20; i++) pass();
  SetSurfScene(nullptr);
  return 0;
}
