// String, time and typed records, byte for byte, on memory and disk files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "util/qvfile.h"
#include "util/qvmemfile.h"
#include "util/qvtime.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string HexOf(CMemoryFile& f) {
  return testref::ToHex(f.GetData(), f.GetDataSize());
}

std::unique_ptr<CMemoryFile> MemFrom(const Bytes& bytes) {
  auto f = std::make_unique<CMemoryFile>();
  EXPECT_EQ(f->WriteBytes(bytes.data(), (uint32_t)bytes.size()), 1);
  return f;
}

// Runs `check` on a memory file and on a disk file opened for reading, both
// holding `bytes`.
void OnBothFiles(const Bytes& bytes, const std::function<void(CQVFile&, const char*)>& check) {
  auto mem = MemFrom(bytes);
  check(*mem, "memory file");
  testref::TempDir tmp;
  std::string path = tmp.File("records.bin");
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  CQVFile disk(CQVString(path.c_str()));
  ASSERT_EQ(disk.Open(CQVFile::MODE_READ), 1);
  check(disk, "disk file");
}

Bytes Cat(const std::string& hex, size_t fill = 0, unsigned char with = 'x',
          const std::string& tail = "") {
  Bytes b = testref::FromHex(hex);
  b.insert(b.end(), fill, with);
  Bytes t = testref::FromHex(tail);
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

std::wstring WideOf(CQVString s) {
  EXPECT_EQ(s.Type(), CQVString::TYPE_WCHAR);
  return std::wstring((const wchar_t*)s, (size_t)s.GetLength());
}

std::string NarrowOf(CQVString s) {
  EXPECT_EQ(s.Type(), CQVString::TYPE_CHAR);
  return std::string((const char*)s, (size_t)s.GetLength());
}

TEST(StringRecordTest, WrittenBytes) {
  struct {
    CQVString text;
    bool compact;
    const char* hex;
  } cases[] = {
      {CQVString("abc"), false, "03000000616263"},
      {CQVString(L"abc"), false, "06000080610062006300"},
      {CQVString(CQVString::TYPE_CHAR), false, "00000000"},
      {CQVString(CQVString::TYPE_WCHAR), false, "00000080"},
      {CQVString("caf\xe9"), false, "04000000636166e9"},
      {CQVString(L"\u20ac1"), false, "04000080ac203100"},
      // Above U+FFFF only the low 16 bits are stored.
      {CQVString(L"a\U0001F600"), false, "04000080610000f6"},
      // Compact: 8-bit whenever every character is at most 254.
      {CQVString(L"abc"), true, "03000000616263"},
      {CQVString(L"\u00fe"), true, "01000000fe"},
      {CQVString(L"\u00ff"), true, "02000080ff00"},
      {CQVString(L"x\u20ac"), true, "040000807800ac20"},
      {CQVString("abc"), true, "03000000616263"},
  };
  for (auto& c : cases) {
    CMemoryFile f;
    CQVString::CQVSTRING_TYPE before = c.text.Type();
    EXPECT_EQ(c.compact ? f.WriteStringCompact(c.text) : f.WriteString(c.text), 1) << c.hex;
    EXPECT_EQ(HexOf(f), c.hex);
    EXPECT_EQ(c.text.Type(), before) << "the caller's string is not converted";
  }
}

TEST(StringRecordTest, ReadBackRoundTrip) {
  CMemoryFile f;
  ASSERT_EQ(f.WriteString(CQVString("caf\xe9")), 1);
  ASSERT_EQ(f.WriteString(CQVString(L"\u20ac\u00e9z")), 1);
  ASSERT_EQ(f.WriteString(CQVString(L"a\U0001F600")), 1);
  ASSERT_EQ(f.WriteString(CQVString(CQVString::TYPE_WCHAR)), 1);
  CQVString a(CQVString::TYPE_WCHAR), b, c, d(CQVString::TYPE_WCHAR);
  ASSERT_EQ(f.ReadString(&a), 1);
  ASSERT_EQ(f.ReadString(&b), 1);
  ASSERT_EQ(f.ReadString(&c), 1);
  ASSERT_EQ(f.ReadString(&d), 1);
  EXPECT_EQ(NarrowOf(a), "caf\xe9") << "the record's type wins";
  EXPECT_EQ(WideOf(b), L"\u20ac\u00e9z");
  EXPECT_EQ(WideOf(c), L"a\uF600");
  EXPECT_EQ(WideOf(d), L"");
  EXPECT_EQ(f.GetPosition(), (long)f.GetDataSize());
}

// Reads one record from `hex` (plus filler) and checks the result, the
// string, and that the next field is read from right after the record.
struct ReadCase {
  const char* name;
  Bytes bytes;
  int result;
  CQVString::CQVSTRING_TYPE type;
  std::wstring text;  // characters widened for comparison
  long next;          // position after the read; -1: depends on the file kind
};

std::wstring Widened(CQVString s) {
  const wchar_t* p = s;
  return std::wstring(p, (size_t)s.GetLength());
}

TEST(StringRecordTest, ReadCases) {
  const CQVString::CQVSTRING_TYPE N = CQVString::TYPE_CHAR, W = CQVString::TYPE_WCHAR;
  std::wstring x19999(19999, L'x');
  std::vector<ReadCase> cases = {
      {"8-bit", Cat("03000000616263ff"), 1, N, L"abc", 7},
      {"16-bit", Cat("0600008061006200630099"), 1, W, L"abc", 10},
      {"latin-1 byte", Cat("01000000e9"), 1, N, L"\u00e9", 5},
      {"odd 16-bit count", Cat("03000080610062ee"), 1, W, L"a", 7},
      {"one byte 16-bit", Cat("01000080ffee"), 1, W, L"", 5},
      {"empty 8-bit", Cat("00000000"), 1, W, L"", 4},  // target keeps its type
      {"empty 16-bit", Cat("00000080"), 1, W, L"", 4},
      {"largest 8-bit string", Cat("1f4e0000", 19999), 1, N, x19999, 4 + 19999},
      {"largest wide string", Cat("0e270080", 9998), 1, W, std::wstring(4999, L'\x7878'), 4 + 9998},
      // Too long for a string but within the bound: consumed, empty.
      {"8-bit 20000", Cat("204e0000", 20000), 1, N, L"", 4 + 20000},
      {"8-bit 25000", Cat("a8610000", 25000), 1, N, L"", 4 + 25000},
      {"16-bit 10000", Cat("10270080", 10000), 1, W, L"", 4 + 10000},
      {"16-bit 25000", Cat("a8610080", 25000), 1, W, L"", 4 + 25000},
      // Past the bound: the record's extent is unknown, so reading stops.
      {"8-bit 25001", Cat("a9610000", 25001), 0, W, L"", 4},
      {"16-bit 25001", Cat("a9610080", 25001), 0, W, L"", 4},
      {"huge count", Cat("ffffff7f", 8), 0, W, L"", 4},
      // Cut short: failure, no half string.
      {"cut short", Cat("050000006162"), 0, N, L"", -1},
      {"cut short 16-bit", Cat("0400008061"), 0, W, L"", -1},
  };
  for (ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    OnBothFiles(c.bytes, [&](CQVFile& f, const char* kind) {
      SCOPED_TRACE(kind);
      CQVString s(L"old");
      EXPECT_EQ(f.ReadString(&s), c.result);
      EXPECT_EQ(s.Type(), c.type);
      EXPECT_EQ(Widened(s), c.text);
      if (c.next >= 0) {
        EXPECT_EQ(f.GetPosition(), c.next);
      }
    });
  }
}

TEST(StringRecordTest, BoundRecordThenNextField) {
  // The next field after a record at the bound is read from the right place,
  // never out of the record's bytes.
  Bytes bytes = Cat("a8610000", 25000, 'x', "0300000061626378563412");
  OnBothFiles(bytes, [](CQVFile& f, const char* kind) {
    SCOPED_TRACE(kind);
    CQVString s(CQVString::TYPE_CHAR), next(CQVString::TYPE_CHAR);
    EXPECT_EQ(f.ReadString(&s), 1);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(f.ReadString(&next), 1);
    EXPECT_EQ(NarrowOf(next), "abc");
    uint32_t tail = 0;
    EXPECT_EQ(f.ReadDWord(tail), 1);
    EXPECT_EQ(tail, 0x12345678u);
  });
}

TEST(StringRecordTest, HeaderMissingLeavesTargetAndSkipWithoutTarget) {
  OnBothFiles(Cat("0300"), [](CQVFile& f, const char* kind) {
    CQVString s("keep");
    EXPECT_EQ(f.ReadString(&s), 0) << kind;
    EXPECT_EQ(NarrowOf(s), "keep") << kind;
  });
  OnBothFiles(Cat("0300000061626302000080e900ff00"), [](CQVFile& f, const char* kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(f.ReadString(nullptr), 1);
    EXPECT_EQ(f.GetPosition(), 7);
    CQVString s;
    EXPECT_EQ(f.ReadString(&s), 1);
    EXPECT_EQ(WideOf(s), L"\u00e9");
    EXPECT_EQ(f.ReadString(nullptr), 0);
  });
}

TEST(StringRecordTest, OversizeStringsAreNotWritten) {
  // Widening is the one way to a string whose record would pass the bound.
  CQVString big(std::string(12501, 'a').c_str());
  ASSERT_EQ(big.ConvertTowchar_t(), 1);
  CMemoryFile f;
  EXPECT_EQ(f.WriteString(big), 0);
  EXPECT_EQ(f.GetDataSize(), 0u);
  // Compact narrows it back, and 12501 bytes pass.
  EXPECT_EQ(f.WriteStringCompact(big), 1);
  EXPECT_EQ(f.GetDataSize(), 4u + 12501);
}

TEST(StringRecordTest, PythonEncodedRecordsReadAndRewrite) {
  // Records built by an independent encoder: UTF-16-LE units for the wide
  // ones, Latin-1 for the 8-bit ones.
  std::string hex = testref::RunPython(R"(
import struct, sys
out = b''
for text, wide in [('plan', False), ('K\u00fcche', False), ('\u0410\u0411\u20ac', True),
                   ('', True), ('x' * 300, True)]:
    data = text.encode('utf-16-le') if wide else text.encode('latin-1')
    out += struct.pack('<I', len(data) | (0x80000000 if wide else 0)) + data
sys.stdout.write(out.hex())
)");
  Bytes bytes = testref::FromHex(hex);
  ASSERT_FALSE(bytes.empty());
  auto in = MemFrom(bytes);
  CMemoryFile out;
  std::vector<std::wstring> want = {L"plan", L"K\u00fcche", L"\u0410\u0411\u20ac", L"",
                                    std::wstring(300, L'x')};
  for (const std::wstring& w : want) {
    // An empty record keeps the target's type; 8-bit records make 8-bit strings.
    CQVString s(CQVString::TYPE_WCHAR);
    ASSERT_EQ(in->ReadString(&s), 1);
    EXPECT_EQ(Widened(s), w);
    ASSERT_EQ(out.WriteString(s), 1);
  }
  EXPECT_EQ(HexOf(out), hex);
}

class TimeRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    m_hadTz = tz != nullptr;
    if (tz) m_oldTz = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool m_hadTz = false;
  std::string m_oldTz;
};

