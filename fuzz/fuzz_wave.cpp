// The WAVE reader of the short sounds on arbitrary images: samples come only
// from inside the image, and scaling stays inside the samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/qvwav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int volume = static_cast<int8_t>(data[0]) * 3;
  // An exact-size copy so that any read past the end is caught.
  std::vector<uint8_t> image(data + 1, data + size);
  CQVWAV wav(volume, image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size()));
  if (wav.GetSamples().size() > image.size()) __builtin_trap();
  if (!wav.IsPending() && wav.GetSamples().empty()) __builtin_trap();
  wav.SetVolume(volume * 7);
  if (wav.GetScaled().size() > wav.GetSamples().size()) __builtin_trap();
  return 0;
}
