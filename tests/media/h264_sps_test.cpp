// SPS parsing against parameter sets written bit by bit here, from the
// syntax of ITU-T H.264 7.3.2.1.1.
#include "media/h264_sps.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  void U(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
  }
  void UE(uint32_t v) {
    const uint64_t x = (uint64_t)v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    U(len, 0);
    for (int i = len; i >= 0; --i) Bit((x >> i) & 1);
  }
  void SE(int32_t v) { UE(v > 0 ? 2 * v - 1 : -2 * v); }
  // rbsp_trailing_bits, then emulation prevention as a sender inserts it.
  Bytes Unit() {
    Bit(1);
    while (m_bits % 8) Bit(0);
    Bytes out;
    int zeros = 0;
    for (uint8_t b : m_bytes) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void Bit(int b) {
    if (m_bits % 8 == 0) m_bytes.push_back(0);
    if (b) m_bytes.back() |= (uint8_t)(0x80 >> (m_bits % 8));
    ++m_bits;
  }
  Bytes m_bytes;
  int m_bits = 0;
};

struct SPSFields {
  uint32_t profile = 66, level = 31, id = 0;
  uint32_t chroma = 1;
  bool separatePlanes = false;
  bool scaling = false;  // lists 0 (ends after 3 entries) and 6 (all 64)
  uint32_t pocType = 0;
  uint32_t pocCycle = 0;  // offsets in a type-1 cycle
  uint32_t widthMbs = 20, heightUnits = 15;
  bool frameMbsOnly = true;
  bool crop = false;
  uint32_t cropL = 0, cropR = 0, cropT = 0, cropB = 0;
};

Bytes WriteSPS(const SPSFields& f) {
  BitWriter w;
  w.U(8, 0x67);
  w.U(8, f.profile);
  w.U(8, f.profile == 66 && f.level == 0 ? 0 : 0xC0);  // constraint flags
  w.U(8, f.level);
  w.UE(f.id);
  if (f.profile >= 100) {
    w.UE(f.chroma);
    if (f.chroma == 3) w.U(1, f.separatePlanes);
    w.UE(0);
    w.UE(0);
    w.U(1, 0);
    w.U(1, f.scaling);
    if (f.scaling) {
      for (int i = 0; i < (f.chroma == 3 ? 12 : 8); ++i) {
        const bool present = i == 0 || i == 6;
        w.U(1, present);
        if (i == 0) {
          // 8 -> 16 -> 20 -> 0: the list ends after three codes.
          w.SE(8);
          w.SE(4);
          w.SE(-20);
        } else if (i == 6) {
          for (int j = 0; j < 64; ++j) w.SE(j % 2 ? 1 : -1);
        }
      }
    }
  }
  w.UE(0);  // log2_max_frame_num_minus4
  w.UE(f.pocType);
  if (f.pocType == 0) {
    w.UE(2);
  } else if (f.pocType == 1) {
    w.U(1, 0);
    w.SE(-3);
    w.SE(5);
    w.UE(f.pocCycle);
    for (uint32_t i = 0; i < f.pocCycle; ++i) w.SE((int32_t)i - 7);
  }
  w.UE(4);  // max_num_ref_frames
  w.U(1, 0);
  w.UE(f.widthMbs - 1);
  w.UE(f.heightUnits - 1);
  w.U(1, f.frameMbsOnly);
  if (!f.frameMbsOnly) w.U(1, 1);
  w.U(1, 1);
  w.U(1, f.crop);
  if (f.crop) {
    w.UE(f.cropL);
    w.UE(f.cropR);
    w.UE(f.cropT);
    w.UE(f.cropB);
  }
  w.U(1, 0);  // vui_parameters_present_flag
  return w.Unit();
}

struct SPSCase {
  const char* name;
  SPSFields f;
  uint32_t width, height, left, right, top, bottom;
};

SPSFields Make(void (*edit)(SPSFields&)) {
  SPSFields f;
  edit(f);
  return f;
}

