// Trace windows: the controller opens text windows in the configurator
// (20185 to the main window, sub-command 0 with a trace id and a title) and
// appends lines to them (sub-command 2); the user can copy or clear a
// window's lines, and closing a window tells the controller
// (20185 {0, 1, trace id}).
//
// CTraceManager keeps up to 32 sessions; each CTraceSession holds a ring of
// the last 511 lines. The windows belong to the shell (CShellBridge's
// CreateTracer, InvalidateTracer, CloseTracer) and are drawn on its main
// thread while the dispatcher appends: the manager's lock guards the
// sessions, and a window draws from a copy (Snapshot).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CQVMSG;
class CShellBridge;

class CTraceSession {
 public:
  enum { kSlots = 512, kSlotBytes = 256, kMaxLineBytes = kSlotBytes - 1 };

  CTraceSession(uint32_t id, const std::string& title);
  uint32_t GetId() const { return m_id; }
  const std::string& GetTitle() const { return m_title; }

  // The first 255 bytes at most of text, cut before a UTF-8 sequence that
  // would not fit; the oldest line goes when the ring is full.
  void AddLine(const std::string& text);
  uint32_t GetLineCount() const;
  // The slot's text; nullptr for slots above 511.
  const char* GetLine(uint32_t slot) const;
  uint32_t GetNewest() const { return m_newest; }
  // The lines from the oldest to the newest, each followed by a line feed.
  std::string CopyAll() const;
  void Clear() { m_newest = m_oldest = 0; }

  void* GetWindow() const { return m_window; }
  void SetWindow(void* window) { m_window = window; }

 private:
  uint32_t m_id;
  std::string m_title;
  void* m_window = nullptr;
  std::vector<char> m_buffer;  // kSlots x kSlotBytes, zero-terminated
  uint32_t m_newest = 0, m_oldest = 0;
};

// What a window draws: its session's lines (oldest first) at one moment.
struct TraceSnapshot {
  uint32_t id = 0;
  std::string title;
  std::vector<std::string> lines;
  uint32_t newest = 0;  // the newest line's slot (for a scroll anchor)
};

class CTraceManager {
 public:
  enum { kMaxSessions = 32 };
  using Sender = std::function<void(CQVMSG*)>;

  // The bridge makes, redraws and closes the windows; send reports a window
  // the user closed.
  CTraceManager(CShellBridge* bridge, Sender send);
  // Closes every window (as CloseAll).
  ~CTraceManager();

  // 20185 addressed to the main window, read from its start (the surface id
  // is skipped): sub-command 0 opens a session (none past 32), 2 adds a
  // line to the first session with the id; others change nothing.
  void OnMessage(CQVMSG* msg);
  // The window's session's lines; false when no session has that window.
  bool Snapshot(void* window, TraceSnapshot* out);
  // The first session with the id; false when there is none.
  bool SnapshotById(uint32_t id, TraceSnapshot* out);
  // Binds a window to the first session with the id.
  void SetWindow(void* window, uint32_t id);
  // The window's buttons: its lines as text (empty without a session), and
  // clearing them.
  std::string CopyAll(void* window);
  void Clear(void* window);
  // The user closed the window: its session goes and the controller is told
  // once. Nothing for a window without a session.
  void OnWindowClosed(void* window);
  // A controller session's end: every window closed (the caller waits for
  // the main thread), no reports.
  void CloseAll();
  int GetCount();

 private:
  CTraceSession* FindByWindowLocked(void* window);
  void Fill(const CTraceSession* s, TraceSnapshot* out);

  CShellBridge* m_bridge;
  Sender m_send;
  std::recursive_mutex m_lock;
  std::vector<CTraceSession*> m_sessions;  // in order of creation
};

// The program's trace manager (the shell's, else the main window's).
CTraceManager* GetTraceManager();
void SetTraceManager(CTraceManager* manager);
