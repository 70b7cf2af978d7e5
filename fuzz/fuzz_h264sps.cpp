// SPS parsing and the AVC configuration record on arbitrary bytes: sizes
// come only from the bytes given, and nothing reads past them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/h264_sps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> b(data, data + size);
  CH264_SPS sps(b.data(), (uint32_t)b.size(), 4);
  if (sps.m_cropLeft > sps.m_width || sps.m_cropBottom > sps.m_height) __builtin_trap();
  if (sps.GetLength() > size + 4) __builtin_trap();
  CByteReader r(b.data(), (uint32_t)b.size());
  auto s = CH264_SPS::FromConfig(r);
  auto p = CH264_PPS::FromConfig(r);
  if (s && s->GetLength() > CH264_SPS::kMaxConfigUnit + 3) __builtin_trap();
  if (p && p->GetLength() > CH264_SPS::kMaxConfigUnit + 3) __builtin_trap();
  return 0;
}
