// The configurator's entry: the login context from the command line, then
// the application. Without a system id nothing is made and no window shows.
#include <stdio.h>
#include <stdlib.h>

#include <exception>

#include "configurator.h"
#include "platform/cmdline.h"

namespace {

void LogUncaught() {
  const char* what = "unknown";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      fprintf(stderr, "uncaught exception: %s\n", x.what());
      abort();
    } catch (...) {
    }
  }
  fprintf(stderr, "uncaught exception: %s\n", what);
  abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1) return -1;
  CommandLineLogin login;
  int parsed = ParseLoginArguments(argc, argv, &login, stderr);
  // The password leaves the command line before anything else runs: any
  // local user can read /proc/<pid>/cmdline.
  ScrubArgumentValues(argc, argv, "-password");
  if (parsed != 0 || login.systemId.empty()) return -1;
  std::set_terminate(LogUncaught);
  CConfigurator app(login);
  return app.Run();
}
