#include "platform/browser.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/spawn.h"

namespace {
const size_t kMaxURL = 2048;
std::atomic<CBrowserLauncher*> g_launcher{nullptr};
}  // namespace

int IsBrowserURL(const char* url) {
  if (!url) return 0;
  size_t n = strnlen(url, kMaxURL + 1);
  if (n > kMaxURL) return 0;
  size_t scheme;
  if (strncasecmp(url, "http://", 7) == 0)
    scheme = 7;
  else if (strncasecmp(url, "https://", 8) == 0)
    scheme = 8;
  else
    return 0;
  if (n == scheme) return 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)url[i];
    if (c <= ' ' || c == 0x7F) return 0;
  }
  return 1;
}

CXdgOpenLauncher::CXdgOpenLauncher(const char* program, int wait)
    : m_program(program ? program : "xdg-open"), m_wait(wait) {}

int CXdgOpenLauncher::Open(const char* url) {
  if (!IsBrowserURL(url)) return 0;
  std::vector<std::string> argv = {m_program, url};
  if (!m_wait) return SpawnDetached(argv);
  return SpawnAndWait(argv) == 0;
}

void SetBrowserLauncher(CBrowserLauncher* launcher) {
  g_launcher = launcher;
}

CBrowserLauncher* GetBrowserLauncher() {
  static CXdgOpenLauncher s_default;
  CBrowserLauncher* l = g_launcher;
  return l ? l : &s_default;
}

int ShellLaunchBrowser(const char* url) {
  return GetBrowserLauncher()->Open(url);
}
