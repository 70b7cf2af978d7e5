// The "Systems" list: rows marked LOCAL by the discovery responder
// (tests/peers/discovery.py on 127.255.255.255) and ONLINE by the relay
// simulator's status answers (tests/peers/relay_sim.py), auto-connect, the
// row's connect step against the scripted controller
// (tests/peers/controller.py), and teardown while each thread blocks.
// The threads read the scene's clock: expiries are tested by moving it.
#include "comm/controllerlist.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/nattest.h"
#include "comm/qvserver.h"
#include "comm/serverpool.h"
#include "common/silentserver.h"
#include "discoveryenv.h"
#include "launcher/controllercell.h"
#include "launcher/controllerlistctrl.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchertext.h"
#include "launchertest.h"
#include "peer.h"
#include "platform/credentials/memorystore.h"
#include "platform/settings.h"
#include "relaysim.h"
#include "surf/surf_rect.h"
#include "surf/surf_wait.h"
#include "util/qvtime.h"

namespace {

// What the list asked of the start page.
class COwnerDouble : public CControllerListOwner {
 public:
  int IsEditMode() override { return edit; }
  void EditSystem(CControllerEntry* entry) override { edited.push_back(entry); }
  void AskPassword(CControllerEntry* entry, CControllerCell* cell) override {
    asked.push_back(cell);
  }
  int edit = 0;
  std::vector<CControllerEntry*> edited;
  std::vector<CControllerCell*> asked;
};

// The main window as the launcher sees it, with the titles of the sessions
// it was asked to start.
class CHostDouble : public launchertest::CRecordingLauncherHost {
 public:
  void StartSessionThread(const CQVString& title) override {
    CQVString copy(title);
    copy.ConvertTo8Bit();
    titles.push_back(copy.GetLength() ? std::string(static_cast<char*>(copy)) : "");
  }
  int IsActive() override { return active.load(); }
  int LoginType() override { return 11; }
  std::vector<std::string> titles;
  std::atomic<int> active{1};
};

struct System {
  std::string name;
  std::string password;
  bool saved = true;  // flags bit 0
};

class ControllerList : public LauncherGLTest {
 public:
  using LauncherGLTest::PumpUntil;  // the teardown cases call it from their table
  void SetUp() override {
    LauncherGLTest::SetUp();
    if (!runner) return;
    SetLauncherHost(&host);
    unlink(CServerPool::CacheFilePath("servers.txt").c_str());
    discovery = launchertest::Discovery();
    ASSERT_NE(discovery->Port(), 0);
    ASSERT_EQ(CSettings::Get().FinderPort(), discovery->Port());
    ASSERT_EQ(CSettings::Get().DiscoveryAddressText(), "127.255.255.255");
    discovery->Command("clear");
    discovery->Sync();
  }
  void TearDown() override {
    if (runner) {
      if (list) DeleteList();
      SetLauncherHost(nullptr);
    }
    LauncherGLTest::TearDown();
    SetQVServer(nullptr);
    delete link;
    SetClientNATState(0);
    SetRelayWaitScale(100);
    // Later suites of this process must not find this test's relay list.
    unlink(CServerPool::CacheFilePath("servers.txt").c_str());
  }

  // The global link, reading the relay servers the test wrote.
  void MakeLink() {
    link = new CQVServer("");
    SetQVServer(link);
  }
  void UseRelay(CRelaySim& sim) {
    ASSERT_TRUE(sim.Ok());
    sim.Sync();
    ASSERT_TRUE(sim.WriteList(CServerPool::CacheFilePath("servers.txt")));
  }
  // The responder answers for this one controller, at 127.0.0.1:port: a
  // case's controller replaces the last case's, whose port nobody listens
  // on any more (a row may take either reply as its address).
  void Announce(const std::string& name, uint16_t port) {
    discovery->Command("clear");
    discovery->Command("add 1 3 " + std::to_string(port) + " " + HexOf(name) + " - -");
    discovery->Sync();
  }

