// What the controller link asks of the main window. The main window
// implements this interface and installs itself with SetMainWndHook once it
// exists (null before and after); tests install their own.
#pragma once

class CQVMSG;
class CSocketSink;

class CMainWndHook {
 public:
  virtual ~CMainWndHook() {}
  // The message hook: sees every received message except 8121 before any
  // other sink (a broadcast reaches it once, through its sink).
  virtual void OnMessage(CQVMSG* msg) = 0;
  // The main window's own registered sink, which handle routing skips.
  virtual CSocketSink* GetSink() = 0;
  // Called after each message 8121; alerts and closes the link when the
  // controller is too old.
  virtual void ShowVersionError() = 0;
};

void SetMainWndHook(CMainWndHook* hook);
CMainWndHook* GetMainWndHook();
