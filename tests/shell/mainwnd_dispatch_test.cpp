// The dispatcher's routing table and the first look at every message,
// with recording owners: every id the controller's message table names
// reaches its owner once, through OnMessage in both queue modes; ignored ids
// reach none; 20120/20125 keep only the newest copy per surface in the
// queue and acknowledge the dropped link pictures; a full queue dispatches
// on the calling thread.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "comm/nattest.h"
#include "comm/relaypackets.h"
#include "media/testaudiodevice.h"
#include "routingwnd.h"
#include "util/qvsemaphore.h"

namespace {

using shelltest::CRecordingBridge;
using shelltest::CRoutingWnd;
using shelltest::Delivered;

struct Row {
  uint16_t id;
  DispatchOwner owner;
};

// The controller's message table, owner by owner, as the protocol lists it.
std::vector<Row> ExpectedRows() {
  std::vector<Row> rows;
  auto add = [&](DispatchOwner owner, std::initializer_list<uint16_t> ids) {
    for (uint16_t id : ids) rows.push_back(Row{id, owner});
  };
  add(OWNER_SURFACES, {20113, 20114, 20115, 20116, 20117, 20118, 20119, 20120, 20121, 20122,
                       20124, 20125, 20136, 20140, 20145, 20146, 20147, 20148, 20149, 20152,
                       20153, 20154, 20168, 20172, 20184, 20185, 21215, 21226});
  add(OWNER_GRAPHIC_STORE, {20110, 20111, 20112, 20166, 20167, 20173, 20174, 20175, 20186});
  add(OWNER_STREAM_POOL, {21222, 21223});
  add(OWNER_FONTS, {20123, 20131, 20156, 8301});
  add(OWNER_PLAYER,
      {5013, 5014, 5067, 5511, 5071, 5500, 6004, 6006, 20129, 20130, 20139, 20141, 20142});
  add(OWNER_SOUNDS, {20128, 20159, 20160, 20163, 20164});
  add(OWNER_INTERCOM, {20158, 21225});
  add(OWNER_MEDIA_SERVER, {20162});
  add(OWNER_WINDOW, {20161, 20169, 20001, 20155, 20226, 20247, 21129, 21221});
  add(OWNER_FILES, {20134, 20135, 21205});
  add(OWNER_DEVICE, {21127});
  return rows;
}

std::vector<uint16_t> IgnoredIds() {
  std::vector<uint16_t> ids = {20126, 20127, 20132, 20133, 20137, 20138, 20143,
                               20144, 20150, 20157, 20165, 20170, 20171, 21224,
                               0,     1,     8121,  20109, 20000, 20002, 65535};
  for (uint16_t id = 20176; id <= 20183; ++id) ids.push_back(id);
  for (uint16_t id = 20187; id <= 20225; ++id) ids.push_back(id);
  for (uint16_t id = 20227; id <= 20246; ++id) ids.push_back(id);
  for (uint16_t id = 21216; id <= 21220; ++id) ids.push_back(id);
  return ids;
}

// 20300 by its payload: {target, sub-code}.
struct StreamInfoCase {
  uint32_t target, sub;
  DispatchOwner owner;
};
const StreamInfoCase kStreamInfo[] = {
    {5, 0, OWNER_SURFACES},     {0, 3, OWNER_INTERCOM},     {0, 8, OWNER_STUN_TABLE},
    {0, 4, OWNER_MEDIA_SERVER}, {0, 0, OWNER_MEDIA_SERVER},
};

CQVMSG* Message(uint16_t id, std::initializer_list<uint32_t> words, uint16_t handle = 0) {
  CQVMSG* msg = new CQVMSG(handle, id, 0, 0);
  for (uint32_t w : words) msg->WriteInt(w);
  msg->Rewind();
  return msg;
}

class MainWndDispatch : public ::testing::Test {
 protected:
  void SetUp() override { m_wnd = std::make_unique<CRoutingWnd>(&m_bridge, 1, nullptr); }
  void Send(CQVMSG* msg) {
    m_wnd->OnMessage(msg);
    delete msg;
  }
  // Every row once, each with a first word that names it; the 20300 cases
  // by their payload. Returns the expected (id, first word) -> owner.
  using Key = std::tuple<uint16_t, uint32_t, uint32_t>;
  // batches: waits after every 30 routed messages, so that a message
  // thread never finds its queue full.
  std::map<Key, DispatchOwner> SendEveryRow(bool batches = false) {
    std::map<Key, DispatchOwner> expected;
    uint32_t n = 1000;
    for (const Row& r : ExpectedRows()) {
      expected[Key{r.id, n, 0}] = r.owner;
      Send(Message(r.id, {n++}));
      if (batches && expected.size() % 30 == 0) EXPECT_TRUE(m_wnd->WaitSeen(expected.size()));
    }
    for (const StreamInfoCase& c : kStreamInfo) {
      expected[Key{20300, c.target, c.sub}] = c.owner;
      Send(Message(20300, {c.target, c.sub}));
    }
    for (uint16_t id : IgnoredIds()) Send(Message(id, {n++}));
    return expected;
  }
  void CheckEachOnce(const std::map<Key, DispatchOwner>& expected) {
    ASSERT_TRUE(m_wnd->WaitSeen(expected.size()));
    std::vector<Delivered> seen = m_wnd->Seen();
    EXPECT_EQ(seen.size(), expected.size());
    std::map<Key, int> count;
    for (const Delivered& d : seen) {
      Key key{d.id, d.first, d.second};
      ++count[key];
      auto it = expected.find(key);
      if (it == expected.end()) {
        ADD_FAILURE() << "id " << d.id << " reached owner " << (int)d.owner;
        continue;
      }
      EXPECT_EQ(d.owner, it->second) << "id " << d.id;
    }
    for (const auto& e : expected)
      EXPECT_EQ(count[e.first], 1)
          << "id " << std::get<0>(e.first) << " first word " << std::get<1>(e.first);
  }

