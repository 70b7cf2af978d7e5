// Shared pieces of the link tests: a main window stand-in, recording sinks
// and listeners, a clock the test moves, and a fixture with a link logged in
// to the scripted controller.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "comm/connlistener.h"
#include "comm/mainwndhook.h"
#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "comm/socketsink.h"
#include "peer.h"

// One delivered message: who got it, handle, id, payload length.
struct Delivery {
  std::string to;
  uint16_t handle;
  uint16_t id;
  uint32_t length;
  bool operator==(const Delivery& o) const {
    return to == o.to && handle == o.handle && id == o.id && length == o.length;
  }
};
std::ostream& operator<<(std::ostream& os, const Delivery& d);

// Deliveries in the order they happened, from every recorder of a test.
class CDeliveryLog {
 public:
  void Add(const std::string& to, CQVMSG* msg);
  std::vector<Delivery> Take();
  size_t Size();

 private:
  std::mutex m_mutex;
  std::vector<Delivery> m_items;
};

class CRecordingSink : public CSocketSink {
 public:
  CRecordingSink(const std::string& name, uint16_t id, CDeliveryLog* log)
      : CSocketSink(id), m_name(name), m_log(log) {}
  void OnMessage(CQVMSG* msg) override { m_log->Add(m_name, msg); }
  void OnConnectState(int up) override { m_states.push_back(up); }
  std::vector<int> m_states;

 private:
  std::string m_name;
  CDeliveryLog* m_log;
};

// The main window as the link sees it: a hook plus a registered sink that
// forwards to the hook.
class CTestMainWnd : public CMainWndHook {
 public:
  CTestMainWnd(CQVServer* link, CDeliveryLog* log);
  ~CTestMainWnd() override;
  void OnMessage(CQVMSG* msg) override { m_log->Add("main", msg); }
  CSocketSink* GetSink() override { return &m_sink; }
  void ShowVersionError() override;

  std::atomic<int> m_versionChecks{0};
  int m_closeWhenOld = 1;

 private:
  class CForwardSink : public CSocketSink {
   public:
    explicit CForwardSink(CTestMainWnd* owner)
        : CSocketSink(static_cast<uint16_t>(42)), m_owner(owner) {}
    void OnMessage(CQVMSG* msg) override { m_owner->OnMessage(msg); }

   private:
    CTestMainWnd* m_owner;
  };
  CQVServer* m_link;
  CDeliveryLog* m_log;
  CForwardSink m_sink;
};

class CStatusLog : public CConnectionListener {
 public:
  void OnStatus(const char* text, int flag) override { m_texts.push_back(text); }
  std::vector<std::string> m_texts;
};

// A clock that moves only when the test says so.
struct TestClock {
  static std::atomic<uint32_t> now;
  static uint32_t Read() { return now.load(); }
  // Moves on by 250 ms at every read: time-outs pass in a few steps.
  static uint32_t Fast() { return now.fetch_add(250) + 250; }
};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the controller and logs in with the given password.
  void StartPeer(const std::vector<std::string>& args);
  bool LogIn(const char* password = "secret");
  // Pumps until `count` deliveries are logged or the link goes down.
  bool PumpUntil(size_t count, int steps = 200);
  // Deletes the main window's stand-in and the link, as the program's end
  // does.
  void DeleteLink();

  CPeer* m_peer = nullptr;
  CQVServer* m_link = nullptr;
  CDeliveryLog m_log;
  CTestMainWnd* m_main = nullptr;
  CStatusLog m_status;
};
