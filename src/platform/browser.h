// Opening a web page in the user's browser.
//
// The client hands URLs to `xdg-open`, started directly (no shell, so no text
// of the URL is ever interpreted) and only for http and https URLs: a page
// address that came from the network can never start another program or open
// a local file. Tests install their own launcher, or an opener program of
// their own, and never start a browser.
//
// Locking: the installed launcher is an atomic pointer; launchers keep no
// state between calls and may run on any thread.
#pragma once

#include <string>

class CBrowserLauncher {
 public:
  virtual ~CBrowserLauncher() {}
  // 1 when the page was handed on; 0 for a refused URL or a failed start.
  virtual int Open(const char* url) = 0;
};

// True for "http://" or "https://" (any case) followed by at least one
// character, with no blank, control character or DEL anywhere and at most
// 2048 bytes.
int IsBrowserURL(const char* url);

// Runs `<program> <url>` without a shell. By default the opener is detached
// (a thread reaps it, so a browser that stays in the foreground of its opener
// holds nothing up); with `wait` the call returns when the opener has ended
// and reports its exit status (0 = success).
class CXdgOpenLauncher : public CBrowserLauncher {
 public:
  explicit CXdgOpenLauncher(const char* program = "xdg-open", int wait = 0);
  int Open(const char* url) override;

 private:
  std::string m_program;
  int m_wait;
};

// The launcher in use (xdg-open unless one was installed); null restores it.
void SetBrowserLauncher(CBrowserLauncher* launcher);
CBrowserLauncher* GetBrowserLauncher();
// Opens the URL with the launcher in use.
int ShellLaunchBrowser(const char* url);
