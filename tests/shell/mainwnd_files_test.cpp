// The main window's file requests over a real link to the scripted
// controller (tests/peers/controller.py), with a stand-in zenity first in
// PATH (tests/common/fakepanel.h): saves confirmed and written, uploads in
// chunks decoded by the controller, an upload replaced from the message
// thread in queue mode, and a session stop that ends a panel nobody answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/fakepanel.h"
#include "common/filebytes.h"
#include "common/pyref.h"
#include "linkedpeer.h"
#include "platform/scoped_env.h"
#include "shelltest.h"

namespace {

using shelltest::CRecordingBridge;
using Clock = std::chrono::steady_clock;

// Routes the file messages as the window's dispatcher does and counts what
// it dispatched; messages go out on the link.
class CFilesWnd : public CMainWnd {
 public:
  CFilesWnd(CShellBridge* bridge) : CMainWnd(bridge, 1) {}
  ~CFilesWnd() override { Shutdown(); }
  void DispatchMessage(CQVMSG* msg) override {
    switch (msg->GetMsgId()) {
      case 20134:
        OnFileSaveRequest(msg);
        break;
      case 20135:
        OnFileSaveData(msg);
        break;
      case 21205:
        OnFileOpenRequest(msg);
        break;
    }
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_counts[msg->GetMsgId()]++;
    }
    m_dispatched.Signal();
  }
  // Waits until `count` messages of id were dispatched.
  bool WaitDispatched(uint16_t id, int count) {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_counts[id] >= count) return true;
      }
      if (!m_dispatched.Wait(10000)) return false;
    }
  }

 private:
  std::mutex m_lock;
  std::map<uint16_t, int> m_counts;
  CQVAutoSemaphore m_dispatched;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MainWndFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    m_env.Set("PATH", m_bin.Path() + ":" + (path ? path : "/usr/bin:/bin"));
    m_env.Set("HOME", m_dir.Path());
    m_linked.Make();
    m_peer = m_linked.peer.get();
    m_peer->Command("uploads " + m_uploads.Path());
    m_peer->Command("recvhex 64");
    m_wnd = std::make_unique<CFilesWnd>(&m_bridge);
    ASSERT_TRUE(m_linked.Login());
    m_wnd->Open();
  }
  void TearDown() override { m_wnd.reset(); }
  // The panel's process id once it runs (it writes it first thing); 0 when
  // it did not start within 10 s.
  int WaitPanelPid() {
    auto start = Clock::now();
    while (m_zenity.LastPid() == 0 && Clock::now() - start < std::chrono::seconds(10)) usleep(5000);
    return m_zenity.LastPid();
  }
  // The next UPLOADCHUNK line: request, total, position, length.
  std::vector<uint64_t> NextChunk() {
    std::string line = m_peer->Expect("UPLOADCHUNK ");
    std::vector<uint64_t> v;
    std::istringstream in(line.substr(12));
    for (uint64_t x; in >> x;) v.push_back(x);
    return v;
  }

  testref::TempDir m_bin, m_dir, m_uploads;
  ScopedEnv m_env;
  testref::CFakePanel m_zenity{m_bin.Path(), "zenity"};
  shelltest::CLinkedPeer m_linked;
  CPeer* m_peer = nullptr;
  CRecordingBridge m_bridge;
  std::unique_ptr<CFilesWnd> m_wnd;
};

TEST_F(MainWndFiles, ASaveIsConfirmedAndWrittenUnderTheChosenName) {
  std::string name = "r\xC3\xA9sum\xC3\xA9 100%.txt";
  std::string target = m_dir.File(name);
  m_zenity.Answer(target);
  m_peer->Command("fsave 5 " + HexOf("txt") + " " + HexOf("../" + name) + " wide");
  EXPECT_EQ(m_peer->Expect("SAVEOPEN "), "SAVEOPEN 5");
  m_peer->Command("fdata 10 0 " + HexOf("0123"));
  m_peer->Command("fdata 10 4 " + HexOf("456789"));
  ASSERT_TRUE(m_wnd->WaitDispatched(20135, 2));
  EXPECT_EQ(ReadFile(target), "0123456789");
  auto runs = m_zenity.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                               "--filename=" + m_dir.Path() + "/" + name,
                                               "--file-filter=*.txt"}));
}

