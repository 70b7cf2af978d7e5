// The main window's local parts: the local device service (21127) and the
// trace windows (20185 to the window itself), made at construction, ended
// with each controller session and freed at destruction.
#include "shell/localdevice.h"
#include "shell/mainwnd.h"
#include "shell/tracemanager.h"

void CMainWnd::CreateLocalParts() {
  m_devices = new CLocalDeviceService([this](CQVMSG* msg) { SendToController(msg); });
  // The shell makes the program's trace manager; a window without one (the
  // tests, a shell that has none) makes its own.
  if (!GetTraceManager()) {
    m_ownedTraces = new CTraceManager(m_bridge, [this](CQVMSG* msg) { SendToController(msg); });
    SetTraceManager(m_ownedTraces);
  }
}

void CMainWnd::EndLocalParts() {
  m_devices->EndSession();
  if (CTraceManager* traces = GetTraceManager()) traces->CloseAll();
}

void CMainWnd::DeleteLocalParts() {
  // Frames reach the media server, which goes next.
  DeleteCamera();
  delete m_devices;
  m_devices = nullptr;
  delete m_ownedTraces;  // leaves the global when it is its
  m_ownedTraces = nullptr;
}

void CMainWnd::SetLocalDeviceFolders(const LocalDeviceFolders& folders) {
  CLocalDeviceService* old = m_devices;
  m_devices = new CLocalDeviceService([this](CQVMSG* msg) { SendToController(msg); }, folders);
  delete old;
}

void CMainWnd::OnLocalDeviceRequest(CQVMSG* msg) {
  m_devices->OnRequest(msg);
}

void CMainWnd::OnTraceMessage(CQVMSG* msg) {
  if (CTraceManager* traces = GetTraceManager()) traces->OnMessage(msg);
}
