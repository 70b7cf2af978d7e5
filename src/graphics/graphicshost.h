// What the 2D graphics ask of the main window. The main window implements
// this interface and installs itself with SetGraphicsHost once it exists
// (null before and after); tests install recording doubles.
//
// Lock order, once for the whole client: the render lock first, then the
// animation and timer locks, then any object's own lock. The graphic store
// takes the render lock around every change of its image table; the render
// pass holds it while it frees the garbage and draws.
#pragma once

#include <stdint.h>

class CDIBDC32;
class CQVString;
class CQVCritical;
class CResourceManager;

class CGraphicsHost {
 public:
  virtual ~CGraphicsHost() {}

  // The render-tree lock (recursive).
  virtual CQVCritical* GetRenderLock() = 0;

  // Render lock held. Takes over one reference of the image item: the render
  // pass releases it at the start of the next frame and then runs
  // ReleaseGraphics, so surfaces fetch their images again. A null item is
  // reported and ignored; when the list is full the item is released at once.
  virtual void AddDIBToGarbage(CDIBDC32* item) = 0;

  // Render lock held. Every surface of the tree drops the images and
  // textures it holds from the store, to fetch them again on its next draw.
  virtual void ReleaseGraphics() = 0;

  // The resource cache, or null when there is none yet.
  virtual CResourceManager* GetResourceManager() = 0;

  // --- Font switching (CFontSwitch, on the dispatching thread) ---------------
  // The two audio values of a font announcement: stream settings the main
  // window hands to the client audio player when a new audio stream starts.
  virtual void SetAudioValues(uint32_t value1, uint32_t value2) {}
  virtual void SetWindowTitle(const CQVString& title) {}
  // Render lock held. ORs the bits into the state flags of the root surface
  // and its whole subtree (0x10200 makes text surfaces render again).
  virtual void SetFlagsDeepOnRoot(uint32_t bits) {}
  // Render lock held. 1: the platform server, 2: the bitmap-font server.
  virtual void SetFontKind(uint32_t kind) {}
  // Render lock held. Sets bit 0 of the main window's state flags.
  virtual void SetStateBit0() {}
};

CGraphicsHost* GetGraphicsHost();
void SetGraphicsHost(CGraphicsHost* host);
