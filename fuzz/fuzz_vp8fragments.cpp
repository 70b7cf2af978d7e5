// VP8 reassembly on a stream of fragments cut from the input, each completed
// frame handed to libvpx: no write outside the frame slots, no read past a
// fragment.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/vpx.h"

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
      YUVFrameDesc d;
      decoder.Decode(f->GetData(), f->GetSize(), &d, 0, nullptr, nullptr);
    }
  }
  return 0;
}
