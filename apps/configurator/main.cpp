// The configurator's entry: the login context from the command line, then
// the application. Without a system id nothing is made and no window shows.
#include <stdio.h>

#include "configurator.h"
#include "platform/cmdline.h"
#include "platform/heap.h"
#include "platform/processguard.h"
#include "platform/settings.h"

int main(int argc, char** argv) {
  // Before SDL and GL allocate anything.
  KeepHeapForFrames();
  // Before a password is read: no core dump or other user's debugger sees it.
  GuardProcessMemory(CSettings::Get().AllowCoreDumps());
  if (argc < 1) return -1;
  CommandLineLogin login;
  int parsed = ParseLoginArguments(argc, argv, &login, stderr);
  // The password leaves the command line before anything else runs: any
  // local user can read /proc/<pid>/cmdline.
  HideArgumentValues(argc, argv, "-password");
  if (parsed != 0) return -1;
  if (login.systemId.empty()) {
    // Whoever started it by hand learns what it needs; the status stays.
    fprintf(stderr,
            "usage: configurator -systemid=<system> [-password=<password>] [-userid=<user>] "
            "[-access=<access>]\n");
    return -1;
  }
  CSdlApp::LogUncaughtExceptions();
  CConfigurator app(login);
  return app.Run();
}
