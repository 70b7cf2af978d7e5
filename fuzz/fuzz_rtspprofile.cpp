// Stream profiles from arbitrary message payloads and profile files: reads
// stay inside the bytes, extradata never exceeds what was present, and a
// profile read whole writes back to a message that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"
#include "media/rtspprofile.h"
#include "util/qvmemfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > CQVMSG::kMaxLength) return 0;
  std::vector<uint8_t> frame(CQVMSG::kHeaderSize + size);
  uint32_t n = (uint32_t)size;
  memcpy(frame.data() + 4, &n, 4);
  if (size) memcpy(frame.data() + CQVMSG::kHeaderSize, data, size);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  CRTSPProfile p;
  int ok = p.Read(&msg);
  if (p.GetExtraDataLength() > size) __builtin_trap();
  if (ok) {
    CQVMSG out(0, 0, 256, 1);
    if (!p.Write(&out)) __builtin_trap();
    out.Rewind();
    CRTSPProfile q;
    if (!q.Read(&out) || q.GetExtraDataLength() != p.GetExtraDataLength() ||
        q.m_codec != p.m_codec || q.m_params[4] != p.m_params[4])
      __builtin_trap();
  }
  CMemoryFile file;
  file.Write(data, (uint32_t)size);
  file.Seek(0, 0);
  CRTSPProfile r;
  r.ReadFile(&file);
  if (r.GetExtraDataLength() > size) __builtin_trap();
  return 0;
}
