// The network scan page against the discovery responder
// (tests/peers/discovery.py on 127.255.255.255): rows for distinct
// replies, saved controllers without "Select", expiry on the scene clock,
// the row limit, probes counted from the responder's REQ lines, "Select"
// reaching the owner once, the page and menubar layouts at scales 1 and 2,
// and pops while many controllers answer and frames draw.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/controllerlist.h"
#include "discoveryenv.h"
#include "launcher/launcherbutton.h"
#include "launcher/launcherscroll.h"
#include "launcher/launchertext.h"
#include "launcher/userlaunchnetscan.h"
#include "launcher/userlaunchpage.h"
#include "launchertest.h"
#include "peer.h"
#include "platform/credentials/memorystore.h"
#include "platform/settings.h"
#include "surf/surf_text.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"
#include "util/qvtime.h"

namespace {

// The add page as the scan page sees it: records the names and pops the
// scan page, as the add page does.
class COwnerDouble : public CLocalSystemOwner {
 public:
  void OnLocalSystemSelected(const CQVString& name) override {
    CQVString copy(name);
    copy.ConvertTo8Bit();
    names.push_back(std::string(static_cast<char*>(copy)));
    if (scan) scan->Pop();
  }
  std::vector<std::string> names;
  CUserLaunchNetScan* scan = nullptr;
};

std::string Name(const CLocalSystemCell* row) {
  CQVString n = row->GetName();
  n.ConvertTo8Bit();
  return std::string(static_cast<char*>(n));
}

class NetScan : public LauncherGLTest {
 public:
  void SetUp() override {
    LauncherGLTest::SetUp();
    if (!runner) return;
    discovery = launchertest::Discovery();
    ASSERT_NE(discovery, nullptr);
    ASSERT_NE(discovery->Port(), 0);
    ASSERT_EQ(CSettings::Get().FinderPort(), discovery->Port());
    discovery->Command("clear");
    discovery->Sync();
    saved = std::make_unique<CControllerList>(&credentials, CQVString(""));
  }
  void TearDown() override {
    if (runner) DeleteScan();
    LauncherGLTest::TearDown();
  }

