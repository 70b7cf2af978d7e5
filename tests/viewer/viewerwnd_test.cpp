// The viewer's main window without a controller: its dispatcher
// differences and the text-entry overlay, size changes and their reports,
// input routing, the camera rectangle, file requests through scripted
// panels, and the operations nothing in the program calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/pyref.h"
#include "platform/fileprompt.h"
#include "platform/programkind.h"
#include "shell/tracemanager.h"
#include "surf/surf_edittext.h"
#include "surf/surf_text.h"
#include "surf/surf_textentry.h"
#include "surf/surfscene.h"
#include "tracetest.h"
#include "viewer/headerbar.h"
#include "viewertest.h"

namespace {

using shelltest::CHookClock;
using shelltest::CRecordingBridge;
using viewertest::CTestViewerWnd;
using viewertest::Sent;

// A message string field at a byte offset: its text (UTF-16 read as
// Latin-1 units) and the offset after it.
std::string StringAt(const Sent& s, size_t* offset) {
  uint32_t word = s.Word(*offset / 4);
  uint32_t n = word & 0x7FFFFFFF;
  std::string out;
  const uint8_t* p = s.payload.data() + *offset + 4;
  if (word & 0x80000000)
    for (uint32_t i = 0; i + 1 < n; i += 2) out += (char)p[i];
  else
    out.assign((const char*)p, n);
  *offset += 4 + ((n + 3) & ~3u);
  return out;
}

class ViewerWnd : public ::testing::Test {
 protected:
  void SetUp() override { m_wnd = std::make_unique<CTestViewerWnd>(&m_bridge, 1, &m_clock); }
  void Dispatch(CQVMSG* msg) {
    msg->Rewind();
    m_wnd->DispatchMessage(msg);
  }
  // A surface of the given kind as a child of the window.
  CSurf* AddSurface(uint32_t id, uint32_t kind) {
    CSurfHold render(m_wnd->GetScene()->GetRenderLock());
    CSurf* s = kind == 6 || kind == 24
                   ? (CSurf*)new CSurfText(m_wnd.get(), id, CQVRect(10, 10, 200, 30),
                                           CQVRect(10, 10, 200, 30), kind)
                   : (CSurf*)new CSurfRect(m_wnd.get(), id, CQVRect(0, 0, 10, 10), CQVRect(), 0, 1);
    m_wnd->AddChild(s);
    return s;
  }
  bool IsChild(CSurf* s) {
    CSurfHold render(m_wnd->GetScene()->GetRenderLock());
    for (CSurf* c = m_wnd->GetFirstChild(); c; c = c->GetNext())
      if (c == s) return true;
    return false;
  }
  void OpenFree(uint32_t target) {
    CQVMSG msg(0, 20132, 0, 0);
    msg.WriteInt(target);
    msg.WriteString(CQVString("Name"));
    msg.WriteString(CQVString("abc"));
    for (int i = 0; i < 4; ++i) msg.WriteInt(0);
    Dispatch(&msg);
  }
  void OpenOn(uint32_t id) {
    CQVMSG msg(0, 21203, 0, 0);
    msg.WriteInt(id);
    for (int i = 0; i < 9; ++i) msg.WriteInt(0);
    msg.WriteString(CQVString("Label"));
    Dispatch(&msg);
  }

