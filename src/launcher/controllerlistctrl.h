// CControllerListCtrl: the start page's "Systems" list, one CControllerCell
// per controller saved in "mysystems.dat", with the "Connect
// Automatically" check box. Two threads keep the rows' badges current:
// "DiscoThread:Local" broadcasts the discovery probe (the
// discovery_address and finder_port settings) and marks answering rows
// LOCAL; "DiscoThread:STUN" asks each row's relay server whether the
// controller is online (after the link's pool passed its NAT test once).
// With exactly one saved system, the flag set and a page allowed to
// auto-connect, the first sighting connects on its own, once.
//
// Threads and locks:
// - Surfaces belong to the frame and input threads (render-tree lock).
//   The threads reach them only through the mailbox: records run on the
//   frame thread and find their row by serial number.
// - m_statusLock guards the row list as the threads see it and every row's
//   discovery fields. A thread never posts while holding it.
// - m_threadLock guards starting and ending the two threads. running and
//   auto-connect are atomics. Stopping: running = 0 and a signal on the
//   wake pair, which stays readable (a thread drains it only while
//   running) so both threads see the one signal. One wake pair for the
//   control's life, drained on start. Every wait of a thread ends within
//   500 ms or on the pair (the NAT test through its cancel flag), so the
//   destructor's joins are short and have no limit.
// - The status thread holds a reference on the link's server pool while it
//   runs.
// - Records never join a thread that may still post (they run under the
//   scene's timer lock): a restart joins only threads that have already
//   ended their loop.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "launcher/launchermailbox.h"
#include "launcher/launchersurf.h"
#include "util/sockpair.h"

class CControllerCell;
class CControllerEntry;
class CControllerList;
class CLauncherCheckBox;
class CLauncherScrollSurf;
class CQVThread;

// What the list needs of the start page, which implements it.
class CControllerListOwner {
 public:
  virtual ~CControllerListOwner() {}
  // The page's edit mode: taps edit instead of connecting.
  virtual int IsEditMode() = 0;
  // Pushes the edit page for a record.
  virtual void EditSystem(CControllerEntry* entry) = 0;
  // Asks for the password of a record whose password is not saved; the
  // answer comes back as ConnectWithPassword or ClearCellStates.
  virtual void AskPassword(CControllerEntry* entry, CControllerCell* cell) = 0;
};

class CControllerListCtrl : public CLauncherSurf {
 public:
  // Layout units (display lengths once scaled).
  static constexpr int32_t kRowHeight = 55;
  static constexpr int32_t kScrollRoom = 16 + 8;
  static constexpr int32_t kCheckHeight = 40;
  static constexpr int32_t kCheckMargin = 8;
  static constexpr uint32_t kWaitMs = 500;
  static constexpr uint32_t kProbeIntervalMs = 1000;
  static constexpr uint32_t kFadeMs = 250;

  // Loads `list` (owned; null: the saved list of the data folder), builds
  // the rows and starts the threads (only while the host is active).
  CControllerListCtrl(CSurf* parent, CControllerListOwner* owner, uint32_t autoConnectAllowed,
                      CControllerList* list = nullptr);
  // Stops and joins every thread without a limit, then frees the list.
  ~CControllerListCtrl() override;

  // --- Frame and input threads --------------------------------------------------
  void AddSystem(CControllerEntry* entry);
  void RemoveSystem(CControllerEntry* entry);
  void UpdateSystem(CControllerEntry* entry);
  int OnCellSelected(CControllerEntry* entry, CControllerCell* cell);
  void OnCellTapped(CControllerCell* cell);
  void ConnectWithPassword(CControllerEntry* entry, CControllerCell* cell,
                           const CQVString& password);
  void ClearCellStates();
  // A row's login was refused: when its record keeps no password, the
  // start page asks for one (1); a saved password that was refused is the
  // row's to show (0).
  int OnLoginRefused(CControllerCell* cell);
  void ResetCells();
  void StartDiscovery();
  void StartThreads();
  void StopThreads();
  void SetActive(uint32_t active) override;
  void OnCheckChanged(CLauncherCheckBox* box, uint32_t checked) override;
  int Layout(const CQVRect& rect, int index) override;
  // Drains the mailbox.
  void OnTimer() override;

