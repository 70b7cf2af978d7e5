// A recursive lock: the thread that holds it may take it again, and each
// Lock needs one Unlock.
//
// Locking: m_count is changed only while m_mutex is held (raised after taking
// it, lowered before releasing it); read it only while holding the lock.
#pragma once

#include <pthread.h>

class CQVCritical {
 public:
  CQVCritical();
  virtual ~CQVCritical();
  CQVCritical(const CQVCritical&) = delete;
  CQVCritical& operator=(const CQVCritical&) = delete;

  // 0 once taken, otherwise the platform's error code.
  int Lock();
  int Unlock();
  // One attempt without waiting.
  int TryLock();
  // True when taken within timeoutMs. The lock is awaited directly rather
  // than polled, so intervalMs no longer matters.
  int TryLockFor(unsigned int intervalMs, unsigned int timeoutMs);
  // TryLockFor(10, 250).
  int TryLockShort();
  // Gives up with false after 5000 ms.
  int LockTimeout();

  // Holds taken and not yet released, across all threads.
  int LockCount() const { return m_count; }

 private:
  pthread_mutex_t m_mutex;
  int m_count;
};
