#include "util/qvsemaphore.h"

#include <errno.h>

#include "util/qvdeadline.h"

CQVSemaphore::CQVSemaphore(int manualReset) : m_signalled(0), m_manualReset(manualReset ? 1 : 0) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&m_cond, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&m_mutex, nullptr);
}

CQVSemaphore::~CQVSemaphore() {
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
}

void CQVSemaphore::Signal() {
  pthread_mutex_lock(&m_mutex);
  m_signalled = 1;
  // Setting the flag under the mutex before waking keeps a signal given
  // between a waiter's test and its sleep from being lost.
  if (m_manualReset)
    pthread_cond_broadcast(&m_cond);
  else
    pthread_cond_signal(&m_cond);
  pthread_mutex_unlock(&m_mutex);
}

int CQVSemaphore::Wait(unsigned int ms) {
  timespec deadline = MonotonicDeadline(ms);
  pthread_mutex_lock(&m_mutex);
  // A wake-up without a signal (spurious, or another waiter consumed it)
  // goes back to sleep until the deadline.
  while (!m_signalled && ms) {
    if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT) break;
  }
  int result = m_signalled ? 1 : 0;
  if (result && !m_manualReset) m_signalled = 0;
  pthread_mutex_unlock(&m_mutex);
  return result;
}

void CQVSemaphore::Reset() {
  pthread_mutex_lock(&m_mutex);
  m_signalled = 0;
  pthread_mutex_unlock(&m_mutex);
}

int CQVSemaphore::Check() {
  return Wait(0);
}

int SignalSemaphore(CQVSemaphore* semaphore) {
  if (!semaphore) return 0;
  semaphore->Signal();
  return 1;
}

int ResetSemaphore(CQVSemaphore* semaphore) {
  if (!semaphore) return 0;
  semaphore->Reset();
  return 1;
}

int WaitSemaphore(CQVSemaphore* semaphore, unsigned int ms) {
  if (!semaphore) return 0;
  return semaphore->Wait(ms);
}
