// What system libraries hold at exit and never free is not ours to free:
// the desktop's D-Bus library keeps its connection (opened by SDL) for the
// life of the process, and fontconfig's initialisation leaves one pattern
// unreachable (a bare FcInit() in a program of its own leaks the same 288
// bytes under LeakSanitizer).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n";
}
