// TQF: the byte examples of the format, hostile headers and streams, and
// round trips through a Python encoder and decoder written from the code
// table (not from the code under test).
#include "graphics/tqf.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "tqfpy.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kSentinel = 0xDEADBEEF;

Bytes Header(int w, int h, const std::vector<uint32_t>& palette) {
  Bytes b = {(uint8_t)w,
             (uint8_t)(w >> 8),
             (uint8_t)h,
             (uint8_t)(h >> 8),
             1,
             0,
             (uint8_t)palette.size(),
             (uint8_t)(palette.size() >> 8)};
  for (uint32_t p : palette)
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(p >> (8 * i)));
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Decodes into a w x h bitmap with the given stride, prefilled with the
// sentinel.
int Decode(const Bytes& block, int stride, int rows, std::vector<uint32_t>& px) {
  px.assign((size_t)stride * rows, kSentinel);
  return TQFDecode(px.data(), stride, block.data(), block.size());
}

TEST(TQFDecode, ByteExamples) {
  const uint32_t A = 0x11223344, B = 0x55667788;
  struct Case {
    const char* name;
    int w, h;
    std::vector<uint32_t> palette;
    Bytes stream;
    int ok;
    std::vector<uint32_t> expect;  // first row(s), w x h; empty: not checked
  } cases[] = {
      {"run fills the row", 15, 1, {A}, {0x0F, 0x0F}, 1, std::vector<uint32_t>(15, A)},
      {"run needs operands past the end", 15, 1, {A}, {0x0F, 0x00}, 0, {}},
      {"one literal", 1, 1, {A}, {0x50, 0xF0}, 1, {A}},
      {"base 1 then literal 0", 1, 1, {A, B}, {0xD0, 0x15, 0x0F}, 1, {B}},
      {"run of 0 beyond the palette", 1, 1, {A}, {0x00, 0x1F}, 0, {}},
      {"run continues on the next row",
       3,
       2,
       {A, B},
       {0x04, 0x00, 0x21, 0xF0},
       1,
       {A, A, A, A, B, B}},
      {"end after half the pixels", 2, 2, {A}, {0x02, 0x0F}, 1, {A, A, kSentinel, kSentinel}},
      {"paint after the last row", 2, 1, {A}, {0x03, 0x0F}, 0, {}},
      {"12-bit base", 1, 1, {A, B}, {0xE0, 0x01, 0x50, 0xF0}, 1, {B}},
      {"literal beyond the palette", 1, 1, {A}, {0x51, 0xF0}, 0, {}},
      {"no end code", 2, 1, {A}, {0x02, 0x00}, 0, {}},
      {"group of 4-bit literals", 3, 1, {A, B}, {0x93, 0x01, 0x0F}, 1, {A, B, A}},
      {"group of 8-bit literals", 2, 1, {A, B}, {0xA2, 0x01, 0x00, 0xF0}, 1, {B, A}},
      {"code 11, count 2", 2, 1, {A, B}, {0xB0, 0x20, 0x00, 0x1F}, 1, {A, B}},
      {"8-bit run count", 20, 1, {A}, {0x31, 0x40, 0xF0}, 1, std::vector<uint32_t>(20, A)},
      {"empty group", 1, 1, {A}, {0x90, 0x50, 0xF0}, 1, {A}},
      // Operand widths of the codes the cases above leave out; a value of
      // several nibbles reads most significant first.
      {"code 1, 8-bit run index", 1, 1, {A, B}, {0x11, 0x01, 0xF0}, 1, {B}},
      {"code 2, 12-bit run index", 1, 1, {A, B}, {0x21, 0x00, 0x1F}, 1, {B}},
      {"code 4, 8-bit count, 12-bit index", 2, 1, {A, B}, {0x40, 0x20, 0x01, 0xF0}, 1, {B, B}},
      {"code 7, one 8-bit literal", 1, 1, {A, B}, {0x70, 0x1F}, 1, {B}},
      {"code 8, two 8-bit literals", 2, 1, {A, B}, {0x80, 0x10, 0x0F}, 1, {B, A}},
      {"code 12 resets the base", 1, 1, {A, B}, {0xD0, 0x1C, 0x50, 0xF0}, 1, {A}},
  };
  for (const Case& c : cases) {
    Bytes block = Cat(Header(c.w, c.h, c.palette), c.stream);
    std::vector<uint32_t> px;
    EXPECT_EQ(Decode(block, c.w, c.h, px), c.ok) << c.name;
    if (!c.expect.empty()) EXPECT_EQ(px, c.expect) << c.name;
  }
}

