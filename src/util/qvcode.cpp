#include "util/qvcode.h"

#include <string.h>

#include <new>

#include "util/qvstring.h"

namespace {

// The published Rijndael tables, computed at compile time from their
// definitions (GF(2^8) modulo x^8 + x^4 + x^3 + x + 1).
constexpr uint8_t XTime(uint8_t x) {
  return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) {
  return (uint8_t)((x << n) | (x >> (8 - n)));
}

struct Tables {
  uint8_t sbox[256];
  uint8_t inv[256];
  uint32_t te[4][256];
  uint32_t td[4][256];
  uint8_t rcon[32];
};

constexpr uint32_t Ror(uint32_t x, int n) {
  return n ? (x >> n) | (x << (32 - n)) : x;
}

constexpr Tables MakeTables() {
  Tables t{};
  // Multiplicative inverses through powers of the generator 3.
  uint8_t exp[255] = {}, log[256] = {};
  uint8_t g = 1;
  for (int i = 0; i < 255; i++) {
    exp[i] = g;
    log[g] = (uint8_t)i;
    g = (uint8_t)(g ^ XTime(g));
  }
  for (int x = 0; x < 256; x++) {
    uint8_t b = x ? exp[(255 - log[x]) % 255] : 0;
    uint8_t s = (uint8_t)(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
    t.sbox[x] = s;
    t.inv[s] = (uint8_t)x;
  }
  for (int x = 0; x < 256; x++) {
    uint8_t s = t.sbox[x];
    uint32_t e = (uint32_t)Mul(s, 2) << 24 | (uint32_t)s << 16 | (uint32_t)s << 8 | Mul(s, 3);
    uint8_t v = t.inv[x];
    uint32_t d = (uint32_t)Mul(v, 14) << 24 | (uint32_t)Mul(v, 9) << 16 |
                 (uint32_t)Mul(v, 13) << 8 | Mul(v, 11);
    for (int k = 0; k < 4; k++) {
      t.te[k][x] = Ror(e, 8 * k);
      t.td[k][x] = Ror(d, 8 * k);
    }
  }
  uint8_t rc = 1;
  for (int i = 1; i < 32; i++) {
    t.rcon[i] = rc;
    rc = XTime(rc);
  }
  return t;
}

constexpr Tables kT = MakeTables();

// ShiftRows offsets of rows 1 to 3 by block size in words.
template <int Nb>
struct Shift {
  static constexpr int c1 = 1, c2 = Nb == 8 ? 3 : 2, c3 = Nb == 8 ? 4 : 3;
};

inline uint32_t LoadBE(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline void StoreBE(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

inline uint32_t SubWord(uint32_t w) {
  return (uint32_t)kT.sbox[w >> 24] << 24 | (uint32_t)kT.sbox[(w >> 16) & 255] << 16 |
         (uint32_t)kT.sbox[(w >> 8) & 255] << 8 | kT.sbox[w & 255];
}

inline uint32_t InvMixColumn(uint32_t w) {
  return kT.td[0][kT.sbox[w >> 24]] ^ kT.td[1][kT.sbox[(w >> 16) & 255]] ^
         kT.td[2][kT.sbox[(w >> 8) & 255]] ^ kT.td[3][kT.sbox[w & 255]];
}

bool ValidSize(uint32_t n) {
  return n == 16 || n == 24 || n == 32;
}

}  // namespace

CQVCode::CQVCode() {
  m_keyLength = m_blockSize = m_rounds = 0;
  Clear();
}

CQVCode::~CQVCode() {
  Clear();
}

void CQVCode::Clear() {
  m_keyReady = 0;
  explicit_bzero(m_encKeys, sizeof m_encKeys);
  explicit_bzero(m_decKeys, sizeof m_decKeys);
  explicit_bzero(m_firstChain, sizeof m_firstChain);
  explicit_bzero(m_chain, sizeof m_chain);
}

int CQVCode::MakeKey(const uint8_t* key, const uint8_t* chain, uint32_t keyLength,
                     uint32_t blockSize) {
  // Even a refused key drops the previous one: a caller that asked for a new
  // key and did not get it must not go on encrypting under the old one.
  Clear();
  if (key == nullptr || !ValidSize(keyLength) || !ValidSize(blockSize)) return 0;
  const uint32_t nk = keyLength / 4, nb = blockSize / 4;
  const uint32_t rounds = (nk > nb ? nk : nb) + 6;
  const uint32_t total = nb * (rounds + 1);

  uint32_t w[(kMaxRounds + 1) * kMaxWords];
  for (uint32_t i = 0; i < nk; i++) w[i] = LoadBE(key + 4 * i);
  for (uint32_t i = nk; i < total; i++) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0)
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t)kT.rcon[i / nk] << 24;
    else if (nk > 6 && i % nk == 4)
      temp = SubWord(temp);
    w[i] = w[i - nk] ^ temp;
  }
  for (uint32_t i = 0; i < total; i++) {
    m_encKeys[i / nb][i % nb] = w[i];
    m_decKeys[rounds - i / nb][i % nb] = w[i];
  }
  explicit_bzero(w, sizeof w);
  for (uint32_t r = 1; r < rounds; r++)
    for (uint32_t j = 0; j < nb; j++) m_decKeys[r][j] = InvMixColumn(m_decKeys[r][j]);

