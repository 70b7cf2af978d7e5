#include "launcher/controllerlistctrl.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "comm/controllerlist.h"
#include "comm/nattest.h"
#include "comm/qvserver.h"
#include "comm/serverpool.h"
#include "comm/syslocator.h"
#include "launcher/controllercell.h"
#include "launcher/launchercheckbox.h"
#include "launcher/launcherhost.h"
#include "launcher/launcherscroll.h"
#include "platform/settings.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvthread.h"
#include "util/qvtime.h"

namespace {

constexpr uint8_t kProbe[8] = {1, 0, 0, 0, 0, 0, 0, 0};
constexpr ssize_t kReplySize = 40;

}  // namespace

uint32_t CControllerListCtrl::Now() {
  CSurfScene* scene = GetSurfScene();
  CSurfClock* clock = scene ? scene->GetClock() : nullptr;
  return clock ? clock->MonotonicMs() : GetTickCount();
}

CControllerListCtrl::CControllerListCtrl(CSurf* parent, CControllerListOwner* owner,
                                         uint32_t autoConnectAllowed, CControllerList* list)
    : CLauncherSurf(parent),
      m_owner(owner),
      m_list(list ? list : new CControllerList()),
      m_mailbox(this) {
  m_scroll = new CLauncherScrollSurf(this);
  AddChild(m_scroll);
  const uint32_t count = m_list->GetCount();
  for (uint32_t i = 0; i < count; i++) {
    m_list->Lock();
    CControllerEntry* entry = m_list->GetAt(i);
    if (entry) AddCell(entry);
    m_list->Unlock();
  }
  m_check = AddCheckBox(CQVString("Connect Automatically"), m_list->GetAutoConnect());
  m_check->SetAlpha(0, 1);
  m_autoConnect = autoConnectAllowed && count == 1 && m_list->GetAutoConnect() ? 1 : 0;
  StartThreads();
}

CControllerListCtrl::~CControllerListCtrl() {
  StopThreads();
  JoinWorker(m_local);
  JoinWorker(m_status);
  // Rows still here go after the list (it was deleted itself): they must
  // not report to it then.
  for (CControllerCell* cell : m_cells) {
    cell->StopConnect();
    cell->DetachOwner();
  }
  m_mailbox.Stop();
  delete m_list;
}

// --- Rows -------------------------------------------------------------------------

void CControllerListCtrl::ForgetCell(CControllerCell* cell) {
  std::lock_guard<std::mutex> hold(m_statusLock);
  m_cells.erase(std::remove(m_cells.begin(), m_cells.end(), cell), m_cells.end());
}

CControllerCell* CControllerListCtrl::AddCell(CControllerEntry* entry) {
  CControllerCell* cell = new CControllerCell(this, *entry);
  m_scroll->AddChild(cell);
  {
    std::lock_guard<std::mutex> hold(m_statusLock);
    m_cells.push_back(cell);
  }
  entry->m_pCell = cell;
  return cell;
}

CControllerCell* CControllerListCtrl::FindCell(uint32_t serial) {
  for (CControllerCell* cell : m_cells) {
    if (cell->GetSerial() == serial) return cell;
  }
  return nullptr;
}

CControllerEntry* CControllerListCtrl::EntryOf(CControllerCell* cell) {
  const uint32_t count = m_list->GetCount();
  for (uint32_t i = 0; i < count; i++) {
    CControllerEntry* entry = m_list->GetAt(i);
    if (entry && entry->m_pCell == cell) return entry;
  }
  return nullptr;
}

uint32_t CControllerListCtrl::GetSystemCount() {
  return m_list->GetCount();
}

int CControllerListCtrl::IsEditMode() {
  return m_owner ? m_owner->IsEditMode() : 0;
}

void CControllerListCtrl::AddSystem(CControllerEntry* entry) {
  if (!entry) return;
  if (!m_list->Add(entry)) return;  // the 65th is deleted by the list
  AddCell(entry);
  LayoutAll();
  m_list->Save();
}

void CControllerListCtrl::RemoveSystem(CControllerEntry* entry) {
  if (!entry) return;
  CControllerCell* cell = static_cast<CControllerCell*>(entry->m_pCell);
  if (!m_list->Remove(entry)) return;
  if (cell) {
    {
      std::lock_guard<std::mutex> hold(m_statusLock);
      m_cells.erase(std::remove(m_cells.begin(), m_cells.end(), cell), m_cells.end());
    }
    m_scroll->RemoveChild(cell);
    delete cell;
  }
  LayoutAll();
  m_list->Save();
}

