#include "shell/qvcomm.h"

#include <stdio.h>

#include "comm/qvserver.h"
#include "platform/clientid.h"
#include "platform/programkind.h"
#include "platform/settings.h"
#include "shell/mainwnd.h"

void CQVComm::InitInstance(uint32_t clientKind) {
  if (GetQVServer()) return;
  // An empty folder: the link reads its server list from the cache folder.
  CQVServer* link = new CQVServer("");
  link->SetPlatformCode(clientKind);
  link->SetControllerPort(CSettings::Get().ControllerPort());
  std::string uuid = GetPlatformUUID();
  std::string name = GetMachineName();
  printf("%s\n", name.c_str());
  link->SetClientIdentity(CQVString(uuid.c_str()), CQVString(name.c_str()),
                          CQVString(uuid.c_str()), CQVString(GetOSVersion().c_str()));
  SetQVServer(link);
}

void CQVComm::ReleaseInstance() {
  if (CMainWnd* wnd = GetMainWnd()) wnd->StopSessionThread();
  CQVServer* link = GetQVServer();
  SetQVServer(nullptr);
  delete link;
}

int CQVComm::SetCommandLineLoginContext(const char* systemId, const char* password,
                                        const char* userId, const char* access) {
  CQVServer* link = GetQVServer();
  if (!link) return 0;
  // The viewer logs in with type 0, the configurator with 11.
  link->SetCommandLineLoginContext(IsViewerProgram() ? 0 : 11, CQVString(systemId),
                                   CQVString(password), CQVString(userId), CQVString(access), 1);
  return 1;
}

int CQVComm::IsCommandLineContext() {
  CQVServer* link = GetQVServer();
  return link && link->IsCommandLineContext() == 1;
}

int CQVComm::Connected() {
  CQVServer* link = GetQVServer();
  return link && link->IsConnected();
}

void CQVComm::Disconnect() {
  if (CQVServer* link = GetQVServer()) link->CloseConnection();
}

std::string CQVComm::CommandLineEndReason() {
  CQVServer* link = GetQVServer();
  if (!link || link->IsCommandLineContext() != 1) return "";
  return link->GetEndReason();
}
