// The image stream surface on a relay stream's messages: a 20125 frame for
// the surface (the input after its surface id: flags, rectangles, data,
// digest) decoded by format (GIF, JPEG, PNG, H.264, clear, reset) into
// render objects that keep nothing, then 20140 chunks from the same bytes.
// No scene, no GL: render objects are released at once. Each is decoded on
// the surface's decode thread before the next is handed in.
#include <cstddef>
#include <cstdint>

#include "comm/qvmsg.h"
#include "common/inert_render_object.h"
#include "mediasurf/surf_imagelocal.h"
#include "mediasurf/videorender.h"

namespace {

class CInertFactory : public CVideoRenderFactory {
 public:
  CRenderObject* MakeYUV() override { return new CInertRenderObject(); }
  CRenderObject* MakeRGB() override { return new CInertRenderObject(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > CQVMSG::kMaxLength - 16) return 0;
  static CInertFactory factory;
  SetVideoRenderFactory(&factory);
  CQVRect r(0, 0, 64, 48);
  CSurfImageLocal surface(nullptr, 7, r, r, 3);
  {
    CQVMSG msg(0, 20125, (uint32_t)size + 4, 0);
    msg.WriteInt(7);
    msg.WriteRaw(data, (uint32_t)size);
    msg.Rewind();
    surface.ProcessTURNMessage(&msg);
    surface.WaitDecoded();
  }
  {
    CQVMSG msg(0, 20140, (uint32_t)size, 0);
    msg.WriteRaw(data, (uint32_t)size);
    msg.Rewind();
    surface.OnImageChunk(&msg);
    surface.WaitDecoded();
  }
  return 0;
}
