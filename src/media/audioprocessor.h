// Receivers of audio blocks (level and waveform displays) and the list the
// local media server keeps of them. The list is walked on audio threads
// while surfaces add and remove themselves on others: the walk reads an
// immutable snapshot, a change swaps in a new one, and Remove returns only
// once no walk still uses the old snapshot, so a removed processor can be
// freed at once.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>

class CAudioProcessor {
 public:
  virtual ~CAudioProcessor() {}
  virtual void ProcessAudio(const int16_t* samples, uint32_t count, uint32_t rate,
                            uint32_t bits) = 0;
};

class CAudioProcessorList {
 public:
  static constexpr int kMax = 8;

  CAudioProcessorList();
  ~CAudioProcessorList();
  CAudioProcessorList(const CAudioProcessorList&) = delete;
  CAudioProcessorList& operator=(const CAudioProcessorList&) = delete;

  // A processor already present is not added twice; a ninth is ignored.
  void Add(CAudioProcessor* p);
  // Every occurrence; returns when no walk uses the old list.
  void Remove(CAudioProcessor* p);
  int Count() const;
  // Hands the block to every processor of the current snapshot.
  void Process(const int16_t* samples, uint32_t count, uint32_t rate, uint32_t bits);

 private:
  struct Snapshot {
    CAudioProcessor* items[kMax] = {};
    int count = 0;
  };
  // Swaps in `next` and frees the old snapshot once no walk reads it.
  void Publish(Snapshot* next);

  mutable std::mutex m_writer;
  std::atomic<Snapshot*> m_current;
  std::atomic<int> m_walkers{0};
};
