// The alert for a controller whose software is too old for this client.
#include "comm/qvserver.h"
#include "platform/notify.h"
#include "shell/mainwnd.h"

void CMainWnd::ShowVersionError() {
  CQVServer* link = GetQVServer();
  if (!link || link->CompareVersion(8, 8) >= 0) return;
  ShowNotification("Version Error",
                   "OVRA Configurator v2 is not supported by controller software version.");
  {
    std::unique_lock<std::mutex> hold(m_versionLock);
    m_versionStop.wait_for(hold, std::chrono::milliseconds(kVersionCloseMs),
                           [this] { return !(m_runFlags.load() & RUN_SESSION); });
  }
  if ((link = GetQVServer())) link->CloseConnection();
}