  CControllerListCtrl* MakeList(const std::vector<System>& systems, uint32_t autoFlag = 0,
                                uint32_t allowed = 0, int height = 64) {
    CControllerList* saved = new CControllerList(&store, CQVString(""));
    for (const System& s : systems) {
      CControllerEntry* entry = new CControllerEntry();
      entry->m_name = CQVString(s.name.c_str());
      entry->m_password = CQVString(s.password.c_str());
      entry->m_flags = s.saved ? 1 : 0;
      saved->Add(entry);
    }
    saved->SetAutoConnect(autoFlag);
    list = new CControllerListCtrl(runner->Root(), &owner, allowed, saved);
    runner->Root()->AddChild(list);
    for (int i = 0; i < 2; i++) list->SetRect(i, CQVRect(0, 0, 64, height), 0);
    list->LayoutAll();
    return list;
  }
  // Deletes the list as the page's teardown does; how long it took.
  uint32_t DeleteList() {
    CQVTimer timer;
    runner->Root()->RemoveChild(list);
    delete list;
    list = nullptr;
    return timer.QVTickCount();
  }
  CControllerCell* Cell(int i) { return list->GetCells()[i]; }
  void Advance(int ms) { runner->Advance(ms); }
  // Discovery fields, read as the threads write them: under the status lock.
  uint32_t QueryState(CControllerCell* cell) {
    std::lock_guard<std::mutex> hold(list->StatusLock());
    return cell->GetQueryState();
  }
  sockaddr_in ControllerAddress(CControllerCell* cell) {
    std::lock_guard<std::mutex> hold(list->StatusLock());
    return cell->GetControllerAddress();
  }

  // Lets the status thread finish `passes` more passes.
  bool StatusPasses(uint32_t passes) {
    const uint32_t target = list->GetStatusPasses() + passes;
    list->WakeThreads();
    return PumpUntil([&] { return list->GetStatusPasses() >= target; });
  }
  // Where the badges' alphas go, once the relayouts posted so far ran
  // (the clock does not move).
  std::pair<uint32_t, uint32_t> Badges(CControllerCell* cell) {
    runner->Advance(0);
    auto target = [](CSurf* badge) {
      uint32_t alpha = badge->GetAlpha();
      badge->GetAlphaTarget(&alpha);
      return alpha;
    };
    return {target(cell->GetOnlineBadge()), target(cell->GetLocalBadge())};
  }

  CHostDouble host;
  COwnerDouble owner;
  CMemoryCredentialStore store;
  CDiscoveryResponder* discovery = nullptr;
  CQVServer* link = nullptr;
  CControllerListCtrl* list = nullptr;
};

}  // namespace

// --- Rows ------------------------------------------------------------------------------

TEST_F(ControllerList, LocalShowsBothBadgesAndIsLostAfterMoreThan5000Ms) {
  Announce("Home", 2198);
  MakeList({{"Home", "", false}, {"Away", "", false}});
  ASSERT_TRUE(PumpUntil([&] { return Badges(Cell(0)) == std::make_pair(255u, 255u); }));
  EXPECT_EQ(Badges(Cell(1)), std::make_pair(0u, 0u)) << "another name's row is untouched";
  const sockaddr_in at = ControllerAddress(Cell(0));
  EXPECT_EQ(at.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(at.sin_port), 2198) << "the port of the reply";

  discovery->Command("clear");
  discovery->Sync();
  ASSERT_TRUE(StatusPasses(3));
  runner->Advance(4999);
  ASSERT_TRUE(StatusPasses(2));
  EXPECT_TRUE(Cell(0)->IsLocal()) << "4999 ms after the last reply";
  runner->Advance(2);
  ASSERT_TRUE(PumpUntil([&] {
    list->WakeThreads();
    return Badges(Cell(0)) == std::make_pair(0u, 0u);
  }));
  EXPECT_FALSE(Cell(0)->IsLocal());
}

TEST_F(ControllerList, RelayOnlyShowsOnline) {
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  sim.Command("status all online " + HexOf("Home"));
  UseRelay(sim);
  MakeLink();
  MakeList({{"Home", "", false}, {"Away", "", false}});
  ASSERT_TRUE(PumpUntil([&] { return Badges(Cell(0)) == std::make_pair(255u, 0u); }));
  EXPECT_TRUE(Cell(0)->IsOnline());
  ASSERT_TRUE(PumpUntil([&] { return QueryState(Cell(1)) == CControllerCell::QUERY_OFFLINE; }))
      << "the other name is answered offline";
  EXPECT_EQ(Badges(Cell(1)), std::make_pair(0u, 0u));
  // Each query went to a relay server with the name, 65 bytes.
  int queries = 0;
  for (const std::string& e : sim.Sync()) {
    if (e.find(" 149 ") != std::string::npos) {
      ++queries;
      EXPECT_NE(e.find(" 149 65 "), std::string::npos) << e;
    }
  }
  EXPECT_GE(queries, 2);
}

