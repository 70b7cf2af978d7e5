// File panels through stand-ins for zenity and kdialog (tests/common/
// fakepanel.h) found in PATH: the arguments each program gets, the answer
// turned into a file URL, a user's cancel, and a cancel from another thread
// that kills a panel nobody answers.
#include "platform/fileprompt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/fakepanel.h"
#include "common/pyref.h"
#include "platform/folders.h"
#include "scoped_env.h"

namespace {

using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

class FilePrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    m_env.Set("PATH", m_dir.Path() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  FilePromptRequest Save(const std::string& folder, const std::string& name,
                         const std::string& pattern) {
    FilePromptRequest r;
    r.save = 1;
    r.folder = folder;
    r.name = name;
    r.pattern = pattern;
    return r;
  }
  FilePromptRequest Open(const std::string& pattern) {
    FilePromptRequest r;
    r.pattern = pattern;
    return r;
  }

  testref::TempDir m_dir;
  ScopedEnv m_env;
  CPromptCancel m_cancel;
};

TEST_F(FilePrompt, ZenityGetsItsArgumentsAndItsAnswerBecomesAFileURL) {
  testref::CFakePanel zenity(m_dir.Path(), "zenity");
  zenity.Answer("/data/a b%c/r\xC3\xA9sum\xC3\xA9 #1.txt");
  CZenityPrompt prompt;
  std::string url;
  ASSERT_EQ(prompt.Run(Save("/home/u/Downloads", "report 1.txt", "*.txt"), &m_cancel, &url), 1);
  EXPECT_EQ(url, "file:///data/a%20b%25c/r%C3%A9sum%C3%A9%20%231.txt");
  ASSERT_EQ(prompt.Run(Open("*.hex"), &m_cancel, &url), 1);
  ASSERT_EQ(prompt.Run(Open(""), &m_cancel, &url), 1);
  ASSERT_EQ(prompt.Run(Save("/dl/", "", ""), &m_cancel, &url), 1);
  EXPECT_EQ(zenity.Runs(),
            (std::vector<Args>{
                {"--file-selection", "--save", "--confirm-overwrite",
                 "--filename=/home/u/Downloads/report 1.txt", "--file-filter=*.txt"},
                {"--file-selection", "--file-filter=*.hex"},
                {"--file-selection"},
                {"--file-selection", "--save", "--confirm-overwrite", "--filename=/dl/"}}));
}

TEST_F(FilePrompt, KdialogGetsItsArgumentsWhenZenityIsMissing) {
  testref::CFakePanel kdialog(m_dir.Path(), "kdialog");
  kdialog.Answer("/x/y.bin");
  m_env.Set("HOME", "/home/k");
  CDesktopFilePrompt desktop;
  std::string url;
  ASSERT_EQ(desktop.Run(Save("/dl", "n.bin", "*.bin"), &m_cancel, &url), 1);
  EXPECT_EQ(url, "file:///x/y.bin");
  ASSERT_EQ(desktop.Run(Open(""), &m_cancel, &url), 1);
  EXPECT_EQ(kdialog.Runs(), (std::vector<Args>{{"--getsavefilename", "/dl/n.bin", "*.bin"},
                                               {"--getopenfilename", "/home/k"}}));
  // Both installed: zenity is chosen.
  testref::CFakePanel zenity(m_dir.Path(), "zenity");
  zenity.Answer("/z");
  ASSERT_EQ(desktop.Run(Open(""), &m_cancel, &url), 1);
  EXPECT_EQ(url, "file:///z");
  EXPECT_EQ(kdialog.Runs().size(), 2u);
}

TEST_F(FilePrompt, NoPanelProgramAnswersCancelled) {
  m_env.Set("PATH", m_dir.Path());
  std::string url = "unchanged";
  EXPECT_EQ(CDesktopFilePrompt().Run(Open(""), &m_cancel, &url), 0);
  EXPECT_EQ(url, "unchanged");
}

TEST_F(FilePrompt, CancelledOrUnusableAnswersGiveNothing) {
  testref::CFakePanel zenity(m_dir.Path(), "zenity");
  CZenityPrompt prompt;
  std::string url = "unchanged";
  zenity.Cancel();
  EXPECT_EQ(prompt.Run(Open(""), &m_cancel, &url), 0);
  zenity.Answer("relative/path");
  EXPECT_EQ(prompt.Run(Open(""), &m_cancel, &url), 0);
  zenity.Answer("");
  EXPECT_EQ(prompt.Run(Open(""), &m_cancel, &url), 0);
  EXPECT_EQ(url, "unchanged");
  EXPECT_EQ(zenity.Runs().size(), 3u);
}

TEST_F(FilePrompt, OutputBeyondTheBoundIsRefused) {
  std::string out;
  EXPECT_EQ(m_cancel.RunProgram({"head", "-c", "65536", "/dev/zero"}, &out), 0);
  EXPECT_EQ(out.size(), 65536u);
  EXPECT_EQ(m_cancel.RunProgram({"head", "-c", "65537", "/dev/zero"}, &out), -1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(m_cancel.RunProgram({"no-such-program-here"}, &out), -1);
}

// A panel nobody answers: the cancel from another thread ends it within a
// second, the program is reaped, and no later panel starts until a reset.
TEST_F(FilePrompt, CancelKillsAWaitingPanelAndRefusesNewOnesUntilReset) {
  testref::CFakePanel zenity(m_dir.Path(), "zenity");
  zenity.Sleep();
  CZenityPrompt prompt;
  int result = -1;
  std::thread panel([&] {
    std::string url;
    result = prompt.Run(Open(""), &m_cancel, &url);
  });
  // Wait until the program runs (it writes its pid first thing).
  auto start = Clock::now();
  while (zenity.LastPid() == 0 && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int pid = zenity.LastPid();
  ASSERT_GT(pid, 0);
  auto t = Clock::now();
  m_cancel.Cancel();
  panel.join();
  EXPECT_LT(Clock::now() - t, std::chrono::seconds(1));
  EXPECT_EQ(result, 0);
  // Reaped: the id is no longer a process of ours.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  zenity.Answer("/a");
  std::string url;
  EXPECT_EQ(prompt.Run(Open(""), &m_cancel, &url), 0);
  EXPECT_EQ(zenity.Runs().size(), 1u);
  m_cancel.Reset();
  EXPECT_EQ(prompt.Run(Open(""), &m_cancel, &url), 1);
  EXPECT_EQ(url, "file:///a");
}

TEST(FileURL, EveryByteOutsideTheSafeSetIsEscaped) {
  EXPECT_EQ(FileURLFromPath("/a-b_c.d~e/F9"), "file:///a-b_c.d~e/F9");
  EXPECT_EQ(FileURLFromPath("/a b+%?#&\x01\xff"), "file:///a%20b%2B%25%3F%23%26%01%FF");
  EXPECT_EQ(FileURLFromToolOutput("/x\n"), "file:///x");
  EXPECT_EQ(FileURLFromToolOutput("/x\n\n"), "file:///x%0A");
  EXPECT_EQ(FileURLFromToolOutput("x\n"), "");
}

TEST(DownloadFolder, UserDirsFileElseHome) {
  testref::TempDir dir;
  ScopedEnv env;
  env.Set("HOME", dir.Path());
  env.Set("XDG_CONFIG_HOME", dir.File("cfg"));
  mkdir(dir.File("cfg").c_str(), 0700);
  EXPECT_EQ(DownloadFolder(), dir.Path());  // no user-dirs.dirs
  auto write = [&](const std::string& line) {
    std::ofstream(dir.File("cfg/user-dirs.dirs")) << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                                                  << line << "\n";
  };
  write("XDG_DOWNLOAD_DIR=\"$HOME/Down loads\"");
  EXPECT_EQ(DownloadFolder(), dir.Path());  // named but missing
  mkdir(dir.File("Down loads").c_str(), 0700);
  EXPECT_EQ(DownloadFolder(), dir.File("Down loads"));
  write("XDG_DOWNLOAD_DIR=\"" + dir.File("cfg") + "\"");
  EXPECT_EQ(DownloadFolder(), dir.File("cfg"));
  write("XDG_DOWNLOAD_DIR=\"relative\"");
  EXPECT_EQ(DownloadFolder(), dir.Path());
}

}  // namespace
