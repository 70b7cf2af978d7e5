#include "configurator.h"

#include "comm/qvserver.h"
#include "platform/notify.h"
#include "shell/tracemanager.h"

namespace {

CSdlShell::Options ShellOptions() {
  CSdlShell::Options options;
  options.title = "OVRA Configurator";
  return options;
}

}  // namespace

CConfigurator::CConfigurator(const CommandLineLogin& login)
    : CSdlApp(std::make_unique<CSdlShell>(ShellOptions()), login) {}

void CConfigurator::InitProgramParts() {
  if (GetTraceManager()) return;
  // Trace windows outlive a main window: the manager reports their closing
  // to whichever link is current.
  SetTraceManager(new CTraceManager(&Shell(), [](CQVMSG* msg) {
    if (CQVServer* link = GetQVServer()) link->SendMsg(msg);
  }));
}

void CConfigurator::ReleaseProgramParts() {
  CTraceManager* traces = GetTraceManager();
  if (!traces) return;
  SetTraceManager(nullptr);
  delete traces;
}

void CConfigurator::OnAbout() {
  ShowNotification("About OVRA Configurator", kAboutText);
}
