// Frames drawn on one thread, counted so that another thread can check that
// each of its redraw requests is followed by a frame drawn after it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace testcommon {

class CFrameCount {
 public:
  // The drawing thread, after each frame.
  void Drawn() {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_frames;
    m_drawn.notify_all();
  }
  // Frames counted so far.
  uint64_t Count() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames;
  }
  // Makes count requests one after another, each waiting up to limit for a
  // frame counted after it. 0 when every request was drawn, else the number
  // (from 1) of the first that was not.
  int FirstUndrawn(int count, const std::function<void()>& request,
                   std::chrono::milliseconds limit) {
    for (int i = 0; i < count; ++i) {
      std::unique_lock<std::mutex> hold(m_lock);
      const uint64_t seen = m_frames;
      hold.unlock();
      request();
      hold.lock();
      if (!m_drawn.wait_for(hold, limit, [&] { return m_frames > seen; })) return i + 1;
    }
    return 0;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_drawn;
  uint64_t m_frames = 0;
};

}  // namespace testcommon
