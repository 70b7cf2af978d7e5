#include "util/qvcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "util/qvstring.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Seq(size_t n, uint8_t start, uint8_t step) {
  Bytes v(n);
  for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(start + i * step);
  return v;
}

// Reference side. AES (16-byte blocks) comes from the cryptography package;
// its CFB mode is full-block feedback (CFB128), which is what kModeCFB does.
// The 24- and 32-byte blocks are not AES, so a plain textbook Rijndael is
// written out here, and checked against AES where the two overlap.
const char kRijndaelPy[] = R"(
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

def xtime(a):
    a <<= 1
    return a ^ 0x11b if a & 0x100 else a

def gmul(a, b):
    r = 0
    while b:
        if b & 1: r ^= a
        a = xtime(a); b >>= 1
    return r

INV = [0] * 256
for a in range(1, 256):
    INV[a] = next(b for b in range(1, 256) if gmul(a, b) == 1)
def affine(b):
    r = 0x63
    for i in range(5): r ^= ((b << i) | (b >> (8 - i))) & 0xff
    return r
S = [affine(INV[a]) for a in range(256)]
SHIFTS = {4: (0, 1, 2, 3), 6: (0, 1, 2, 3), 8: (0, 1, 3, 4)}

def expand(key, nb):
    nk = len(key) // 4; nr = max(nk, nb) + 6
    w = [list(key[4 * i:4 * i + 4]) for i in range(nk)]
    rc = 1
    for i in range(nk, nb * (nr + 1)):
        t = list(w[i - 1])
        if i % nk == 0:
            t = [S[x] for x in t[1:] + t[:1]]; t[0] ^= rc; rc = xtime(rc)
        elif nk > 6 and i % nk == 4:
            t = [S[x] for x in t]
        w.append([a ^ b for a, b in zip(w[i - nk], t)])
    return [w[r * nb:(r + 1) * nb] for r in range(nr + 1)], nr

def rijndael(key, block):
    nb = len(block) // 4
    rks, nr = expand(key, nb)
    s = [list(block[4 * c:4 * c + 4]) for c in range(nb)]
    ark = lambda s, k: [[s[c][r] ^ k[c][r] for r in range(4)] for c in range(nb)]
    sub = lambda s: [[S[x] for x in col] for col in s]
    shift = lambda s: [[s[(c + SHIFTS[nb][r]) % nb][r] for r in range(4)] for c in range(nb)]
    mix = lambda s: [[gmul(col[r], 2) ^ gmul(col[(r + 1) % 4], 3) ^ col[(r + 2) % 4] ^ col[(r + 3) % 4]
                      for r in range(4)] for col in s]
    s = ark(s, rks[0])
    for rnd in range(1, nr): s = ark(mix(shift(sub(s))), rks[rnd])
    s = ark(shift(sub(s)), rks[nr])
    return bytes(x for col in s for x in col)

def textbook(key, iv, data, mode):
    bs = len(iv); out = b''; chain = iv
    for i in range(0, len(data), bs):
        p = data[i:i + bs]
        if mode == 0:
            out += rijndael(key, p)
        elif mode == 1:
            chain = rijndael(key, bytes(a ^ b for a, b in zip(chain, p))); out += chain
        else:
            chain = bytes(a ^ b for a, b in zip(rijndael(key, chain), p)); out += chain
    return out

def aes(key, iv, data, mode):
    m = [modes.ECB(), modes.CBC(iv), modes.CFB(iv)][mode]
    e = Cipher(algorithms.AES(key), m).encryptor()
    return e.update(data) + e.finalize()

def case(key, iv, data, mode):
    key, iv, data = bytes.fromhex(key), bytes.fromhex(iv), bytes.fromhex(data)
    if len(iv) == 16:
        got = aes(key, iv, data, mode)
        assert got == textbook(key, iv, data, mode), 'textbook Rijndael disagrees with AES'
    else:
        got = textbook(key, iv, data, mode)
    print(got.hex())
)";

struct Case {
  uint32_t keyLength, blockSize;
  int mode;
  Bytes key, iv, plain;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (uint32_t kl : {16u, 24u, 32u})
    for (uint32_t bs : {16u, 24u, 32u})
      for (int mode : {CQVCode::kModeECB, CQVCode::kModeCBC, CQVCode::kModeCFB})
        cases.push_back({kl, bs, mode, Seq(kl, (uint8_t)(kl + bs), 7), Seq(bs, (uint8_t)mode, 29),
                         Seq(4 * bs, (uint8_t)(3 * bs), 13)});
  return cases;
}

