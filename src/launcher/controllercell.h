// CControllerCell: one row of the "Systems" list: the saved controller's
// name, the "ONLINE" and "LOCAL" badges the discovery threads keep
// current, and the row's own connect step ("ConnectThread").
//
// Threads and locks:
// - The row's surfaces belong to the frame and input threads, under the
//   render-tree lock. The discovery threads and the connect thread never
//   touch them: what they find goes through the list's CLauncherMailbox
//   (a relayout, a status text, the connect result).
// - The discovery fields (query socket and state, their times, the
//   controller address) are used by the discovery threads with the list's
//   status lock held (CControllerListCtrl::StatusLock); the online and
//   local flags are atomics the layout reads.
// - The connect thread works on copies taken when it starts; the row's
//   destructor (and the list's) aborts the link's connect and joins it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

#include "comm/connlistener.h"
#include "launcher/launchersurf.h"
#include "util/qvstring.h"

class CControllerEntry;
class CControllerListCtrl;
class CLauncherButton;
class CLauncherIcon;
class CLauncherText;
class CQVThread;
class CServerPool;
class CSurfRect;
class CSurfWaitGraphic2;
struct QVT_PINGA;

// The relay status query for a name: 0x95, then the name's 8-bit
// characters, zero-padded and cut at 64. Returns kStatusQuerySize.
constexpr size_t kStatusQuerySize = 65;
size_t BuildStatusQuery(const CQVString& name, uint8_t out[kStatusQuerySize]);

class CControllerCell : public CLauncherSurf, public CConnectionListener {
 public:
  // Row states (mode 1 is the start page's edit mode, seen by the layout).
  enum : uint32_t { STATE_NORMAL = 0, MODE_EDIT = 1, STATE_DIMMED = 2, STATE_CONNECTING = 3 };
  // Status-query states.
  enum : uint32_t {
    QUERY_IDLE = 0,
    QUERY_SENT = 1,
    QUERY_NO_ANSWER = 2,
    QUERY_OFFLINE = 3,
    QUERY_ONLINE = 4,
  };
  static constexpr uint32_t kLocalLifeMs = 5000;
  static constexpr uint32_t kAnswerWaitMs = 500;
  static constexpr uint32_t kNoAnswerRetryMs = 500;
  static constexpr uint32_t kOfflineRetryMs = 5000;
  static constexpr uint32_t kOnlineRetryMs = 10000;
  static constexpr uint32_t kFlashMs = 1000;
  static constexpr uint32_t kFlashFadeMs = 500;
  static constexpr uint32_t kHighlightColour = 0x0000AF;

  CControllerCell(CControllerListCtrl* owner, const CControllerEntry& entry);
  // Closes the query socket; aborts and joins a connect that still runs.
  ~CControllerCell() override;

  // --- Frame and input threads ----------------------------------------------
  // The row takes the record's name and password.
  void UpdateRecord(const CControllerEntry& entry);
  // The typed password replaces the row's.
  void SetPassword(const CQVString& password) { m_password = password; }
  // The list goes first (deleted itself): the row no longer reports to it.
  void DetachOwner() { m_owner = nullptr; }
  // Starts "ConnectThread" unless it runs: a LOCAL row to the address of
  // its last discovery reply (the link's address time-out), any other by
  // name through the relay service; `title` goes to the session. The
  // status text starts from "Connecting" at every attempt.
  void Connect();
  // Ends a connect that runs (the link's abort) and waits for its thread.
  void StopConnect();
  int IsConnecting() const;
  void SetState(uint32_t state);
  uint32_t GetState() const { return m_state; }
  int IsEditMode();
  // 0 clears both flags and lays the row out; then the children.
  void SetActive(uint32_t active) override;

  int Layout(const CQVRect& rect, int index) override;
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;
  // The failed-connect flash: full red for kFlashMs, a kFlashFadeMs fade,
  // then every row returns to normal and discovery restarts.
  void OnTimer() override;

