// CLauncherMailbox: the one road from a launcher thread (connect steps,
// discovery, scans) to the surfaces. A thread posts a result record (a
// procedure); the record waits in the box until the owner surface's
// OnTimer drains the box on the frame thread, where the scene holds the
// render-tree lock, so records touch surfaces as any layout does. Records
// are applied in the order they were posted.
//
// Posting: the record is appended under the box's own lock (taken last,
// never held across a surface call); when the box was empty, a one-shot
// 0 ms timer is added for the owner (the scene's timer lock only; adding
// it wakes the frame loop). A thread never takes the render-tree lock.
//
// Ending: Stop refuses further records, drops the waiting ones and joins
// the box's threads. The owner holds the box as a member, so its
// destructor stops and joins the threads before CLauncherSurf's destructor
// removes the owner's timers. Stop (and so the owner's destruction) must
// not run under the scene's timer lock, where a thread's post may wait:
// surfaces are freed through the scene's garbage, outside any timer pass,
// and a record that wants the threads ended calls RequestStop.
#pragma once

#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CQVThread;
class CSurf;

class CLauncherMailbox {
 public:
  using Record = std::function<void()>;

  // The owner's OnTimer calls Drain.
  explicit CLauncherMailbox(CSurf* owner);
  ~CLauncherMailbox();
  CLauncherMailbox(const CLauncherMailbox&) = delete;
  CLauncherMailbox& operator=(const CLauncherMailbox&) = delete;

  // Any thread: appends a record; false once stopping (dropped).
  bool Post(Record record);
  // Frame thread, from the owner's OnTimer: applies every record posted so
  // far, oldest first; how many. Records posted meanwhile wait for the
  // next timer. Nothing once stopping.
  int Drain();

  // Owner's thread: runs body on a new thread (CQVThread, its stack size
  // and name). The body returns soon after Stopping() turns true. False
  // when stopping or the thread could not start.
  bool StartThread(const char* name, std::function<void()> body);
  // True once a stop was asked for.
  bool Stopping() const { return m_stopping.load(std::memory_order_acquire); }
  // Any thread: refuses and drops records from now on; does not wait.
  void RequestStop();
  // Owner's thread, not under the timer lock: RequestStop, then joins
  // every thread.
  void Stop();
  // Records waiting.
  size_t Pending();

 private:
  CSurf* m_owner;
  std::mutex m_lock;  // guards m_records; a leaf, taken after every scene lock
  std::deque<Record> m_records;
  std::atomic<bool> m_stopping{false};
  // Started and joined by the owner's thread only.
  std::vector<std::unique_ptr<CQVThread>> m_threads;
};
