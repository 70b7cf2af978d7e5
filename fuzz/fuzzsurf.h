// The surface fuzz targets' clock (time moves only when the target advances
// it, and waits end at once) and their reading of an input as controller
// frames.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "comm/qvmsg.h"
#include "surf/surfclock.h"
#include "surf/surfdispatch.h"
#include "util/qvsemaphore.h"

namespace fuzzsurf {

class StepClock : public CSurfClock {
 public:
  SurfWallTime WallNow() override { return SurfWallTime{m_ms / 1000, (m_ms % 1000) * 1000}; }
  uint32_t MonotonicMs() override { return (uint32_t)m_ms; }
  void SleepMs(int) override {}
  int TimedWait(CQVSemaphore* semaphore, unsigned int) override {
    return semaphore ? semaphore->Check() : 0;
  }
  void Advance(int64_t ms) { m_ms += ms; }

 private:
  int64_t m_ms = 1700000000000LL;
};

// The frame at `pos` (8-byte header, payload) into `frame`, `pos` moved past
// it; false when no whole header is left. A length past the input is cut to
// what remains. An id that `keep` refuses (default: all but the surface
// rows) is steered onto every row but the last (20300, the stream rows'
// own), so that the seeds keep the rows they were found with.
inline bool NextFrame(const uint8_t* data, size_t size, size_t& pos, std::vector<uint8_t>& frame,
                      int (*keep)(uint16_t id) = CSurfDispatch::IsSurfaceMessage) {
  if (size - pos < CQVMSG::kHeaderSize) return false;
  QVMSG_HEADER h;
  memcpy(&h, data + pos, sizeof(h));
  pos += CQVMSG::kHeaderSize;
  uint32_t length = h.length;
  if (length > size - pos) length = (uint32_t)(size - pos);
  if (!keep(h.msgId)) h.msgId = CSurfDispatch::RowId(h.msgId % (CSurfDispatch::RowCount() - 1));
  h.length = length;
  frame.assign(sizeof(h) + length, 0);
  memcpy(frame.data(), &h, sizeof(h));
  if (length) memcpy(frame.data() + sizeof(h), data + pos, length);
  pos += length;
  return true;
}

}  // namespace fuzzsurf
