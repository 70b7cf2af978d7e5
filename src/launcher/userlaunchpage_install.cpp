// Apart from userlaunchpage.cpp: the factory's setter lives in the shell,
// which the launcher's own tests do not link.
#include "launcher/userlaunchpage.h"
#include "shell/launchpagefactory.h"

void InstallUserLaunchPage() {
  SetLaunchPageFactory(UserLaunchPageFactory());
}