TEST_F(TimeRecordTest, WrittenBytes) {
  struct {
    int y, mo, d, h, mi, s;
    DST_STATE dst;
    const char* hex;
  } cases[] = {
      // Tuesday 5 March 2024, standard time.
      {2024, 3, 5, 14, 7, 9, DST_STANDARD, "e8070300010005000e00070009000000"},
      // Sunday 7 July 2024, daylight-saving time.
      {2024, 7, 7, 23, 59, 58, DST_DAYLIGHT, "e80707000600070017003b003a000080"},
  };
  for (auto& c : cases) {
    CQVTime t;
    ASSERT_EQ(t.Set(c.y, c.mo, 0, c.d, c.h, c.mi, c.s, 123, c.dst), 1);
    CMemoryFile f;
    EXPECT_EQ(f.WriteTime(t), 1);
    EXPECT_EQ(HexOf(f), testref::ToHex(testref::FromHex(c.hex).data(), 16)) << c.hex;
  }
}

TEST_F(TimeRecordTest, Read) {
  // Daylight bit with 5 ms, then a standard-time record, then a short one.
  Bytes bytes = Cat("e80707000600070017003b003a000580e8070300010005000e00070009000000e807");
  OnBothFiles(bytes, [](CQVFile& f, const char* kind) {
    SCOPED_TRACE(kind);
    CQVTime t;
    ASSERT_EQ(f.ReadTime(&t), 1);
    EXPECT_EQ(t.Year(), 2024);
    EXPECT_EQ(t.Month(), 7);
    EXPECT_EQ(t.Day(), 7);
    EXPECT_EQ(t.Hour(), 23);
    EXPECT_EQ(t.Minute(), 59);
    EXPECT_EQ(t.Second(), 58);
    EXPECT_EQ(t.MSecond(), 5);
    EXPECT_EQ(t.DaylightSavings(), 1);
    EXPECT_EQ(t.DayOfWeek(), 6);
    EXPECT_EQ(f.ReadTime(nullptr), 1) << "skips one record";
    EXPECT_EQ(f.GetPosition(), 32);
    CQVTime keep = t;
    EXPECT_EQ(f.ReadTime(&t), 0);
    EXPECT_TRUE(t == keep);
  });
}

