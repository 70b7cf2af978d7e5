// The fallback password file is read from the user's data folder: any bytes
// must parse or be refused without crashing, and what parses must format
// and parse back to the same entries.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/credentials/filestore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFileCredentialStore::Entries entries;
  if (!CFileCredentialStore::Parse(data, size, &entries)) return 0;
  std::string again;
  if (!CFileCredentialStore::Format(entries, &again)) abort();
  CFileCredentialStore::Entries reparsed;
  if (!CFileCredentialStore::Parse((const uint8_t*)again.data(), again.size(), &reparsed) ||
      reparsed != entries)
    abort();
  return 0;
}
