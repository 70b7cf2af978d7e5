// Stored files and plan layouts are sequences of typed records read from disk
// or from controller messages; any bytes must read without a fault.
#include <stddef.h>
#include <stdint.h>

#include "util/qvmemfile.h"
#include "util/qvtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the order of record kinds; the rest is the file.
  uint8_t plan = data[0];
  CMemoryFile in(0, 1024, 0);
  if (!in.WriteBytes(data + 1, (uint32_t)(size - 1))) return 0;
  CMemoryFile out;
  for (int step = 0; step < 64; step++) {
    int ok;
    switch ((plan >> (step % 4 * 2)) & 3) {
      case 0: {
        CQVString s;
        ok = in.ReadString(&s);
        if (ok) out.WriteString(s);
        break;
      }
      case 1: {
        CQVTime t;
        ok = in.ReadTime(&t);
        if (ok) out.WriteTime(t);
        break;
      }
      case 2:
        ok = in.ReadString(nullptr);
        break;
      default: {
        double d;
        uint16_t a, b, c, e;
        ok = in.ReadDouble(d) && in.Read4Words(a, b, c, e);
        break;
      }
    }
    if (!ok) break;
  }
  return 0;
}