  m_keyLength = keyLength;
  m_blockSize = blockSize;
  m_rounds = rounds;
  if (chain) memcpy(m_firstChain, chain, blockSize);
  memcpy(m_chain, m_firstChain, blockSize);
  m_keyReady = 1;
  return 1;
}

// Encryption, or with Inverse the equivalent inverse cipher: the same round
// structure over the decryption keys, inverse tables and inverse offsets.
template <int Nb, bool Inverse>
void CQVCode::Transform(const uint8_t* in, uint8_t* out) const {
  const uint32_t(&table)[4][256] = Inverse ? kT.td : kT.te;
  const uint8_t* box = Inverse ? kT.inv : kT.sbox;
  const uint32_t(&keys)[kMaxRounds + 1][kMaxWords] = Inverse ? m_decKeys : m_encKeys;
  constexpr int c1 = Inverse ? Nb - Shift<Nb>::c1 : Shift<Nb>::c1;
  constexpr int c2 = Inverse ? Nb - Shift<Nb>::c2 : Shift<Nb>::c2;
  constexpr int c3 = Inverse ? Nb - Shift<Nb>::c3 : Shift<Nb>::c3;
  uint32_t t[Nb], a[Nb];
  for (int j = 0; j < Nb; j++) t[j] = LoadBE(in + 4 * j) ^ keys[0][j];
  for (uint32_t r = 1; r < m_rounds; r++) {
    for (int j = 0; j < Nb; j++)
      a[j] = table[0][t[j] >> 24] ^ table[1][(t[(j + c1) % Nb] >> 16) & 255] ^
             table[2][(t[(j + c2) % Nb] >> 8) & 255] ^ table[3][t[(j + c3) % Nb] & 255] ^
             keys[r][j];
    memcpy(t, a, sizeof t);
  }
  for (int j = 0; j < Nb; j++) {
    uint32_t v = (uint32_t)box[t[j] >> 24] << 24 |
                 (uint32_t)box[(t[(j + c1) % Nb] >> 16) & 255] << 16 |
                 (uint32_t)box[(t[(j + c2) % Nb] >> 8) & 255] << 8 | box[t[(j + c3) % Nb] & 255];
    a[j] = v ^ keys[m_rounds][j];
  }
  for (int j = 0; j < Nb; j++) StoreBE(out + 4 * j, a[j]);
}

template <bool Inverse>
void CQVCode::TransformAny(const uint8_t* in, uint8_t* out) const {
  if (m_blockSize == 16)
    Transform<4, Inverse>(in, out);
  else if (m_blockSize == 24)
    Transform<6, Inverse>(in, out);
  else
    Transform<8, Inverse>(in, out);
}

int CQVCode::EncryptBlock(const uint8_t* in, uint8_t* out) {
  if (!m_keyReady || in == nullptr || out == nullptr) return 0;
  TransformAny<false>(in, out);
  return 1;
}

