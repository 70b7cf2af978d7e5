// VP8 reassembly on a stream of fragments cut from the input, each completed
// frame handed to libvpx: no write outside the frame slots, no read past a
// fragment. Key frames over a million pixels are reassembled but not
// decoded: libvpx takes seconds and up to 2 GB for a 16383 x 16383 frame
// that a few header bytes claim, which would time out or exhaust the
// target's memory limit without reaching anything new.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/vpx.h"

namespace {

bool ClaimsHugeKeyFrame(const uint8_t* f, uint32_t size) {
  if (size < 10 || (f[0] & 1) != 0 || f[3] != 0x9d || f[4] != 0x01 || f[5] != 0x2a) return false;
  const uint32_t w = (f[6] | f[7] << 8) & 0x3fff, h = (f[8] | f[9] << 8) & 0x3fff;
  return w * h > (1u << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CVPXBuffer buffer;
  CVP8Decoder decoder;
  size_t pos = 0;
  while (pos + 2 + kVPXFragmentHeader <= size) {
    const size_t n = (size_t)data[pos] << 8 | data[pos + 1];
    pos += 2;
    std::vector<uint8_t> header(data + pos, data + pos + kVPXFragmentHeader);
    pos += kVPXFragmentHeader;
    const size_t take = n < size - pos ? n : size - pos;
    std::vector<uint8_t> body(data + pos, data + pos + take);
    pos += take;
    if (CVPXFrame* f = buffer.AddFragment(header.data(), body.data(), (uint32_t)body.size())) {
      if (f->GetSize() >= CVPXFrame::kBufferSize) __builtin_trap();
      if (ClaimsHugeKeyFrame(f->GetData(), f->GetSize())) continue;
      YUVFrameDesc d;
      decoder.Decode(f->GetData(), f->GetSize(), &d, 0, nullptr, nullptr);
    }
  }
  return 0;
}
