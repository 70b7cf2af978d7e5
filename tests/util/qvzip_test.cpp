#include "util/qvzip.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Runs a python script that prints one hex line per value.
std::vector<Bytes> PythonHexLines(const std::string& script) {
  std::istringstream out(testref::RunPython("import zlib, random\n" + script));
  std::vector<Bytes> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(testref::FromHex(line));
  return lines;
}

struct Result {
  int code;
  unsigned long len;
  Bytes out;
};

Result Uncompress(const Bytes& src, unsigned long room) {
  Result r{0, room, Bytes(room)};
  r.code = ezUncompress(room != 0 ? r.out.data() : nullptr, &r.len, src.data(), src.size());
  if (r.code == 0) r.out.resize(r.len);
  return r;
}

Result Compress(const Bytes& src, unsigned long room) {
  Result r{0, room, Bytes(room)};
  r.code = ezCompress(room != 0 ? r.out.data() : nullptr, &r.len, src.data(), src.size());
  if (r.code == 0) r.out.resize(r.len);
  return r;
}

// 1000 bytes of text-like data, its zlib stream from python, and a few
// streams of the same data in other shapes.
class EzUncompress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_lines = new std::vector<Bytes>(PythonHexLines(R"(
rng = random.Random(7)
words = [b'zone', b'light', b'scene', b'level', b'dim', b'on', b'off']
data = b' '.join(rng.choice(words) for _ in range(300))[:1000]
print(data.hex())
print(zlib.compress(data).hex())
print(zlib.compress(data, 0).hex())
print(zlib.compress(data, 9).hex())
c = zlib.compressobj(zdict=b'zone light scene')
print((c.compress(data) + c.flush()).hex())
g = zlib.compressobj(wbits=31)
print((g.compress(data) + g.flush()).hex())
big = bytes(100000)
print(zlib.compress(big).hex())
s = zlib.compress(data)
print((s[:-1] + bytes([s[-1] ^ 1])).hex())
)"));
  }
  static void TearDownTestSuite() {
    delete s_lines;
    s_lines = nullptr;
  }
  const Bytes& Line(size_t i) {
    static const Bytes none;
    return i < s_lines->size() ? (*s_lines)[i] : none;
  }
  const Bytes& Data() { return Line(0); }
  const Bytes& Stream() { return Line(1); }

  static std::vector<Bytes>* s_lines;
};

std::vector<Bytes>* EzUncompress::s_lines = nullptr;

TEST_F(EzUncompress, DestinationSizes) {
  ASSERT_EQ(Data().size(), 1000u);
  // room -> code; the length is always the whole result.
  const std::pair<unsigned long, int> cases[] = {
      {2000, 0}, {1000, 0}, {999, -5}, {500, -5}, {1, -5}, {0, -5},
  };
  for (auto [room, code] : cases) {
    Result r = Uncompress(Stream(), room);
    EXPECT_EQ(r.code, code) << "room " << room;
    EXPECT_EQ(r.len, 1000u) << "room " << room;
    if (code == 0) EXPECT_EQ(r.out, Data()) << "room " << room;
  }
}

TEST_F(EzUncompress, OtherLevelsAndTrailingBytes) {
  for (size_t i : {2, 3}) {
    Result r = Uncompress(Line(i), 1000);
    EXPECT_EQ(r.code, 0) << i;
    EXPECT_EQ(r.out, Data()) << i;
  }
  Bytes trailing = Stream();
  trailing.insert(trailing.end(), {1, 2, 3});
  Result r = Uncompress(trailing, 1000);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, Data());
}

TEST_F(EzUncompress, LargeResultMeasuredThroughSmallDestinations) {
  const Bytes& zeros = Line(6);
  ASSERT_FALSE(zeros.empty());
  for (unsigned long room : {0ul, 10ul, 20000ul, 99999ul}) {
    Result r = Uncompress(zeros, room);
    EXPECT_EQ(r.code, -5) << room;
    EXPECT_EQ(r.len, 100000u) << room;
  }
  Result r = Uncompress(zeros, 100000);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, Bytes(100000));
}

