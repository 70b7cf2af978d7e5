// The kernel's TCP socket table (/proc/net/tcp) as the tunnels read it to
// find who owns the far end of a loopback connection.
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "platform/peeruid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string table((const char*)data, size);
  uid_t uid = 0;
  FindTcpSocketOwner(table, "0100007F:9C40", "0100007F:0870", &uid);
  FindTcpSocketOwner(table, "", "", &uid);
  return 0;
}
