// An HTTP/2 frame writer: the connection preface and frames with the
// standard 9-byte header (24-bit length, type, flags, 31-bit stream id, all
// big-endian), gathered in a buffer for one send.
//
// Sizes are bounded: a frame payload at most 2^24 - 1 bytes, the output
// buffer at most kMaxBuffer; writes beyond fail and change nothing.
//
// Locking: none; a writer belongs to one thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

class CHTTP2Frame {
 public:
  static constexpr size_t kGrowStep = 512;
  static constexpr size_t kMaxPayload = (1u << 24) - 1;

  CHTTP2Frame(uint8_t type, uint8_t flags, uint32_t streamId);
  virtual ~CHTTP2Frame() {}
  // 0 when the payload would pass kMaxPayload.
  int Append(const void* data, size_t n);
  uint8_t GetType() const { return m_type; }
  uint8_t GetFlags() const { return m_flags; }
  uint32_t GetStreamId() const { return m_streamId; }
  const std::vector<uint8_t>& GetPayload() const { return m_payload; }

 private:
  uint8_t m_type;
  uint8_t m_flags;
  uint32_t m_streamId;
  std::vector<uint8_t> m_payload;
};

class CHTTP2 {
 public:
  static constexpr size_t kGrowStep = 32000;
  static constexpr size_t kMaxBuffer = 16u << 20;
  static constexpr size_t kHeaderSize = 9;
  static const char kPreface[];  // "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"

  virtual ~CHTTP2() {}
  int WritePreface();
  int WriteFrame(const CHTTP2Frame& frame);
  const uint8_t* GetData() const { return m_buffer.data(); }
  size_t GetLength() const { return m_buffer.size(); }
  void Clear() { m_buffer.clear(); }

  // "DATA", "HEADERS", ... "CONTINUATION", "UNKNOWN".
  static const char* FrameTypeName(uint8_t type);
  // The flags that the frame type defines, joined by '|'; "" for none.
  static std::string FlagsText(uint8_t type, uint8_t flags);

 private:
  int Append(const void* data, size_t n);
  std::vector<uint8_t> m_buffer;
};
