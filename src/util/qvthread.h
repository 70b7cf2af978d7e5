// Starts and supervises one thread.
//
// The object belongs to the thread that starts it: Start, IsRunning,
// WaitForExit, Stop, Kill and HasStopped are called from that one thread.
// The thread and the object may outlive each other: destroying the object
// detaches the thread. The end of the thread routine is recorded in a flag
// shared by both (a finished but unjoined thread still exists for the
// platform, so its existence says nothing about whether it has ended).
#pragma once

#include <pthread.h>

#include <memory>

typedef void* (*QVThreadRoutine)(void* argument);

// Every thread CQVThread starts is created through the installed starter
// (null: pthread_create), which gets the thread's name as debuggers see it.
// Fuzz targets install one that refuses the receive threads their input
// never feeds (their sockets reach no peer); a refused Start fails as when
// the platform has no thread to give. Same result as pthread_create. The
// starter is installed before any thread starts.
typedef int (*ThreadStartFn)(pthread_t* thread, const pthread_attr_t* attr,
                             void* (*routine)(void*), void* argument, const char* name);
void SetThreadStarter(ThreadStartFn starter);

struct CQVThreadState;

class CQVThread {
 public:
  // Every thread of the client runs on a stack of this size.
  static const unsigned int kStackSize = 409600;

  CQVThread();
  // Detaches a held thread; the thread is not stopped.
  virtual ~CQVThread();
  CQVThread(const CQVThread&) = delete;
  CQVThread& operator=(const CQVThread&) = delete;

  // Runs routine(argument) on a new thread. A thread still held from an
  // earlier Start is detached first and goes on by itself. stackSize is not
  // used (see kStackSize); name (at most 15 characters are kept) names the
  // thread for debuggers. 1 on success; on failure no thread is held.
  int Start(QVThreadRoutine routine, void* argument, int stackSize, const char* name);
  // Called first by every thread routine; nothing to prepare on this platform.
  static void ThreadInit();

  // False without a thread. A thread whose routine has returned is joined
  // and dropped here, and false returned.
  int IsRunning();
  // True once the thread has ended (joined and dropped) within ms, or when no
  // thread is held; WaitForExit(0) only tests. False when called on the
  // thread itself.
  int WaitForExit(unsigned int ms);
  // WaitForExit(ms); when the thread is still running, Kill. True only when
  // the thread ended by itself.
  int Stop(unsigned int ms);
  // Last resort for a thread that ignores its stop request: asks the
  // platform to cancel the thread at its next cancellation point, then lets
  // it go. A lock the thread holds at that moment stays taken, so owners ask
  // their threads to end and wait first (Stop).
  void Kill();
  // True once when the thread was started and has ended since.
  int HasStopped();
  int IsCurrentThread() const;
  // Priorities are left to the platform.
  void SetPriority(int priority) {}

 private:
  void Join();
  void Detach();

  pthread_t m_handle;
  int m_hasHandle;
  unsigned int m_started;
  std::shared_ptr<CQVThreadState> m_state;
};
