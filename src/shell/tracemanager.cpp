#include "shell/tracemanager.h"

#include <string.h>

#include <algorithm>
#include <atomic>

#include "comm/qvmsg.h"
#include "shell/shellbridge.h"

namespace {

constexpr uint16_t kMsgReport = 20185;
constexpr uint32_t kSubOpen = 0, kSubClosed = 1, kSubLine = 2;

std::atomic<CTraceManager*> g_traceManager{nullptr};

// The 8-bit form of a string record: wide text as UTF-8, 8-bit text as its
// bytes.
std::string Text8(CQVString& text) {
  if (text.Type() != CQVString::TYPE_CHAR) text.ASCIIToUTF8();
  return (const char*)(char*)text;
}

}  // namespace

CTraceManager* GetTraceManager() {
  return g_traceManager.load();
}
void SetTraceManager(CTraceManager* manager) {
  g_traceManager.store(manager);
}

// --- CTraceSession -----------------------------------------------------------------

CTraceSession::CTraceSession(uint32_t id, const std::string& title)
    : m_id(id), m_title(title), m_buffer((size_t)kSlots * kSlotBytes, 0) {}

void CTraceSession::AddLine(const std::string& text) {
  uint32_t i = m_newest + 1;
  if (i == kSlots) i = 0;
  if (i == m_oldest) m_oldest = (m_oldest + 1) % kSlots;
  size_t n = std::min(text.size(), (size_t)kMaxLineBytes);
  // A cut inside a UTF-8 sequence would make the whole copied text invalid:
  // the cut moves back to the sequence's first byte.
  if (n < text.size())
    while (n > 0 && ((uint8_t)text[n] & 0xC0) == 0x80) --n;
  char* slot = &m_buffer[(size_t)i * kSlotBytes];
  memset(slot, 0, kSlotBytes);
  memcpy(slot, text.data(), n);
  m_newest = i;
}

uint32_t CTraceSession::GetLineCount() const {
  return m_newest >= m_oldest ? m_newest - m_oldest : m_newest + kSlots - m_oldest;
}

const char* CTraceSession::GetLine(uint32_t slot) const {
  return slot < kSlots ? &m_buffer[(size_t)slot * kSlotBytes] : nullptr;
}

std::string CTraceSession::CopyAll() const {
  std::string out;
  for (uint32_t k = 1, n = GetLineCount(); k <= n; ++k) {
    out += GetLine((m_oldest + k) % kSlots);
    out += '\n';
  }
  return out;
}

// --- CTraceManager -----------------------------------------------------------------

CTraceManager::CTraceManager(CShellBridge* bridge, Sender send)
    : m_bridge(bridge), m_send(std::move(send)) {}

CTraceManager::~CTraceManager() {
  CloseAll();
  CTraceManager* self = this;
  g_traceManager.compare_exchange_strong(self, nullptr);
}

void CTraceManager::OnMessage(CQVMSG* msg) {
  if (!msg) return;
  msg->GetDWord();  // the surface id
  uint32_t sub = msg->GetDWord(), id = 0;
  if (sub != kSubOpen && sub != kSubLine) return;
  CQVString text;
  if (!msg->ReadDWord(&id) || !msg->ReadString(text)) return;
  std::string line = Text8(text);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (sub == kSubOpen) {
    if ((int)m_sessions.size() >= kMaxSessions) return;
    auto* s = new CTraceSession(id, line);
    m_sessions.push_back(s);
    // Creation hands the window to the main thread and does not wait.
    if (m_bridge) s->SetWindow(m_bridge->CreateTracer(id, line));
    return;
  }
  for (CTraceSession* s : m_sessions) {
    if (s->GetId() != id) continue;
    s->AddLine(line);
    if (s->GetWindow() && m_bridge) m_bridge->InvalidateTracer(s->GetWindow());
    return;
  }
}

CTraceSession* CTraceManager::FindByWindowLocked(void* window) {
  if (!window) return nullptr;
  for (CTraceSession* s : m_sessions)
    if (s->GetWindow() == window) return s;
  return nullptr;
}

void CTraceManager::Fill(const CTraceSession* s, TraceSnapshot* out) {
  out->id = s->GetId();
  out->title = s->GetTitle();
  out->newest = s->GetNewest();
  out->lines.clear();
  uint32_t n = s->GetLineCount();
  out->lines.reserve(n);
  for (uint32_t k = n; k > 0; --k)
    out->lines.push_back(
        s->GetLine((s->GetNewest() + CTraceSession::kSlots + 1 - k) % CTraceSession::kSlots));
}

bool CTraceManager::Snapshot(void* window, TraceSnapshot* out) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  CTraceSession* s = FindByWindowLocked(window);
  if (s) Fill(s, out);
  return s != nullptr;
}

bool CTraceManager::SnapshotById(uint32_t id, TraceSnapshot* out) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (CTraceSession* s : m_sessions)
    if (s->GetId() == id) {
      Fill(s, out);
      return true;
    }
  return false;
}

void CTraceManager::SetWindow(void* window, uint32_t id) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (CTraceSession* s : m_sessions)
    if (s->GetId() == id) {
      s->SetWindow(window);
      return;
    }
}

std::string CTraceManager::CopyAll(void* window) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  CTraceSession* s = FindByWindowLocked(window);
  return s ? s->CopyAll() : std::string();
}

void CTraceManager::Clear(void* window) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (CTraceSession* s = FindByWindowLocked(window)) s->Clear();
}

void CTraceManager::OnWindowClosed(void* window) {
  CTraceSession* s;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    s = FindByWindowLocked(window);
    if (!s) return;
    m_sessions.erase(std::find(m_sessions.begin(), m_sessions.end(), s));
  }
  CQVMSG report(0, kMsgReport, 12, 0);
  report.WriteInt(0);
  report.WriteInt(kSubClosed);
  report.WriteInt(s->GetId());
  if (m_send) m_send(&report);
  delete s;
}

void CTraceManager::CloseAll() {
  std::vector<CTraceSession*> sessions;
  {
    // Emptied first: the windows' close notifications then find nothing and
    // report nothing.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    sessions.swap(m_sessions);
  }
  // Closing waits for the main thread, which may be drawing from the lock.
  for (CTraceSession* s : sessions) {
    if (s->GetWindow() && m_bridge) m_bridge->CloseTracer(s->GetWindow());
    delete s;
  }
}

int CTraceManager::GetCount() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return (int)m_sessions.size();
}
