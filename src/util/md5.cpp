#include "util/md5.h"

#include <cstring>

namespace {

inline uint32_t RotateLeft(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline void Step(uint32_t (*f)(uint32_t, uint32_t, uint32_t), uint32_t& a, uint32_t b, uint32_t c,
                 uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotateLeft(a + f(b, c, d) + x + ac, s) + b;
}

uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
  return (x & y) | (~x & z);
}
uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
  return (x & z) | (y & ~z);
}
uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}
uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}

// Per-step constants T[i] = floor(2^32 * |sin(i + 1)|), message word index and
// shift of each of the 64 steps.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

CMD5::CMD5() {
  init();
}

void CMD5::init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  m_count[0] = m_count[1] = 0;
  std::memset(m_buffer, 0, sizeof m_buffer);
  std::memset(m_digest, 0, sizeof m_digest);
  std::memset(m_hex, 0, sizeof m_hex);
  m_finalized = 0;
}

void CMD5::update(const uint8_t* input, size_t length) {
  if (m_finalized || length == 0 || input == nullptr) return;
  size_t index = (m_count[0] >> 3) & 63;
  uint64_t bits = ((uint64_t)m_count[1] << 32 | m_count[0]) + ((uint64_t)length << 3);
  m_count[0] = (uint32_t)bits;
  m_count[1] = (uint32_t)(bits >> 32);

  size_t room = 64 - index;
  size_t i = 0;
  if (length >= room) {
    std::memcpy(m_buffer + index, input, room);
    transform(m_buffer);
    for (i = room; i + 63 < length; i += 64) transform(input + i);
    index = 0;
  }
  std::memcpy(m_buffer + index, input + i, length - i);
}

void CMD5::finalize() {
  if (m_finalized) return;
  static const uint8_t kPadding[64] = {0x80};
  uint8_t bits[8];
  encode(bits, m_count, 8);
  size_t index = (m_count[0] >> 3) & 63;
  size_t padLen = index < 56 ? 56 - index : 120 - index;
  update(kPadding, padLen);
  update(bits, 8);
  encode(m_digest, m_state, 16);
  std::memset(m_buffer, 0, sizeof m_buffer);
  m_finalized = 1;
}

const char* CMD5::hex_digest() {
  if (!m_finalized) {
    m_hex[0] = 0;
    return m_hex;
  }
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; i++) {
    m_hex[2 * i] = kDigits[m_digest[i] >> 4];
    m_hex[2 * i + 1] = kDigits[m_digest[i] & 15];
  }
  m_hex[32] = 0;
  return m_hex;
}

void CMD5::transform(const uint8_t block[64]) {
  static uint32_t (*const kRound[4])(uint32_t, uint32_t, uint32_t) = {F, G, H, I};
  uint32_t x[16];
  decode(x, block, 64);
  uint32_t v[4] = {m_state[0], m_state[1], m_state[2], m_state[3]};
  for (int i = 0; i < 64; i++) {
    int round = i / 16;
    int k;
    switch (round) {
      case 0:
        k = i;
        break;
      case 1:
        k = (5 * i + 1) & 15;
        break;
      case 2:
        k = (3 * i + 5) & 15;
        break;
      default:
        k = (7 * i) & 15;
        break;
    }
    // The register roles rotate by one each step: a, d, c, b.
    int a = (64 - i) & 3;
    Step(kRound[round], v[a], v[(a + 1) & 3], v[(a + 2) & 3], v[(a + 3) & 3], x[k],
         kShift[round][i & 3], kT[i]);
  }
  for (int i = 0; i < 4; i++) m_state[i] += v[i];
  std::memset(x, 0, sizeof x);
}

void CMD5::encode(uint8_t* output, const uint32_t* input, size_t length) {
  for (size_t i = 0, j = 0; j < length; i++, j += 4) {
    output[j] = (uint8_t)input[i];
    output[j + 1] = (uint8_t)(input[i] >> 8);
    output[j + 2] = (uint8_t)(input[i] >> 16);
    output[j + 3] = (uint8_t)(input[i] >> 24);
  }
}

void CMD5::decode(uint32_t* output, const uint8_t* input, size_t length) {
  for (size_t i = 0, j = 0; j < length; i++, j += 4)
    output[i] = (uint32_t)input[j] | (uint32_t)input[j + 1] << 8 | (uint32_t)input[j + 2] << 16 |
                (uint32_t)input[j + 3] << 24;
}