TEST(TQFDecode, BadHeadersFailBeforePainting) {
  std::vector<uint32_t> one = {0x01020304};
  struct Case {
    const char* name;
    Bytes block;
    int stride;
  } cases[] = {
      {"width 4097", Cat(Header(4097, 1, one), {0x50, 0xF0}), 4100},
      {"height 0", Cat(Header(1, 0, one), {0x50, 0xF0}), 4},
      {"width 0", Cat(Header(0, 1, one), {0x50, 0xF0}), 4},
      {"7 bytes", Bytes{1, 0, 1, 0, 1, 0, 0}, 4},
      {"stride below width", Cat(Header(5, 1, one), {0x50, 0xF0}), 4},
      {"palette past the block", Bytes{1, 0, 1, 0, 1, 0, 2, 0, 1, 2, 3, 4, 5}, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> px;
    EXPECT_EQ(Decode(c.block, c.stride, 2, px), 0) << c.name;
    for (uint32_t p : px) EXPECT_EQ(p, kSentinel) << c.name;
  }
  // A palette ending past byte 65535 (16382 entries) is refused even when the
  // block is long enough; 16381 entries still decode.
  for (int n : {16381, 16382}) {
    Bytes block = Header(1, 1, std::vector<uint32_t>(n, 7));
    block.push_back(0x50);
    block.push_back(0xF0);
    std::vector<uint32_t> px;
    EXPECT_EQ(Decode(block, 1, 1, px), n == 16381 ? 1 : 0) << n;
  }
  int w = -1, h = -1;
  Bytes three = {1, 0, 2};
  EXPECT_EQ(TQFGetSize(three.data(), three.size(), &w, &h), 0);
  Bytes four = {0x34, 0x12, 0x02, 0x01};
  EXPECT_EQ(TQFGetSize(four.data(), four.size(), &w, &h), 1);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(h, 0x0102);
}

TEST(TQFDecode, TruncationAtEveryByte) {
  // Every code in one image; each prefix fails cleanly (no end code) and
  // never writes outside the bitmap (the bitmap has a guard row).
  std::vector<uint32_t> palette(300);
  for (int i = 0; i < 300; i++) palette[i] = 0x01000000u * (uint32_t)i + (uint32_t)i;
  Bytes stream = {0x02, 0x11, 0x20, 0x13, 0x01, 0x03, 0x21, 0x40, 0x12, 0xC5, 0x16, 0x77, 0x80,
                  0x10, 0x29, 0x21, 0x2A, 0x20, 0x10, 0xB0, 0x20, 0x01, 0xC5, 0x0E, 0x10, 0x07,
                  0x01, 0x21, 0x12, 0xA4, 0x02, 0x12, 0xBB, 0x01, 0x00, 0xD0, 0x15, 0x0F};
  Bytes block = Cat(Header(16, 4, palette), stream);
  std::vector<uint32_t> full;
  ASSERT_EQ(Decode(block, 16, 5, full), 1);
  for (size_t len = 0; len < block.size() - 1; len++) {
    Bytes cut(block.begin(), block.begin() + len);
    std::vector<uint32_t> px;
    EXPECT_EQ(Decode(cut, 16, 5, px), 0) << len;
    for (int i = 16 * 4; i < 16 * 5; i++) ASSERT_EQ(px[i], kSentinel);
  }
}

std::vector<uint32_t> ParseWords(std::istringstream& in, size_t n) {
  std::vector<uint32_t> v(n);
  for (size_t i = 0; i < n; i++) in >> std::hex >> v[i];
  return v;
}

TEST(TQFRoundTrip, PythonEncoderToDecoder) {
  // Images with long runs, noise, palettes past 16, 256 and 4096 entries.
  std::string script = std::string(kPyTQF) + R"PY(
rnd = random.Random(11)
for case in range(24):
    w = rnd.randint(1, 90); h = rnd.randint(1, 40)
    npal = rnd.choice([1, 2, 15, 17, 255, 300, 4200])
    pal = [rnd.getrandbits(32) for _ in range(npal)]
    idxs = []
    while len(idxs) < w * h:
        v = rnd.randrange(npal)
        idxs += [v] * rnd.choice([1, 1, 2, 3, 17, 300])
    idxs = idxs[:w * h]
    block = encode(w, h, pal, idxs, rnd)
    assert decode(block)[2] == [pal[i] for i in idxs]
    print(w, h, block.hex(), ' '.join('%x' % pal[i] for i in idxs))
)PY";
  std::istringstream in(testref::RunPython(script));
  int w, h, cases = 0;
  std::string hex;
  while (in >> std::dec >> w >> h >> hex) {
    std::vector<uint32_t> expect = ParseWords(in, (size_t)w * h);
    std::vector<unsigned char> block = testref::FromHex(hex);
    int stride = w + 3;
    std::vector<uint32_t> px((size_t)stride * h, kSentinel);
    ASSERT_EQ(TQFDecode(px.data(), stride, block.data(), block.size()), 1) << cases;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) ASSERT_EQ(px[(size_t)y * stride + x], expect[(size_t)y * w + x]);
      for (int x = w; x < stride; x++) ASSERT_EQ(px[(size_t)y * stride + x], kSentinel);
    }
    cases++;
  }
  EXPECT_EQ(cases, 24);
}