TEST(QVCode, ModesMatchReferenceForEveryKeyAndBlockSize) {
  std::vector<Case> cases = AllCases();
  std::ostringstream py;
  py << kRijndaelPy;
  for (const Case& c : cases)
    py << "case('" << testref::ToHex(c.key.data(), c.key.size()) << "', '"
       << testref::ToHex(c.iv.data(), c.iv.size()) << "', '"
       << testref::ToHex(c.plain.data(), c.plain.size()) << "', " << c.mode << ")\n";
  std::istringstream want(testref::RunPython(py.str()));

  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.keyLength) + " block " + std::to_string(c.blockSize) +
                 " mode " + std::to_string(c.mode));
    std::string line;
    ASSERT_TRUE(want >> line);
    const Bytes expected = testref::FromHex(line);
    ASSERT_EQ(expected.size(), c.plain.size());
    const size_t n = c.plain.size(), bs = c.blockSize;

    CQVCode code;
    ASSERT_EQ(code.MakeKey(c.key.data(), c.iv.data(), c.keyLength, c.blockSize), 1);
    Bytes out(n);
    ASSERT_EQ(code.Encrypt(c.plain.data(), out.data(), n, c.mode), 1);
    EXPECT_EQ(out, expected);

    // The chain carries over: one block, then the rest, equals one call.
    ASSERT_EQ(code.MakeKey(c.key.data(), c.iv.data(), c.keyLength, c.blockSize), 1);
    Bytes split(n);
    ASSERT_EQ(code.Encrypt(c.plain.data(), split.data(), bs, c.mode), 1);
    ASSERT_EQ(code.Encrypt(c.plain.data() + bs, split.data() + bs, n - bs, c.mode), 1);
    EXPECT_EQ(split, expected);

    // Decryption in two calls, in place.
    ASSERT_EQ(code.MakeKey(c.key.data(), c.iv.data(), c.keyLength, c.blockSize), 1);
    Bytes back = expected;
    ASSERT_EQ(code.Decrypt(back.data(), back.data(), 3 * bs, c.mode), 1);
    ASSERT_EQ(code.Decrypt(back.data() + 3 * bs, back.data() + 3 * bs, bs, c.mode), 1);
    EXPECT_EQ(back, c.plain);

    if (c.mode == CQVCode::kModeECB) {
      Bytes block(bs);
      ASSERT_EQ(code.EncryptBlock(c.plain.data(), block.data()), 1);
      EXPECT_EQ(block, Bytes(expected.begin(), expected.begin() + bs));
      ASSERT_EQ(code.DecryptBlock(block.data(), block.data()), 1);
      EXPECT_EQ(block, Bytes(c.plain.begin(), c.plain.begin() + bs));
      EXPECT_EQ(code.EncryptBlock16(c.plain.data(), block.data()), bs == 16 ? 1 : 0);
    }
  }
}

TEST(QVCode, Fips197Examples) {
  // FIPS 197 appendix C: plaintext 00112233...ff, key 000102...
  const Bytes plain = Seq(16, 0x00, 0x11);
  const struct {
    uint32_t keyLength;
    const char* cipher;
  } vectors[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                 {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                 {32, "8ea2b7ca516745bfeafc49904b496089"}};
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.keyLength);
    const Bytes key = Seq(v.keyLength, 0, 1);
    CQVCode code;
    ASSERT_EQ(code.MakeKey(key.data(), nullptr, v.keyLength, 16), 1);
    uint8_t out[16], back[16];
    ASSERT_EQ(code.EncryptBlock16(plain.data(), out), 1);
    EXPECT_EQ(testref::ToHex(out, 16), v.cipher);
    ASSERT_EQ(code.DecryptBlock16(out, back), 1);
    EXPECT_EQ(Bytes(back, back + 16), plain);
  }
}

