// The viewer's entry: an optional login context from the command line, then
// the application. Without a system id the launcher asks the user.
#include <signal.h>
#include <stdio.h>

#include "platform/cmdline.h"
#include "platform/heap.h"
#include "platform/processguard.h"
#include "platform/programkind.h"
#include "platform/settings.h"
#include "viewer.h"

int main(int argc, char** argv) {
  // Before SDL and GL allocate anything.
  KeepHeapForFrames();
  // Before a password is read: no core dump or other user's debugger sees it.
  GuardProcessMemory(CSettings::Get().AllowCoreDumps());
  // A controller that goes away mid-write must not end the program.
  signal(SIGPIPE, SIG_IGN);
  SetProgramKind(PROGRAM_VIEWER);
  CommandLineLogin login;
  if (argc >= 1) {
    int parsed = ParseLoginArguments(argc, argv, &login, stderr);
    // Named, not fatal: the program runs as if they were not there.
    for (const std::string& arg : IgnoredArguments(argc, argv))
      fprintf(stderr, "viewer: ignoring argument %s\n", arg.c_str());
    // The password leaves the command line before anything else runs: any
    // local user can read /proc/<pid>/cmdline.
    HideArgumentValues(argc, argv, "-password");
    if (parsed != 0) return -1;
  }
  CSdlApp::LogUncaughtExceptions();
  CViewer app(login);
  return app.Run();
}
