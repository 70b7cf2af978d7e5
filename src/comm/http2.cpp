#include "comm/http2.h"

#include <string.h>

const char CHTTP2::kPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

namespace {
// Grows a vector's capacity in fixed steps rather than doubling.
void Reserve(std::vector<uint8_t>* v, size_t need, size_t step) {
  if (need > v->capacity()) v->reserve((need + step - 1) / step * step);
}
}  // namespace

CHTTP2Frame::CHTTP2Frame(uint8_t type, uint8_t flags, uint32_t streamId)
    : m_type(type), m_flags(flags), m_streamId(streamId & 0x7FFFFFFFu) {}

int CHTTP2Frame::Append(const void* data, size_t n) {
  if (n > kMaxPayload - m_payload.size()) return 0;
  Reserve(&m_payload, m_payload.size() + n, kGrowStep);
  m_payload.insert(m_payload.end(), (const uint8_t*)data, (const uint8_t*)data + n);
  return 1;
}

int CHTTP2::Append(const void* data, size_t n) {
  if (n > kMaxBuffer - m_buffer.size()) return 0;
  Reserve(&m_buffer, m_buffer.size() + n, kGrowStep);
  m_buffer.insert(m_buffer.end(), (const uint8_t*)data, (const uint8_t*)data + n);
  return 1;
}

int CHTTP2::WritePreface() {
  return Append(kPreface, strlen(kPreface));
}

int CHTTP2::WriteFrame(const CHTTP2Frame& frame) {
  const std::vector<uint8_t>& p = frame.GetPayload();
  if (kHeaderSize + p.size() > kMaxBuffer - m_buffer.size()) return 0;
  uint32_t n = (uint32_t)p.size();
  uint32_t id = frame.GetStreamId();
  uint8_t head[kHeaderSize] = {(uint8_t)(n >> 16),  (uint8_t)(n >> 8),  (uint8_t)n,
                               frame.GetType(),     frame.GetFlags(),   (uint8_t)(id >> 24),
                               (uint8_t)(id >> 16), (uint8_t)(id >> 8), (uint8_t)id};
  return Append(head, sizeof head) && Append(p.data(), p.size());
}

const char* CHTTP2::FrameTypeName(uint8_t type) {
  static const char* const kNames[] = {"DATA",          "HEADERS",      "PRIORITY", "RST_STREAM",
                                       "SETTINGS",      "PUSH_PROMISE", "PING",     "GOAWAY",
                                       "WINDOW_UPDATE", "CONTINUATION"};
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "UNKNOWN";
}

std::string CHTTP2::FlagsText(uint8_t type, uint8_t flags) {
  struct Flag {
    uint8_t bit;
    const char* name;
    uint32_t types;  // bit t set: defined for frame type t
  };
  static const Flag kFlags[] = {
      {0x01, "END_STREAM", (1u << 0) | (1u << 1)},
      {0x01, "ACK", (1u << 4) | (1u << 6)},
      {0x04, "END_HEADERS", (1u << 1) | (1u << 5) | (1u << 9)},
      {0x08, "PADDED", (1u << 0) | (1u << 1) | (1u << 5)},
      {0x20, "PRIORITY", 1u << 1},
  };
  std::string out;
  for (const Flag& f : kFlags) {
    if (type < 32 && (f.types & (1u << type)) && (flags & f.bit)) {
      if (!out.empty()) out += "|";
      out += f.name;
    }
  }
  return out;
}