  int IsEditMode();
  uint32_t GetSystemCount();
  CControllerList* GetList() const { return m_list; }
  CLauncherCheckBox* GetCheckBox() const { return m_check; }
  CLauncherScrollSurf* GetScroll() const { return m_scroll; }
  // Rows in list order.
  const std::vector<CControllerCell*>& GetCells() const { return m_cells; }
  CControllerCell* FindCell(uint32_t serial);
  // A row going away: out of the row list (under the status lock).
  void ForgetCell(CControllerCell* cell);

  // --- Any thread ------------------------------------------------------------------
  // A record for the frame thread; false once stopping.
  bool Post(CLauncherMailbox::Record record);
  // Posts fn(row) for the row with this serial, if it is still there then.
  void PostToCell(uint32_t serial, std::function<void(CControllerCell*)> fn);
  std::mutex& StatusLock() { return m_statusLock; }
  uint32_t IsRunning() const { return m_running.load(); }
  uint32_t GetAutoConnect() const { return m_autoConnect.load(); }
  // Arms (1) or disarms the one auto-connect (the demo account arms it).
  void SetAutoConnect(uint32_t value) { m_autoConnect.store(value ? 1 : 0); }
  // Wakes both threads for one more pass (a test that moved the clock).
  void WakeThreads() { m_wake.Signal(); }
  // Passes the status thread has finished (tests wait on it).
  uint32_t GetStatusPasses() const { return m_statusPasses.load(); }
  int IsLocalThreadRunning();
  int IsStatusThreadRunning();
  // Monotonic milliseconds of the scene's clock.
  static uint32_t Now();
  // A non-blocking broadcast socket for the local discovery probe (-1 when
  // none can be made) and the address the probe goes to (the
  // discovery_address and finder_port settings).
  static int OpenProbeSocket(sockaddr_in* to);
  // Sends the probe {1, 0}.
  static void SendProbe(int sock, const sockaddr_in& to);

 private:
  struct Worker;
  void LocalDiscoveryThread();
  void StatusThread();
  // The row's record and row, found on the frame thread.
  CControllerEntry* EntryOf(CControllerCell* cell);
  CControllerCell* AddCell(CControllerEntry* entry);
  // A thread saw its row for the first time: one auto-connect, if armed.
  bool TakeAutoConnect();
  void PostTap(uint32_t serial);
  // Waits on the wake pair (and fd when >= 0) up to ms; 1 fd readable.
  // Drains the pair only while running.
  int WaitWake(std::vector<pollfd>& fds, uint32_t ms);
  void StartWorker(Worker& worker, const char* name, void (CControllerListCtrl::*body)());
  void JoinWorker(Worker& worker);

  CControllerListOwner* m_owner;
  CLauncherScrollSurf* m_scroll;
  CControllerList* m_list;
  CLauncherCheckBox* m_check;
  std::mutex m_statusLock;
  std::vector<CControllerCell*> m_cells;  // changed under m_statusLock
  std::mutex m_threadLock;
  struct Worker {
    std::unique_ptr<CQVThread> thread;
    bool alive = false;  // under m_threadLock: the loop still runs
    bool ended = false;  // under m_threadLock: it ended by itself
  };
  Worker m_local;
  Worker m_status;
  CSockPair m_wake;
  std::atomic<uint32_t> m_running{0};
  std::atomic<int> m_cancel{1};  // the NAT test's cancel flag: !running
  std::atomic<uint32_t> m_autoConnect{0};
  std::atomic<uint32_t> m_statusPasses{0};
  // Last: its records are dropped before anything else goes.
  CLauncherMailbox m_mailbox;
};
