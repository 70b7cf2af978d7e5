// Byte-exact frames of the message format, written out by hand, and the
// bounds of every reader.
#include "comm/qvmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "util/qvrect.h"
#include "util/qvtime.h"

using testref::FromHex;
using testref::ToHex;

namespace {

std::string WireHex(CQVMSG& msg) {
  const uint8_t* wire = msg.GetWire();
  return ToHex(wire, msg.GetWireSize());
}

// A received frame in a buffer of its own, so that ASan sees any read past it.
struct Frame {
  explicit Frame(const std::string& hex) : bytes(FromHex(hex)) {}
  const QVMSG_HEADER* Header() const { return reinterpret_cast<const QVMSG_HEADER*>(bytes.data()); }
  std::vector<unsigned char> bytes;
};

struct WriteCase {
  const char* name;
  std::function<void(CQVMSG&)> build;
  const char* wire;  // header and payload
};

TEST(QvmsgWrite, FramesAreByteExact) {
  const WriteCase cases[] = {
      {"no payload", [](CQVMSG&) {}, "00000e0000000000"},
      {"empty 8-bit string", [](CQVMSG& m) { m.WriteString(CQVString(CQVString::TYPE_CHAR)); },
       "00000e000400000000000000"},
      {"empty wide string", [](CQVMSG& m) { m.WriteString(CQVString(CQVString::TYPE_WCHAR)); },
       "00000e000400000000000080"},
      {"abc 8-bit", [](CQVMSG& m) { m.WriteString(CQVString("abc")); },
       "00000e00080000000300000061626300"},
      {"abc wide", [](CQVMSG& m) { m.WriteString(CQVString(L"abc")); },
       "00000e000c0000000600008061006200630000"
       "00"},
      {"four chars need no pad", [](CQVMSG& m) { m.WriteString(CQVString("abcd")); },
       "00000e00080000000400000061626364"},
      {"five chars pad three", [](CQVMSG& m) { m.WriteString(CQVString("abcde")); },
       "00000e000c000000050000006162636465000000"},
      {"latin-1 byte as stored", [](CQVMSG& m) { m.WriteString(CQVString("\xe9")); },
       "00000e000800000001000000e9000000"},
      {"wide keeps low 16 bits", [](CQVMSG& m) { m.WriteString(CQVString(L"\U0001F600")); },
       "00000e00080000000200008000f60000"},
      // Padding is counted from the first text byte, not from the frame start.
      {"string after a byte",
       [](CQVMSG& m) {
         m.WriteByte(7);
         m.WriteString(CQVString("ab"));
       },
       "00000e00090000000702000000616200"
       "00"},
      {"byte then int",
       [](CQVMSG& m) {
         m.WriteByte(1);
         m.WriteInt(0x12345678);
       },
       "00000e00050000000178563412"},
      {"short, word, double",
       [](CQVMSG& m) {
         m.WriteShort(0xFFFE);
         m.WriteWord(2);
         m.WriteDouble(1.0);
       },
       "00000e000c000000feff0200000000000000f03f"},
      {"data block padded with zeros", [](CQVMSG& m) { m.WriteData("\x01\x02\x03\x04\x05", 5); },
       "00000e00080000000102030405000000"},
      {"raw bytes unpadded", [](CQVMSG& m) { m.WriteRaw("\xaa\xbb", 2); }, "00000e0002000000aabb"},
      {"colours",
       [](CQVMSG& m) {
         m.WriteColor3B(0x00332211);
         m.WriteColor(0x00332211);
         m.WriteColorRGBA(0x44332211);
       },
       "00000e0017000000112233110000002200000033000000"
       "1100220033004400"},
      {"rectangle from corners", [](CQVMSG& m) { m.WriteRect(10, 20, 29, 59); },
       "00000e00100000000a000000140000001400000028000000"},
      {"rectangle stored fields",
       [](CQVMSG& m) {
         m.WriteRect4D(CQVRect(1, -2, 3, 4));
         m.WriteRect4W(CQVRect(1, -2, 3, 4));
       },
       "00000e001800000001000000feffffff0300000004000000"
       "0100feff03000400"},
      // Three records of (short, int) under a repeat-count handle of 2.
      {"repeated records",
       [](CQVMSG& m) {
         for (int i = 1; i <= 3; i++) {
           m.WriteShort(static_cast<uint16_t>(i));
           m.WriteInt(static_cast<uint32_t>(i * 0x100));
         }
       },
       "00000e0012000000010000010000020000020000030000030000"},
      // Rewinding and writing cuts off everything behind the new value.
      {"rewind cuts",
       [](CQVMSG& m) {
         m.WriteInt(1);
         m.WriteInt(2);
         m.Rewind();
         m.WriteShort(9);
       },
       "00000e00020000000900"},
  };
  for (const auto& c : cases) {
    CQVMSG msg(0, 14, 0, 1);
    c.build(msg);
    EXPECT_EQ(WireHex(msg), c.wire) << c.name;
  }
}

TEST(QvmsgWrite, RepeatCountHandleIsKeptAsGiven) {
  CQVMSG msg(2, 20113, 0, 1);
  msg.WriteByte(1);
  EXPECT_EQ(WireHex(msg), "0200914e0100000001");
  msg.SetHandle(0x8000);
  msg.SetMsgId(20114);
  EXPECT_EQ(WireHex(msg), "0080924e0100000001");
}

TEST(QvmsgWrite, SizeHintAndUnwrittenBytes) {
  // The size hint is the length until something is written.
  CQVMSG hinted(0, 5, 8, 1);
  hinted.WriteInt(0xAABBCCDD);
  EXPECT_EQ(WireHex(hinted), "0000050004000000ddccbbaa");
  CQVMSG unwritten(0, 5, 3, 1);
  EXPECT_EQ(WireHex(unwritten), "0000050003000000ffffff");
  // Over the limit: no buffer and no payload, but writing still works.
  CQVMSG huge(0, 5, 1000001, 1);
  EXPECT_EQ(huge.GetLength(), 0u);
  EXPECT_EQ(huge.GetPayload(), nullptr);
  EXPECT_EQ(WireHex(huge), "0000050000000000");
  EXPECT_EQ(huge.WriteByte(3), 1);
  EXPECT_EQ(WireHex(huge), "000005000100000003");
}

TEST(QvmsgWrite, GrowthKeepsContentsAcrossPages) {
  CQVMSG msg(0, 1, 0, 1);
  for (uint32_t i = 0; i < 3000; i++) ASSERT_EQ(msg.WriteInt(i), 1);
  ASSERT_EQ(msg.GetLength(), 12000u);
  msg.Rewind();
  for (uint32_t i = 0; i < 3000; i++) ASSERT_EQ(msg.GetDWord(), i);
  EXPECT_EQ(msg.GetDWord(), 0u);
  EXPECT_TRUE(msg.HasError());
}

TEST(QvmsgWrite, TimeIsEightWords) {
  CQVTime t;
  ASSERT_EQ(t.Set(2026, 3, 0, 9, 13, 45, 30, 250, DST_AS_NOW), 1);
  ASSERT_EQ(t.DayOfWeek(), 0);  // 9 March 2026 is a Monday
  CQVMSG msg(0, 1, 0, 1);
  msg.WriteTime(t);
  EXPECT_EQ(WireHex(msg),
            "0000010010000000ea07030000000900"
            "0d002d001e00fa00");
}

TEST(QvmsgWrite, WrappedFrameRefusesWrites) {
  Frame f("0000010004000000010000ff");
  CQVMSG msg(f.Header());
  EXPECT_EQ(msg.WriteInt(5), 0);
  EXPECT_EQ(msg.WriteString(CQVString("x")), 0);
  EXPECT_EQ(ToHex(f.bytes.data(), f.bytes.size()), "0000010004000000010000ff");
  EXPECT_EQ(msg.GetDWord(), 0xff000001u);
}

// --- Reading ------------------------------------------------------------------

TEST(QvmsgRead, IntegersAndBounds) {
  Frame f(
      "07000900"
      "11000000"
      "01"
      "0200"
      "03000000"
      "0400000000000000"
      "fffe");
  CQVMSG msg(f.Header());
  EXPECT_EQ(msg.GetHandle(), 7);
  EXPECT_EQ(msg.GetMsgId(), 9);
  EXPECT_EQ(msg.GetLength(), 17u);
  EXPECT_EQ(msg.GetByte(), 1);
  EXPECT_EQ(msg.GetWord(), 2);
  EXPECT_EQ(msg.GetInt(), 3);
  EXPECT_EQ(msg.GetUInt64(), 4u);
  EXPECT_EQ(msg.GetShort(), static_cast<int16_t>(0xFEFF));
  EXPECT_FALSE(msg.HasError());
  // Nothing left: every reader fails without moving.
  uint32_t v = 7;
  EXPECT_EQ(msg.ReadInt(&v), 0);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(msg.GetByte(), 0);
  EXPECT_EQ(msg.GetPosition(), 17u);
  EXPECT_TRUE(msg.HasError());
}

TEST(QvmsgRead, ShortIntSetsStickyError) {
  Frame f("00000100020000000300");
  CQVMSG msg(f.Header());
  EXPECT_EQ(msg.GetInt(), 0);
  EXPECT_TRUE(msg.HasError());
  EXPECT_EQ(msg.GetPosition(), 0u);
  CQVString s("keep");
  EXPECT_EQ(msg.ReadString(s), 0);
  EXPECT_EQ(msg.GetPosition(), 0u);
  EXPECT_EQ(msg.GetColor3B(), 0u);
  int r[4];
  EXPECT_EQ(msg.ReadRect(r), 0);
  uint32_t c;
  EXPECT_EQ(msg.ReadColor(&c), 0);
  EXPECT_EQ(msg.GetPosition(), 0u);
  // Integer readers do not look at the flag.
  EXPECT_EQ(msg.GetWord(), 3);
}

struct StringCase {
  const char* name;
  std::string payload;
  int result;
  const char* text;  // expected contents as UTF-8-free ASCII, or nullptr
  int wide;
  uint32_t position;  // after the read
};

std::string Repeat(const std::string& hex, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += hex;
  return out;
}

TEST(QvmsgRead, StringFields) {
  const StringCase cases[] = {
      {"8-bit", "0300000061626300", 1, "abc", 0, 8},
      {"wide", "060000806100620063000000", 1, "abc", 1, 12},
      {"empty 8-bit", "00000000", 1, "", -1, 4},
      {"empty wide", "00000080", 1, "", -1, 4},
      {"unpadded at the end", "03000000616263", 1, "abc", 0, 7},
      {"count past the end", "0500000061626300", 0, nullptr, 0, 4},
      {"huge count", "ffffff7f61626300", 0, nullptr, 0, 4},
      {"huge wide count", "ffffffff61626300", 0, nullptr, 0, 4},
      {"length word cut", "030000", 0, nullptr, 0, 0},
      {"over 10000 bytes skipped", "11270000" + Repeat("41", 10001) + "000000", 1, "", -1, 10008},
      {"10000 bytes read", "10270000" + Repeat("41", 10000), 1, nullptr, 0, 10004},
      // 5000 wide units cannot be held by a string: skipped like an oversize field.
      {"5000 wide units skipped", "10270080" + Repeat("4100", 5000), 1, "", -1, 10004},
      {"4999 wide units read", "0e270080" + Repeat("4100", 4999) + "0000", 1, nullptr, 1, 10004},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes = FromHex("00000100");
    uint32_t len = static_cast<uint32_t>(c.payload.size() / 2);
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<unsigned char>(len >> (8 * i)));
    auto body = FromHex(c.payload);
    bytes.insert(bytes.end(), body.begin(), body.end());
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(bytes.data()));
    CQVString out(CQVString::TYPE_CHAR);
    out = "old";
    EXPECT_EQ(msg.ReadString(out), c.result) << c.name;
    EXPECT_EQ(msg.GetPosition(), c.position) << c.name;
    EXPECT_EQ(msg.HasError(), c.result ? 0 : 1) << c.name;
    if (!c.result) continue;
    if (c.wide >= 0)
      EXPECT_EQ(out.Type(), c.wide ? CQVString::TYPE_WCHAR : CQVString::TYPE_CHAR) << c.name;
    if (c.text) {
      EXPECT_EQ(out.GetLength(), static_cast<int>(strlen(c.text))) << c.name;
      EXPECT_STREQ(static_cast<char*>(out), c.text) << c.name;
    } else {
      EXPECT_EQ(out.GetLength(), c.wide ? 4999 : 10000) << c.name;
    }
  }
}

