#include "media/audioprocessor.h"

#include <thread>

CAudioProcessorList::CAudioProcessorList() : m_current(new Snapshot) {}

CAudioProcessorList::~CAudioProcessorList() {
  delete m_current.load();
}

int CAudioProcessorList::Count() const {
  // Only writers free snapshots; the count is read under their lock.
  std::lock_guard<std::mutex> l(m_writer);
  return m_current.load()->count;
}

void CAudioProcessorList::Add(CAudioProcessor* p) {
  if (!p) return;
  std::lock_guard<std::mutex> l(m_writer);
  const Snapshot* cur = m_current.load();
  if (cur->count >= kMax) return;
  for (int i = 0; i < cur->count; i++)
    if (cur->items[i] == p) return;
  Snapshot* next = new Snapshot(*cur);
  next->items[next->count++] = p;
  Publish(next);
}

void CAudioProcessorList::Remove(CAudioProcessor* p) {
  std::lock_guard<std::mutex> l(m_writer);
  const Snapshot* cur = m_current.load();
  Snapshot* next = new Snapshot;
  for (int i = 0; i < cur->count; i++)
    if (cur->items[i] != p) next->items[next->count++] = cur->items[i];
  Publish(next);
}

void CAudioProcessorList::Publish(Snapshot* next) {
  Snapshot* old = m_current.exchange(next);
  // A walk that began before the exchange still counts itself; one that
  // begins after it reads the new snapshot. Walks are short (one block).
  while (m_walkers.load() != 0) std::this_thread::yield();
  delete old;
}

void CAudioProcessorList::Process(const int16_t* samples, uint32_t count, uint32_t rate,
                                  uint32_t bits) {
  m_walkers.fetch_add(1);
  const Snapshot* s = m_current.load();
  for (int i = 0; i < s->count; i++) s->items[i]->ProcessAudio(samples, count, rate, bits);
  m_walkers.fetch_sub(1);
}
