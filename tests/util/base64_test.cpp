#include "util/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Decoded(Base64Coder& coder) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(coder.GetDecoded());
  return Bytes(p, p + coder.GetDecodedLength());
}

// Python's base64 for well-formed text, and for the rest a model of the
// lenient rules: skipped control characters and spaces are dropped, any byte
// outside the alphabet counts as its table value 0xfe (low six bits 62), bytes
// 128..255 decode like their 7-bit counterparts, "=" in the last two places of
// a group marks how many bytes the group carries, and a short last group of k
// characters carries at most k - 1 bytes.
const char kBase64Py[] = R"(
import base64, binascii
ALPHA = b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
T = [0xfe] * 256
for i, c in enumerate(ALPHA): T[c] = T[c + 128] = i
T[61] = T[61 + 128] = 0xff

def lenient(text):
    chars = [c for c in text if not (7 <= c <= 13 or c == 32)]
    out = bytearray()
    for g in range(0, len(chars), 4):
        grp = chars[g:g + 4]
        v = [T[c] for c in grp] + [0xff] * (4 - len(grp))
        count = min(1 if v[2] == 0xff else 2 if v[3] == 0xff else 3, len(grp) - 1)
        w = [0 if (i >= 2 and x == 0xff) else x & 63 for i, x in enumerate(v)]
        b = [(w[0] << 2 | w[1] >> 4) & 255, (w[1] << 4 | w[2] >> 2) & 255, (w[2] << 6 | w[3]) & 255]
        out += bytes(b[:max(count, 0)])
    return bytes(out)

def decode(hextext):
    text = bytes.fromhex(hextext)
    model = lenient(text)
    try:
        strict = base64.b64decode(text, validate=True)
    except binascii.Error:
        strict = None
    if strict is not None:
        assert model == strict, text
    print(model.hex() or '-')

def encode(hexdata):
    print(base64.b64encode(bytes.fromhex(hexdata)).decode() or '-')
)";

std::string Hex(const std::string& s) {
  return testref::ToHex(s.data(), s.size());
}

TEST(Base64, EncodeMatchesPython) {
  std::vector<Bytes> inputs;
  for (size_t n = 0; n <= 70; n++) {
    Bytes v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 37 + n * 101 + 250);
    inputs.push_back(v);
  }
  std::ostringstream py;
  py << kBase64Py;
  for (const Bytes& v : inputs) py << "encode('" << testref::ToHex(v.data(), v.size()) << "')\n";
  std::istringstream want(testref::RunPython(py.str()));

  Base64Coder coder;
  EXPECT_STREQ(coder.GetEncoded(), "");
  EXPECT_STREQ(coder.GetDecoded(), "");
  for (const Bytes& v : inputs) {
    SCOPED_TRACE(v.size());
    std::string expected;
    ASSERT_TRUE(want >> expected);
    if (expected == "-") expected.clear();
    ASSERT_EQ(coder.Encode(v.data(), (uint32_t)v.size()), 1);
    EXPECT_EQ(coder.GetEncoded(), expected);
    EXPECT_EQ(coder.GetEncodedLength(), (v.size() + 2) / 3 * 4);
    EXPECT_EQ(Decoded(coder), v);  // the input is kept

    ASSERT_EQ(coder.Decode(coder.GetEncoded()), 1);  // decoding its own buffer
    EXPECT_EQ(Decoded(coder), v);
  }
  // 57 bytes give one 76-character line.
  Bytes b57(57, 'x');
  ASSERT_EQ(coder.Encode(b57.data(), 57), 1);
  EXPECT_EQ(std::strlen(coder.GetEncoded()), 76u);
  EXPECT_EQ(std::strchr(coder.GetEncoded(), '\n'), nullptr);
}

TEST(Base64, DecodeMatchesPythonAndTheLenientRules) {
  const std::string texts[] = {
      "", "QQ==", "QUI=", "QUJD", "QUJDRA==", "aGVsbG8gd29ybGQ=", "////", "+/+/",
      // Skipped characters anywhere.
      "QU\nJD\r\nRA==", " Q U J D ", "\tQ\vU\fJ\aD\r", "aGVs\r\nbG8g\r\nd29y\r\nbGQ=",
      // Malformed.
      "Q", "QQ", "QUI", "QUJDR", "QQ=Q", "QQ==QQ==", "=AAA", "A===", "====", "!!!!", "QU!D",
      std::string("QUJD\0RA==", 9), "\xd1\xd5\xca\xc4", "Q\xbd\xbd\xbd", "\x80\xff\x01\x7f", "-_-_",
      "QUJDRA", "\x06\x0e"};
  std::ostringstream py;
  py << kBase64Py;
  for (const std::string& t : texts) py << "decode('" << Hex(t) << "')\n";
  std::istringstream want(testref::RunPython(py.str()));

  Base64Coder coder;
  for (const std::string& t : texts) {
    SCOPED_TRACE(Hex(t));
    std::string line;
    ASSERT_TRUE(want >> line);
    Bytes expected = line == "-" ? Bytes() : testref::FromHex(line);
    ASSERT_EQ(coder.Decode(t.data(), (uint32_t)t.size()), 1);
    EXPECT_EQ(Decoded(coder), expected);
    // Whatever was decoded stays a terminated text.
    EXPECT_EQ(coder.GetDecoded()[coder.GetDecodedLength()], 0);
  }
}

TEST(Base64, BuffersAtTheirBoundaries) {
  Base64Coder coder;
  EXPECT_EQ(coder.Encode(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(coder.Decode(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(coder.Decode(nullptr, 5), 0);
  EXPECT_STREQ(coder.GetEncoded(), "");

  // A small first use leaves 4096-byte buffers; texts of exactly that size
  // must still get their terminator (checked by the sanitizers).
  ASSERT_EQ(coder.Encode("abc"), 1);
  std::string text(4096, 'A');
  ASSERT_EQ(coder.Decode(text.c_str()), 1);
  EXPECT_EQ(coder.GetDecodedLength(), 3072u);
  EXPECT_EQ(std::strlen(coder.GetEncoded()), 4096u);
  Bytes zeros(3072, 0);
  EXPECT_EQ(Decoded(coder), zeros);

  Bytes data(3072, 0xfb);
  ASSERT_EQ(coder.Encode(data.data(), 3072), 1);
  const std::string first = coder.GetEncoded();
  EXPECT_EQ(first.size(), 4096u);
  // Re-encoding its own decoded buffer.
  ASSERT_EQ(coder.Encode(reinterpret_cast<const uint8_t*>(coder.GetDecoded()), 3072), 1);
  EXPECT_TRUE(coder.GetEncoded() == first);
}

}  // namespace