void CControllerListCtrl::UpdateSystem(CControllerEntry* entry) {
  if (!entry) return;
  if (CControllerCell* cell = static_cast<CControllerCell*>(entry->m_pCell)) {
    m_list->Lock();
    CControllerEntry copy;
    copy.m_name = entry->m_name;
    copy.m_password = entry->m_password;
    m_list->Unlock();
    cell->UpdateRecord(copy);
  }
  m_list->Save();
}

void CControllerListCtrl::OnCellTapped(CControllerCell* cell) {
  OnCellSelected(EntryOf(cell), cell);
}

int CControllerListCtrl::OnCellSelected(CControllerEntry* entry, CControllerCell* cell) {
  if (!entry || !cell) return 0;
  if (IsEditMode()) {
    if (m_owner) m_owner->EditSystem(entry);
    return 1;
  }
  StopThreads();
  BeginAnimation(kFadeMs);
  cell->SetState(CControllerCell::STATE_CONNECTING);
  cell->LayoutAll();
  for (CControllerCell* other : m_cells) {
    if (other == cell || other->GetState() == CControllerCell::STATE_DIMMED) continue;
    other->SetState(CControllerCell::STATE_DIMMED);
    other->LayoutAll();
  }
  EndAnimation();
  if ((entry->m_flags & 1) || cell->IsLocal()) {
    cell->Connect();
  } else if (m_owner) {
    m_owner->AskPassword(entry, cell);
  }
  return 1;
}

void CControllerListCtrl::ConnectWithPassword(CControllerEntry* entry, CControllerCell* cell,
                                              const CQVString& password) {
  if (!cell) return;
  cell->SetPassword(password);
  cell->Connect();
}

int CControllerListCtrl::OnLoginRefused(CControllerCell* cell) {
  CControllerEntry* entry = EntryOf(cell);
  if (!entry || (entry->m_flags & 1) || !m_owner || IsEditMode()) return 0;
  m_owner->AskPassword(entry, cell);
  return 1;
}

void CControllerListCtrl::ClearCellStates() {
  BeginAnimation(kFadeMs);
  for (CControllerCell* cell : m_cells) {
    if (cell->GetState() == CControllerCell::STATE_NORMAL) continue;
    cell->SetState(CControllerCell::STATE_NORMAL);
    cell->LayoutAll();
  }
  EndAnimation();
}

void CControllerListCtrl::ResetCells() {
  ClearCellStates();
  StartThreads();
}

void CControllerListCtrl::StartDiscovery() {
  if (IsEditMode()) {
    if (m_list->GetCount() == 1) m_check->FadeTo(255, kFadeMs);
    StopThreads();
  } else {
    m_check->FadeTo(0, kFadeMs);
    StartThreads();
  }
  for (CControllerCell* cell : m_cells) cell->LayoutAll();
}

void CControllerListCtrl::SetActive(uint32_t active) {
  if (active) {
    StartThreads();
  } else {
    StopThreads();
  }
  CLauncherSurf::SetActive(active);
}

void CControllerListCtrl::OnCheckChanged(CLauncherCheckBox* box, uint32_t checked) {
  if (box != m_check) return;
  m_list->SetAutoConnect(checked);
  m_list->Save();
}

int CControllerListCtrl::Layout(const CQVRect& rect, int index) {
  // Display lengths, as everything inside a row is: unscaled, a row is too
  // short for its badges and spinner and the thumb covers the badges.
  const int32_t check = LauncherScale(kCheckHeight);
  m_check->SetRectAnimated(
      CQVRect(rect.x, rect.y + rect.height - LauncherScale(kCheckMargin) - check, rect.width, check),
      index);
  m_scroll->SetRectAnimated(rect, index);
  m_scroll->LayoutRows(m_cells, rect, LauncherScale(kRowHeight), LauncherScale(kScrollRoom), index);
  return 1;
}

void CControllerListCtrl::OnTimer() {
  m_mailbox.Drain();
}

// --- Threads ------------------------------------------------------------------------

bool CControllerListCtrl::Post(CLauncherMailbox::Record record) {
  return m_mailbox.Post(std::move(record));
}