  // The responder answers for a controller (name, port, address).
  void Announce(const std::string& name, uint16_t port = 3000,
                const std::string& address = "127.0.0.1") {
    discovery->Command("add 1 3 " + std::to_string(port) + " " + HexOf(name) + " - - " + address);
  }
  void Save(const std::string& name) {
    CControllerEntry* entry = new CControllerEntry();
    entry->m_name = CQVString(name.c_str());
    entry->m_flags = 1;
    saved->Add(entry);
  }
  // A scan page alone on the root (no launch page), w x h.
  CUserLaunchNetScan* MakeScan(int32_t w = 640, int32_t h = 480) {
    discovery->Sync();
    const CQVRect r(0, 0, w, h);
    scan = new CUserLaunchNetScan(nullptr, r, r, saved.get(), &owner);
    runner->Root()->AddChild(scan);
    return scan;
  }
  // Deletes the page as the purge does; how long it took.
  uint32_t DeleteScan() {
    if (!scan) return 0;
    CQVTimer timer;
    {
      CSurfHold render(runner->Scene()->GetRenderLock());
      runner->Root()->RemoveChild(scan);
      delete scan;
    }
    scan = nullptr;
    return timer.QVTickCount();
  }
  // Runs the scene's passes (the mailbox drains) until done() or 10 s.
  bool PumpUntil(const std::function<bool()>& done) {
    CQVTimer timer;
    for (;;) {
      runner->Advance(0);
      if (done()) return true;
      if (timer.QVTickCount() > 10000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Lets the thread run `n` more whole passes, each begun after the call
  // (the first wake may end a pass that began before it), then drains
  // the records they posted.
  bool Passes(CUserLaunchNetScan* s, int n = 2) {
    for (int i = 0; i < n; i++) {
      const uint32_t target = s->GetPasses() + 1;
      s->WakeThread();
      if (!PumpUntil([&] { return s->GetPasses() >= target; })) return false;
    }
    runner->Advance(0);
    return true;
  }
  // After the clock moved: a probe went out, the responder has answered
  // it, and the thread has read the answers.
  bool Probe(CUserLaunchNetScan* s) {
    if (!Passes(s)) return false;
    discovery->Sync();
    return Passes(s);
  }
  // The clock moves by ms, then Probe.
  bool AfterMs(int64_t ms) {
    runner->Advance(ms);
    return Probe(scan);
  }
  size_t Rows() { return scan->GetRows().size(); }
  bool RowsBecome(size_t n) {
    return PumpUntil([&] { return Rows() == n; });
  }
  // REQ lines since the last call, of probes (type 1, 8 bytes).
  int Probes() {
    int n = 0;
    for (const std::string& line : discovery->Sync())
      if (line.rfind("REQ 1 8 ", 0) == 0) n++;
    return n;
  }

  CDiscoveryResponder* discovery = nullptr;
  CMemoryCredentialStore credentials;
  std::unique_ptr<CControllerList> saved;
  COwnerDouble owner;
  CUserLaunchNetScan* scan = nullptr;
};

}  // namespace

TEST_F(NetScan, SavedControllersHaveNoSelectAndOthersDo) {
  Save("Home");
  Announce("Home");
  Announce("Garage");
  MakeScan();
  ASSERT_TRUE(RowsBecome(2));
  // In the order the replies came; the text is the reply's name.
  EXPECT_EQ(Name(scan->GetRows()[0]), "Home");
  EXPECT_EQ(Name(scan->GetRows()[1]), "Garage");
  EXPECT_EQ(scan->GetRows()[0]->GetSelectButton(), nullptr);
  ASSERT_NE(scan->GetRows()[1]->GetSelectButton(), nullptr);
  EXPECT_EQ(scan->GetRows()[1]->GetNameText()->GetText().Compare(CQVString("Garage")), 0);
  EXPECT_EQ(scan->GetRows()[1]->GetNameText()->GetColour(), 0xFFFFFFu);
  // Every probe answered again refreshes the rows: no new ones.
  ASSERT_TRUE(AfterMs(1501));
  EXPECT_EQ(Rows(), 2u);
}

TEST_F(NetScan, ARowExpiresMoreThan5000msAfterItsLastReply) {
  Announce("Home");
  MakeScan();
  ASSERT_TRUE(RowsBecome(1));
  CLocalSystemCell* row = scan->GetRows()[0];
  // No reply from now on; a pass that began after the sync has read every
  // reply sent before it. The clock has not moved since the reply.
  discovery->Command("clear");
  discovery->Sync();
  ASSERT_TRUE(Passes(scan));
  runner->Advance(5000);
  ASSERT_TRUE(Passes(scan));
  EXPECT_EQ(Rows(), 1u);
  EXPECT_FALSE(scan->IsSayingNoAnswer()) << "a controller is listed";
  runner->Advance(1);
  ASSERT_TRUE(Passes(scan));
  EXPECT_EQ(Rows(), 0u);
  EXPECT_TRUE(scan->IsSayingNoAnswer()) << "the list went empty after the search window";
  // Out of the list; the garbage frees it before the next draw.
  for (CSurf* c = scan->GetScroll()->GetFirstChild(); c; c = c->GetNext()) EXPECT_NE(c, row);
  EXPECT_GT(runner->Scene()->GarbageCount(), 0u);
  runner->Frame();
  EXPECT_EQ(runner->Scene()->GarbageCount(), 0u);
}

TEST_F(NetScan, AReplyThatChangesInOneByteIsANewRowAndTheOldExpires) {
  Announce("Home", 3000);
  MakeScan();
  ASSERT_TRUE(RowsBecome(1));
  discovery->Command("clear");
  Announce("Home", 3001);  // the port's low byte differs
  discovery->Sync();
  ASSERT_TRUE(AfterMs(1501));
  ASSERT_EQ(Rows(), 2u);
  EXPECT_EQ(Name(scan->GetRows()[1]), "Home");
  // From the old row's reply on: expired at 5001, the new one kept.
  ASSERT_TRUE(AfterMs(5001 - 1501));
  ASSERT_EQ(Rows(), 1u);
  const uint8_t* reply = scan->GetRows()[0]->GetReply();
  EXPECT_EQ(reply[8] | reply[9] << 8, 3001);
}

TEST_F(NetScan, ThirtyThreeControllersGiveThirtyTwoRowsUntilOneExpires) {
  for (int i = 0; i < 33; i++) Announce("C" + std::to_string(100 + i), 3000 + i);
  MakeScan();
  ASSERT_TRUE(RowsBecome(32));
  ASSERT_TRUE(AfterMs(1501));
  ASSERT_EQ(Rows(), 32u);
  for (int i = 0; i < 32; i++) EXPECT_EQ(Name(scan->GetRows()[i]), "C" + std::to_string(100 + i));
  // Only the 33rd answers: not listed while 32 rows exist; once they
  // expire it gets its row (in the same pass or at the next probe).
  discovery->Command("clear");
  Announce("C132", 3032);
  discovery->Sync();
  ASSERT_TRUE(AfterMs(1501));
  ASSERT_EQ(Rows(), 32u);
  for (CLocalSystemCell* row : scan->GetRows()) EXPECT_NE(Name(row), "C132");
  ASSERT_TRUE(AfterMs(3500));
  ASSERT_LE(Rows(), 1u);
  ASSERT_TRUE(AfterMs(1501));
  ASSERT_EQ(Rows(), 1u);
  EXPECT_EQ(Name(scan->GetRows()[0]), "C132");
}

TEST_F(NetScan, ProbesGoOutAtOnceThenStrictlyMoreThan1500msApart) {
  MakeScan();
  ASSERT_TRUE(PumpUntil([&] { return scan->GetProbes() >= 1; }));
  EXPECT_EQ(Probes(), 1);
  runner->Advance(1500);
  ASSERT_TRUE(Passes(scan));
  EXPECT_EQ(Probes(), 0);
  runner->Advance(1);
  ASSERT_TRUE(Passes(scan));
  EXPECT_EQ(Probes(), 1);
  for (int ms : {700, 800}) {
    runner->Advance(ms);
    ASSERT_TRUE(Passes(scan));
  }
  EXPECT_EQ(Probes(), 0);
  runner->Advance(1);
  ASSERT_TRUE(Passes(scan));
  EXPECT_EQ(Probes(), 1);
  EXPECT_EQ(scan->GetProbes(), 3u);
}

TEST_F(NetScan, AFullTwentyEightByteNameIsReadWhole) {
  // The name field is not terminated when full.
  Announce(std::string(28, 'N'));
  MakeScan();
  ASSERT_TRUE(RowsBecome(1));
  EXPECT_EQ(Name(scan->GetRows()[0]), std::string(28, 'N'));
}

// "Select": the owner hears the name once and pops the page; a second
// press while the page slides out goes nowhere.
TEST_F(NetScan, SelectGivesTheNameToTheOwnerOnce) {
  CUserLaunchPage* page =
      Add(new CUserLaunchPage(runner->Root(), CQVRect(0, 0, 640, 480), CQVRect(0, 0, 640, 480), 0));
  page->LayoutAll();
  Announce("Home");
  discovery->Sync();
  CUserLaunchNetScan* pushed =
      CUserLaunchNetScan::PushOver(page->GetTopContent(), saved.get(), &owner);
  ASSERT_NE(pushed, nullptr);
  owner.scan = pushed;
  EXPECT_EQ(page->GetDepth(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return pushed->GetRows().size() == 1; }));
  CLocalSystemCell* row = pushed->GetRows()[0];
  ASSERT_NE(row->GetSelectButton(), nullptr);
  EXPECT_EQ(row->OnChildCommand(row->GetSelectButton(), 0, 0), 1);
  EXPECT_EQ(owner.names, std::vector<std::string>{"Home"});
  EXPECT_EQ(page->GetDepth(), 1u);
  row->OnChildCommand(row->GetSelectButton(), 0, 0);
  EXPECT_EQ(owner.names.size(), 1u);
  EXPECT_EQ(page->GetDepth(), 1u);
  // The slide ends; the purge frees the page and joins its thread.
  runner->Advance(500);
  CQVTimer timer;
  {
    CSurfHold render(runner->Scene()->GetRenderLock());
    runner->Root()->PurgeDeletedChildren();
  }
  EXPECT_LT(timer.QVTickCount(), 2000u);
}

// Pops through the back button while 32 controllers answer every probe and
// frames draw; the thread posts rows and expiries meanwhile.
TEST_F(NetScan, PoppedWhileManyControllersAnswerAndFramesDraw) {
  for (int i = 0; i < 32; i++)
    Announce("R" + std::to_string(i), 4000 + i, "127.0.0." + std::to_string(2 + i));
  discovery->Sync();
  CUserLaunchPage* page =
      Add(new CUserLaunchPage(runner->Root(), CQVRect(0, 0, 64, 64), CQVRect(0, 0, 64, 64), 0));
  page->LayoutAll();
  for (int frames : {0, 3, 12}) {
    SCOPED_TRACE(frames);
    CUserLaunchNetScan* pushed =
        CUserLaunchNetScan::PushOver(page->GetTopContent(), saved.get(), &owner);
    ASSERT_NE(pushed, nullptr);
    for (int f = 0; f < frames; f++) {
      runner->Advance(f % 4 == 3 ? 1501 : 16);
      runner->Frame();
    }
    CBackTitleMenubar* bar = static_cast<CBackTitleMenubar*>(page->GetTopMenubar());
    EXPECT_EQ(bar->OnChildCommand(bar->GetBackButton(), 0, 0), 1);
    EXPECT_EQ(page->GetDepth(), 1u);
    for (int f = 0; f < 4; f++) {
      runner->Advance(150);
      runner->Frame();
    }
    CQVTimer timer;
    {
      CSurfHold render(runner->Scene()->GetRenderLock());
      runner->Root()->PurgeDeletedChildren();
    }
    EXPECT_LT(timer.QVTickCount(), 2000u);
    runner->Frame();
  }
}

// The page: a top area of 40 % of the height (at most S(400) wide) with
// the separator (S(2)) at its bottom and the title above it; the list
// under it, rows of S(55), narrowed by S(24) when they overflow.
class NetScanScale : public NetScan, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    NetScan::SetUp();
    if (runner) runner->host.scale = GetParam();
  }
};

