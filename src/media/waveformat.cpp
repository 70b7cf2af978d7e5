#include "media/waveformat.h"

#include "comm/qvmsg.h"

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
  *this = FromBytes16(b);
  last = ReadLe32(b + 16);
  return 1;
}

int CWaveFormat::Write(CQVMSG* msg) const {
  return msg->WriteShort(tag) && msg->WriteShort(channels) && msg->WriteInt(rate) &&
         msg->WriteInt(bytesPerSecond) && msg->WriteShort(blockAlign) && msg->WriteShort(bits) &&
         msg->WriteInt(last);
}

CWaveFormat CWaveFormat::FromBytes16(const uint8_t* p) {
  CWaveFormat f;
  f.tag = ReadLe16(p);
  f.channels = ReadLe16(p + 2);
  f.rate = ReadLe32(p + 4);
  f.bytesPerSecond = ReadLe32(p + 8);
  f.blockAlign = ReadLe16(p + 12);
  f.bits = ReadLe16(p + 14);
  f.last = 0;
  return f;
}

int CWaveFormat::IsPlayable() const {
  return channels >= 1 && channels <= 8 && (bits == 8 || bits == 16) && rate >= 1000 &&
         rate <= 192000;
}
