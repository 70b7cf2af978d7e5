#include "launcher/launchermailbox.h"

#include "surf/surfscene.h"
#include "util/qvthread.h"

namespace {

struct ThreadStart {
  std::function<void()> body;
};

void* RunBody(void* argument) {
  CQVThread::ThreadInit();
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  start->body();
  return nullptr;
}

}  // namespace

CLauncherMailbox::CLauncherMailbox(CSurf* owner) : m_owner(owner) {}

CLauncherMailbox::~CLauncherMailbox() {
  Stop();
}

bool CLauncherMailbox::Post(Record record) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (Stopping()) return false;
    wasEmpty = m_records.empty();
    m_records.push_back(std::move(record));
  }
  // Only the post that found the box empty asks for a timer: a non-empty
  // box already has one coming, since the drain empties it whole.
  if (wasEmpty) {
    if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(m_owner, 0, 0);
  }
  return true;
}

int CLauncherMailbox::Drain() {
  std::deque<Record> records;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    records.swap(m_records);
  }
  int n = 0;
  for (Record& r : records) {
    if (Stopping()) break;
    r();
    ++n;
  }
  return n;
}

bool CLauncherMailbox::StartThread(const char* name, std::function<void()> body) {
  if (Stopping()) return false;
  auto thread = std::make_unique<CQVThread>();
  ThreadStart* start = new ThreadStart{std::move(body)};
  if (!thread->Start(&RunBody, start, CQVThread::kStackSize, name)) {
    delete start;
    return false;
  }
  m_threads.push_back(std::move(thread));
  return true;
}

void CLauncherMailbox::RequestStop() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_stopping.store(true, std::memory_order_release);
  m_records.clear();
}

void CLauncherMailbox::Stop() {
  RequestStop();
  for (auto& thread : m_threads) {
    while (!thread->WaitForExit(1000)) {
    }
  }
  m_threads.clear();
}

size_t CLauncherMailbox::Pending() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_records.size();
}
