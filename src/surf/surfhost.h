// What the surface tree asks of the window that shows it. The main window
// implements this interface and owns the scene; tests install a recording
// double. Every call may come from any thread that holds the render-tree lock
// unless its comment says otherwise.
#pragma once

#include <stdint.h>

#include "platform/programkind.h"
#include "util/qvstring.h"

class CQVMSG;
class CSurf;
class CResourceManager;

class CSurfHost {
 public:
  virtual ~CSurfHost() {}

  // A report to the controller (CQVServer::SendMsg in the programs).
  virtual void SendReport(CQVMSG* msg) = 0;
  // Something asks for a frame: wake the frame loop.
  virtual void WakeFrame() = 0;
  virtual void PlayClickSound() = 0;
  // Output volume percent; the channel argument of callers is not used.
  virtual void SetVolume(int channel, int percent) = 0;
  virtual int GetVolume() = 0;
  // Main-thread procedures that give or take the keyboard focus of an edit
  // surface on the animation thread.
  virtual void QueueFocusIn(CSurf* edit) = 0;
  virtual void QueueFocusOut(CSurf* edit) = 0;
  // A surface is being deleted: nothing the window keeps for later (a
  // queued focus change) may reach it afterwards. Called with the
  // render-tree lock held, for each surface of a deleted subtree.
  virtual void OnSurfaceDeleted(CSurf* surface) = 0;
  // Ends an on-screen text entry (the viewer sends 20208; the configurator
  // does nothing).
  virtual void CloseTextEntry(uint32_t surfaceId, uint32_t flag, const CQVString& text) = 0;
  // n times the display scale factor.
  virtual int ScaleDisplayLength(int n) = 0;
  // Render thread: the viewport back on the screen after an off-screen draw.
  virtual void SetViewport() = 0;
  // The frame buffer that is the screen (0 in a window).
  virtual uint32_t GetScreenFramebuffer() = 0;
  virtual CResourceManager* GetResourceManager() = 0;
  // The controller's version as the link reported it (message 8121).
  virtual uint32_t GetControllerVersion() = 0;
  // Message 20185 addressed to the main window itself (the trace windows).
  virtual void OnRootCustomMessage(CQVMSG* msg) = 0;
  // Whether the window is the active one: the viewer starts camera video
  // only then; the configurator always answers true. Any thread.
  virtual int IsActive() { return 1; }
  // A controller message that arrived on a surface's own relay stream and
  // belongs to the window's dispatcher (the file data of a save, 20135).
  // Called on the stream's thread without the render-tree lock; the
  // handling must not wait for that lock (a surface being deleted under it
  // waits for this call to end). Nothing by default.
  virtual void HandleRelayedMessage(CQVMSG* msg) {}
  // Which program shows the tree: the viewer differs from the configurator
  // in a few input rules (the plan view's drags). The program kind answers
  // (platform/programkind.h), the one switch of every such difference. Any
  // thread.
  int IsViewer() { return IsViewerProgram() ? 1 : 0; }
};
