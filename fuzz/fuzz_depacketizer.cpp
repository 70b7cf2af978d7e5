// The H.264 depacketizer on a stream of packets cut from the input (each a
// 16-bit length and its bytes); the first byte picks the payload-type
// filter (bit 0) and whether units or access units are taken (bit 1). Every
// unit or access unit it returns must lie in its own buffers and start with
// a start code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/depacketizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CH264Depacketizer* d = nullptr;  // one set of 2.3 MB buffers for all runs
  delete d;
  d = new CH264Depacketizer(size && data[0] & 1 ? 96 : -1);
  const bool accessUnits = size && data[0] & 2;
  size_t pos = 1;
  while (pos + 2 <= size) {
    const size_t n = (size_t)data[pos] << 8 | data[pos + 1];
    pos += 2;
    const size_t take = n < size - pos ? n : size - pos;
    std::vector<uint8_t> p(data + pos, data + pos + take);  // exact size: overreads show
    pos += take;
    d->AddPacket(p.data(), (uint32_t)p.size());
    while (CDataPacket* u = accessUnits ? d->GetAccessUnit() : d->GetNAL()) {
      if (u->m_length < 4 || u->m_data[0] || u->m_data[1] || u->m_data[2] != 1) __builtin_trap();
      if (accessUnits && u->m_length > CH264Depacketizer::kAccessUnitSize) __builtin_trap();
      uint8_t sum = 0;
      for (uint32_t i = 0; i < u->m_length; ++i) sum ^= u->m_data[i];
      volatile uint8_t sink = sum;
      (void)sink;
      delete u;
    }
  }
  return 0;
}