// The query states' waits, driven by hand on a list whose threads are not
// running (inactive host): an answer is waited for 500 ms; the next query
// goes out only after the state's wait.
TEST_F(ControllerList, StatusWaitsAndTheNoPoolPath) {
  struct Case {
    const char* mode;   // relay answer; "" = no relay pool at all
    uint32_t answered;  // state after the answer or the 500 ms
    uint32_t wait;      // until the next query
    uint32_t online;
  };
  const Case cases[] = {
      {"offline", CControllerCell::QUERY_OFFLINE, 5000, 0},
      {"online", CControllerCell::QUERY_ONLINE, 10000, 1},
      {"silent", CControllerCell::QUERY_NO_ANSWER, 500, 0},
      // Another sender's 0x96: the connected socket never sees it.
      {"spare", CControllerCell::QUERY_NO_ANSWER, 500, 0},
      {"", CControllerCell::QUERY_NO_ANSWER, 500, 0},
  };
  CRelaySim sim({"127.0.0.1"});
  UseRelay(sim);
  MakeLink();
  host.active = 0;
  MakeList({{"Home", "", false}});
  CControllerCell* cell = Cell(0);
  ASSERT_FALSE(list->IsLocalThreadRunning() || list->IsStatusThreadRunning());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CServerPool* pool = *c.mode ? link->GetServerPool() : nullptr;
    if (*c.mode) sim.Command(std::string("status all ") + c.mode);
    sim.Sync();
    std::lock_guard<std::mutex> hold(list->StatusLock());
    uint32_t now = CControllerListCtrl::Now();
    // From whatever state the last case left, on to a fresh query.
    int sock = -1;
    for (uint32_t before = CControllerCell::QUERY_SENT;;) {
      before = cell->GetQueryState();
      sock = cell->PrepareStatusQuery(pool, now += 20000);
      if (before != CControllerCell::QUERY_SENT &&
          cell->GetQueryState() == CControllerCell::QUERY_SENT)
        break;
    }
    EXPECT_EQ(cell->GetQueryState(), CControllerCell::QUERY_SENT);
    EXPECT_EQ(sock >= 0, pool != nullptr);
    int answered = 0;
    if (sock >= 0) {
      // Once the simulator read the query and then a sync, any answer it
      // gave is already in the socket.
      sockaddr_in own = {};
      socklen_t ownLength = sizeof own;
      ASSERT_EQ(getsockname(sock, (sockaddr*)&own, &ownLength), 0);
      EXPECT_NE(sim.WaitFor("REQ 0 149 65 " + std::to_string(ntohs(own.sin_port)) + " "), "");
      sim.Sync();
      pollfd p = {sock, POLLIN, 0};
      if (poll(&p, 1, 0) == 1) {
        cell->ReadStatusReply(p.revents, now);
        answered = 1;
      }
      EXPECT_EQ(answered, c.answered != CControllerCell::QUERY_NO_ANSWER);
    }
    if (!answered) {
      cell->PrepareStatusQuery(pool, now + 500);
      EXPECT_EQ(cell->GetQueryState(), CControllerCell::QUERY_SENT) << "500 ms: still waiting";
      now += 501;
      cell->PrepareStatusQuery(pool, now);
    }
    EXPECT_EQ(cell->GetQueryState(), c.answered);
    EXPECT_EQ(cell->IsOnline(), c.online);
    EXPECT_EQ(cell->GetQuerySocket(), -1);
    cell->PrepareStatusQuery(pool, now + c.wait);
    EXPECT_EQ(cell->GetQueryState(), c.answered) << "not before the wait";
    cell->PrepareStatusQuery(pool, now + c.wait + 1);
    EXPECT_EQ(cell->GetQueryState(), CControllerCell::QUERY_SENT) << "after the wait";
    cell->SetOnline(0);
    cell->TakeRelayout();
  }
}

