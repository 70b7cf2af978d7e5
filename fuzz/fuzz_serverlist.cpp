// The server list file parser, plain and keyed, over arbitrary file text. The
// text written back must read to the same list: a field can never split a
// line or add one.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comm/serverpool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  for (int keyed = 0; keyed < 2; keyed++) {
    CServerPool pool("", 0);
    pool.SetKeyed(keyed);
    int n = pool.ParseList(text.data(), text.size());
    if (n < 0 || n > CServerPool::kMaxServers) __builtin_trap();
    for (int i = 0; i < n; i++) {
      CServerEntry e;
      if (!pool.GetEntry(i, &e)) __builtin_trap();
      if (strnlen(e.host, 128) > 127 || strnlen(e.name, 64) > 63 || strnlen(e.key, 32) > 31)
        __builtin_trap();
    }
    pool.ComputeChecksum();
    std::string once = pool.FormatList();
    CServerPool again("", 0);
    again.SetKeyed(keyed);
    again.ParseList(once.data(), once.size());
    if (again.FormatList() != once) __builtin_trap();
  }
  return 0;
}