int CQVCode::DecryptBlock(const uint8_t* in, uint8_t* out) {
  if (!m_keyReady || in == nullptr || out == nullptr) return 0;
  TransformAny<true>(in, out);
  return 1;
}

int CQVCode::EncryptBlock16(const uint8_t* in, uint8_t* out) {
  if (!m_keyReady || m_blockSize != 16 || in == nullptr || out == nullptr) return 0;
  Transform<4, false>(in, out);
  return 1;
}

int CQVCode::DecryptBlock16(const uint8_t* in, uint8_t* out) {
  if (!m_keyReady || m_blockSize != 16 || in == nullptr || out == nullptr) return 0;
  Transform<4, true>(in, out);
  return 1;
}

int CQVCode::Encrypt(const uint8_t* in, uint8_t* out, size_t n, int mode) {
  if (!m_keyReady || in == nullptr || out == nullptr || n == 0 || n % m_blockSize) return 0;
  const size_t bs = m_blockSize;
  uint8_t tmp[kMaxBlock];
  for (size_t off = 0; off < n; off += bs) {
    const uint8_t* p = in + off;
    uint8_t* c = out + off;
    if (mode == kModeCBC) {
      for (size_t i = 0; i < bs; i++) tmp[i] = m_chain[i] ^ p[i];
      TransformAny<false>(tmp, m_chain);
      memcpy(c, m_chain, bs);
    } else if (mode == kModeCFB) {
      TransformAny<false>(m_chain, tmp);
      for (size_t i = 0; i < bs; i++) c[i] = m_chain[i] = tmp[i] ^ p[i];
    } else {
      TransformAny<false>(p, c);
    }
  }
  explicit_bzero(tmp, sizeof tmp);
  return 1;
}

int CQVCode::Decrypt(const uint8_t* in, uint8_t* out, size_t n, int mode) {
  if (!m_keyReady || in == nullptr || out == nullptr || n == 0 || n % m_blockSize) return 0;
  const size_t bs = m_blockSize;
  uint8_t tmp[kMaxBlock], cipher[kMaxBlock];
  for (size_t off = 0; off < n; off += bs) {
    // The cipher block is kept before out is written: in and out may overlap.
    memcpy(cipher, in + off, bs);
    uint8_t* p = out + off;
    if (mode == kModeCBC) {
      TransformAny<true>(cipher, tmp);
      for (size_t i = 0; i < bs; i++) p[i] = tmp[i] ^ m_chain[i];
      memcpy(m_chain, cipher, bs);
    } else if (mode == kModeCFB) {
      TransformAny<false>(m_chain, tmp);
      for (size_t i = 0; i < bs; i++) p[i] = tmp[i] ^ cipher[i];
      memcpy(m_chain, cipher, bs);
    } else {
      TransformAny<true>(cipher, p);
    }
  }
  explicit_bzero(tmp, sizeof tmp);
  return 1;
}

uint8_t* PadToBlock(CQVString& text, uint32_t* size, uint8_t pad) {
  if (size) *size = 0;
  if (size == nullptr || !text.ConvertTochar()) return nullptr;
  const uint32_t length = (uint32_t)text.GetLength();
  const uint32_t padded = length == 0 ? 16 : (length + 15) / 16 * 16;
  uint8_t* block = new (std::nothrow) uint8_t[padded];
  if (block == nullptr) return nullptr;
  memset(block, pad, padded);
  memcpy(block, static_cast<char*>(text), length);
  *size = padded;
  return block;
}

uint32_t HexStringToBytes(const CQVString& text, uint8_t* out, uint32_t outSize) {
  CQVString copy(text);
  if (out == nullptr || !copy.ConvertTochar()) return 0;
  const char* s = static_cast<char*>(copy);
  const uint32_t length = (uint32_t)copy.GetLength();
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint32_t written = 0;
  for (uint32_t i = 0; i + 1 < length && written < outSize; i += 2) {
    int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) break;
    out[written++] = (uint8_t)(hi * 16 + lo);
  }
  return written;
}
