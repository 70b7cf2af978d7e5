// The configurator's entry: the login context from the command line, then
// the application. Without a system id nothing is made and no window shows.
#include "configurator.h"
#include "platform/cmdline.h"
#include "platform/heap.h"

int main(int argc, char** argv) {
  // Before SDL and GL allocate anything.
  KeepHeapForFrames();
  if (argc < 1) return -1;
  CommandLineLogin login;
  int parsed = ParseLoginArguments(argc, argv, &login, stderr);
  // The password leaves the command line before anything else runs: any
  // local user can read /proc/<pid>/cmdline.
  ScrubArgumentValues(argc, argv, "-password");
  if (parsed != 0 || login.systemId.empty()) return -1;
  CSdlApp::LogUncaughtExceptions();
  CConfigurator app(login);
  return app.Run();
}
