#include "util/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"

namespace {

// Deterministic test bytes; the Python side computes the same sequence.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; i++) {
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    v[i] = (uint8_t)(x >> 16);
  }
  return v;
}

const char kPatternPy[] = R"(
import hashlib
def pattern(n, seed):
    out = bytearray(n); x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7fffffff
        out[i] = (x >> 16) & 0xff
    return bytes(out)
)";

std::string Digest(const std::vector<uint8_t>& data, const std::vector<size_t>& pieces) {
  CMD5 md5;
  size_t off = 0;
  for (size_t piece : pieces) {
    md5.update(data.data() + off, piece);
    off += piece;
  }
  md5.update(data.data() + off, data.size() - off);
  md5.finalize();
  return md5.hex_digest();
}

// Piece sizes from a small generator, zero-length pieces included.
std::vector<size_t> RandomPieces(size_t total, uint32_t seed) {
  std::vector<size_t> pieces;
  size_t used = 0;
  uint32_t x = seed;
  while (used < total) {
    x = x * 1664525u + 1013904223u;
    size_t piece = (x >> 24) % 131;
    if (piece > total - used) piece = total - used;
    pieces.push_back(piece);
    used += piece;
  }
  return pieces;
}

TEST(MD5, MatchesHashlibForAnySplit) {
  const size_t lengths[] = {0,  1,   3,   54,  55,  56,  57,   63,  64,
                            65, 119, 120, 127, 128, 129, 1000, 4099};
  std::ostringstream py;
  py << kPatternPy;
  for (size_t n : lengths)
    py << "print(hashlib.md5(pattern(" << n << ", " << n + 7 << ")).hexdigest())\n";
  std::istringstream want(testref::RunPython(py.str()));

  for (size_t n : lengths) {
    SCOPED_TRACE("length " + std::to_string(n));
    std::string expected;
    ASSERT_TRUE(want >> expected);
    std::vector<uint8_t> data = Pattern(n, (uint32_t)n + 7);
    EXPECT_EQ(Digest(data, {}), expected);
    EXPECT_EQ(Digest(data, RandomPieces(n, (uint32_t)n)), expected);
    if (n <= 1000) {
      EXPECT_EQ(Digest(data, std::vector<size_t>(n, 1)), expected);
    }
    if (n <= 129) {
      for (size_t cut = 0; cut <= n; cut++) EXPECT_EQ(Digest(data, {cut}), expected) << cut;
    }
  }
}

TEST(MD5, TextsAndLongInput) {
  const char* texts[] = {
      "",
      "a",
      "abc",
      "message digest",
      "abcdefghijklmnopqrstuvwxyz",
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};
  std::ostringstream py;
  py << kPatternPy;
  for (const char* t : texts) py << "print(hashlib.md5(b'" << t << "').hexdigest())\n";
  py << "print(hashlib.md5(b'a' * 1000000).hexdigest())\n";
  py << "print(hashlib.md5(pattern(3000000, 99)).hexdigest())\n";
  std::istringstream want(testref::RunPython(py.str()));

  std::string expected;
  for (const char* t : texts) {
    ASSERT_TRUE(want >> expected);
    CMD5 md5;
    md5.update(reinterpret_cast<const uint8_t*>(t), std::strlen(t));
    md5.finalize();
    EXPECT_EQ(md5.hex_digest(), expected) << t;
  }
  ASSERT_TRUE(want >> expected);
  std::vector<uint8_t> as(1000000, 'a');
  EXPECT_EQ(Digest(as, RandomPieces(as.size(), 5)), expected);
  ASSERT_TRUE(want >> expected);
  std::vector<uint8_t> big = Pattern(3000000, 99);
  EXPECT_EQ(Digest(big, {}), expected);
}

TEST(MD5, FinalisedContextIsFrozenUntilInit) {
  CMD5 md5;
  EXPECT_STREQ(md5.hex_digest(), "");
  const uint8_t zeros[16] = {};
  EXPECT_EQ(std::memcmp(md5.raw_digest(), zeros, 16), 0);

  md5.update(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_STREQ(md5.hex_digest(), "");
  md5.finalize();
  const std::string first = md5.hex_digest();
  EXPECT_EQ(testref::ToHex(md5.raw_digest(), 16), first);

  md5.finalize();
  md5.update(reinterpret_cast<const uint8_t*>("more"), 4);
  md5.finalize();
  EXPECT_EQ(md5.hex_digest(), first);

  // A reused context starts from scratch: same digest as a fresh one.
  md5.init();
  EXPECT_STREQ(md5.hex_digest(), "");
  EXPECT_EQ(std::memcmp(md5.raw_digest(), zeros, 16), 0);
  md5.update(reinterpret_cast<const uint8_t*>("abc"), 3);
  md5.finalize();
  EXPECT_EQ(md5.hex_digest(), first);
}

}  // namespace
