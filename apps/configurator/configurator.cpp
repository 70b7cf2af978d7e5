#include "configurator.h"

#include "platform/notify.h"

namespace {

CSdlShell::Options ShellOptions() {
  CSdlShell::Options options;
  options.title = "OVRA Configurator";
  return options;
}

}  // namespace

CConfigurator::CConfigurator(const CommandLineLogin& login)
    : CSdlApp(std::make_unique<CSdlShell>(ShellOptions()), login) {}

void CConfigurator::OnAbout() {
  ShowNotification("About OVRA Configurator", kAboutText);
}
