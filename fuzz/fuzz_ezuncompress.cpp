// Input: two bytes (little-endian) giving the destination size, then the
// bytes handed to ezUncompress as a zlib stream.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "util/qvzip.h"

namespace {

// Retries and round trips stay within this size.
constexpr unsigned long kMaxResult = 1ul << 22;

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  unsigned long room = data[0] | (unsigned long)data[1] << 8;
  const unsigned char* src = data + 2;
  unsigned long srcLen = size - 2;

  std::vector<unsigned char> dest(room);
  unsigned long len = room;
  int rc = ezUncompress(room != 0 ? dest.data() : nullptr, &len, src, srcLen);
  if (rc == Z_BUF_ERROR && len > room && len <= kMaxResult) {
    // The size reported must be enough for a second attempt.
    dest.assign(len, 0);
    unsigned long again = len;
    rc = ezUncompress(dest.data(), &again, src, srcLen);
    Check(rc == Z_OK && again == len);
  }
  if (rc != Z_OK) return 0;
  Check(len <= dest.size());

  // Whatever came out survives a round trip.
  std::vector<unsigned char> packed(compressBound(len));
  unsigned long packedLen = packed.size();
  Check(ezCompress(packed.data(), &packedLen, dest.data(), len) == Z_OK);
  std::vector<unsigned char> back(len + 1);
  unsigned long backLen = back.size();
  Check(ezUncompress(back.data(), &backLen, packed.data(), packedLen) == Z_OK);
  Check(backLen == len && (len == 0 || memcmp(back.data(), dest.data(), len) == 0));
  return 0;
}