TEST(QVCode, NoKeyMeansNoOutput) {
  const Bytes key = Seq(48, 1, 1), data = Seq(64, 9, 3);
  uint8_t out[64];
  std::memset(out, 0xaa, sizeof out);
  const Bytes untouched(out, out + 64);

  auto expectNothingEncrypted = [&](CQVCode& code) {
    EXPECT_EQ(code.EncryptBlock(data.data(), out), 0);
    EXPECT_EQ(code.DecryptBlock(data.data(), out), 0);
    EXPECT_EQ(code.EncryptBlock16(data.data(), out), 0);
    EXPECT_EQ(code.Encrypt(data.data(), out, 32, CQVCode::kModeCBC), 0);
    EXPECT_EQ(code.Decrypt(data.data(), out, 32, CQVCode::kModeCFB), 0);
    EXPECT_EQ(Bytes(out, out + 64), untouched);
  };

  CQVCode fresh;
  expectNothingEncrypted(fresh);
  EXPECT_EQ(fresh.MakeKey(key.data(), nullptr, 48, 16), 0);
  expectNothingEncrypted(fresh);

  // A failed MakeKey drops the previous key rather than keep encrypting under it.
  const struct {
    const uint8_t* key;
    uint32_t keyLength, blockSize;
  } bad[] = {{key.data(), 48, 16}, {key.data(), 0, 16},  {key.data(), 20, 16},
             {key.data(), 16, 8},  {key.data(), 16, 64}, {nullptr, 16, 16}};
  for (const auto& b : bad) {
    SCOPED_TRACE(std::to_string(b.keyLength) + "/" + std::to_string(b.blockSize));
    CQVCode code;
    ASSERT_EQ(code.MakeKey(key.data(), nullptr, 16, 16), 1);
    EXPECT_EQ(code.MakeKey(b.key, nullptr, b.keyLength, b.blockSize), 0);
    expectNothingEncrypted(code);
  }
}

TEST(QVCode, BufferLengthsAndModes) {
  const Bytes key = Seq(16, 3, 5), iv = Seq(16, 7, 1), data = Seq(48, 1, 1);
  CQVCode code;
  ASSERT_EQ(code.MakeKey(key.data(), iv.data(), 16, 16), 1);
  Bytes out(48, 0x55);
  EXPECT_EQ(code.Encrypt(data.data(), out.data(), 40, CQVCode::kModeECB), 0);
  EXPECT_EQ(code.Encrypt(data.data(), out.data(), 0, CQVCode::kModeECB), 0);
  EXPECT_EQ(code.Decrypt(data.data(), out.data(), 17, CQVCode::kModeCBC), 0);
  EXPECT_EQ(out, Bytes(48, 0x55));

  // An unknown mode is electronic codebook.
  Bytes ecb(48), other(48);
  ASSERT_EQ(code.Encrypt(data.data(), ecb.data(), 48, CQVCode::kModeECB), 1);
  ASSERT_EQ(code.Encrypt(data.data(), other.data(), 48, 7), 1);
  EXPECT_EQ(ecb, other);

  // CBC leaves the last cipher block as the chain, and a new MakeKey resets it.
  Bytes first(32), second(16), again(32);
  ASSERT_EQ(code.Encrypt(data.data(), first.data(), 32, CQVCode::kModeCBC), 1);
  ASSERT_EQ(code.Encrypt(data.data() + 32, second.data(), 16, CQVCode::kModeCBC), 1);
  Bytes expectSecond(16);
  for (int i = 0; i < 16; i++) expectSecond[i] = data[32 + i] ^ first[16 + i];
  ASSERT_EQ(code.EncryptBlock(expectSecond.data(), expectSecond.data()), 1);
  EXPECT_EQ(second, expectSecond);
  ASSERT_EQ(code.MakeKey(key.data(), iv.data(), 16, 16), 1);
  ASSERT_EQ(code.Encrypt(data.data(), again.data(), 32, CQVCode::kModeCBC), 1);
  EXPECT_EQ(again, first);
}

