// Plan layouts from controller messages and from files: the first byte
// chooses the form (and, for files, the version and mode), the rest is the
// payload. Everything a plan view does with a layout afterwards runs too:
// joining walls, sorting, bounds, hit tests and draws into a back end that
// only checks what it is given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"
#include "plan/planlayout.h"
#include "plan/planwall.h"
#include "surf/renderdelegate.h"
#include "util/qvmemfile.h"

namespace {

class CheckingGL : public CPlanGL {
 public:
  int32_t MakeBuffer(const void* data, uint32_t bytes) override {
    // Copy every byte, so that a buffer shorter than its size is caught.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_last.assign(p, p + bytes);
    m_sizes.push_back(bytes);
    return (int32_t)m_sizes.size();
  }
  void DeleteBuffer(int32_t) override {}
  void QueueDeleteBuffer(int32_t) override {}
  void LineWidth(float) override {}
  void DepthMask(bool) override {}
  // A draw must stay within its buffer.
  void Check(int32_t buffer, uint32_t count, uint32_t stride, uint32_t first) {
    if (buffer <= 0 || count == 0) return;
    if (((uint64_t)first + count) * stride > m_sizes[buffer - 1]) __builtin_trap();
  }
  void DrawFill(const float*, int32_t, uint32_t, int32_t b, int32_t, uint32_t n, uint32_t s,
                uint32_t f, int32_t) override {
    Check(b, n, s, f);
  }
  void DrawStrip(const float*, int32_t, uint32_t, int32_t b, uint32_t s, int32_t, int32_t,
                 uint32_t n) override {
    Check(b, n, s, 0);
  }
  void DrawShaded(const float*, int32_t, uint32_t, int32_t b, int32_t, uint32_t n, uint32_t s,
                  uint32_t f, int32_t) override {
    Check(b, n, s, f);
  }
  void DrawSoftDisc(const float*, int32_t, uint32_t, float, float, float, float, int32_t b,
                    int32_t) override {
    Check(b, 4, 12, 0);
  }
  void DrawLight(const float*, int32_t, uint32_t, int32_t b, const PlanLight&, int32_t, uint32_t n,
                 uint32_t s) override {
    Check(b, n, s, 0);
  }
  void DrawTexture(const float*, int32_t, int32_t b, uint32_t, int32_t, uint32_t n, int32_t,
                   int32_t) override {
    Check(b, n, 20, 0);
  }
  // Every surface id has a picture, so video maps build and draw their mesh.
  bool PrepareVideo(uint32_t, float* su, float* sv) override {
    *su = 0.75f;
    *sv = 1.0f;
    return true;
  }
  void DrawVideo(uint32_t, const float*, int32_t, int32_t b, uint32_t n) override {
    Check(b, n, 20, 0);
  }
  std::vector<uint32_t> m_sizes;
  std::vector<uint8_t> m_last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t form = data[0];
  CheckingGL gl;
  {
    CPlanLayout layout;
    if (form & 1) {
      CMemoryFile file(1024, 1024, 0);
      file.Write(data + 1, (uint32_t)(size - 1));
      file.Open(CQVFile::MODE_READ);
      const uint32_t versions[4] = {1200, 1206, 1372, 1596};
      layout.Read(file, versions[(form >> 1) & 3], (form >> 3) & 1);
    } else {
      CQVMSG msg(0, 20113, (uint32_t)size, 1);
      msg.WriteRaw(data + 1, (uint32_t)(size - 1));
      msg.Rewind();
      layout.ReadMessage(msg, (form >> 3) & 1);
      CQVMSG out(0, 20113, 64, 1);
      layout.WriteMessage(out, 0);
    }
    CPlanLayoutOrthoWall::JoinWalls(layout);
    for (uint32_t q = 0; q < 4; q++) layout.SortDrawOrder(q);
    layout.GetBounds();
    layout.GetRotatedBounds(37.5f);
    layout.CountOverlaps();
    const float m[16] = {0.002f, 0, 0, 0, 0, 0.002f, 0, 0, 0, 0, 0.001f, 0.0001f, -1, -1, 0, 1};
    PlanDrawContext ctx;
    ctx.windowWidth = 800;
    ctx.windowHeight = 600;
    ctx.gl = &gl;
    for (uint32_t i = 0; i < layout.GetCount(); i++) {
      CPlanLayoutEntity* e = layout.GetDrawOrder()[i];
      e->m_flags |= kPlanFlagTouchable;
      if (CRenderDelegate* d = e->GetRenderDelegate()) d->SetSurface(1);
      for (uint32_t item = 0; item < 2; item++)
        for (uint32_t field = 0; field < 8; field++)
          e->SetItemField(item, field,
                          (int32_t)((uint32_t)e->GetItemField(item, field) * 7u + 0x7FFFFFFFu));
      e->DrawOutline(255, m, ctx, layout.m_base, layout.m_floorHeight);
      e->DrawDetail(255, m, ctx, layout.m_base, layout.m_floorHeight);
      e->OnPointerMove(ctx, 400, 300, layout.m_base, layout.m_floorHeight, m);
      e->OnPointerUp(ctx, 400, 300, layout.m_base, layout.m_floorHeight, m);
      e->DrawItems(255, m, ctx);
      e->m_flags |= kPlanFlagRebuild;
      e->DrawOutline(128, m, ctx, layout.m_base, layout.m_floorHeight);
    }
  }
  return 0;
}
