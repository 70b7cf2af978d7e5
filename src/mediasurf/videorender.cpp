#include "mediasurf/videorender.h"

#include <atomic>

#include "gl/renderobject.h"
#include "gl/yuv.h"
#include "surf/surfscene.h"

namespace {

class CGLVideoRenderFactory : public CVideoRenderFactory {
 public:
  CRenderObject* MakeYUV() override { return new CYUVDIB(0); }
  CRenderObject* MakeRGB() override { return new CRGBDIB(); }
};

CGLVideoRenderFactory g_glFactory;
std::atomic<CVideoRenderFactory*> g_factory{nullptr};

}  // namespace

CVideoRenderFactory* GetVideoRenderFactory() {
  CVideoRenderFactory* f = g_factory.load();
  return f ? f : &g_glFactory;
}

void SetVideoRenderFactory(CVideoRenderFactory* factory) {
  g_factory.store(factory);
}

void ReleaseRenderObject(void* object) {
  if (object) static_cast<CRenderObject*>(object)->Release();
}

void DiscardRenderObjectLater(CRenderObject* object) {
  if (!object) return;
  if (CSurfScene* scene = GetSurfScene())
    scene->AddRenderObjectToGarbage(object, ReleaseRenderObject);
  else
    object->Release();
}
