// Where the media surfaces get their render objects: the GL objects in the
// programs, a recording double in tests, so that session logic runs without
// a GL context. One factory is installed for the process; installing none
// brings back the GL objects.
#pragma once

class CRenderObject;

class CVideoRenderFactory {
 public:
  virtual ~CVideoRenderFactory() = default;
  // A planar YUV object (CYUVDIB) with one reference.
  virtual CRenderObject* MakeYUV() = 0;
  // An RGB and bitmap object (CRGBDIB) with one reference.
  virtual CRenderObject* MakeRGB() = 0;
};

CVideoRenderFactory* GetVideoRenderFactory();
// Not owned; null restores the GL objects. Set before surfaces exist.
void SetVideoRenderFactory(CVideoRenderFactory* factory);

// Releases a render object (the release function of the scene's
// render-object garbage).
void ReleaseRenderObject(void* object);

// Hands a render object the render thread may still draw this frame to the
// scene's garbage, which releases it between frames (its list grows as
// needed, so a worker thread never releases one itself); without a scene it
// is released at once.
void DiscardRenderObjectLater(CRenderObject* object);
