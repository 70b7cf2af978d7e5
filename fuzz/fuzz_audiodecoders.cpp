// The intercom's decoders on arbitrary payloads: never more samples than the
// room given, whatever the payload says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audiocodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static COpusDecoder opus;
  static CG711Decoder mu8(8), mu16(16);
  static CALAWDecoder a8(8);
  static CPCMDecoder pcm;
  CAudioDecoder* decoders[] = {&opus, &mu8, &mu16, &a8, &pcm};
  CAudioDecoder* d = decoders[data[0] % 5];
  const int room = 1 + data[1] * 8;
  std::vector<uint8_t> payload(data + 2, data + size);
  std::vector<int16_t> out(room);
  const int n = d->Decode(payload.data(), static_cast<int>(payload.size()), out.data(), room);
  if (n > room) __builtin_trap();
  return 0;
}
