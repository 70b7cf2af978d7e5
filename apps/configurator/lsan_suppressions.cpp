// The desktop's D-Bus library keeps its connection (opened by SDL) for the
// life of the process, and fontconfig keeps blocks of its configuration and
// font lists that only its own teardown frees, which nothing calls at exit:
// what they hold at exit is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}