void CControllerListCtrl::PostToCell(uint32_t serial, std::function<void(CControllerCell*)> fn) {
  Post([this, serial, fn] {
    if (CControllerCell* cell = FindCell(serial)) fn(cell);
  });
}

bool CControllerListCtrl::TakeAutoConnect() {
  return m_autoConnect.exchange(0) != 0;
}

void CControllerListCtrl::PostTap(uint32_t serial) {
  PostToCell(serial, [this](CControllerCell* c) { OnCellTapped(c); });
}

void CControllerListCtrl::StopThreads() {
  m_running = 0;
  m_cancel = 1;
  m_wake.Signal();
}

void CControllerListCtrl::StartThreads() {
  CLauncherHost* host = GetLauncherHost();
  if (host && !host->IsActive()) return;
  if (!m_running.load()) {
    // A stop's signal stays in the pair until now.
    while (m_wake.Drain()) {
    }
    m_cancel = 0;
    m_running = 1;
  }
  StartWorker(m_local, "DiscoThread:Local", &CControllerListCtrl::LocalDiscoveryThread);
  StartWorker(m_status, "DiscoThread:STUN", &CControllerListCtrl::StatusThread);
}

void CControllerListCtrl::StartWorker(Worker& worker, const char* name,
                                      void (CControllerListCtrl::*body)()) {
  std::lock_guard<std::mutex> hold(m_threadLock);
  if (worker.alive) return;
  if (worker.thread) {
    // Its loop has ended: only the return is left.
    while (!worker.thread->WaitForExit(1000)) {
    }
    worker.thread.reset();
  }
  struct Start {
    CControllerListCtrl* self;
    Worker* worker;
    void (CControllerListCtrl::*body)();
  };
  auto main = [](void* argument) -> void* {
    CQVThread::ThreadInit();
    Start start = *static_cast<Start*>(argument);
    delete static_cast<Start*>(argument);
    CControllerListCtrl* self = start.self;
    for (;;) {
      (self->*start.body)();
      std::lock_guard<std::mutex> hold(self->m_threadLock);
      // Restarted before the loop saw the stop: go on. A thread that ended
      // by itself (auto-connect) stays ended.
      if (self->m_running.load() && !start.worker->ended) continue;
      start.worker->alive = false;
      start.worker->ended = false;
      return nullptr;
    }
  };
  worker.thread.reset(new CQVThread());
  worker.alive = true;
  worker.ended = false;
  Start* start = new Start{this, &worker, body};
  if (!worker.thread->Start(main, start, CQVThread::kStackSize, name)) {
    delete start;
    worker.thread.reset();
    worker.alive = false;
  }
}

void CControllerListCtrl::JoinWorker(Worker& worker) {
  std::unique_ptr<CQVThread> thread;
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    thread = std::move(worker.thread);
  }
  if (!thread) return;
  while (!thread->WaitForExit(1000)) {
  }
}

int CControllerListCtrl::IsLocalThreadRunning() {
  std::lock_guard<std::mutex> hold(m_threadLock);
  return m_local.alive;
}

int CControllerListCtrl::IsStatusThreadRunning() {
  std::lock_guard<std::mutex> hold(m_threadLock);
  return m_status.alive;
}

int CControllerListCtrl::WaitWake(std::vector<pollfd>& fds, uint32_t ms) {
  const int wake = m_wake.ReadSocket();
  if (wake >= 0) fds.push_back({wake, POLLIN, 0});
  int n;
  do {
    n = poll(fds.data(), fds.size(), (int)ms);
  } while (n < 0 && errno == EINTR);
  int ready = 0;
  if (wake >= 0) {
    if ((fds.back().revents & POLLIN) && m_running.load()) m_wake.Drain();
    fds.pop_back();
  }
  if (n <= 0) return n;
  for (const pollfd& p : fds) {
    if (p.revents) ready++;
  }
  return ready;
}

// Relays out the rows the thread changed; posted after the status lock is
// let go.
static void PostRelayouts(CControllerListCtrl* list, const std::vector<uint32_t>& serials) {
  for (uint32_t serial : serials) {
    list->PostToCell(serial, [](CControllerCell* cell) { cell->LayoutAll(); });
  }
}

