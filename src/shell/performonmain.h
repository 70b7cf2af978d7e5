// CPerformOnMain: calls that other threads hand to the main thread. A
// locked queue is woken by a callback (the SDL shell pushes a user event)
// and run by RunPending on the main thread. A waiting call blocks on its own
// semaphore until its call ran; made on the main thread it runs inline, so
// the main thread never waits for itself. Once the shell closes, calls are
// refused and waiting calls return "not done" (false): a prompt is then
// cancelled rather than left hanging.
//
// A main thread that must wait for another thread (stopping a session
// thread that may itself wait for the main thread) uses RunUntil, which
// keeps running queued calls while it polls.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "util/qvsemaphore.h"

class CPerformOnMain {
 public:
  using Call = std::function<void()>;

  // wake runs on the queuing thread, without the queue lock, after every
  // queued call; it may be empty.
  explicit CPerformOnMain(std::function<void()> wake);
  ~CPerformOnMain();
  CPerformOnMain(const CPerformOnMain&) = delete;
  CPerformOnMain& operator=(const CPerformOnMain&) = delete;

  // The calling thread becomes the main thread.
  void BindMainThread();
  bool IsMainThread();

  // Queues fn for the main thread and returns at once (inline on the main
  // thread). False when closed.
  bool Post(Call fn);
  // Runs fn on the main thread and waits until it ran: true when it ran,
  // false ("not done") when the shell closed first.
  bool Perform(Call fn);

  // Main thread: runs every queued call in queue order (calls queued by a
  // running call included); the number run. Calls are taken one at a time,
  // so a call that waits with RunUntil still runs the calls queued behind
  // it: one of them may be what it waits for (a stopping thread blocked in
  // Perform).
  int RunPending();
  // Main thread: until done() answers true, runs queued calls and waits at
  // most pollMs between checks; a queued call ends the wait at once.
  void RunUntil(const std::function<bool()>& done, unsigned int pollMs);

  // Refuses further calls and answers every waiting call "not done"; queued
  // calls that nobody waits for are dropped.
  void Close();
  bool IsClosed();

 private:
  struct Waiter {
    CQVAutoSemaphore signal;
    bool ran = false;
  };
  struct Item {
    Call fn;
    std::shared_ptr<Waiter> waiter;
  };
  bool Enqueue(Item item);

  std::function<void()> m_wake;
  std::mutex m_lock;
  std::deque<Item> m_queue;
  bool m_closed = false;
  std::thread::id m_main;
  // Signalled on every queued call, so that RunUntil runs it at once.
  CQVAutoSemaphore m_queued;
};
