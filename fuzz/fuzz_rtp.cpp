// RTP and RTCP readers on arbitrary datagrams: every part they describe must
// lie inside the bytes given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that any read past the end is caught.
  std::vector<uint8_t> p(data, data + size);
  CRTPHeader h;
  if (ParseRTPHeader(p.data(), p.size(), &h)) {
    if ((size_t)h.payloadOffset + h.payloadLength + h.paddingLength != size) __builtin_trap();
    if (h.extension && (size_t)h.extensionOffset + h.extensionLength > h.payloadOffset)
      __builtin_trap();
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < h.payloadLength; i++) sink ^= p[h.payloadOffset + i];
    (void)sink;
  }
  uint32_t ssrc, ntp;
  ParseSenderReport(p.data(), p.size(), &ssrc, &ntp);
  uint8_t channel;
  uint16_t length;
  ParseInterleavedHeader(p.data(), p.size(), &channel, &length);
  IsRelayProbe(p.data(), p.size());
  return 0;
}