TEST_F(EzUncompress, BadStreamsAreDataErrors) {
  const Bytes& s = Stream();
  struct Case {
    const char* name;
    Bytes src;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", Bytes(s.begin(), s.begin() + 1)},
      {"header only", Bytes(s.begin(), s.begin() + 2)},
      {"cut in the middle", Bytes(s.begin(), s.begin() + (long)s.size() / 2)},
      {"cut in the check value", Bytes(s.begin(), s.end() - 2)},
      {"cut before the check value", Bytes(s.begin(), s.end() - 4)},
      {"not compressed", Bytes(Data().begin(), Data().begin() + 40)},
      {"preset dictionary", Line(4)},
      {"gzip wrapper", Line(5)},
      {"wrong check value", Line(7)},
  };
  for (const Case& c : cases) {
    for (unsigned long room : {2000ul, 100ul, 0ul}) {
      Result r = Uncompress(c.src, room);
      EXPECT_EQ(r.code, -3) << c.name << ", room " << room;
    }
  }
}

TEST(EzZip, BadArguments) {
  unsigned char src[16] = {0x78, 0x9c};
  unsigned char dst[16];
  unsigned long len = sizeof dst;
  EXPECT_EQ(ezUncompress(dst, nullptr, src, sizeof src), -2);
  EXPECT_EQ(ezCompress(dst, nullptr, src, sizeof src), -2);
  // Lengths beyond 32 bits are refused before anything is read.
  if (sizeof(unsigned long) > 4) {
    unsigned long huge = 1ul << 32;
    EXPECT_EQ(ezUncompress(dst, &len, src, huge), -5);
    EXPECT_EQ(ezCompress(dst, &len, src, huge), -5);
    len = huge;
    EXPECT_EQ(ezUncompress(dst, &len, src, sizeof src), -5);
    EXPECT_EQ(ezCompress(dst, &len, src, sizeof src), -5);
    EXPECT_EQ(len, huge);
  }
}

// What ezCompress makes, checked by python's zlib, and read back by ezUncompress.
TEST(EzCompress, PythonReadsWhatWeWriteAndRoundTrip) {
  std::vector<Bytes> inputs = PythonHexLines(R"(
rng = random.Random(11)
print('')
print('41')
print(bytes(5000).hex())
print(b''.join(rng.choice([b'abc', b'de', b'fgh ']) for _ in range(3000)).hex())
print(rng.randbytes(70000).hex())
)");
  ASSERT_EQ(inputs.size(), 5u);
  std::string script = "import sys\n";
  for (const Bytes& in : inputs) {
    SCOPED_TRACE("input of " + std::to_string(in.size()) + " bytes");
    Result full = Compress(in, in.size() + 1000);
    ASSERT_EQ(full.code, 0);
    script += "print(zlib.decompress(bytes.fromhex('" +
              testref::ToHex(full.out.data(), full.out.size()) + "')).hex())\n";

    // Too small a destination reports the size needed, down to none at all;
    // exactly that size succeeds with the same stream.
    for (unsigned long room : {0ul, 1ul, full.len / 2, full.len - 1}) {
      Result r = Compress(in, room);
      EXPECT_EQ(r.code, -5) << room;
      EXPECT_EQ(r.len, full.len) << room;
    }
    Result exact = Compress(in, full.len);
    EXPECT_EQ(exact.code, 0);
    EXPECT_EQ(exact.out, full.out);

    Result back = Uncompress(full.out, in.size() + 1);
    EXPECT_EQ(back.code, 0);
    EXPECT_EQ(back.out, in);
  }
  std::istringstream out(testref::RunPython("import zlib\n" + script));
  for (const Bytes& in : inputs) {
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(testref::FromHex(line), in);
  }
}

}  // namespace