TEST(TypedRecordTest, WrittenBytesAndReadBack) {
  CMemoryFile f;
  ASSERT_EQ(f.WriteChar('A'), 1);
  ASSERT_EQ(f.WriteByte(0xFE), 1);
  ASSERT_EQ(f.WriteShort(-2), 1);
  ASSERT_EQ(f.WriteWord(0xBEEF), 1);
  ASSERT_EQ(f.WriteInt(-123456789), 1);
  ASSERT_EQ(f.WriteDWord(0xDEADBEEF), 1);
  ASSERT_EQ(f.WriteLong(0x01020304), 1);
  ASSERT_EQ(f.WriteDouble(-1.5), 1);
  ASSERT_EQ(f.Write4Words(1, 2, 0x8000, 0xFFFF), 1);
  ASSERT_EQ(f.WriteBytes("\x00\x7f", 2), 1);
  EXPECT_EQ(HexOf(f),
            "41fe"
            "feff"
            "efbe"
            "eb32a4f8"
            "efbeadde"
            "04030201"
            "000000000000f8bf"
            "010002000080ffff"
            "007f");

  char c = 0;
  uint8_t b = 0;
  int16_t s = 0;
  uint16_t w = 0, w1 = 0, w2 = 0, w3 = 0, w4 = 0;
  int32_t i = 0, l = 0;
  uint32_t d = 0;
  double dbl = 0;
  EXPECT_TRUE(f.ReadChar(c) && f.ReadByte(b) && f.ReadShort(s) && f.ReadWord(w) && f.ReadInt(i) &&
              f.ReadDWord(d) && f.ReadLong(l) && f.ReadDouble(dbl) && f.Read4Words(w1, w2, w3, w4));
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(b, 0xFE);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(w, 0xBEEF);
  EXPECT_EQ(i, -123456789);
  EXPECT_EQ(d, 0xDEADBEEFu);
  EXPECT_EQ(l, 0x01020304);
  EXPECT_EQ(dbl, -1.5);
  EXPECT_EQ(w1, 1);
  EXPECT_EQ(w2, 2);
  EXPECT_EQ(w3, 0x8000);
  EXPECT_EQ(w4, 0xFFFF);
}

TEST(TypedRecordTest, FailedReadLeavesTarget) {
  // Three bytes: every multi-byte read fails and changes nothing.
  OnBothFiles(Cat("010203"), [](CQVFile& f, const char* kind) {
    SCOPED_TRACE(kind);
    int32_t i = 7;
    uint32_t d = 7;
    double dbl = 7;
    EXPECT_EQ(f.ReadInt(i), 0);
    EXPECT_EQ(f.ReadDWord(d), 0);
    EXPECT_EQ(f.ReadDouble(dbl), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 7u);
    EXPECT_EQ(dbl, 7);
  });
  // Read4Words keeps each word it completed.
  auto g = MemFrom(Cat("0100020003"));
  uint16_t a = 9, b = 9, c = 9, e = 9;
  EXPECT_EQ(g->Read4Words(a, b, c, e), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 9);
  EXPECT_EQ(e, 9);
}

}  // namespace
