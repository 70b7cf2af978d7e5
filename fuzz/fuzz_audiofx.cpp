// The waveform surface's creation payload and its point builder on any
// bytes: byte 0 picks the surface size, the payload follows, the rest are
// sample blocks cut by the bytes that head them. No read past the message,
// no point outside 0..height, no count that sizes memory past the bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"
#include "mediasurf/surf_audiofx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const int32_t width = (int32_t)(int8_t)data[0] * 37, height = (int32_t)(int8_t)data[1] * 11;
  data += 2;
  size -= 2;
  const size_t payloadBytes = size < 19 ? size : 19;
  CQVMSG msg(0, 20117, (uint32_t)payloadBytes, 0);
  msg.WriteRaw(data, (uint32_t)payloadBytes);
  msg.Rewind();
  AudioFXPayload p;
  const bool read = ReadAudioFXPayload(&msg, &p);
  if (msg.GetPosition() > msg.GetLength()) __builtin_trap();
  if (!read) return 0;
  CWaveform wave;
  size_t at = payloadBytes;
  while (at + 2 <= size) {
    // Each block: u16 sample count (taken from what is left), then samples.
    uint32_t count = (uint32_t)data[at] | ((uint32_t)data[at + 1] << 8);
    at += 2;
    const size_t available = (size - at) / 2;
    if (count > available) count = (uint32_t)available;
    std::vector<int16_t> samples(count);
    if (count) memcpy(samples.data(), data + at, (size_t)count * 2);
    at += (size_t)count * 2;
    wave.Process(samples.data(), count, width, height, p.points);
    if (wave.Points() > CWaveform::kMaxPoints) __builtin_trap();
    for (uint32_t k = 0; k < wave.Points(); k++) {
      const float y = wave.Vertices()[3 * k + 1];
      if (y < 0 || (height >= 0 && y > (float)height)) __builtin_trap();
    }
  }
  return 0;
}
