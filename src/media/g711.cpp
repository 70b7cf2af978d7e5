#include "media/g711.h"

namespace {

// Index of the highest set bit of v (v > 0); 0 for 0.
int HighBit(unsigned v) {
  int n = 0;
  while (v >>= 1) n++;
  return n;
}

}  // namespace

int16_t MuLawToLinearSample(uint8_t code) {
  const unsigned u = static_cast<uint8_t>(~code);
  const int t = (static_cast<int>((u & 0x0F) << 3) + 132) << ((u & 0x70) >> 4);
  return static_cast<int16_t>((u & 0x80) ? 132 - t : t - 132);
}

int16_t ALawToLinearSample(uint8_t code) {
  const unsigned a = code ^ 0x55u;
  int t = static_cast<int>((a & 0x0F) << 4);
  const int segment = static_cast<int>((a & 0x70) >> 4);
  if (segment == 0) {
    t += 8;
  } else {
    t = (t + 0x108) << (segment - 1);
  }
  return static_cast<int16_t>((code & 0x80) ? t : -t);
}

int MuLawToLinearBuffer(int16_t* out, const uint8_t* in, int n) {
  for (int i = 0; i < n; i++) out[i] = MuLawToLinearSample(in[i]);
  return 2 * n;
}

int ALawToLinear(int16_t* out, const uint8_t* in, int n) {
  for (int i = 0; i < n; i++) out[i] = ALawToLinearSample(in[i]);
  return 2 * n;
}

uint8_t LinearToMuLawSample(int16_t sample) {
  // 14-bit magnitude with the bias of 33 (132 / 4); segment ends 0x3F << k.
  int v = sample >> 2;
  unsigned mask = 0xFF;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  }
  if (v > 8159) v = 8159;
  v += 33;
  const int segment = HighBit(static_cast<unsigned>(v) >> 5);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  const unsigned code = (static_cast<unsigned>(segment) << 4) | ((v >> (segment + 1)) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

uint8_t LinearToALawSample(int16_t sample) {
  // 13-bit magnitude; segment ends 0x1F << k.
  int v = sample >> 3;
  unsigned mask = 0xD5;
  if (v < 0) {
    mask = 0x55;
    v = -v - 1;
  }
  const int segment = HighBit(static_cast<unsigned>(v) >> 4);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  unsigned code = static_cast<unsigned>(segment) << 4;
  code |= (segment < 2 ? (v >> 1) : (v >> segment)) & 0x0F;
  return static_cast<uint8_t>(code ^ mask);
}

int LinearToMuLawBuffer(uint8_t* out, const int16_t* in, int bytes) {
  const int n = bytes / 2;
  for (int i = 0; i < n; i++) out[i] = LinearToMuLawSample(in[i]);
  return n;
}

int LinearToALawBuffer(uint8_t* out, const int16_t* in, int bytes) {
  const int n = bytes / 2;
  for (int i = 0; i < n; i++) out[i] = LinearToALawSample(in[i]);
  return n;
}

uint8_t ALawToMuLawSample(uint8_t code) {
  return LinearToMuLawSample(ALawToLinearSample(code));
}

uint8_t MuLawToALawSample(uint8_t code) {
  return LinearToALawSample(MuLawToLinearSample(code));
}

int ALawToMuLawBuffer(uint8_t* out, const uint8_t* in, int n) {
  for (int i = 0; i < n; i++) out[i] = ALawToMuLawSample(in[i]);
  return n;
}

int MuLawToALawBuffer(uint8_t* out, const uint8_t* in, int n) {
  for (int i = 0; i < n; i++) out[i] = MuLawToALawSample(in[i]);
  return n;
}

uint8_t LinearToMuLaw(int16_t sample) {
  int v = sample;
  const unsigned sign = v < 0 ? 0x80u : 0u;
  if (sign) v = -v;
  if (v > 32635) v = 32635;
  v += 132;
  const int exponent = HighBit(static_cast<unsigned>(v) >> 7);
  const unsigned mantissa = (static_cast<unsigned>(v) >> (exponent + 3)) & 0x0F;
  uint8_t code = static_cast<uint8_t>(~(sign | (static_cast<unsigned>(exponent) << 4) | mantissa));
  if (code == 0) code = 0x02;
  return code;
}

int DoubleRate(int16_t* out, const int16_t* in, int n, int16_t* previous) {
  int prev = *previous;
  for (int i = 0; i < n; i++) {
    const int s = in[i];
    out[2 * i] = static_cast<int16_t>((prev + s) / 2);
    out[2 * i + 1] = static_cast<int16_t>(s);
    prev = s;
  }
  *previous = static_cast<int16_t>(prev);
  return 2 * n;
}
