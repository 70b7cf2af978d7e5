// passcode.dat's reader over arbitrary file contents, and the check of a
// typed code against whatever it read.
#include <cstddef>
#include <cstdint>

#include "launcher/passcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CStoredPasscode stored = ParsePasscode(data, size);
  if (stored.IsSet()) stored.Matches(CQVString("1234"));
  return 0;
}
