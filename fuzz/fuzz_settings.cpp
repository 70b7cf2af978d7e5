// The settings key file is read from the user's folder; any text must parse
// without crashing and without unbounded work.
#include <stddef.h>
#include <stdint.h>

#include "platform/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSettings s;
  s.ParseText(reinterpret_cast<const char*>(data), size, "fuzz", nullptr);
  return 0;
}