const SPSCase kCases[] = {
    {"1080p",
     Make([](SPSFields& f) { f.widthMbs = 120, f.heightUnits = 68, f.crop = true, f.cropB = 4; }),
     1920, 1088, 0, 0, 0, 8},
    {"interlaced", Make([](SPSFields& f) {
       f.widthMbs = 45, f.heightUnits = 18, f.frameMbsOnly = false, f.crop = true, f.cropB = 2;
     }),
     720, 576, 0, 0, 0, 8},
    {"odd crops",
     Make([](SPSFields& f) { f.crop = true, f.cropL = 1, f.cropR = 3, f.cropT = 1, f.cropB = 5; }),
     320, 240, 2, 6, 2, 10},
    {"high with scaling lists", Make([](SPSFields& f) {
       f.profile = 100, f.scaling = true, f.widthMbs = 80, f.heightUnits = 45;
     }),
     1280, 720, 0, 0, 0, 0},
    {"picture order type 1",
     Make([](SPSFields& f) { f.pocType = 1, f.pocCycle = 3, f.crop = true, f.cropR = 4; }), 320,
     240, 0, 8, 0, 0},
    {"picture order type 2", Make([](SPSFields& f) { f.pocType = 2; }), 320, 240, 0, 0, 0, 0},
    {"4:4:4", Make([](SPSFields& f) {
       f.profile = 244, f.chroma = 3, f.scaling = true, f.crop = true, f.cropL = 3, f.cropB = 5;
     }),
     320, 240, 3, 0, 0, 5},
    {"4:4:4 interlaced", Make([](SPSFields& f) {
       f.profile = 244, f.chroma = 3, f.frameMbsOnly = false, f.crop = true, f.cropB = 3;
     }),
     320, 480, 0, 0, 0, 6},
    {"4:2:2", Make([](SPSFields& f) {
       f.profile = 122, f.chroma = 2, f.crop = true, f.cropR = 3, f.cropB = 3;
     }),
     320, 240, 0, 6, 0, 3},
    {"monochrome", Make([](SPSFields& f) {
       f.profile = 100, f.chroma = 0, f.crop = true, f.cropR = 3, f.cropB = 3;
     }),
     320, 240, 0, 3, 0, 3},
    {"separate colour planes", Make([](SPSFields& f) {
       f.profile = 244, f.chroma = 3, f.separatePlanes = true, f.crop = true, f.cropR = 1;
     }),
     320, 240, 0, 1, 0, 0},
    // Constraint and level bytes 00 00, then an id whose code starts 00 01:
    // the sender puts 03 in between, which must not shift the fields.
    {"emulation prevention",
     Make([](SPSFields& f) { f.level = 0, f.id = 200, f.widthMbs = 80, f.heightUnits = 45; }), 1280,
     720, 0, 0, 0, 0},
};

TEST(H264SPS, ParsesSizeAndCrop) {
  for (const SPSCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes unit = WriteSPS(c.f);
    CH264_SPS sps(unit.data(), (uint32_t)unit.size(), 4);
    EXPECT_EQ(sps.m_width, c.width);
    EXPECT_EQ(sps.m_height, c.height);
    EXPECT_EQ(sps.m_cropLeft, c.left);
    EXPECT_EQ(sps.m_cropRight, c.right);
    EXPECT_EQ(sps.m_cropTop, c.top);
    EXPECT_EQ(sps.m_cropBottom, c.bottom);
    // Every prefix of the unit parses without reading past it.
    for (size_t n = 0; n < unit.size(); ++n) CH264_SPS cut(unit.data(), (uint32_t)n, 3);
  }
}

TEST(H264SPS, EmulationPreventionIsInTheUnit) {
  const Bytes unit = WriteSPS(kCases[std::size(kCases) - 1].f);
  ASSERT_GE(unit.size(), 6u);
  EXPECT_EQ(Bytes(unit.begin(), unit.begin() + 6), (Bytes{0x67, 0x42, 0, 0, 3, 1}));
}

TEST(H264SPS, ExpGolomb) {
  const uint8_t bits[] = {0x38};  // 00111
  CH264BitReader r(bits, 1);
  EXPECT_EQ(r.UE(), 6u);
  CH264BitReader s(bits, 1);
  EXPECT_EQ(s.SE(), -3);
  const uint8_t five[] = {0x28};  // 00101: k = 4 -> -2; 011: k = 2 -> -1
  CH264BitReader t(five, 1);
  EXPECT_EQ(t.SE(), -2);
  const uint8_t odd[] = {0x20};  // 00100: k = 3 -> 2
  CH264BitReader u(odd, 1);
  EXPECT_EQ(u.SE(), 2);
  // All zeros (past the end too): capped, no shift beyond 31 bits.
  const uint8_t zeros[6] = {};
  CH264BitReader z(zeros, sizeof zeros);
  EXPECT_EQ(z.UE(), 0xFFFFFFFFu);
  // 31 zeros, a one and 31 ones: the largest code.
  const uint8_t top[] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE};
  CH264BitReader m(top, sizeof top);
  EXPECT_EQ(m.UE(), 0xFFFFFFFEu);
}

