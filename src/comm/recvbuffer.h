// The link's receive buffer: bytes read from the transport and not yet taken
// as frames, with the frame splitter.
//
// Frames are taken from the front without moving the rest (the read offset
// advances), so a burst of many small frames costs time linear in their
// number; the unread bytes move down once, before the next receive. While an
// outer dispatch holds frames in place at the front ("held"), nested reads
// work behind them and remove what they take from the middle.
//
// Belongs to the one thread that reads the link; no lock.
#pragma once

#include <cstdint>

class CRecvBuffer {
 public:
  static constexpr uint32_t kDefaultCapacity = 1000000;
  // The message format's header and largest frame (header included).
  static constexpr uint32_t kHeaderSize = 8;
  static constexpr uint32_t kMaxFrame = 1000000;

  explicit CRecvBuffer(uint32_t capacity = kDefaultCapacity);
  ~CRecvBuffer();
  CRecvBuffer(const CRecvBuffer&) = delete;
  CRecvBuffer& operator=(const CRecvBuffer&) = delete;

  enum { FRAME_NONE = 0, FRAME_READY = 1, FRAME_BROKEN = -1 };
  // Looks at the frame behind the held bytes: FRAME_READY with its start and
  // size (header included) when complete, FRAME_NONE when incomplete,
  // FRAME_BROKEN when its length field exceeds the largest frame.
  // Inline: it runs once per frame.
  int NextFrame(const uint8_t** frame, uint32_t* size) const {
    uint32_t at = m_start + m_held;
    if (m_end - at < kHeaderSize) return FRAME_NONE;
    const uint8_t* p = m_data + at;
    uint32_t length = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
                      (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
    // Checked before the header is added, so a length near 2^32 cannot wrap
    // into a small frame.
    if (length > kMaxFrame - kHeaderSize) return FRAME_BROKEN;
    if (m_end - at < length + kHeaderSize) return FRAME_NONE;
    *frame = p;
    *size = length + kHeaderSize;
    return FRAME_READY;
  }
  // Removes that frame (size bytes behind the held bytes).
  void Remove(uint32_t size) {
    if (m_held == 0 && size <= m_end - m_start) {
      m_start += size;
      if (m_start == m_end) m_start = m_end = 0;
    } else {
      RemoveBehindHeld(size);
    }
  }
  // Marks that frame as being dispatched in place / done with.
  void Hold(uint32_t size) { m_held += size; }
  void Unhold(uint32_t size) { m_held -= size; }
  uint32_t Held() const { return m_held; }

  // Where the next receive may write and how much (0: the buffer is full).
  uint8_t* Space(uint32_t* room);
  void Added(uint32_t n) { m_end += n; }

  // Drops every byte behind the held ones.
  void Clear();
  // Bytes behind the held ones.
  uint32_t Pending() const { return m_end - m_start - m_held; }
  uint32_t Capacity() const { return m_capacity; }

 private:
  void RemoveBehindHeld(uint32_t size);

  uint8_t* m_data;
  uint32_t m_capacity;
  uint32_t m_start;  // first byte not yet taken
  uint32_t m_end;    // behind the last byte received
  uint32_t m_held;   // bytes from m_start on that frames being dispatched hold
};