  CRecordingBridge m_bridge;
  std::unique_ptr<CRoutingWnd> m_wnd;
};

TEST_F(MainWndDispatch, EveryRowReachesItsOwnerOnceAtOnce) {
  auto expected = SendEveryRow();
  CheckEachOnce(expected);
  for (const Delivered& d : m_wnd->Seen()) EXPECT_EQ(d.thread, std::this_thread::get_id());
  // The table agrees with RouteOf for every id (ignored ones included).
  for (const Row& r : ExpectedRows()) {
    std::unique_ptr<CQVMSG> msg(Message(r.id, {1}));
    EXPECT_EQ(CMainWnd::RouteOf(msg.get()), r.owner) << r.id;
  }
  for (uint16_t id : IgnoredIds()) {
    std::unique_ptr<CQVMSG> msg(Message(id, {1}));
    EXPECT_EQ(CMainWnd::RouteOf(msg.get()), OWNER_NONE) << id;
  }
}

TEST_F(MainWndDispatch, EveryRowReachesItsOwnerOnceThroughTheMessageThread) {
  Send(Message(20151, {1}));
  EXPECT_EQ(m_wnd->GetQueueMode(), 1u);
  auto expected = SendEveryRow(true);
  CheckEachOnce(expected);
  for (const Delivered& d : m_wnd->Seen()) EXPECT_NE(d.thread, std::this_thread::get_id());
}

TEST_F(MainWndDispatch, ShortStreamInfoGoesNowhere) {
  // No target, or target 0 without a sub-code: nothing to route by.
  std::unique_ptr<CQVMSG> none(Message(20300, {}));
  std::unique_ptr<CQVMSG> noSub(Message(20300, {0}));
  std::unique_ptr<CQVMSG> target(Message(20300, {9}));
  EXPECT_EQ(CMainWnd::RouteOf(none.get()), OWNER_NONE);
  EXPECT_EQ(CMainWnd::RouteOf(noSub.get()), OWNER_NONE);
  EXPECT_EQ(CMainWnd::RouteOf(target.get()), OWNER_SURFACES);
}

// Holds the message thread on its first delivery until released.
class MainWndQueue : public MainWndDispatch {
 protected:
  void SetUp() override {
    MainWndDispatch::SetUp();
    m_wnd->gate = [this](CQVMSG* msg) {
      if (msg->GetMsgId() != 20117 || m_held.exchange(true)) return;
      m_blocked.Signal();
      m_release.Wait(10000);
    };
    Send(Message(20151, {1}));
    Send(Message(20117, {1}));
    ASSERT_TRUE(m_blocked.Wait(5000));
  }
  void TearDown() override { m_release.Signal(); }
  CQVMSG* Picture(uint32_t id, uint32_t relay) {
    CQVMSG* msg = Message(20125, {id, 0});
    msg->SetRelayMark(relay);
    return msg;
  }
  std::vector<uint32_t> Acks() {
    std::vector<uint32_t> out;
    for (const auto& s : m_wnd->Sent(20203)) out.push_back(s.words.at(0));
    return out;
  }

