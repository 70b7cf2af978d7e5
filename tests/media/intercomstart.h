// 20158, the intercom receiver's start and stop messages, for the
// receiver's tests and the intercom latency bench.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "comm/qvmsg.h"
#include "media/rtspprofile.h"

namespace intercomtest {

// Where a UDP context receives: local port, peer pair, interface, group.
struct Addressing {
  uint32_t port = 0;
  uint8_t bytes[40] = {};  // peer pair, interface address, group address
};

// 20158 start: the profile, context, stream id, port, peer pair, interface,
// group and volume.
inline std::unique_ptr<CQVMSG> StartMsg(const std::string& url, uint32_t codec, uint32_t rate,
                                        uint32_t context, int volume = -1,
                                        const Addressing& at = Addressing()) {
  CRTSPProfile p;
  p.m_url = CQVString(url.c_str());
  p.m_setupUrl = CQVString(url.c_str());
  p.m_codec = codec;
  p.m_transport = CRTSPProfile::TRANSPORT_TCP;
  p.m_params[4] = rate;
  auto m = std::make_unique<CQVMSG>(0, 20158, 256, 0);
  m->WriteInt(1);
  p.Write(m.get());
  m->WriteInt(context);
  m->WriteInt(42);
  m->WriteInt(at.port);
  m->WriteRaw(at.bytes, sizeof at.bytes);
  m->WriteInt(static_cast<uint32_t>(volume));
  m->Rewind();
  return m;
}

inline std::unique_ptr<CQVMSG> StopMsg() {
  auto m = std::make_unique<CQVMSG>(0, 20158, 4, 0);
  m->WriteInt(0);
  m->Rewind();
  return m;
}

}  // namespace intercomtest