  CProgramKindScope m_kind{PROGRAM_VIEWER};
  CHookClock m_clock;
  CRecordingBridge m_bridge;
  std::unique_ptr<CTestViewerWnd> m_wnd;
};

TEST_F(ViewerWnd, OverlayOpensReplacesClosesAndReportsOnce) {
  // 20133 and a close without an overlay: nothing.
  CQVMSG close(0, 20133, 0, 0);
  Dispatch(&close);
  m_wnd->CloseTextEntry(5, 1, CQVString("x"));
  EXPECT_TRUE(m_wnd->SentOf(20208).empty());

  OpenFree(70);
  CSurfTextEntry* first = m_wnd->GetTextEntry();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(IsChild(first));
  // 20132 over an open one: the old one leaves the children first.
  OpenFree(71);
  CSurfTextEntry* second = m_wnd->GetTextEntry();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_FALSE(IsChild(first));
  EXPECT_TRUE(IsChild(second));
  Dispatch(&close);
  EXPECT_EQ(m_wnd->GetTextEntry(), nullptr);
  EXPECT_FALSE(IsChild(second));
  EXPECT_TRUE(m_wnd->SentOf(20208).empty());
}

TEST_F(ViewerWnd, OnSurfaceNeedsAnExistingTextSurface) {
  AddSurface(50, 5);
  AddSurface(60, 6);
  AddSurface(61, 24);
  struct Row {
    uint32_t id;
    bool opens;
  } rows[] = {{99, false}, {50, false}, {60, true}, {61, true}};
  for (const Row& r : rows) {
    OpenFree(70);
    CSurfTextEntry* old = m_wnd->GetTextEntry();
    ASSERT_NE(old, nullptr);
    OpenOn(r.id);
    // The open one is closed and marked for the purge either way.
    EXPECT_TRUE(old->GetFlags2() & 1) << r.id;
    CSurfTextEntry* now = m_wnd->GetTextEntry();
    EXPECT_EQ(now != nullptr, r.opens) << r.id;
    if (now) EXPECT_EQ(now->GetTargetId(), r.id);
  }
  EXPECT_TRUE(m_wnd->SentOf(20208).empty());
}

TEST_F(ViewerWnd, EnterCommitsAndCancelSendsAnEmptyResultKeepingTheCallersLock) {
  AddSurface(60, 6);
  OpenOn(60);
  ASSERT_NE(m_wnd->GetTextEntry(), nullptr);
  m_wnd->OnChar('k');
  m_wnd->OnChar(13);
  auto sent = m_wnd->SentOf(20208);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Word(0), 60u);
  EXPECT_EQ(sent[0].Word(1), 1u);
  size_t at = 8;
  EXPECT_NE(StringAt(sent[0], &at).find('k'), std::string::npos);
  EXPECT_EQ(m_wnd->GetTextEntry(), nullptr);
  // A second Enter finds no overlay.
  m_wnd->OnChar(13);
  EXPECT_EQ(m_wnd->SentOf(20208).size(), 1u);

  OpenOn(60);
  CQVCritical* lock = m_wnd->GetScene()->GetRenderLock();
  lock->Lock();
  m_wnd->CloseTextEntry(60, 0, CQVString("ignored"));
  EXPECT_EQ(lock->LockCount(), 1);
  lock->Unlock();
  sent = m_wnd->SentOf(20208);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Word(1), 0u);
  at = 8;
  EXPECT_EQ(StringAt(sent[1], &at), "");
}

// Typed text reaches the overlay's field as the same characters one by one
// would: the keys the overlay drops stay out and Enter in the middle
// commits what came before it. The overlay's field tells the controller
// nothing as it changes; the commit carries the text.
TEST_F(ViewerWnd, TypedTextGoesToTheOverlayAndEnterInItCommits) {
  AddSurface(60, 6);
  OpenOn(60);
  ASSERT_NE(m_wnd->GetTextEntry(), nullptr);
  const uint32_t typed[] = {'k', 2, 'l', 22, 'm', 13, 'n', 'o'};
  m_wnd->OnTypedText(typed, 8, 0);
  auto sent = m_wnd->SentOf(20208);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Word(0), 60u);
  size_t at = 8;
  EXPECT_EQ(StringAt(sent[0], &at), "klm");
  EXPECT_EQ(m_wnd->GetTextEntry(), nullptr);
  EXPECT_TRUE(m_wnd->SentOf(20185).empty());
}

// A paste into a controller's field with the focus reports the field's
// text once, and a Tab it holds (no next field here) after the text typed
// before it.
TEST_F(ViewerWnd, TypedTextIntoAControllersFieldReportsItsTextOnce) {
  CSurfEditText* field;
  {
    CSurfHold render(m_wnd->GetScene()->GetRenderLock());
    const CQVRect r(10, 10, 200, 30);
    field = new CSurfEditText(m_wnd.get(), 70, r, r);
    m_wnd->AddChild(field);
    field->SetFocus();
  }
  m_wnd->ClearSent();
  const std::u32string paste = U"kitchen\tlights dim";
  const std::vector<uint32_t> chars(paste.begin(), paste.end());
  m_wnd->OnTypedText(chars.data(), chars.size(), 0);
  auto sent = m_wnd->SentOf(20185);
  ASSERT_EQ(sent.size(), 3u);
  std::vector<std::string> texts;
  for (size_t i : {0, 2}) {
    EXPECT_EQ(sent[i].Word(0), 70u);
    EXPECT_EQ(sent[i].Word(1), 21u);
    size_t at = 8;
    texts.push_back(StringAt(sent[i], &at));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"kitchen", "kitchenlights dim"}));
  EXPECT_EQ(sent[1].Word(1), 24u);
  EXPECT_EQ(sent[1].Word(2), 9u);
}

