// The surface rows of the dispatcher over a fresh tree: input is a run of
// controller frames (8-byte header, payload). A header whose id is not a
// surface row is steered onto one, so every row is reached; a length past
// the input is cut to what remains. After the messages a frame's garbage is
// freed and the tree is walked and torn down.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "comm/qvmsg.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf.h"
#include "surf/surf_rect.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"

namespace {

// Builds each report's wire form, so report writing is fuzzed too.
class NullHost : public surftest::CNullHost {
 public:
  void SendReport(CQVMSG* msg) override { (void)msg->GetWire(); }
};

const uint16_t kRows[] = {20113, 20114, 20115, 20116, 20117, 20118, 20119, 20120, 20124,
                          20125, 20136, 20140, 20148, 20154, 20168, 20185, 21215, 21226};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullHost host;
  CSurfScene scene(&host, nullptr);
  SetSurfScene(&scene);
  CQVRect screen(0, 0, 1024, 640);
  scene.SetRoot(new CSurfRect(nullptr, 0, screen, screen, 0, 0));
  CSurfDispatch dispatch(&scene);
  std::vector<uint8_t> frame;
  size_t pos = 0;
  while (size - pos >= CQVMSG::kHeaderSize) {
    QVMSG_HEADER h;
    memcpy(&h, data + pos, sizeof(h));
    pos += CQVMSG::kHeaderSize;
    uint32_t length = h.length;
    if (length > size - pos) length = (uint32_t)(size - pos);
    if (!CSurfDispatch::IsSurfaceMessage(h.msgId))
      h.msgId = kRows[h.msgId % (sizeof(kRows) / sizeof(kRows[0]))];
    h.length = length;
    frame.assign(sizeof(h) + length, 0);
    memcpy(frame.data(), &h, sizeof(h));
    if (length) memcpy(frame.data() + sizeof(h), data + pos, length);
    pos += length;
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
    dispatch.Dispatch(&msg);
    scene.EmptyGarbage();
  }
  // Geometry over whatever was built.
  RenderContext ctx;
  for (CSurf* s = scene.GetRoot(); s; s = SurfNextInSubtree(s, scene.GetRoot())) {
    (void)s->GetRenderRect(ctx);
    (void)s->IsVisible(0);
    (void)s->GetFinalScreenRect(1);
  }
  SetSurfScene(nullptr);
  return 0;
}