TEST_F(ControllerList, RowsNarrowBy24PastTheHeight) {
  // 64 high: one row fits, two do not.
  MakeList({{"One", "", false}});
  EXPECT_EQ(Cell(0)->GetRect(0), CQVRect(0, 0, 64, 55));
  CControllerEntry* second = new CControllerEntry();
  second->m_name = CQVString("Two");
  list->AddSystem(second);
  ASSERT_EQ(list->GetCells().size(), 2u);
  EXPECT_EQ(Cell(0)->GetRect(0), CQVRect(0, 0, 40, 55));
  EXPECT_EQ(Cell(1)->GetRect(0), CQVRect(0, 55, 40, 55));
  list->RemoveSystem(second);
  ASSERT_EQ(list->GetCells().size(), 1u);
  EXPECT_EQ(Cell(0)->GetRect(0), CQVRect(0, 0, 64, 55));
}

// Every length of the list is a display length: at scales 1 to 3 the rows
// keep their badges and spinner inside them and stay clear of the scroll
// thumb, S(16) at the list's right edge.
TEST_F(ControllerList, RowsBadgesSpinnerAndCheckBoxScaleWithTheDisplay) {
  struct Case {
    int scale;
    CQVRect secondRow, online, local, spinner, check;
  };
  // A list of 320 x 400 with four rows, the first of them LOCAL.
  const Case cases[] = {
      {1, {0, 55, 320, 55}, {0, 13, 320, 14}, {0, 27, 320, 14}, {7, 7, 40, 40}, {0, 352, 320, 40}},
      {2, {0, 110, 272, 110}, {0, 27, 272, 28}, {0, 55, 272, 28}, {15, 15, 80, 80},
       {0, 304, 320, 80}},
      {3, {0, 165, 248, 165}, {0, 40, 248, 42}, {0, 82, 248, 42}, {22, 22, 120, 120},
       {0, 256, 320, 120}},
  };
  host.active = 0;  // no discovery: the row is made LOCAL by hand
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    runner->host.scale = c.scale;
    MakeList({{"A", "", false}, {"B", "", false}, {"C", "", false}, {"D", "", false}});
    for (int i = 0; i < 2; i++) list->SetRect(i, CQVRect(0, 0, 320, 400), 0);
    list->LayoutAll();
    CControllerCell* cell = Cell(0);
    cell->SetLocal(1);
    cell->TakeRelayout();
    cell->LayoutAll();

    EXPECT_EQ(Cell(1)->GetRect(0), c.secondRow);
    const CQVRect row = cell->GetRect(0);
    EXPECT_EQ(row, CQVRect(0, 0, c.secondRow.width, c.secondRow.height));
    EXPECT_EQ(cell->GetOnlineBadge()->GetRect(0), c.online);
    EXPECT_EQ(cell->GetLocalBadge()->GetRect(0), c.local);
    EXPECT_EQ(cell->GetWaitGraphic()->GetRect(0), c.spinner);
    EXPECT_EQ(list->GetCheckBox()->GetRect(0), c.check);
    // What the rectangles mean: inside the row, and the thumb beside it.
    const CQVRect inRow(0, 0, row.width, row.height);
    for (const CQVRect& part : {c.online, c.local, c.spinner}) {
      EXPECT_TRUE(inRow.Contains(part.x, part.y) &&
                  inRow.Contains(part.x + part.width - 1, part.y + part.height - 1))
          << part.x << "," << part.y << " " << part.width << "x" << part.height;
    }
    if (4 * S(55) > 400) EXPECT_LE(row.width + S(16), 320) << "the thumb covers the badges";
    DeleteList();
  }
}

// In the viewer the threads run only while the window is active.
TEST_F(ControllerList, ThreadsRunOnlyWhileTheHostIsActive) {
  Announce("Home", 2198);
  host.active = 0;
  MakeList({{"Home", "", false}});
  EXPECT_FALSE(list->IsRunning());
  EXPECT_FALSE(list->IsLocalThreadRunning() || list->IsStatusThreadRunning());
  host.active = 1;
  list->SetActive(1);
  EXPECT_TRUE(list->IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return Badges(Cell(0)) == std::make_pair(255u, 255u); }));
  list->SetActive(0);
  EXPECT_FALSE(list->IsRunning());
  ASSERT_TRUE(
      PumpUntil([&] { return !list->IsLocalThreadRunning() && !list->IsStatusThreadRunning(); }));
  host.active = 0;
  list->SetActive(1);
  EXPECT_FALSE(list->IsRunning()) << "an inactive window starts nothing";
  EXPECT_FALSE(list->IsLocalThreadRunning() || list->IsStatusThreadRunning());
}

