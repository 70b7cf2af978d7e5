// The local media server's 20300 reader (target 0) on arbitrary bodies: the
// input is a run of records {selector, length, body}; the selector picks the
// sub-code (or 20169), the body follows it as the dispatcher hands it over.
// Nothing may reach beyond this machine: connect-back (transport 3) is
// turned into transport 0, local ports into 0 (any free port), and relay
// stream references name a closed port on 127.0.0.1. No frames or blocks
// are fed, so no session sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"
#include "media/rtspserver.h"

namespace {

void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (at + 4 <= b.size()) memcpy(b.data() + at, &v, 4);
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) memcpy(&v, b.data() + at, 4);
  return v;
}

// A relay stream reference at `at` (mode, port, 64-byte id, host string)
// keeps its id; port and host become a closed port on loopback.
void PinRelayRef(std::vector<uint8_t>& b, size_t at) {
  if (b.size() < at + 72) return;
  PutWord(b, at + 4, 1);
  static const char kHost[] = "127.0.0.1";
  const uint32_t n = sizeof kHost - 1;
  b.resize(at + 76 + 12);
  PutWord(b, at + 72, n);
  memset(b.data() + at + 76, 0, 12);
  memcpy(b.data() + at + 76, kHost, n);
}

void Pin(uint32_t sub, std::vector<uint8_t>& b) {
  switch (sub) {
    case 4:  // camera, id, transport, fps, port, pair, ...
      if (Word(b, 8) == 3) PutWord(b, 8, 0);
      PutWord(b, 16, 0);
      break;
    case 10:  // camera, id, transport, fps, flag, reference
      if (Word(b, 8) == 3) PutWord(b, 8, 0);
      PinRelayRef(b, 20);
      break;
    case 6:  // id, kind, port, pair, flags
      PutWord(b, 8, 0);
      break;
    case 11:  // id, unused, flags, reference
      PinRelayRef(b, 12);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint32_t kSubCodes[] = {4, 5, 6, 7, 9, 10, 11, 3, 8, 12, 20169};
  CRTSPServer server{CRTSPServer::Deps()};
  size_t at = 0;
  while (at + 2 <= size) {
    const uint32_t sub = kSubCodes[data[at] % (sizeof kSubCodes / sizeof kSubCodes[0])];
    const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
    std::vector<uint8_t> body(data + at + 2, data + at + 2 + n);
    at += 2 + n;
    if (sub == 20169) {
      server.StopAll();
      continue;
    }
    Pin(sub, body);
    CQVMSG msg(0, 20300, static_cast<uint32_t>(body.size()), 0);
    msg.WriteRaw(body.data(), static_cast<uint32_t>(body.size()));
    msg.Rewind();
    server.OnMessage(sub, &msg);
    if (server.CountClients() > CRTSPServer::kMaxSessions) __builtin_trap();
  }
  return 0;
}
