// Messages a controller sends a camera surface, written as the tests need
// them: the creation payload with a stream profile, and 20185 words.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>

#include "comm/qvmsg.h"
#include "media/rtspprofile.h"
#include "surf/surf.h"

namespace videotest {

// A payload that plays `url` (stream mode 1, or 2 with a crop minimum of
// left, right, top, bottom), read by the surface.
inline void ReadCameraProfile(CSurf* camera, const std::string& url, uint32_t codec,
                              uint32_t transport, const uint8_t* crop = nullptr) {
  CRTSPProfile p;
  p.m_url = CQVString(url.c_str());
  p.m_setupUrl = p.m_url;
  p.m_codec = codec;
  p.m_transport = transport;
  p.m_payloadType = codec == 1 ? 26 : 96;
  CQVMSG msg(0, 20100, 1024, 0);
  msg.WriteInt(0);
  msg.WriteByte(crop ? 2 : 1);
  p.Write(&msg);
  if (crop)
    for (int i = 0; i < 4; i++) msg.WriteByte(crop[i]);
  msg.Rewind();
  camera->ReadPayload(&msg, 0);
}

// Message 20185 with these words (the sub-command first).
inline void SendCustom(CSurf* surface, std::initializer_list<uint32_t> words) {
  CQVMSG msg(0, 20185, 4 * (uint32_t)words.size() + 16, 0);
  for (uint32_t v : words) msg.WriteInt(v);
  msg.Rewind();
  surface->OnCustomMessage(&msg);
}

}  // namespace videotest
