// The desktop's D-Bus library keeps its connection (opened by SDL) for the
// life of the process; what it holds at exit is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
