#include "util/qvcritical.h"

#include "util/qvdeadline.h"
#include "util/qvdiag.h"

CQVCritical::CQVCritical() : m_count(0) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

CQVCritical::~CQVCritical() {
  pthread_mutex_destroy(&m_mutex);
}

int CQVCritical::Lock() {
  int rc = pthread_mutex_lock(&m_mutex);
  QV_ASSERT(rc == 0);
  if (rc == 0) m_count++;
  return rc;
}

int CQVCritical::Unlock() {
  m_count--;
  pthread_mutex_unlock(&m_mutex);
  return 1;
}

int CQVCritical::TryLock() {
  if (pthread_mutex_trylock(&m_mutex) != 0) return 0;
  m_count++;
  return 1;
}

int CQVCritical::TryLockFor(unsigned int intervalMs, unsigned int timeoutMs) {
  timespec deadline = MonotonicDeadline(timeoutMs);
  if (pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &deadline) != 0) return 0;
  m_count++;
  return 1;
}

int CQVCritical::TryLockShort() {
  return TryLockFor(10, 250);
}

int CQVCritical::LockTimeout() {
  return TryLockFor(10, 5000);
}