  std::atomic<bool> m_held{false};
  CQVAutoSemaphore m_blocked, m_release;
};

TEST_F(MainWndQueue, OnlyTheNewestCommandOrPictureOfASurfaceWaits) {
  Send(Picture(7, 0));
  Send(Picture(7, 0));                 // drops the first: acknowledged
  Send(Picture(7, 1));                 // drops the second: acknowledged
  Send(Picture(7, 0));                 // drops the relayed one: not acknowledged
  Send(Message(20120, {7, 1, 0, 0}));  // another id: no effect on pictures
  Send(Message(20120, {8, 2, 0, 0}));
  Send(Message(20120, {7, 3, 0, 0}));  // drops the first command for 7
  Send(Message(20125, {}));            // no surface id: never coalesced
  Send(Message(20125, {}));
  EXPECT_EQ(Acks(), (std::vector<uint32_t>{7, 7}));
  m_release.Signal();
  ASSERT_TRUE(m_wnd->WaitSeen(6));
  std::vector<Delivered> seen = m_wnd->Seen();
  ASSERT_EQ(seen.size(), 6u);
  std::vector<std::pair<uint16_t, uint32_t>> order;
  for (const Delivered& d : seen) order.push_back({d.id, d.first});
  EXPECT_EQ(order, (std::vector<std::pair<uint16_t, uint32_t>>{
                       {20117, 1}, {20125, 7}, {20120, 8}, {20120, 7}, {20125, 0}, {20125, 0}}));
  // The surviving commands are the newest ones, with their own payloads.
  EXPECT_EQ(seen[1].relay, 0u);
  EXPECT_EQ(Acks().size(), 2u);  // the recording owner sends nothing itself
}

TEST_F(MainWndQueue, AFullQueueDispatchesOnTheCallingThreadAndModeZeroAtOnce) {
  for (uint32_t i = 0; i < CMainWnd::kMaxQueuedMessages; ++i) Send(Message(20117, {100 + i}));
  EXPECT_EQ(m_wnd->Seen().size(), 0u);
  Send(Message(20117, {500}));  // the 33rd
  Delivered d;
  ASSERT_TRUE(m_wnd->Find(20117, 500, &d));
  EXPECT_EQ(d.thread, std::this_thread::get_id());
  // Back to mode 0: at once, while 32 still wait.
  Send(Message(20151, {0}));
  Send(Message(20155, {600, 1}));
  ASSERT_TRUE(m_wnd->Find(20155, 600, &d));
  EXPECT_EQ(d.thread, std::this_thread::get_id());
  m_release.Signal();
  ASSERT_TRUE(m_wnd->WaitSeen(35));
  std::vector<Delivered> seen = m_wnd->Seen();
  std::vector<uint32_t> queued;
  for (const Delivered& s : seen)
    if (s.thread != std::this_thread::get_id() && s.first >= 100 && s.first < 500)
      queued.push_back(s.first);
  ASSERT_EQ(queued.size(), 32u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(queued[i], 100 + i);
}

// The owners' entries the table leads to, with the real parts.
class MainWndOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    m_media.audio = &m_devices;
    m_wnd = std::make_unique<CRoutingWnd>(&m_bridge, 1, nullptr, &m_media);
    m_wnd->passThrough = true;
  }
  void Send(CQVMSG* msg) {
    m_wnd->OnMessage(msg);
    delete msg;
  }
  CTestAudioFactory m_devices;
  CMainWndMedia m_media;
  CRecordingBridge m_bridge;
  std::unique_ptr<CRoutingWnd> m_wnd;
};