// --- Auto-connect ---------------------------------------------------------------------

TEST_F(ControllerList, AutoConnectTable) {
  struct Case {
    const char* name;
    std::vector<System> systems;
    uint32_t flag, allowed;
    bool connects;
  };
  const Case cases[] = {
      {"one system, flag set, fresh page", {{"Home", "secret"}}, 1, 1, true},
      {"flag clear", {{"Home", "secret"}}, 0, 1, false},
      {"page rebuilt after a session", {{"Home", "secret"}}, 1, 0, false},
      {"two systems", {{"Home", "secret"}, {"Away", "secret"}}, 1, 1, false},
  };
  CPeer controller({"--password", "secret"});
  Announce("Home", controller.Port());
  MakeLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeList(c.systems, c.flag, c.allowed);
    if (c.connects) {
      ASSERT_TRUE(
          PumpUntil([&] { return Cell(0)->GetState() == CControllerCell::STATE_CONNECTING; }));
      EXPECT_EQ(controller.Expect("LOGIN").substr(0, 8), "LOGIN ok");
      ASSERT_TRUE(PumpUntil([&] { return host.titles.size() == 1; }));
      EXPECT_EQ(host.titles[0], "") << "one system: no title";
      EXPECT_EQ(Cell(0)->GetState(), CControllerCell::STATE_CONNECTING);
      link->CloseConnection();
    } else {
      ASSERT_TRUE(PumpUntil([&] { return Cell(0)->IsLocal() != 0; }));
      ASSERT_TRUE(StatusPasses(2));
      runner->Advance(0);
      EXPECT_EQ(Cell(0)->GetState(), CControllerCell::STATE_NORMAL);
      EXPECT_TRUE(list->IsRunning());
    }
    DeleteList();
    host.titles.clear();
  }
}

TEST_F(ControllerList, AutoConnectWithoutPasswordSeenOnlineAsksForIt) {
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  sim.Command("status all online " + HexOf("Home"));
  UseRelay(sim);
  MakeLink();
  MakeList({{"Home", "", false}}, 1, 1);
  ASSERT_TRUE(PumpUntil([&] { return owner.asked.size() == 1; }));
  EXPECT_EQ(owner.asked[0], Cell(0));
  EXPECT_EQ(Cell(0)->GetState(), CControllerCell::STATE_CONNECTING);
  EXPECT_FALSE(list->IsRunning()) << "a chosen row stops discovery";
  // The dialog is cancelled: rows normal, discovery stays stopped.
  list->ClearCellStates();
  EXPECT_EQ(Cell(0)->GetState(), CControllerCell::STATE_NORMAL);
  ASSERT_TRUE(
      PumpUntil([&] { return !list->IsLocalThreadRunning() && !list->IsStatusThreadRunning(); }));
  EXPECT_FALSE(list->IsRunning());
  EXPECT_EQ(list->GetAutoConnect(), 0u) << "auto-connect happens once";
}

// --- Row connect ----------------------------------------------------------------------

TEST_F(ControllerList, LocalRowConnectsToTheReplysPortWithTheTitle) {
  struct Case {
    std::vector<System> systems;
    std::string title;
  };
  const Case cases[] = {
      // Typed before, not saved.
      {{{"Home", "secret", false}}, ""},
      {{{"Away", "x"}, {"Home", "secret", false}}, "Home"},
  };
  MakeLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systems.size());
    // No saved password: a LOCAL row connects at once with the row's.
    CPeer controller({"--password", "secret"});
    Announce("Home", controller.Port());
    MakeList(c.systems);
    CControllerCell* home = Cell((int)c.systems.size() - 1);
    ASSERT_TRUE(PumpUntil([&] { return home->IsLocal() != 0; }));
    EXPECT_EQ(list->OnCellSelected(list->GetList()->FindByName(CQVString("Home")), home), 1);
    EXPECT_TRUE(owner.asked.empty());
    EXPECT_EQ(controller.Expect("PRIMER"), "PRIMER ok");
    EXPECT_EQ(controller.Expect("LOGIN").substr(0, 8), "LOGIN ok");
    ASSERT_TRUE(PumpUntil([&] { return host.titles.size() == 1; }));
    EXPECT_EQ(host.titles[0], c.title);
    if (c.systems.size() > 1) {
      EXPECT_EQ(Cell(0)->GetState(), CControllerCell::STATE_DIMMED);
    }
    link->CloseConnection();
    DeleteList();
    host.titles.clear();
    discovery->Command("clear");
  }
}

