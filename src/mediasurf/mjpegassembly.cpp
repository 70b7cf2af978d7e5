#include "mediasurf/mjpegassembly.h"

#include <string.h>

#include "media/rtp.h"
#include "media/rtpjpeg.h"
#include "util/qvdiag.h"

namespace {

constexpr uint32_t kMainHeader = 8, kRestartHeader = 4, kQuantHeader = 4;

}  // namespace

CMJPEGAssembler::CMJPEGAssembler(FrameSink sink)
    : m_sink(std::move(sink)), m_frame(new uint8_t[kFrameBufferSize]) {}

CMJPEGAssembler::~CMJPEGAssembler() = default;

void CMJPEGAssembler::Reset() {
  m_length = m_headerLength = 0;
  m_damaged = false;
  m_haveSequence = false;
}

void CMJPEGAssembler::Damage() {
  m_damaged = true;
}

void CMJPEGAssembler::CheckSequence(uint16_t sequence) {
  const uint16_t expected = (uint16_t)(m_lastSequence + 1);
  if (m_haveSequence && sequence != expected) {
    // Modulo 2^16: a short way forward is a gap, anything else is late.
    if ((uint16_t)(sequence - expected) < 0x8000)
      Trace("SKIP: Wrong SeqID:%d expected %d\n", sequence, expected);
    else
      Trace("ORDR: Wrong SeqID:%d expected %d\n", sequence, expected);
    Damage();
  }
  m_lastSequence = sequence;
  m_haveSequence = true;
}

bool CMJPEGAssembler::StartFrame(const uint8_t* p, uint32_t n, uint32_t* used, int type, int q,
                                 int width8, int height8, uint16_t restart) {
  uint8_t luma[64], chroma[64];
  uint32_t pos = *used;
  if (q >= 128) {
    if (n - pos < kQuantHeader) return false;
    const uint8_t precision = p[pos + 1];
    const uint32_t total = (uint32_t)p[pos + 2] << 8 | p[pos + 3];
    pos += kQuantHeader;
    if (total > n - pos) return false;
    // Tables of 64 one-byte or 128 two-byte entries (precision bit per
    // table); the first is luma, the second chroma, others are not used.
    // Two-byte entries are held to 255, the most a baseline table carries.
    int count = 0;
    for (uint32_t off = 0; off < total; ++count) {
      const bool wide = count < 8 && (precision >> count & 1);
      const uint32_t size = wide ? 128 : 64;
      if (size > total - off) return false;
      if (count < 2) {
        uint8_t* out = count == 0 ? luma : chroma;
        for (int i = 0; i < 64; ++i) {
          const uint32_t v = wide ? (uint32_t)p[pos + off + 2 * i] << 8 | p[pos + off + 2 * i + 1]
                                  : p[pos + off + i];
          out[i] = (uint8_t)(v > 255 ? 255 : v);
        }
      }
      off += size;
    }
    // No tables: nothing to decode the frame with. One table: the sender
    // quantised chroma with it too.
    if (count == 0) return false;
    if (count == 1) memcpy(chroma, luma, sizeof chroma);
    pos += total;
  } else {
    MakeTables(q, luma, chroma);
  }
  *used = pos;
  m_headerLength = MakeHeaders(m_frame.get(), type, width8, height8, luma, chroma, restart);
  m_length = m_headerLength;
  return true;
}

int CMJPEGAssembler::AddPacket(const uint8_t* packet, size_t length) {
  CRTPHeader h;
  if (!packet || !ParseRTPHeader(packet, length, &h)) return 0;
  CheckSequence(h.sequence);
  if (h.payloadType != kPayloadType) return 0;
  const uint8_t* p = packet + h.payloadOffset;
  const uint32_t n = h.payloadLength;
  if (n < kMainHeader) {
    Damage();
    return 0;
  }
  const uint32_t offset = (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
  int type = p[4];
  const int q = p[5];
  const int width8 = p[6] ? p[6] : 255;  // 0 stands for 2040 pixels
  const int height8 = p[7];
  if (type != 0 && type != 1 && type != 64 && type != 65) {
    Trace("Unrecognized packet type");
    return 0;
  }
  uint32_t pos = kMainHeader;
  uint16_t restart = 0;
  if (type >= 64) {
    if (n - pos < kRestartHeader) {
      Damage();
      return 0;
    }
    restart = (uint16_t)(p[pos] << 8 | p[pos + 1]);
    pos += kRestartHeader;
    type &= 63;
  }
  if (offset == 0) {
    if (m_headerLength) {
      if (!m_damaged && m_length > m_headerLength) {
        ++m_framesDone;
        m_sink(m_frame.get(), m_length);
      } else {
        ++m_framesDropped;
      }
    }
    m_damaged = false;
    m_length = m_headerLength = 0;
    if (!StartFrame(p, n, &pos, type, q, width8, height8, restart)) {
      m_length = m_headerLength = 0;
      return 0;
    }
  } else if (!m_headerLength || m_damaged) {
    return 0;
  }
  const uint32_t piece = n - pos;
  if (offset != m_length - m_headerLength || (uint64_t)m_length + piece > kFrameBufferSize) {
    Damage();
    return 0;
  }
  memcpy(m_frame.get() + m_length, p + pos, piece);
  m_length += piece;
  return 1;
}