TEST_F(MainWndOwners, TheClickSoundPlaysThroughThePlayerUnlessItIsOpen) {
  // A WAVE image: 8 kHz mono 16-bit, samples 1 and 2.
  std::vector<uint8_t> wave(36, 0);
  memcpy(wave.data(), "RIFF", 4);
  memcpy(wave.data() + 8, "WAVEfmt ", 8);
  const uint8_t fmt[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
  memcpy(wave.data() + 20, fmt, 16);
  const uint8_t data[12] = {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 2, 0};
  wave.insert(wave.end(), data, data + 12);
  m_wnd->PlayClickSound();  // none yet
  EXPECT_EQ(m_devices.OutputCount(), 0u);
  CQVMSG* click = new CQVMSG(0, 20128, 0, 0);
  click->WriteInt(100);
  click->WriteInt((uint32_t)wave.size());
  click->WriteRaw(wave.data(), (uint32_t)wave.size());
  click->Rewind();
  Send(click);
  m_wnd->PlayClickSound();
  ASSERT_NE(m_devices.Output(), nullptr);
  EXPECT_EQ(m_devices.Output()->Pump(4), (std::vector<uint8_t>{1, 0, 2, 0}));
  // An open controller stream (20129) keeps the player for itself.
  CQVMSG* open = new CQVMSG(0, 20129, 0, 0);
  const uint8_t format[10] = {1, 16, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0};
  open->WriteRaw(format, sizeof format);
  open->Rewind();
  Send(open);
  size_t outputs = m_devices.OutputCount();
  m_wnd->PlayClickSound();
  EXPECT_EQ(m_devices.OutputCount(), outputs);
}

TEST_F(MainWndOwners, StunTableNeedsAllItsBytes) {
  ClearStunServerTable();
  // A table with one server at 127.0.0.1:3478 (record: 128-byte address
  // block, its length 16, family 2).
  auto table = [](uint32_t length) {
    CQVMSG* msg = new CQVMSG(0, 20300, 0, 0);
    msg->WriteInt(0);
    msg->WriteInt(8);
    std::vector<uint8_t> bytes(kStunServerTableSize, 0);
    bytes[0] = 1;  // count
    bytes[9] = 2;  // family of the first address block (at 8)
    bytes[10] = 0x0D;
    bytes[11] = 0x96;  // port 3478
    bytes[12] = 127;
    bytes[15] = 1;
    bytes[8 + 128] = 16;
    bytes[8 + 132] = 2;
    msg->WriteRaw(bytes.data(), length);
    msg->Rewind();
    return msg;
  };
  Send(table(kStunServerTableSize - 1));
  CStunServerTable t;
  GetStunServerTable(&t);
  EXPECT_EQ(t.count, 0u);
  Send(table(kStunServerTableSize));
  GetStunServerTable(&t);
  EXPECT_EQ(t.count, 1u);
  ClearStunServerTable();
}

TEST_F(MainWndOwners, WindowRowsKeepTheirValues) {
  Send(Message(21221, {1, 10, 20, 300, 400}));
  Send(Message(21221, {2, 1, 1, 1, 1}));
  Send(Message(20161, {256, 3, 4}));
  Send(Message(20001, {4242}));
  EXPECT_EQ(m_wnd->GetControllerRect(1), CQVRect(10, 20, 300, 400));
  EXPECT_EQ(m_wnd->GetControllerRect(0), CQVRect());
  EXPECT_EQ(m_wnd->GetSessionId(), 4242u);
  m_wnd->StartCamera();
  std::lock_guard<std::mutex> hold(m_bridge.lock);
  ASSERT_EQ(m_bridge.cameraStarts.size(), 1u);
  EXPECT_EQ(m_bridge.cameraStarts[0], (std::vector<uint32_t>{256, 3, 4}));
}

TEST_F(MainWndOwners, VolumesLiveInThePlayer) {
  EXPECT_EQ(m_wnd->GetVolume(), 50);
  Send(Message(20139, {35, 0}));
  EXPECT_EQ(m_wnd->GetVolume(), 35);
  m_wnd->SetVolume(0, 70);
  EXPECT_EQ(m_wnd->GetVolume(), 70);
}

TEST_F(MainWndOwners, TheControllersEndStopsTheCameraAndTheSession) {
  Send(Message(20169, {}));
  EXPECT_EQ(m_bridge.cameraStops.load(), 1);
  EXPECT_TRUE(m_wnd->GetRunFlags() & CMainWnd::RUN_ENDED_BY_CONTROLLER);
  EXPECT_FALSE(m_wnd->GetRunFlags() & CMainWnd::RUN_SESSION);
}

}  // namespace