TEST(H264SPS, StartCodes) {
  const Bytes unit = WriteSPS(kCases[0].f);
  Bytes four = {0, 0, 0, 1};
  four.insert(four.end(), unit.begin(), unit.end());
  CH264_SPS sps(four.data(), (uint32_t)four.size(), 3);
  ASSERT_EQ(sps.GetLength(), unit.size() + 3);
  EXPECT_EQ(Bytes(sps.GetData(), sps.GetData() + 4), (Bytes{0, 0, 1, 0x67}));
  EXPECT_EQ(sps.m_width, 1920u);
  EXPECT_TRUE(sps.Matches(unit.data(), (uint32_t)unit.size()));
  EXPECT_TRUE(sps.Matches(four.data(), (uint32_t)four.size()));
  Bytes other = four;
  other.back() ^= 1;
  EXPECT_FALSE(sps.Matches(other.data(), (uint32_t)other.size()));
  EXPECT_FALSE(sps.Matches(four.data(), (uint32_t)four.size() - 1));

  const Bytes pps = {0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  CH264_PPS p4(pps.data(), (uint32_t)pps.size(), 4);
  EXPECT_EQ(Bytes(p4.GetData(), p4.GetData() + p4.GetLength()),
            (Bytes{0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80}));
  // Only a start code: nothing stored, nothing matches.
  CH264_PPS empty(pps.data(), 3, 3);
  EXPECT_EQ(empty.GetLength(), 0u);
  EXPECT_FALSE(empty.Matches(pps.data(), 3));
}

Bytes ConfigRecord(const Bytes& sps, uint16_t spsDeclared, const Bytes& pps) {
  Bytes r = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, (uint8_t)(spsDeclared >> 8), (uint8_t)spsDeclared};
  r.insert(r.end(), sps.begin(), sps.end());
  r.insert(r.end(), {1, (uint8_t)(pps.size() >> 8), (uint8_t)pps.size()});
  r.insert(r.end(), pps.begin(), pps.end());
  return r;
}

TEST(H264SPS, FromConfig) {
  const Bytes sps = WriteSPS(kCases[3].f), pps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
  const Bytes rec = ConfigRecord(sps, (uint16_t)sps.size(), pps);
  CByteReader r(rec.data(), (uint32_t)rec.size());
  auto s = CH264_SPS::FromConfig(r);
  auto p = CH264_PPS::FromConfig(r);
  ASSERT_TRUE(s && p);
  EXPECT_EQ(s->m_width, 1280u);
  EXPECT_EQ(s->m_height, 720u);
  EXPECT_TRUE(s->Matches(sps.data(), (uint32_t)sps.size()));
  EXPECT_TRUE(p->Matches(pps.data(), (uint32_t)pps.size()));
  EXPECT_EQ(p->GetLength(), pps.size() + 3);

  // A 300-byte SPS is kept to 256 bytes; the PPS behind it still reads.
  Bytes big = sps;
  big.resize(300, 0x55);
  const Bytes rec300 = ConfigRecord(big, 300, pps);
  CByteReader r3(rec300.data(), (uint32_t)rec300.size());
  auto s3 = CH264_SPS::FromConfig(r3);
  auto p3 = CH264_PPS::FromConfig(r3);
  ASSERT_TRUE(s3 && p3);
  EXPECT_EQ(s3->GetLength(), 256u + 3);
  EXPECT_TRUE(p3->Matches(pps.data(), (uint32_t)pps.size()));

  // Lengths beyond the record take only the bytes present.
  for (size_t n = 0; n <= rec.size(); ++n) {
    const Bytes cut(rec.begin(), rec.begin() + n);
    CByteReader rc(cut.data(), (uint32_t)cut.size());
    auto sc = CH264_SPS::FromConfig(rc);
    auto pc = CH264_PPS::FromConfig(rc);
    EXPECT_LE(sc ? sc->GetLength() : 0, n + 3);
    if (n < rec.size()) EXPECT_FALSE(pc && pc->Matches(pps.data(), (uint32_t)pps.size()));
  }
}

TEST(H264SPS, ByteReader) {
  const uint8_t b[] = {0x12, 0x34, 0x56};
  CByteReader r(b, 3);
  EXPECT_EQ(r.ReadWord(), 0x1234);
  EXPECT_EQ(r.ReadWord(), 0x5600);
  EXPECT_EQ(r.ReadByte(), 0);
  EXPECT_EQ(r.Remaining(), 0u);
}

}  // namespace