TEST_F(ViewerWnd, DeviceRowsAreIgnoredAndUnclaimedTypingSendsNothing) {
  for (uint16_t id : {20247, 21127, 21129}) {
    CQVMSG msg(0, id, 0, 0);
    for (int i = 0; i < 4; ++i) msg.WriteInt(1);
    Dispatch(&msg);
  }
  m_wnd->OnChar('a');
  EXPECT_EQ(m_wnd->OnKey(46), 0);
  EXPECT_TRUE(m_wnd->SentIds().empty());
}

// The viewer has no trace windows: the controller's open (20185 {0, 0, id,
// title}) and a line for it make no window, and the window the shell would
// have made, closed by the user, reports nothing ({0, 1, id} otherwise).
class CTracerBridge : public CRecordingBridge {
 public:
  void* CreateTracer(uint32_t, const std::string&) override {
    ++opened;
    return &opened;
  }
  std::atomic<int> opened{0};
};

TEST(ViewerTraces, TraceMessagesOpenNoWindowAndSendNothing) {
  CProgramKindScope kind(PROGRAM_VIEWER);
  CHookClock clock;
  CTracerBridge bridge;
  CTestViewerWnd wnd(&bridge, 1, &clock);
  for (CQVMSG msg : {tracetest::TraceMsg(0, 7, "Device log"), tracetest::TraceMsg(2, 7, "line")})
    wnd.DispatchMessage(&msg);
  EXPECT_EQ(bridge.opened.load(), 0);
  if (CTraceManager* traces = GetTraceManager()) traces->OnWindowClosed(&bridge.opened);
  EXPECT_TRUE(wnd.SentIds().empty());
}

TEST_F(ViewerWnd, ShellKeyMap) {
  struct Row {
    uint32_t code;
    int kind;
    uint32_t value;
  } rows[] = {{36, 1, 13},  {76, 1, 13},  {51, 1, 8},   {117, 2, 46}, {123, 2, 37},
              {124, 2, 39}, {125, 2, 40}, {126, 2, 38}, {122, 0, 0},  {0, 0, 0}};
  for (const Row& r : rows) {
    uint32_t value = 0;
    EXPECT_EQ(CViewerWnd::MapShellKey(r.code, &value), r.kind) << r.code;
    if (r.kind) EXPECT_EQ(value, r.value) << r.code;
  }
  EXPECT_EQ(m_wnd->OnShellKey(122), 0);
  EXPECT_EQ(m_wnd->OnShellKey(117), 1);
}

TEST_F(ViewerWnd, CameraRectMovesBelowAShownHeader) {
  CQVMSG msg(0, 21221, 0, 0);
  for (uint32_t v : {1u, 10u, 20u, 300u, 200u}) msg.WriteInt(v);
  Dispatch(&msg);
  EXPECT_EQ(m_wnd->GetCameraRect(1), CQVRect(10, 20, 300, 200));
  EXPECT_EQ(m_wnd->GetCameraRect(2), CQVRect());
  m_wnd->GetHeaderBar()->SetMode(CHeaderBar::MODE_SHOWN);
  const int32_t h = (int32_t)m_wnd->GetHeaderBar()->GetBarHeight();
  EXPECT_EQ(m_wnd->GetCameraRect(1), CQVRect(10, 20 + h, 300, 200));
  EXPECT_EQ(m_wnd->GetCameraRect(0), CQVRect());  // never shown on 0
}

TEST_F(ViewerWnd, SizeChangeDebounces201MsAndHandsTheRelayoutToTheMainThread) {
  EXPECT_EQ(m_wnd->PendingWaitCap(1000), 100u);
  EXPECT_EQ(m_wnd->PendingWaitCap(99), 99u);
  uint32_t start = m_clock.MonotonicMs();
  m_wnd->SetViewportSize(300, 200);
  m_clock.Advance(150);
  // Inside the debounce: the wait starts again.
  m_wnd->SetViewportSize(320, 240);
  m_clock.hook = [](CQVSemaphore* wake, unsigned) { return wake->Check(), 1; };
  int64_t second = m_clock.NowMs();
  for (int i = 0; i < 400; ++i) {
    EXPECT_LE(m_wnd->AnimationStep(&start), 100u);
    m_clock.Advance(1);
    if (!m_wnd->SentOf(20200).empty()) break;
  }
  auto sent = m_wnd->SentOf(20200);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload.size(), 12u);
  EXPECT_EQ(sent[0].Word(1), 320u);
  EXPECT_EQ(sent[0].Word(2), 240u);
  EXPECT_EQ(m_clock.NowMs() - second, 202);
  EXPECT_EQ(m_wnd->GetRect(1), CQVRect(0, 0, 320, 240));
  EXPECT_TRUE(m_wnd->GetState() & CViewerWnd::STATE_RELAYOUT);
  // Before a session the long form waits for the session loop.
  m_wnd->RenderScreen();
  EXPECT_FALSE(m_wnd->GetState() & CViewerWnd::STATE_RELAYOUT);
  EXPECT_TRUE(m_wnd->GetState() & CViewerWnd::STATE_SIZE_REPORT);
  EXPECT_EQ(m_wnd->SentOf(20200).size(), 1u);
  EXPECT_EQ(m_wnd->GetDisplayRect(0), CQVRect(0, 0, 320, 240));
  // The same size again changes nothing.
  m_wnd->SetViewportSize(320, 240);
  m_clock.Advance(300);
  m_wnd->AnimationStep(&start);
  EXPECT_EQ(m_wnd->SentOf(20200).size(), 1u);
}