// Key and challenge from strings as the login makes them: zero-padded to 16 or
// 32 bytes, then one AES block.
TEST(QVCode, PasswordKeysMatchAes) {
  const std::wstring passwords[] = {L"",
                                    L"secret",
                                    L"0123456789abcdef",
                                    L"0123456789abcdefg",
                                    std::wstring(32, L'z'),
                                    L"p\u00e4ssw\u00f6rd \u00fe"};
  const char challenge[] = "ChallengeText-1234";
  std::ostringstream py;
  py << "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "def pad(b): return b.ljust(max(16, (len(b) + 15) // 16 * 16), b'\\0')\n"
        "ch = pad(b'"
     << challenge << "')[:16]\n";
  for (const std::wstring& pw : passwords) {
    py << "pw = ''.join(map(chr, [";
    for (wchar_t c : pw) py << (int)c << ",";
    py << "])).encode('latin-1')\n"
          "e = Cipher(algorithms.AES(pad(pw)), modes.ECB()).encryptor()\n"
          "print((e.update(ch) + e.finalize()).hex())\n";
  }
  std::istringstream want(testref::RunPython(py.str()));

  const uint8_t chain[16] = {};
  for (const std::wstring& pw : passwords) {
    SCOPED_TRACE(pw.size());
    std::string expected;
    ASSERT_TRUE(want >> expected);
    CQVString password(pw.c_str());
    uint32_t keySize = 0, blockSize = 0;
    uint8_t* key = PadToBlock(password, &keySize, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(password.Type(), CQVString::TYPE_CHAR);
    EXPECT_EQ(keySize, pw.size() <= 16 ? 16u : 32u);
    CQVString text(challenge);
    uint8_t* block = PadToBlock(text, &blockSize, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(blockSize, 32u);

    CQVCode code;
    ASSERT_EQ(code.MakeKey(key, chain, keySize, 16), 1);
    uint8_t response[16];
    ASSERT_EQ(code.EncryptBlock(block, response), 1);
    EXPECT_EQ(testref::ToHex(response, 16), expected);
    delete[] key;
    delete[] block;
  }
}

TEST(QVCode, PadToBlockSizes) {
  const struct {
    const char* text;
    uint32_t size;
  } cases[] = {{"", 16}, {"abc", 16}, {"0123456789abcdef", 16}, {"0123456789abcdefg", 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CQVString text(c.text);
    uint32_t size = 0;
    uint8_t* block = PadToBlock(text, &size, 0x5a);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, c.size);
    const size_t n = std::strlen(c.text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), n), c.text);
    EXPECT_EQ(Bytes(block + n, block + size), Bytes(size - n, 0x5a));
    delete[] block;
  }
}

TEST(QVCode, UnusablePasswordsGiveNoResponse) {
  // A password that cannot be narrowed, or one too long for a key, must end in
  // failure rather than a response made with an empty or stale key.
  const std::wstring passwords[] = {L"caf\u20ac", L"\u00ff", std::wstring(33, L'x')};
  const uint8_t challenge[16] = {1, 2, 3};
  for (const std::wstring& pw : passwords) {
    SCOPED_TRACE(pw.size());
    CQVString password(pw.c_str());
    uint32_t size = 99;
    uint8_t* key = PadToBlock(password, &size, 0);
    if (pw.size() <= 32) {
      EXPECT_EQ(key, nullptr);
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(password.Type(), CQVString::TYPE_WCHAR);
    }
    CQVCode code;
    EXPECT_EQ(code.MakeKey(key, nullptr, size, 16), 0);
    uint8_t response[16] = {};
    EXPECT_EQ(code.EncryptBlock(challenge, response), 0);
    EXPECT_EQ(Bytes(response, response + 16), Bytes(16, 0));
    delete[] key;
  }
}

TEST(QVCode, HexStringToBytesStaysInBounds) {
  const struct {
    const char* text;
    uint32_t room;
    const char* bytes;
  } cases[] = {{"00ff7A", 8, "00ff7a"},
               {"0011223344", 2, "0011"},
               {"abc", 8, "ab"},
               {"12zz34", 8, "12"},
               {"", 8, ""},
               {"1234", 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes out(c.room + 1, 0xee);
    const Bytes expected = testref::FromHex(c.bytes);
    EXPECT_EQ(HexStringToBytes(CQVString(c.text), out.data(), c.room), expected.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected);
    EXPECT_EQ(out[c.room], 0xee);
  }
  uint8_t out[4];
  EXPECT_EQ(HexStringToBytes(CQVString(L"0a\u20ac"), out, 4), 0u);
  EXPECT_EQ(HexStringToBytes(CQVString(L"0a1b"), out, 4), 2u);
  EXPECT_EQ(testref::ToHex(out, 2), "0a1b");
}

}  // namespace
