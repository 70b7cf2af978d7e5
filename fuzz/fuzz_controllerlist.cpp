// "mysystems.dat" is read from the user's data folder: any bytes must load
// without crashing, reading out of bounds or holding more than 64 entries.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "comm/controllerlist.h"
#include "platform/credentials/memorystore.h"
#include "util/qvmemfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  CMemoryCredentialStore store;
  store.Store("Home", "pw");
  CControllerList list(&store, CQVString(""));
  CMemoryFile file;
  if (!file.Write(data, (uint32_t)size) || !file.Open(CQVFile::MODE_READ)) return 0;
  list.LoadFrom(file);
  if (list.GetCount() > CControllerList::kMaxEntries) abort();
  for (uint32_t i = 0; i < list.GetCount(); i++) {
    CControllerEntry copy;
    if (!list.GetCopy(i, &copy)) abort();
  }
  return 0;
}
