#include "media/audiocodec.h"

#include <opus/opus.h>

#include <algorithm>

#include "media/g711.h"
#include "util/qvtime.h"

CG711Decoder::CG711Decoder(int rate)
    : m_rate(rate == 16 ? 16 : 8), m_work(kWorkSamples), m_previous(0) {}

int CG711Decoder::Expand(int16_t* out, const uint8_t* in, int n) {
  return MuLawToLinearBuffer(out, in, n);
}

int CG711Decoder::Decode(const uint8_t* bytes, int length, int16_t* out, int maxSamples) {
  if (!bytes || !out || length <= 0 || maxSamples <= 0) return 0;
  if (m_rate == 16) {
    const int n = std::min(length, maxSamples);
    Expand(out, bytes, n);
    return n;
  }
  // The caller's room decides, not the packet: a payload that does not fit
  // is cut rather than written past the buffer.
  int n = std::min(length, maxSamples / 2);
  n = std::min(n, kWorkSamples);
  Expand(m_work.data(), bytes, n);
  return DoubleRate(out, m_work.data(), n, &m_previous);
}

int CALAWDecoder::Expand(int16_t* out, const uint8_t* in, int n) {
  return ALawToLinear(out, in, n);
}

int CPCMDecoder::Decode(const uint8_t* bytes, int length, int16_t* out, int maxSamples) {
  if (!bytes || !out || length <= 0) return 0;
  const int n = std::min(length / 2, maxSamples);
  for (int i = 0; i < n; i++) {
    out[i] = static_cast<int16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  }
  return n;
}

COpusDecoder::COpusDecoder() : m_handle(nullptr), m_statStart(0), m_statSamples(0), m_statBytes(0) {
  int err = 0;
  m_handle = opus_decoder_create(16000, 1, &err);
  if (err != OPUS_OK) m_handle = nullptr;
  m_statStart = GetTickCount();
}

COpusDecoder::~COpusDecoder() {
  if (m_handle) opus_decoder_destroy(m_handle);
}

int COpusDecoder::Decode(const uint8_t* bytes, int length, int16_t* out, int maxSamples) {
  if (!m_handle || !out || maxSamples <= 0) return 0;
  const int n = opus_decode(m_handle, bytes, length, out, maxSamples, 0);
  if (n > 0) m_statSamples += static_cast<uint32_t>(n);
  if (length > 0) m_statBytes += static_cast<uint32_t>(length);
  const uint32_t now = GetTickCount();
  if (now - m_statStart > 1000) {
    m_statStart = now;
    m_statSamples = 0;
    m_statBytes = 0;
  }
  return n;
}

COpusEncoder::COpusEncoder() : m_handle(nullptr) {
  int err = 0;
  m_handle = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &err);
  if (err != OPUS_OK) {
    m_handle = nullptr;
    return;
  }
  opus_encoder_ctl(m_handle, OPUS_SET_COMPLEXITY(kComplexity));
}

COpusEncoder::~COpusEncoder() {
  if (m_handle) opus_encoder_destroy(m_handle);
}

int COpusEncoder::Encode(const int16_t* samples, int frameSize, uint8_t* out, int maxBytes) {
  if (!m_handle || !samples || !out || maxBytes <= 0) return 0;
  return opus_encode(m_handle, samples, frameSize, out, maxBytes);
}