TEST_F(MainWndFiles, AnExistingFileKeepsItsBytesWhenTheSessionEndsMidSave) {
  std::string target = m_dir.File("keep.txt");
  std::ofstream(target) << "original";
  m_zenity.Answer(target);
  m_peer->Command("fsave 1 - " + HexOf("keep.txt"));
  m_peer->Expect("SAVEOPEN 1");
  m_peer->Command("fdata 100 0 " + HexOf("partial"));
  ASSERT_TRUE(m_wnd->WaitDispatched(20135, 1));
  m_peer->Command("close");
  ASSERT_TRUE(m_bridge.exited.Wait(10000));
  EXPECT_EQ(ReadFile(target), "original");
  EXPECT_FALSE(m_wnd->GetFileTransfer()->HasSave());
}

TEST_F(MainWndFiles, A600000ByteFileGoesInThreeChunks) {
  std::string source = m_dir.File("up load.bin");
  std::ofstream(source, std::ios::binary) << testref::PatternBytes(600000, 9);
  m_zenity.Answer(source);
  m_peer->Command("fopen 6 " + HexOf("*.*"));
  EXPECT_EQ(NextChunk(), (std::vector<uint64_t>{6, 600000, 0, 256000}));
  EXPECT_EQ(NextChunk(), (std::vector<uint64_t>{6, 600000, 256000, 256000}));
  EXPECT_EQ(NextChunk(), (std::vector<uint64_t>{6, 600000, 512000, 88000}));
  m_peer->Sync();
  EXPECT_EQ(ReadFile(m_uploads.File("6.bin")), testref::PatternBytes(600000, 9));
  EXPECT_EQ(m_zenity.Runs(), std::vector<std::vector<std::string>>{{"--file-selection"}});
  EXPECT_FALSE(m_wnd->GetFileTransfer()->HasUpload());
}

// Queue mode 1: the message thread replaces the upload the session thread
// is sending. The first file (4 GiB less one byte, sparse) cannot be sent
// within the test, so it is surely under way when the second request comes.
TEST_F(MainWndFiles, AnOpenRequestInQueueModeReplacesTheUploadUnderWay) {
  std::string first = m_dir.File("first.bin"), second = m_dir.File("second.bin");
  {
    std::ofstream(first, std::ios::binary).flush();
    ASSERT_EQ(truncate(first.c_str(), (off_t)0xFFFFFFFFu), 0);
    std::ofstream(second, std::ios::binary) << testref::PatternBytes(600000, 10);
  }
  m_peer->Command("send 0 20151 01000000");
  m_zenity.Answer(first);
  m_peer->Command("fopen 1 -");
  EXPECT_EQ(NextChunk(), (std::vector<uint64_t>{1, 0xFFFFFFFFu, 0, 256000}));
  m_zenity.Answer(second);
  m_peer->Command("fopen 2 -");
  uint64_t firstNext = 256000, secondNext = 0;
  while (secondNext < 600000) {
    std::vector<uint64_t> c = NextChunk();
    ASSERT_EQ(c.size(), 4u);
    if (c[0] == 1) {
      ASSERT_EQ(secondNext, 0u) << "a chunk of the old upload after the new one";
      EXPECT_EQ(c[2], firstNext);
      firstNext += c[3];
    } else {
      ASSERT_EQ(c[0], 2u);
      EXPECT_EQ(c[1], 600000u);
      EXPECT_EQ(c[2], secondNext);
      secondNext += c[3];
    }
  }
  m_peer->Sync();
  EXPECT_EQ(ReadFile(m_uploads.File("2.bin")), testref::PatternBytes(600000, 10));
  EXPECT_FALSE(m_wnd->GetFileTransfer()->HasUpload());
}

TEST_F(MainWndFiles, AStopWhileThePanelWaitsReturnsWithinASecondAndEndsIt) {
  m_zenity.Sleep();
  m_peer->Command("fsave 3 - " + HexOf("x.txt"));
  int pid = WaitPanelPid();
  ASSERT_GT(pid, 0);
  auto t = Clock::now();
  m_wnd->StopSessionThread();
  EXPECT_LT(Clock::now() - t, std::chrono::seconds(1));
  EXPECT_FALSE(m_wnd->IsSessionThreadRunning());
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(m_wnd->GetFileTransfer()->HasSave());
}

// In queue mode the panel runs on the message thread; closing the window
// ends it too.
TEST_F(MainWndFiles, ClosingTheWindowEndsAPanelOnTheMessageThread) {
  m_zenity.Sleep();
  m_peer->Command("send 0 20151 01000000");
  m_peer->Command("fopen 4 -");
  int pid = WaitPanelPid();
  ASSERT_GT(pid, 0);
  auto t = Clock::now();
  m_wnd.reset();
  EXPECT_LT(Clock::now() - t, std::chrono::seconds(1));
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