  // --- Connect thread ----------------------------------------------------------
  // The link's progress texts: posted to the row's status text.
  void OnStatus(const char* text, int flag) override;

  // --- Discovery threads, with the list's status lock held ----------------------
  // A reply for this row: LOCAL (and the controller address) renewed; 1
  // when the row was neither LOCAL nor ONLINE before.
  int OnLocalReply(const QVT_PINGA& reply, const sockaddr_in& sender, uint32_t now);
  // One pass: LOCAL expiry, the query state's waits, a new query when due;
  // the open socket (or -1) is what the caller polls.
  int PrepareStatusQuery(CServerPool* pool, uint32_t now);
  // Reads the answer when `revents` says the socket is readable; 1 when
  // the row turned ONLINE and was neither LOCAL nor ONLINE before.
  int ReadStatusReply(short revents, uint32_t now);
  int GetQuerySocket() const { return m_querySocket; }
  uint32_t GetQueryState() const { return m_queryState; }
  // A flag change marks the row for a relayout, which the thread posts
  // once it let go of the lock (TakeRelayout).
  void SetLocal(uint32_t local);
  void SetOnline(uint32_t online);
  bool TakeRelayout();

  // --- Any thread -------------------------------------------------------------------
  uint32_t IsLocal() const { return m_local.load(); }
  uint32_t IsOnline() const { return m_online.load(); }
  // Serial number: posted records find their row by it (a row can go
  // before its records run).
  uint32_t GetSerial() const { return m_serial; }
  const CQVString& GetName() const { return m_name; }
  // Discovery threads with the status lock held, or the frame thread.
  sockaddr_in GetControllerAddress() const { return m_address; }

  CSurfRect* GetHighlight() const { return m_highlight; }
  CLauncherButton* GetRowButton() const { return m_button; }
  CLauncherText* GetNameText() const { return m_nameText; }
  CLauncherText* GetOnlineBadge() const { return m_onlineBadge; }
  CLauncherText* GetLocalBadge() const { return m_localBadge; }
  CLauncherText* GetStatusText() const { return m_statusText; }
  CSurfWaitGraphic2* GetWaitGraphic() const { return m_wait; }
  CLauncherIcon* GetEditIcon() const { return m_editIcon; }

 private:
  // The edit icon's place in edit mode, and the name's in a mode: short of
  // whatever the row draws to its right.
  CQVRect EditIconRect(const CQVRect& rect) const;
  CQVRect NameRect(const CQVRect& rect, uint32_t mode, int index);
  int SendStatusQuery(CServerPool* pool);
  void CloseQuerySocket();
  void RunConnectThread();
  // refused: the controller refused the login (WasLoginRefused).
  void OnConnectResult(int connected, int refused);
  uint32_t Now() const;

  CSurfRect* m_highlight;
  CControllerListCtrl* m_owner;
  CQVString m_name;
  CQVString m_password;
  int m_querySocket = -1;
  uint32_t m_queryState = QUERY_IDLE;
  uint32_t m_stateTime;
  uint32_t m_localTime;
  CLauncherButton* m_button;
  CLauncherText* m_nameText;
  CSurfRect* m_separator;
  CLauncherText* m_onlineBadge;
  CLauncherText* m_localBadge;
  CLauncherText* m_statusText;
  std::atomic<uint32_t> m_online{0};
  std::atomic<uint32_t> m_local{0};
  uint32_t m_state = STATE_NORMAL;
  CSurfWaitGraphic2* m_wait;
  CLauncherIcon* m_editIcon;
  std::unique_ptr<CQVThread> m_thread;
  std::atomic<int> m_connecting{0};
  sockaddr_in m_address;
  const uint32_t m_serial;
  // The connect thread's copies, taken before it starts.
  CQVString m_connectName, m_connectPassword, m_connectTitle;
  sockaddr_in m_connectAddress;
  int m_connectLocal = 0;
  // Failed-connect flash: 0 none, 1 full red, 2 fading.
  uint32_t m_flashStep = 0;
  bool m_relayout = false;  // status lock
};