TEST_F(ControllerList, WrongPasswordFlashesTheRowRedThenRestartsDiscovery) {
  CPeer controller({"--password", "right"});
  Announce("Home", controller.Port());
  MakeLink();
  MakeList({{"Home", "wrong"}});
  CControllerCell* cell = Cell(0);
  ASSERT_TRUE(PumpUntil([&] { return cell->IsLocal() != 0; }));
  runner->Advance(300);
  list->OnCellTapped(cell);
  EXPECT_FALSE(list->IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return cell->GetHighlight()->GetAlpha() == 255; }));
  EXPECT_TRUE(host.titles.empty());
  auto px = runner->Frame();
  ExpectPixel(px, 2, 2, CControllerCell::kHighlightColour);
  runner->Advance(0);  // the flash timer's first pass takes its start
  runner->Advance(999);
  EXPECT_EQ(cell->GetHighlight()->GetAlpha(), 255u) << "full red for 1000 ms";
  runner->Advance(2);
  runner->Advance(0);
  runner->Advance(250);
  const uint32_t half = cell->GetHighlight()->GetAlpha();
  EXPECT_GT(half, 64u);
  EXPECT_LT(half, 192u) << "fading over 500 ms";
  EXPECT_EQ(cell->GetState(), CControllerCell::STATE_CONNECTING);
  runner->Advance(251);
  runner->Advance(0);
  EXPECT_EQ(cell->GetHighlight()->GetAlpha(), 0u);
  EXPECT_EQ(cell->GetState(), CControllerCell::STATE_NORMAL);
  EXPECT_TRUE(list->IsRunning()) << "discovery restarted";
  EXPECT_TRUE(list->IsLocalThreadRunning());
  px = runner->Frame();
  ExpectPixel(px, 2, 2, kBack);
}

// --- Teardown ---------------------------------------------------------------------------

// Each thread sits in its longest blocking call when the page goes: the
// destructor returns within a second.
TEST_F(ControllerList, TeardownWhileEveryThreadBlocks) {
  SetRelayWaitScale(100);
  testref::SilentServer silentController;
  ASSERT_TRUE(silentController.ok);
  struct Case {
    const char* name;
    const char* mapping;  // the relay's NAT answers
    std::function<void(ControllerList*)> reach;
  };
  const Case cases[] = {
      {"status thread in the NAT test against a silent relay", "silent",
       [](ControllerList* t) {
         ASSERT_TRUE(t->PumpUntil([&] { return t->list->IsStatusThreadRunning() != 0; }));
       }},
      {"status thread waiting for a silent status answer", "answer",
       [](ControllerList* t) {
         ASSERT_TRUE(t->PumpUntil(
             [&] { return t->QueryState(t->Cell(0)) == CControllerCell::QUERY_SENT; }));
       }},
      {"row connect waiting for a silent controller", "answer",
       [&](ControllerList* t) {
         t->Announce("Home", silentController.Port());
         // The next probe goes out a second later.
         t->Advance(1001);
         t->list->WakeThreads();
         ASSERT_TRUE(t->PumpUntil([&] { return t->Cell(0)->IsLocal() != 0; }));
         t->list->OnCellTapped(t->Cell(0));
         ASSERT_TRUE(t->Cell(0)->IsConnecting());
       }},
      {"row connect by name through a silent relay", "silent",
       [](ControllerList* t) {
         t->list->OnCellTapped(t->Cell(0));
         ASSERT_TRUE(t->Cell(0)->IsConnecting());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRelaySim sim({"127.0.0.1", "127.0.0.2"});
    sim.Command(std::string("mapping all ") + c.mapping);
    sim.Command("status all silent");
    UseRelay(sim);
    MakeLink();
    MakeList({{"Home", "secret"}});
    c.reach(this);
    EXPECT_LT(DeleteList(), 1000u);
    discovery->Command("clear");
    discovery->Sync();
    SetQVServer(nullptr);
    delete link;
    link = nullptr;
  }
}
