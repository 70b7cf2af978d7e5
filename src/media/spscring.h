// A single-producer single-consumer ring of 16-bit samples without locks:
// audio callbacks push or pop here and never wait for another thread.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <vector>

class CSampleRing {
 public:
  explicit CSampleRing(uint32_t capacity) : m_buf(capacity + 1) {}

  // Producer: as many samples as fit; the number taken.
  uint32_t Push(const int16_t* s, uint32_t n) {
    const uint32_t size = static_cast<uint32_t>(m_buf.size());
    const uint32_t head = m_head.load(std::memory_order_relaxed);
    const uint32_t tail = m_tail.load(std::memory_order_acquire);
    const uint32_t free = (tail + size - head - 1) % size;
    n = std::min(n, free);
    for (uint32_t i = 0; i < n; i++) m_buf[(head + i) % size] = s[i];
    m_head.store((head + n) % size, std::memory_order_release);
    return n;
  }
  // Consumer: up to n samples; the number given.
  uint32_t Pop(int16_t* out, uint32_t n) {
    const uint32_t size = static_cast<uint32_t>(m_buf.size());
    const uint32_t tail = m_tail.load(std::memory_order_relaxed);
    const uint32_t head = m_head.load(std::memory_order_acquire);
    const uint32_t have = (head + size - tail) % size;
    n = std::min(n, have);
    for (uint32_t i = 0; i < n; i++) out[i] = m_buf[(tail + i) % size];
    m_tail.store((tail + n) % size, std::memory_order_release);
    return n;
  }
  uint32_t Available() const {
    const uint32_t size = static_cast<uint32_t>(m_buf.size());
    return (m_head.load(std::memory_order_acquire) + size -
            m_tail.load(std::memory_order_acquire)) %
           size;
  }

 private:
  std::vector<int16_t> m_buf;
  std::atomic<uint32_t> m_head{0};
  std::atomic<uint32_t> m_tail{0};
};