int CControllerListCtrl::OpenProbeSocket(sockaddr_in* to) {
  memset(to, 0, sizeof *to);
  to->sin_family = AF_INET;
  to->sin_addr.s_addr = CSettings::Get().DiscoveryAddress();
  to->sin_port = htons(CSettings::Get().FinderPort());
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock >= 0) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  }
  return sock;
}

void CControllerListCtrl::SendProbe(int sock, const sockaddr_in& to) {
  sendto(sock, kProbe, sizeof kProbe, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
         sizeof to);
}

void CControllerListCtrl::LocalDiscoveryThread() {
  sockaddr_in to;
  int sock = OpenProbeSocket(&to);
  if (sock < 0) {
    std::vector<pollfd> none;
    WaitWake(none, kWaitMs);
    return;
  }
  bool first = true;
  uint32_t lastProbe = 0;
  while (m_running.load()) {
    uint32_t now = Now();
    if (first || now - lastProbe > kProbeIntervalMs) {
      SendProbe(sock, to);
      lastProbe = now;
      first = false;
    }
    std::vector<pollfd> fds = {{sock, POLLIN, 0}};
    if (WaitWake(fds, kWaitMs) <= 0 || !m_running.load()) continue;
    uint8_t data[2048];
    sockaddr_in from;
    socklen_t fromLength = sizeof from;
    ssize_t n =
        recvfrom(sock, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    QVT_PINGA reply;
    if (n != kReplySize || from.sin_family != AF_INET ||
        !CSysLocator::DecodePingA(data, (uint32_t)n, &reply)) {
      continue;
    }
    now = Now();
    uint32_t seen = 0;
    std::vector<uint32_t> relayout;
    {
      std::lock_guard<std::mutex> hold(m_statusLock);
      for (CControllerCell* cell : m_cells) {
        if (cell->OnLocalReply(reply, from, now) && !seen) seen = cell->GetSerial();
        if (cell->TakeRelayout()) relayout.push_back(cell->GetSerial());
      }
    }
    PostRelayouts(this, relayout);
    if (seen && TakeAutoConnect()) {
      PostTap(seen);
      std::lock_guard<std::mutex> hold(m_threadLock);
      m_local.ended = true;
      break;
    }
  }
  close(sock);
}

void CControllerListCtrl::StatusThread() {
  CQVServer* link = GetQVServer();
  CServerPool* pool = link ? link->GetServerPool() : nullptr;
  if (pool) pool->AddRef();
  while (m_running.load()) {
    if (pool && !pool->IsNATTested()) {
      const int state = GetNATState(pool, nullptr, &m_cancel);
      if (state == NAT_STATE_ASYMMETRIC || state == NAT_STATE_SYMMETRIC) {
        pool->SetNATTested(1);
      } else {
        std::vector<pollfd> none;
        WaitWake(none, kWaitMs);
        m_statusPasses++;
        continue;
      }
    }
    uint32_t now = Now();
    std::vector<pollfd> fds;
    std::vector<uint32_t> relayout;
    {
      std::lock_guard<std::mutex> hold(m_statusLock);
      for (CControllerCell* cell : m_cells) {
        const int sock = cell->PrepareStatusQuery(pool, now);
        if (sock >= 0) fds.push_back({sock, POLLIN, 0});
        if (cell->TakeRelayout()) relayout.push_back(cell->GetSerial());
      }
    }
    PostRelayouts(this, relayout);
    relayout.clear();
    const int ready = WaitWake(fds, kWaitMs);
    if (!m_running.load()) break;
    uint32_t seen = 0;
    if (ready > 0) {
      now = Now();
      std::lock_guard<std::mutex> hold(m_statusLock);
      for (CControllerCell* cell : m_cells) {
        const int sock = cell->GetQuerySocket();
        short revents = 0;
        for (const pollfd& p : fds) {
          if (p.fd == sock) revents = p.revents;
        }
        if (cell->ReadStatusReply(revents, now) && !seen) seen = cell->GetSerial();
        if (cell->TakeRelayout()) relayout.push_back(cell->GetSerial());
      }
    }
    PostRelayouts(this, relayout);
    m_statusPasses++;
    if (seen && TakeAutoConnect()) {
      PostTap(seen);
      std::lock_guard<std::mutex> hold(m_threadLock);
      m_status.ended = true;
      break;
    }
  }
  if (pool) pool->Release();
}
