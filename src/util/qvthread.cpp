#include "util/qvthread.h"

#include <string.h>

#include <atomic>

#include "util/qvsemaphore.h"

// Shared by the object and its thread; whichever lets go last frees it.
struct CQVThreadState {
  QVThreadRoutine routine = nullptr;
  void* argument = nullptr;
  char name[16] = {};
  CQVManualSemaphore ended;
};

namespace {

std::atomic<ThreadStartFn> g_starter{nullptr};

// Signals the end also when the thread is cancelled: the unwinding that
// cancellation starts runs this destructor.
struct CEndSignal {
  std::shared_ptr<CQVThreadState> state;
  ~CEndSignal() { state->ended.Signal(); }
};

void* ThreadMain(void* p) {
  auto* handOver = static_cast<std::shared_ptr<CQVThreadState>*>(p);
  CEndSignal end{std::move(*handOver)};
  delete handOver;
  if (end.state->name[0]) pthread_setname_np(pthread_self(), end.state->name);
  return end.state->routine(end.state->argument);
}

}  // namespace

void SetThreadStarter(ThreadStartFn starter) {
  g_starter = starter;
}

CQVThread::CQVThread() : m_handle(), m_hasHandle(0), m_started(0) {}

CQVThread::~CQVThread() {
  Detach();
}

int CQVThread::Start(QVThreadRoutine routine, void* argument, int stackSize, const char* name) {
  Detach();
  if (!routine) return 0;
  auto state = std::make_shared<CQVThreadState>();
  state->routine = routine;
  state->argument = argument;
  if (name) strncpy(state->name, name, sizeof state->name - 1);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  auto* handOver = new std::shared_ptr<CQVThreadState>(state);
  const ThreadStartFn starter = g_starter;
  int rc = starter ? starter(&m_handle, &attr, ThreadMain, handOver, state->name)
                   : pthread_create(&m_handle, &attr, ThreadMain, handOver);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete handOver;
    return 0;
  }
  m_hasHandle = 1;
  m_started = 1;
  m_state = std::move(state);
  return 1;
}

void CQVThread::ThreadInit() {}

void CQVThread::Join() {
  pthread_join(m_handle, nullptr);
  m_hasHandle = 0;
  m_state.reset();
}

void CQVThread::Detach() {
  if (!m_hasHandle) return;
  pthread_detach(m_handle);
  m_hasHandle = 0;
  m_state.reset();
}

int CQVThread::IsRunning() {
  if (!m_hasHandle) return 0;
  if (!m_state->ended.Check()) return 1;
  // The routine has returned; what remains of the thread's exit is short.
  Join();
  return 0;
}

int CQVThread::WaitForExit(unsigned int ms) {
  if (!m_hasHandle) return 1;
  if (IsCurrentThread()) return 0;
  if (!m_state->ended.Wait(ms)) return 0;
  Join();
  return 1;
}

int CQVThread::Stop(unsigned int ms) {
  if (WaitForExit(ms)) return 1;
  Kill();
  return 0;
}

void CQVThread::Kill() {
  if (!IsRunning()) return;
  // Cancel while the handle is still joinable: once detached, the thread may
  // end and its handle be reused at any moment.
  pthread_cancel(m_handle);
  Detach();
}

int CQVThread::HasStopped() {
  if (!m_started || IsRunning()) return 0;
  m_started = 0;
  return 1;
}

int CQVThread::IsCurrentThread() const {
  return m_hasHandle && pthread_equal(pthread_self(), m_handle);
}