TEST(QvmsgRead, SkippedStringThenNextValue) {
  std::string payload = "11270000" + Repeat("42", 10001) + "000000" + "2a000000";
  std::vector<unsigned char> bytes = FromHex("0000010000000000");
  uint32_t len = static_cast<uint32_t>(payload.size() / 2);
  memcpy(&bytes[4], &len, 4);
  auto body = FromHex(payload);
  bytes.insert(bytes.end(), body.begin(), body.end());
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(bytes.data()));
  CQVString s = msg.GetString();
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(msg.GetPosition(), 4u + 10004u);
  EXPECT_EQ(msg.GetInt(), 42);
}

TEST(QvmsgRead, WideFieldIntoArray) {
  Frame f(
      "00000100"
      "0c000000"
      "0600008061006200630000"
      "00");
  CQVMSG msg(f.Header());
  wchar_t* arr = new wchar_t[2]{L'x', 0};
  uint32_t n = 0;
  ASSERT_EQ(msg.ReadWString(&arr, &n), 1);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::wstring(arr), L"abc");
  delete[] arr;
}

TEST(QvmsgRead, DataBlocksAndComposites) {
  Frame f(
      "00000100"
      "2b000000"
      "0102030405000000"  // data block of 5
      "112233"            // colour bytes
      "11000000"
      "22000000"
      "33000000"  // colour words
      "0a000000"
      "14000000"
      "03000000"
      "04000000"  // rectangle
      "feff"
      "fdff");  // cut 16-bit rectangle
  CQVMSG msg(f.Header());
  unsigned char block[5];
  ASSERT_EQ(msg.ReadData(block, 5), 1);
  EXPECT_EQ(ToHex(block, 5), "0102030405");
  EXPECT_EQ(msg.GetPosition(), 8u);
  EXPECT_EQ(msg.GetColor3B(), 0x00332211u);
  uint32_t c = 0;
  ASSERT_EQ(msg.ReadColor(&c), 1);
  EXPECT_EQ(c, 0x00332211u);
  int r[4];
  ASSERT_EQ(msg.ReadRect(r), 1);
  EXPECT_EQ(r[0], 10);
  EXPECT_EQ(r[1], 20);
  EXPECT_EQ(r[2], 12);
  EXPECT_EQ(r[3], 23);
  // Two components present: they are sign-extended, the rest are 0.
  CDXYRect d = msg.GetDXYRect16();
  EXPECT_EQ(d.x, -2);
  EXPECT_EQ(d.y, -3);
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.height, 0);
  EXPECT_TRUE(msg.HasError());
  EXPECT_EQ(msg.GetPosition(), 43u);
  unsigned char more[4];
  EXPECT_EQ(msg.ReadData(more, 3), 0);
}

