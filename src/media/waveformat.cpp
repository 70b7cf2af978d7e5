#include "media/waveformat.h"

#include "comm/qvmsg.h"

namespace {

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

CWaveFormat CWaveFormat::PCM(uint32_t rate, uint16_t channels, uint16_t bits) {
  CWaveFormat f;
  f.tag = kTagPCM;
  f.channels = channels;
  f.rate = rate;
  f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.bytesPerSecond = rate * f.blockAlign;
  f.bits = bits;
  f.last = 20;
  return f;
}

int CWaveFormat::Read(CQVMSG* msg) {
  uint8_t b[kWireSize];
  if (!msg->ReadData(b, sizeof b)) return 0;
  tag = Le16(b);
  channels = Le16(b + 2);
  rate = Le32(b + 4);
  bytesPerSecond = Le32(b + 8);
  blockAlign = Le16(b + 12);
  bits = Le16(b + 14);
  last = Le32(b + 16);
  return 1;
}

int CWaveFormat::Write(CQVMSG* msg) const {
  return msg->WriteShort(tag) && msg->WriteShort(channels) && msg->WriteInt(rate) &&
         msg->WriteInt(bytesPerSecond) && msg->WriteShort(blockAlign) && msg->WriteShort(bits) &&
         msg->WriteInt(last);
}

CWaveFormat CWaveFormat::FromBytes16(const uint8_t* p) {
  CWaveFormat f;
  f.tag = Le16(p);
  f.channels = Le16(p + 2);
  f.rate = Le32(p + 4);
  f.bytesPerSecond = Le32(p + 8);
  f.blockAlign = Le16(p + 12);
  f.bits = Le16(p + 14);
  f.last = 0;
  return f;
}

int CWaveFormat::IsPlayable() const {
  return channels >= 1 && channels <= 8 && (bits == 8 || bits == 16) && rate >= 1000 &&
         rate <= 192000;
}
