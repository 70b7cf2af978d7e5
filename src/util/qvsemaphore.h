// Events that one thread signals and other threads wait for with a time-out.
//
// Locking: the signalled flag is read and changed only under m_mutex; waiters
// sleep on m_cond, which measures its deadlines on the monotonic clock so a
// change of the wall clock neither shortens nor stretches a wait.
#pragma once

#include <pthread.h>

class CQVSemaphore {
 public:
  // manualReset 1: a signal stays until Reset and releases every waiter;
  // 0: each successful wait consumes the signal.
  explicit CQVSemaphore(int manualReset);
  virtual ~CQVSemaphore();
  CQVSemaphore(const CQVSemaphore&) = delete;
  CQVSemaphore& operator=(const CQVSemaphore&) = delete;

  // Sets the flag. A manual-reset semaphore wakes every waiter, an auto-reset
  // one a single waiter (the one that will consume the signal).
  void Signal();
  // True when signalled within ms milliseconds; Wait(0) only tests. Success
  // clears the flag unless the semaphore is manual-reset.
  int Wait(unsigned int ms);
  void Reset();
  // Wait(0).
  int Check();

 private:
  pthread_cond_t m_cond;
  pthread_mutex_t m_mutex;
  unsigned int m_signalled;
  unsigned int m_manualReset;
};

class CQVManualSemaphore : public CQVSemaphore {
 public:
  CQVManualSemaphore() : CQVSemaphore(1) {}
};

class CQVAutoSemaphore : public CQVSemaphore {
 public:
  CQVAutoSemaphore() : CQVSemaphore(0) {}
};

// The same operations through a pointer; false for a null pointer.
int SignalSemaphore(CQVSemaphore* semaphore);
int ResetSemaphore(CQVSemaphore* semaphore);
int WaitSemaphore(CQVSemaphore* semaphore, unsigned int ms);