TEST_F(ViewerWnd, LongScreenSizeCarriesMarginsAndTheShownHeader) {
  const uint32_t insets[4] = {3, 4, 5, 6};
  m_wnd->SetInsetsForTest(insets);
  m_wnd->SetSize(400, 300);
  m_wnd->OnSizeSettled(400, 300);
  struct Row {
    uint32_t mode;
    uint32_t height;
    int16_t top;
  } rows[] = {{0, 300, 5}, {1, 300, 5}};
  // Display 0 never shows the bar, whatever its mode.
  for (const Row& r : rows) {
    m_wnd->ClearSent();
    m_wnd->GetHeaderBar()->SetMode(r.mode);
    m_wnd->SendScreenSize();
    auto sent = m_wnd->SentOf(20200);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].payload.size(), 20u);
    EXPECT_EQ(sent[0].Word(0), 0u);
    EXPECT_EQ(sent[0].Word(1), 400u);
    EXPECT_EQ(sent[0].Word(2), r.height);
    EXPECT_EQ(sent[0].Short(12), 3);
    EXPECT_EQ(sent[0].Short(14), 4);
    EXPECT_EQ(sent[0].Short(16), r.top);
    EXPECT_EQ(sent[0].Short(18), 6);
  }
}

TEST_F(ViewerWnd, PausedWindowNeverRedraws) {
  m_wnd->GetScene()->MarkBuild();
  m_clock.Advance(600);
  m_wnd->Pause(3);
  EXPECT_EQ(m_wnd->CheckRedraw(), 0);
  m_wnd->Pause(3);
  auto pauses = m_wnd->SentOf(20205);
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].Word(0), 3u);
  m_wnd->Resume();
  m_wnd->Resume();
  EXPECT_EQ(m_wnd->SentOf(20206).size(), 1u);
  EXPECT_EQ(m_wnd->CheckRedraw(), 1);
}

TEST_F(ViewerWnd, NameAndExtensionOfChosenPaths) {
  struct Row {
    const char* path;
    const char* name;
    const char* ext;
  } rows[] = {{"/a", "", "a"},
              {"/d/ab", "", "ab"},
              {"name.txt", "name", "txt"},
              {"/x/y/photo.jpeg", "photo.", "peg"},
              {"/x/abcd", "", "bcd"},
              {"", "", ""}};
  for (const Row& r : rows) {
    std::string name, ext;
    CViewerWnd::SplitNameAndExtension(r.path, &name, &ext);
    EXPECT_EQ(name, r.name) << r.path;
    EXPECT_EQ(ext, r.ext) << r.path;
  }
}

class ViewerFiles : public ViewerWnd {
 protected:
  void SetUp() override {
    ViewerWnd::SetUp();
    SetFilePrompt(&m_prompt);
    m_wnd->GetFileTransfer()->BeginSession();
  }
  void TearDown() override { SetFilePrompt(nullptr); }
  void Choose(const std::string& path) {
    CScriptedFilePrompt::Answer a;
    a.result = 1;
    a.url = FileURLFromPath(path);
    m_prompt.Push(a);
  }
  void OpenRequest(uint32_t id, const char* ext) {
    CQVMSG msg(0, 21205, 0, 0);
    msg.WriteInt(id);
    for (const char* s : {"a", "b", "c", ext}) msg.WriteString(CQVString(s));
    Dispatch(&msg);
  }
  testref::TempDir m_dir;
  CScriptedFilePrompt m_prompt;
};

