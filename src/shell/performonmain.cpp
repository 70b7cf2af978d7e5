#include "shell/performonmain.h"

#include <utility>

CPerformOnMain::CPerformOnMain(std::function<void()> wake)
    : m_wake(std::move(wake)), m_main(std::this_thread::get_id()) {}

CPerformOnMain::~CPerformOnMain() {
  Close();
}

void CPerformOnMain::BindMainThread() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_main = std::this_thread::get_id();
}

bool CPerformOnMain::IsMainThread() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_main == std::this_thread::get_id();
}

bool CPerformOnMain::IsClosed() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_closed;
}

bool CPerformOnMain::Enqueue(Item item) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) return false;
    m_queue.push_back(std::move(item));
  }
  m_queued.Signal();
  if (m_wake) m_wake();
  return true;
}

bool CPerformOnMain::Post(Call fn) {
  if (IsMainThread()) {
    if (IsClosed()) return false;
    fn();
    return true;
  }
  return Enqueue(Item{std::move(fn), nullptr});
}

bool CPerformOnMain::Perform(Call fn) {
  if (IsMainThread()) {
    if (IsClosed()) return false;
    fn();
    return true;
  }
  auto waiter = std::make_shared<Waiter>();
  if (!Enqueue(Item{std::move(fn), waiter})) return false;
  // No time-out: the main thread either runs the call or Close answers it.
  while (!waiter->signal.Wait(1000)) {
  }
  std::lock_guard<std::mutex> hold(m_lock);
  return waiter->ran;
}

int CPerformOnMain::RunPending() {
  int count = 0;
  for (;;) {
    Item item;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_queue.empty()) return count;
      item = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // The call runs without the lock: it may queue or perform others, or
    // wait for a thread whose waiting call is further down the queue.
    item.fn();
    ++count;
    if (item.waiter) {
      {
        std::lock_guard<std::mutex> hold(m_lock);
        item.waiter->ran = true;
      }
      item.waiter->signal.Signal();
    }
  }
}

void CPerformOnMain::RunUntil(const std::function<bool()>& done, unsigned int pollMs) {
  for (;;) {
    RunPending();
    if (done()) return;
    m_queued.Wait(pollMs);
  }
}

void CPerformOnMain::Close() {
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    dropped.swap(m_queue);
  }
  for (Item& item : dropped)
    if (item.waiter) item.waiter->signal.Signal();
}