TEST(TQFRoundTrip, EncoderToPythonDecoder) {
  struct Img {
    int w, h;
    std::vector<uint32_t> px;
  };
  std::vector<Img> imgs;
  uint32_t seed = 5;
  auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int k = 0; k < 8; k++) {
    static const int kColours[] = {1, 3, 20, 300, 4351, 2, 9, 700};
    int colours = kColours[k];
    Img img{1 + (int)(rnd() % 70), 1 + (int)(rnd() % 70), {}};
    if (colours == 4351) img = {80, 60, {}};
    for (int i = 0; i < img.w * img.h;) {
      uint32_t v = (uint32_t)(i % colours) * 2654435761u;
      if (colours != 4351) v = (rnd() % colours) * 2654435761u;
      int run = colours == 4351 ? 1 : 1 + (int)(rnd() % 400);
      for (int r = 0; r < run && i < img.w * img.h; r++, i++) img.px.push_back(v);
    }
    imgs.push_back(img);
  }
  std::string input;
  for (const Img& img : imgs) {
    Bytes out;
    ASSERT_EQ(TQFEncode(img.px.data(), img.w, img.h, img.w, 0, out), 1);
    input += testref::ToHex(out.data(), out.size()) + "\n";
  }
  std::istringstream in(testref::RunPython(std::string(kPyTQF) + "for line in '''" + input +
                                           "'''.split():\n" +
                                           "    w, h, px = decode(bytes.fromhex(line))\n" +
                                           "    print(w, h, ' '.join('%x' % p for p in px))\n"));
  for (const Img& img : imgs) {
    int w = 0, h = 0;
    in >> std::dec >> w >> h;
    ASSERT_EQ(w, img.w);
    ASSERT_EQ(h, img.h);
    EXPECT_EQ(ParseWords(in, (size_t)w * h), img.px);
  }
  // More colours than the codes reach, and transparent pixels folded to 0.
  std::vector<uint32_t> many(4352);
  for (int i = 0; i < 4352; i++) many[i] = (uint32_t)i;
  Bytes out;
  EXPECT_EQ(TQFEncode(many.data(), 4352, 1, 4352, 0, out), 0);
  std::vector<uint32_t> clear = {0x00FFFFFF, 0x00123456, 0xFF000000};
  ASSERT_EQ(TQFEncode(clear.data(), 3, 1, 3, TQF_ENCODE_CLEAR_TRANSPARENT, out), 1);
  std::vector<uint32_t> px;
  ASSERT_EQ(Decode(out, 3, 1, px), 1);
  EXPECT_EQ(px, (std::vector<uint32_t>{0, 0, 0xFF000000}));
}

}  // namespace