TEST_F(ViewerFiles, OpenRequestSendsTheWholeFileUpToTheLimit) {
  struct Row {
    const char* file;
    size_t size;
    const char* wanted;
    bool accepted;
  } rows[] = {{"big.PNG", 1000000, "png", true},
              {"bigger.png", 1000001, "png", false},
              {"small.txt", 10, "png", false},
              {"ab", 3, "ab", true}};
  uint32_t id = 40;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string bytes = testref::PatternBytes(r.size, (uint32_t)r.size);
    testref::WriteFileBytes(m_dir.File(r.file), bytes);
    Choose(m_dir.File(r.file));
    m_wnd->ClearSent();
    OpenRequest(++id, r.wanted);
    auto sent = m_wnd->SentOf(20236);
    ASSERT_EQ(sent.size(), 1u);
    const Sent& s = sent[0];
    EXPECT_EQ(s.Word(0), id);
    size_t at = 4;
    std::string name = StringAt(s, &at), ext = StringAt(s, &at);
    std::string base = r.file;
    EXPECT_EQ(ext, base.substr(base.size() > 3 ? base.size() - 3 : 0));
    EXPECT_EQ(name, base.substr(0, base.size() > 4 ? base.size() - 4 : 0));
    ASSERT_LT(at, s.payload.size());
    EXPECT_EQ(s.payload[at], r.accepted ? 1 : 0);
    if (!r.accepted) {
      EXPECT_LE(s.payload.size(), at + 4);  // the flag and nothing more
      continue;
    }
    // The u8 flag, then the u32 length and the bytes.
    const uint8_t* p = s.payload.data() + at + 1;
    uint32_t length =
        (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    EXPECT_EQ(length, r.size);
    ASSERT_GE(s.payload.size(), at + 5 + r.size);
    EXPECT_EQ(std::string((const char*)s.payload.data() + at + 5, r.size), bytes);
  }
  // Cancelled: nothing at all.
  m_wnd->ClearSent();
  OpenRequest(50, "png");
  EXPECT_TRUE(m_wnd->SentIds().empty());
}

TEST_F(ViewerFiles, SaveRequestOpensTheChosenFileAndWritesTheChunks) {
  std::string target = m_dir.File("out.txt");
  Choose(target);
  CQVMSG req(0, 20134, 0, 0);
  req.WriteInt(9);
  for (const char* s : {"a", "b", "c", "txt"}) req.WriteString(CQVString(s));
  Dispatch(&req);
  auto open = m_wnd->SentOf(20209);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].Word(0), 9u);
  // The panel allowed only the extension and suggested no name.
  auto requests = m_prompt.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].pattern, "*.txt");
  EXPECT_EQ(requests[0].name, "");
  for (auto chunk : {std::pair<uint32_t, std::string>{0, "0123"}, {4, "456"}}) {
    CQVMSG data(0, 20135, 0, 0);
    data.WriteInt(7);
    data.WriteInt(chunk.first);
    data.WriteInt((uint32_t)chunk.second.size());
    data.WriteRaw(chunk.second.data(), (uint32_t)chunk.second.size());
    Dispatch(&data);
  }
  EXPECT_EQ(testref::ReadFileBytes(target), "0123456");
  // Cancelled: nothing sent.
  m_wnd->ClearSent();
  Dispatch(&req);
  EXPECT_TRUE(m_wnd->SentIds().empty());
}

TEST_F(ViewerWnd, OperationsNothingCalls) {
  std::string longText(2000, 'x');
  m_wnd->SetSessionText1(longText.c_str());
  m_wnd->SetSessionText2("two");
  m_wnd->SetSessionText2(nullptr);  // absent: unchanged
  EXPECT_EQ(m_wnd->GetSessionText(0).size(), 1023u);
  EXPECT_EQ(m_wnd->GetSessionText(1), "two");
  m_wnd->SetSaveFolder(longText.c_str());
  EXPECT_EQ(m_wnd->GetSaveFolder().size(), 511u);
  int a, b, c[9];
  m_wnd->AddSetEntry(&a);
  m_wnd->AddSetEntry(&a);
  m_wnd->AddSetEntry(&b);
  EXPECT_EQ(m_wnd->GetSetEntryCount(), 2);
  m_wnd->RemoveSetEntry(&a);
  EXPECT_EQ(m_wnd->GetSetEntryCount(), 1);
  for (int& x : c) m_wnd->AddSetEntry(&x);
  EXPECT_EQ(m_wnd->GetSetEntryCount(), 8);
  EXPECT_TRUE(m_wnd->QueueMainThreadProc(new CMainThreadProc));
  m_wnd->ClearMainThreadProcs();
  EXPECT_EQ(m_wnd->CountMainThreadProcs(), 0);
  EXPECT_TRUE(m_wnd->WaitMainThreadProcs());
  m_wnd->ResetWindowTitle();
  std::lock_guard<std::mutex> hold(m_bridge.lock);
  EXPECT_EQ(m_bridge.titles.back(), "Vesk/OVRA");
}

}  // namespace