TEST_P(NetScanScale, PageAndMenubarLayout) {
  for (int i = 0; i < 6; i++) Announce("S" + std::to_string(i), 5000 + i);
  MakeScan();
  ASSERT_TRUE(RowsBecome(6));
  struct Size {
    int32_t w, h;
  };
  for (Size size : {Size{640, 480}, Size{1200, 900}}) {
    SCOPED_TRACE(size.w);
    scan->SetRect(0, CQVRect(0, 0, size.w, size.h), 0);
    scan->LayoutAll();
    const int32_t topH = size.h * 40 / 100;
    const int32_t w = std::min(size.w, S(400)), x = (size.w - w) / 2;
    EXPECT_EQ(scan->GetSeparator()->GetRect(0), CQVRect(x, topH - S(2), w, S(2)));
    EXPECT_EQ(scan->GetTitle()->GetRect(0), CQVRect(x, topH - S(2) - S(16), w, S(16)));
    const CQVRect list(x, topH, w, size.h - topH);
    EXPECT_EQ(scan->GetScroll()->GetRect(0), list);
    const int32_t rowsH = 6 * S(55);
    const int32_t rowW = rowsH > list.height ? w - S(24) : w;
    for (int k = 0; k < 6; k++) {
      CLocalSystemCell* row = scan->GetRows()[k];
      EXPECT_EQ(row->GetRect(0), CQVRect(0, k * S(55), rowW, S(55)));
      // The row: S(4) off top and bottom; Select twice as wide as high.
      row->LayoutAll();
      const int32_t h = S(55) - S(8);
      EXPECT_EQ(row->GetSelectButton()->GetRect(0), CQVRect(rowW - 2 * h, S(4), 2 * h, h));
      EXPECT_EQ(row->GetNameText()->GetRect(0), CQVRect(0, S(4), rowW - 2 * h, h));
    }
  }

  // The menubar: M less S(8); back the left square; the wait square left
  // of the centred title, or S(8) in from the right end.
  CNetScanMenubar* bar = static_cast<CNetScanMenubar*>(
      scan->CreateMenubar(nullptr, CQVRect(0, 0, 1, 1), CQVRect(0, 0, 1, 1)));
  Add(bar);
  EXPECT_TRUE(bar->GetWaitGraphic()->IsRunning());
  for (int32_t width : {800, 260}) {
    SCOPED_TRACE(width);
    bar->SetRect(0, CQVRect(0, 0, width, S(60)), 0);
    bar->LayoutAll();
    const CQVRect m(S(8), S(8), width - S(16), S(44));
    EXPECT_EQ(bar->GetTitle()->GetRect(0), m);
    EXPECT_EQ(bar->GetBackButton()->GetRect(0), CQVRect(m.x, m.y, m.height, m.height));
    int32_t tw = 0;
    bar->GetTitle()->GetSize(0, &tw, nullptr);
    ASSERT_GT(tw, 0);
    int32_t wx = m.x + (m.width - tw) / 2 - S(8) - S(40);
    if (wx < m.x + m.height) wx = m.x + m.width - S(8) - S(40);
    EXPECT_EQ(bar->GetWaitGraphic()->GetRect(0),
              CQVRect(wx, m.y + (m.height - S(40)) / 2, S(40), S(40)));
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, NetScanScale, ::testing::Values(1, 2));
