// Controller messages for the audio tests: payload bytes from the scripted
// controller's writers (tests/peers/controller.py), wrapped in a CQVMSG as
// the link would deliver them.
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "common/pyref.h"

namespace audiotest {

// The bytes of a Python expression over the controller module (`c`).
inline std::vector<uint8_t> PeerBytes(const std::string& expr) {
  std::vector<unsigned char> b = testref::RunPythonHex(
      "import sys\n"
      "sys.path.insert(0, '" OVRA_SOURCE_DIR
      "/tests/peers')\n"
      "import controller as c\n"
      "print((" +
      expr + ").hex())\n");
  return std::vector<uint8_t>(b.begin(), b.end());
}

// A received message (handle 0) with this payload, read from the start.
inline std::unique_ptr<CQVMSG> Msg(uint16_t id, const std::vector<uint8_t>& payload) {
  auto m = std::make_unique<CQVMSG>(0, id, static_cast<uint32_t>(payload.size()), 0);
  m->WriteRaw(payload.data(), static_cast<uint32_t>(payload.size()));
  m->Rewind();
  return m;
}

// Little-endian words and raw bytes, one after the other.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& Pad4() {
    while (b.size() % 4) b.push_back(0);
    return *this;
  }
};

}  // namespace audiotest
