// The spectrum surface's creation payload and the source's rows on any
// bytes: the payload first, then datagrams cut by the length byte that heads
// each, each stored and followed by one paint's averaging. No read past a
// message or datagram, no count above 64, no mean without a divisor, no
// level above 3500.
#include <cstddef>
#include <cstdint>

#include "comm/qvmsg.h"
#include "mediasurf/spectrumhistory.h"
#include "mediasurf/surf_audiofft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const size_t payloadBytes = size - 1 < 54 ? size - 1 : 54;
  CQVMSG msg(0, 20117, (uint32_t)payloadBytes, 0);
  msg.WriteRaw(data + 1, (uint32_t)payloadBytes);
  msg.Rewind();
  AudioFFTPayload p;
  if (ReadAudioFFTPayload(&msg, &p) && (p.rowsAveraged < 1 || p.rowsAveraged > 64))
    __builtin_trap();
  if (msg.GetPosition() > msg.GetLength()) __builtin_trap();
  // Byte 0 varies the delay and the rows averaged beyond what the payload gave.
  const uint32_t delay = p.delay + data[0];
  const uint32_t rows = data[0] & 0x80 ? data[0] : p.rowsAveraged;
  CSpectrumHistory history;
  CSpectrumMeter meter;
  size_t at = 1 + payloadBytes;
  while (at < size) {
    size_t n = data[at++] * 5u;
    if (n > size - at) n = size - at;
    history.Store(data + at, n);
    at += n;
    if (history.GetCount() > CSpectrumHistory::kMaxValues) __builtin_trap();
    const uint32_t shown = meter.Update(history, delay, rows);
    if (shown >= CSpectrumHistory::kRows) __builtin_trap();
    for (uint32_t i = 0; i < CSpectrumHistory::kMaxValues; i++)
      if (meter.Averages()[i] > CSpectrumHistory::kMaxLevel) __builtin_trap();
  }
  return 0;
}
