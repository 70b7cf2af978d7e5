#include "media/qvwav.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "comm/qvmsg.h"
#include "media/clientaudioplayer.h"

namespace {

constexpr uint16_t kMsgNamedSound = 9201;

}  // namespace

CQVWAV::CQVWAV(int volume, const uint8_t* bytes, uint32_t length) : CSocketSink(0) {
  Parse(bytes, length);
  m_loaded = 1;
  m_volume = volume;
  if (volume != 100) SetVolume(volume);
}

CQVWAV::CQVWAV(const CWaveFormat& format, const uint8_t* samples, uint32_t size)
    : CSocketSink(0), m_loaded(1), m_pending(0), m_format(format) {
  if (samples && size) m_samples.assign(samples, samples + size);
}

CQVWAV::~CQVWAV() {}

void CQVWAV::Parse(const uint8_t* bytes, uint32_t length) {
  m_samples.clear();
  m_scaled.clear();
  m_pending = 1;
  if (!bytes || length < kFormatOffset + 16) return;
  m_format = CWaveFormat::FromBytes16(bytes + kFormatOffset);
  // Tags are looked for only where this controller puts them; every read
  // stays inside the image.
  for (uint32_t at = kFirstChunk; at <= kLastChunk; at++) {
    uint32_t lengthAt, start;
    if (at + 4 <= length && memcmp(bytes + at, "data", 4) == 0) {
      lengthAt = at + 4;
      start = at + 8;
    } else if (at + 4 <= length && memcmp(bytes + at, "fact", 4) == 0) {
      lengthAt = at + 16;
      start = at + 20;
    } else {
      continue;
    }
    if (lengthAt + 4 > length) return;
    const uint32_t n = std::min(ReadLe32(bytes + lengthAt), length - std::min(start, length));
    if (n == 0) return;
    m_samples.assign(bytes + start, bytes + start + n);
    m_pending = 0;
    return;
  }
}

void CQVWAV::SetVolume(int percent) {
  m_volume = percent;
  m_scaled.assign(m_samples.size() & ~static_cast<size_t>(1), 0);
  for (size_t i = 0; i + 1 < m_samples.size(); i += 2) {
    int16_t s;
    memcpy(&s, m_samples.data() + i, 2);
    const int64_t v = static_cast<int64_t>(s) * percent / 100;
    const int16_t out = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
    memcpy(m_scaled.data() + i, &out, 2);
  }
}

int CQVWAV::Play(CClientAudioPlayer* player) {
  if (!m_loaded || m_pending || !player) return 0;
  if (m_volume <= 0) return 1;
  if (player->IsPlaying()) return 0;
  player->SetFormat(m_format, m_volume, 0, 0, 0);
  player->SetCloseWhenDrained(1);
  const std::vector<uint8_t>& bytes = m_scaled.empty() ? m_samples : m_scaled;
  player->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return 1;
}

CQVWAV* CQVWAV::MakeTone(uint32_t rate, double frequency, uint32_t ms, int volume) {
  const uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(ms) * rate / 1000);
  std::vector<int16_t> s(n);
  for (uint32_t i = 0; i < n; i++) {
    const double v = std::sin(i * 6.28 * frequency / rate) * volume / 100.0 * 62000;
    s[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(v) & 0xFFFF));
  }
  return new CQVWAV(CWaveFormat::PCM(rate, 1, 16), reinterpret_cast<const uint8_t*>(s.data()),
                    n * 2);
}

void CQVWAV::OnMessage(CQVMSG* msg) {
  if (msg->GetMsgId() != kMsgNamedSound) return;
  Parse(msg->GetPayload(), msg->GetLength());
  m_scaled.clear();
  m_loaded = 1;
}
