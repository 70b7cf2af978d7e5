#include "media/audioblock.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>

#include "media/waveformat.h"

void CAudioBlock::Alloc(uint32_t length) {
  if (m_data.size() < length) m_data.assign((length & ~63u) + 64, 0);
  m_header = Header();
  m_length = 0;
}

void CAudioBlock::SetLength(uint32_t length) {
  m_length = length;
  m_header.data = m_data.data();
  m_header.length = static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF));
}

void CAudioBlock::SetData(const CWaveFormat& format, const uint8_t* bytes, uint32_t length) {
  Alloc(length);
  if (length) memcpy(m_data.data(), bytes, length);
  SetLength(length);
  m_level = 0;
  if (format.bits == 16) {
    int peak = 0;
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      int16_t s;
      memcpy(&s, bytes + i, 2);
      peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    m_level = std::min(peak / 327, 100);
  } else if (format.bits == 8 && length) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < length; i++) sum += static_cast<uint64_t>(std::abs(bytes[i] - 128));
    m_level = static_cast<int>(std::min<uint64_t>(sum / length * 100 / 32, 100));
  }
}

void CAudioBlock::SetMonoAsStereo(const uint8_t* samples, uint32_t count, int bits) {
  const uint32_t width = bits == 16 ? 2 : 1;
  Alloc(count * width * 2);
  uint8_t* out = m_data.data();
  for (uint32_t i = 0; i < count; i++) {
    memcpy(out + 2 * i * width, samples + i * width, width);
    memcpy(out + (2 * i + 1) * width, samples + i * width, width);
  }
  SetLength(count * width * 2);
}

void CAudioBlock::ApplyGain(int gain) {
  for (uint32_t i = 0; i + 1 < m_length; i += 2) {
    int16_t s;
    memcpy(&s, m_data.data() + i, 2);
    const int64_t v = std::clamp<int64_t>(static_cast<int64_t>(s) * gain, -32000, 32000);
    s = static_cast<int16_t>(v);
    memcpy(m_data.data() + i, &s, 2);
  }
}

void CAudioBlock::Free() {
  m_data.clear();
  m_data.shrink_to_fit();
  m_header = Header();
  m_length = 0;
  m_level = 0;
}
