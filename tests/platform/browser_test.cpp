#include "platform/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/pyref.h"

namespace {

TEST(BrowserURL, OnlyWebPagesWithoutBlanksOrControls) {
  struct {
    const char* url;
    int ok;
  } cases[] = {
      {"http://127.0.0.1:2800", 1},
      {"HTTPS://example.test/a?b=c&d", 1},
      {"http://h/$(touch${IFS}x);`id`|y", 1},  // no shell ever sees it
      {"http://", 0},
      {"https://", 0},
      {"file:///etc/passwd", 0},
      {"javascript:alert(1)", 0},
      {"--help", 0},
      {"http://a b", 0},
      {"http://a\nb", 0},
      {"http://a\tb", 0},
      {"http://a\x7f", 0},
      {"", 0},
  };
  for (auto& c : cases) EXPECT_EQ(IsBrowserURL(c.url), c.ok) << c.url;
  EXPECT_EQ(IsBrowserURL(nullptr), 0);
  EXPECT_EQ(IsBrowserURL(("http://" + std::string(2041, 'a')).c_str()), 1);
  EXPECT_EQ(IsBrowserURL(("http://" + std::string(2042, 'a')).c_str()), 0);
}

// A stand-in opener that records its arguments, one per line.
class BrowserLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    m_opener = m_tmp.File("opener");
    m_log = m_tmp.File("args");
    std::ofstream(m_opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                            << m_log << "'\n";
    chmod(m_opener.c_str(), 0700);
  }
  testref::TempDir m_tmp;
  std::string m_opener;
  std::string m_log;
};

TEST_F(BrowserLaunch, OpenerGetsTheURLAsOneArgument) {
  CXdgOpenLauncher launcher(m_opener.c_str(), 1);
  const char* url = "http://127.0.0.1:2800/$(touch${IFS}pwned);x";
  ASSERT_EQ(launcher.Open(url), 1);
  EXPECT_EQ(testref::ReadWholeFile(m_log), std::string(url) + "\n");
  struct stat st;
  EXPECT_NE(stat("pwned", &st), 0);
}

TEST_F(BrowserLaunch, RefusedURLStartsNothing) {
  CXdgOpenLauncher launcher(m_opener.c_str(), 1);
  EXPECT_EQ(launcher.Open("file:///etc/passwd"), 0);
  EXPECT_EQ(testref::ReadWholeFile(m_log), "");
}

TEST_F(BrowserLaunch, MissingOpenerFails) {
  CXdgOpenLauncher launcher(m_tmp.File("no-such-opener").c_str(), 1);
  EXPECT_EQ(launcher.Open("http://127.0.0.1/"), 0);
}

TEST_F(BrowserLaunch, InstalledLauncherReplacesTheDefault) {
  struct CRecorder : CBrowserLauncher {
    std::string last;
    int Open(const char* url) override {
      last = url;
      return 1;
    }
  } recorder;
  SetBrowserLauncher(&recorder);
  EXPECT_EQ(ShellLaunchBrowser("http://127.0.0.1:2016"), 1);
  SetBrowserLauncher(nullptr);
  EXPECT_EQ(recorder.last, "http://127.0.0.1:2016");
  EXPECT_NE(GetBrowserLauncher(), &recorder);
}

}  // namespace
