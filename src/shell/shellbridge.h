// CShellBridge: what the engine asks of the platform shell that shows the
// main window. The main window holds one; the SDL shell implements it and
// tests use a recording double. Calls that touch windows, panels, the camera
// preview or the title run on the main thread: the implementation hands them
// over through CPerformOnMain, and those marked "waits" block the caller
// until the main thread ran them (or the shell closed, answering "not done").
#pragma once

#include <stdint.h>

#include <string>

class CShellBridge {
 public:
  virtual ~CShellBridge() {}

  // Whether the window's GL context is current on the calling thread; the
  // main window builds the shader set at construction only then.
  virtual bool IsContextCurrent() { return false; }

  // Calling thread: renders one frame inside the call (GL-context lock,
  // viewport, clear, then the main window's RenderScreen). Waits.
  virtual void InvalidateDisplay() = 0;
  // Main thread, waits: a save panel; true when the data was written.
  virtual int FileSavePrompt(const uint8_t* data, uint32_t size, const std::string& extension,
                             const std::string& defaultName) = 0;
  // Main thread, waits: an open panel; true with the chosen path.
  virtual int FileOpenPrompt(std::string* path, const std::string& extension) = 0;
  // Main thread, does not wait: ends the application with this exit status.
  virtual void SignalExitApp(int status) = 0;
  // Main thread, waits: the window title (UTF-8).
  virtual void SetWindowTitle(const std::string& title) = 0;
  // Main thread: trace windows (create and invalidate do not wait, close
  // waits). The answer of CreateTracer names the window for the others.
  virtual void* CreateTracer(uint32_t id, const std::string& title) = 0;
  virtual void InvalidateTracer(void* tracer) = 0;
  virtual void CloseTracer(void* tracer) = 0;
  // Calling thread: an application image into a graphic-store slot; 0.
  virtual int LoadAppImage(const std::string& name, int slot) = 0;
  // Calling thread, does not wait: a large picture (the launcher's
  // background) into its slot without holding up the caller. The shell may
  // read it later, at the size its display needs, and redraw once it is in
  // the slot. By default it is loaded at once.
  virtual void LoadAppImageLater(const std::string& name, int slot) { LoadAppImage(name, slot); }
  // The local camera started (with message 20161's size, offset and
  // positions) and stopped; the main window captures and draws the preview
  // itself, so the shell only learns of it. Any thread; neither waits.
  virtual void StartCamera(uint32_t size, uint32_t offset, uint32_t positions) = 0;
  virtual void StopCamera() = 0;
  // Calling thread: opens a URL in the desktop's browser.
  virtual void LaunchBrowser(const std::string& url) = 0;
  // 1 when the shell is ready for the audio recorder to start (the viewer's
  // shell always is).
  virtual int IsReady() { return 1; }
  // A rectangle in device pixels (bottom-up) as pixels of the drawable the
  // context renders to. They are the same unless a display scale is set
  // beyond the drawable's own, which then shows the device pixels scaled to
  // fit. Thread that renders.
  virtual void DeviceToDrawable(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {}
};