TEST(QvmsgRead, DataBlockLongerThanPayload) {
  Frame f("0000010003000000aabbcc");
  CQVMSG msg(f.Header());
  unsigned char out[8] = {0};
  EXPECT_EQ(msg.ReadData(out, 4), 0);
  EXPECT_EQ(msg.GetPosition(), 0u);
  ASSERT_EQ(msg.ReadData(out, 3), 1);
  // The pad byte would lie past the payload: the position stops at its end.
  EXPECT_EQ(msg.GetPosition(), 3u);
}

TEST(QvmsgRead, DXYRectFromInts) {
  Frame f(
      "0000010010000000"
      "ffffffff"
      "02000000"
      "03000000"
      "04000000");
  CQVMSG msg(f.Header());
  CDXYRect d = msg.GetDXYRect();
  EXPECT_EQ(d, CQVRect(-1, 2, 3, 4));
}

TEST(QvmsgFrame, OversizeFrameWrapsAsEmpty) {
  Frame f(
      "01000200"
      "41420f00"
      "00000000");  // length 1,000,001
  CQVMSG msg(f.Header());
  EXPECT_EQ(msg.GetHandle(), 0xFFFF);
  EXPECT_EQ(msg.GetMsgId(), 0xFFFF);
  EXPECT_EQ(msg.GetLength(), 0u);
  EXPECT_EQ(msg.GetPayload(), nullptr);
  EXPECT_EQ(msg.GetInt(), 0);
}

