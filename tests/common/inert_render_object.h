// A render object that draws nothing and keeps nothing: the base of test
// doubles that record or count what their owners and decoders do.
#pragma once

#include "gl/renderobject.h"

class CInertRenderObject : public CRenderObject {
 public:
  void SetYUVFrame(const YUVFrameDesc&) override {}
  void UpdateGL() override {}
  uint64_t GetSize() override { return 0; }
  int Render(const CQVRect&, int, const RenderContext*, const float*,
             const RenderObjectParams*) override {
    return 0;
  }
  int RenderWithBuffer(const RenderContext*, const float*, int, uint32_t, int) override {
    return 0;
  }
};
