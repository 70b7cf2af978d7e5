// The discovery server's 18004 answer and the string reader under it, over
// arbitrary bytes: no read past the given length, the address found is
// always a terminated dotted address.
#include <cstdint>
#include <cstring>

#include "comm/stunquery.h"
#include "util/qvsock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char address[64];
  if (ParseDiscoveryAnswer(data, size, address, sizeof address) &&
      (strnlen(address, sizeof address) > 63 || !IsAddress(address)))
    __builtin_trap();
  if (size >= 8) {
    uint32_t cursor = 0;
    char text[16];
    uint32_t payload = (uint32_t)(size - 8);
    while (PacketGetString(data, payload, &cursor, text, sizeof text))
      if (cursor > payload || strnlen(text, sizeof text) > 15) __builtin_trap();
  }
  return 0;
}