TEST(QvmsgFrame, ClonesOwnTheirBytes) {
  Frame f(
      "0500e803"
      "0c000000"
      "0300000061626300"
      "07000000");
  CQVMSG wrapped(f.Header());
  wrapped.SetRelayMark(1);
  ASSERT_EQ(wrapped.GetString().GetLength(), 3);
  CQVMSG* clone = wrapped.Clone();
  CQVMSG* rest = wrapped.CloneRemainder();
  CQVMSG* grown = wrapped.CloneGrow(2);
  std::fill(f.bytes.begin(), f.bytes.end(), 0xEE);  // the receive buffer moves on
  EXPECT_EQ(clone->OwnsBuffer(), 1);
  EXPECT_EQ(clone->GetPosition(), 0u);
  EXPECT_EQ(clone->GetRelayMark(), 1u);
  EXPECT_EQ(WireHex(*clone),
            "0500e8030c0000000300000061626300"
            "07000000");
  EXPECT_EQ(WireHex(*rest), "0500e8030400000007000000");
  EXPECT_EQ(WireHex(*grown),
            "0500e8030e0000000300000061626300"
            "070000000000");
  EXPECT_EQ(clone->IsEqual(*grown), 0);
  CQVMSG copy(*clone);
  copy.SetHandle(9);
  EXPECT_EQ(copy.IsEqual(*clone), 1);  // the handle is not compared
  delete clone;
  delete rest;
  delete grown;
}

TEST(QvmsgFrame, SetFromWireCopies) {
  Frame f("0300040002000000abcd");
  CQVMSG msg(0, 0, 0, 1);
  ASSERT_EQ(msg.SetFromWire(f.Header()), 1);
  f.bytes[8] = 0;
  EXPECT_EQ(WireHex(msg), "0300040002000000abcd");
}

}  // namespace
