// The H.264 depacketizer against packets written out byte by byte here.
#include "media/depacketizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Form {
  int csrc = 0;       // CSRC entries
  int extWords = -1;  // header extension of that many words (-1: none)
  int padding = 0;    // padding bytes (the last one is the count)
  int pt = 96;
  uint32_t ts = 0x0E10;
  bool marker = false;
};

Bytes Packet(uint16_t seq, const Bytes& payload, Form f = {}) {
  Bytes p = {(uint8_t)(0x80 | (f.padding ? 0x20 : 0) | (f.extWords >= 0 ? 0x10 : 0) | f.csrc),
             (uint8_t)((f.marker ? 0x80 : 0) | f.pt),
             (uint8_t)(seq >> 8),
             (uint8_t)seq,
             (uint8_t)(f.ts >> 24),
             (uint8_t)(f.ts >> 16),
             (uint8_t)(f.ts >> 8),
             (uint8_t)f.ts,
             0xCA,
             0xFE,
             0xBA,
             0xBE};
  for (int i = 0; i < f.csrc * 4; ++i) p.push_back(0xC0);
  if (f.extWords >= 0) {
    p.insert(p.end(), {0xBE, 0xDE, 0, (uint8_t)f.extWords});
    for (int i = 0; i < f.extWords * 4; ++i) p.push_back(0xEE);
  }
  p.insert(p.end(), payload.begin(), payload.end());
  for (int i = 1; i < f.padding; ++i) p.push_back(0);
  if (f.padding) p.push_back((uint8_t)f.padding);
  return p;
}

// A single-unit packet whose unit names its sequence number.
Bytes Numbered(uint16_t seq) {
  return Packet(seq, {0x41, (uint8_t)(seq >> 8), (uint8_t)seq});
}

void Add(CH264Depacketizer& d, const Bytes& p) {
  d.AddPacket(p.data(), (uint32_t)p.size());
}

Bytes Next(CH264Depacketizer& d) {
  std::unique_ptr<CDataPacket> u(d.GetNAL());
  return u ? Bytes(u->m_data, u->m_data + u->m_length) : Bytes();
}

std::vector<int> Drain(CH264Depacketizer& d) {
  std::vector<int> out;
  for (Bytes u = Next(d); !u.empty(); u = Next(d)) {
    EXPECT_EQ(u.size(), 6u);
    EXPECT_EQ(Bytes(u.begin(), u.begin() + 4), (Bytes{0, 0, 1, 0x41}));
    out.push_back(u[4] << 8 | u[5]);
  }
  return out;
}

constexpr int kDrain = -1;

struct OrderCase {
  const char* name;
  std::vector<int> ops;  // sequence numbers to add; kDrain takes every unit ready
  std::vector<int> want;
  bool error;
};

const OrderCase kOrderCases[] = {
    {"late packet waits", {10, kDrain, 12, kDrain, 11}, {10, 11, 12}, false},
    {"wrap to zero", {65534, kDrain, 65535, kDrain, 0, kDrain, 1}, {65534, 65535, 0, 1}, false},
    {"eight without the expected one",
     {100, kDrain, 102, 103, 104, 105, 106, 107, 108, 109},
     {100, 102, 103, 104, 105, 106, 107, 108, 109},
     true},
    // The earliest held packet counts from the expected number, so 65534
    // comes before 0 although its value is larger.
    {"wrap with a full buffer",
     {65532, kDrain, 65534, 65535, 0, 1, 2, 3, 4, 5},
     {65532, 65534, 65535, 0, 1, 2, 3, 4, 5},
     true},
    {"overflow overwrites the earliest",
     {100, kDrain, 102, 103, 104, 105, 106, 107, 108, 109, 110},
     {100, 103, 104, 105, 106, 107, 108, 109, 110},
     true},
    {"a packet after its turn is dropped", {10, 11, kDrain, 10, 12}, {10, 11, 12}, false},
    {"a duplicate is held once", {10, kDrain, 12, 12, 11}, {10, 11, 12}, false},
    {"stale wrapped packets do not come back",
     {65533, 65534, 65535, kDrain, 65534, 0, 1},
     {65533, 65534, 65535, 0, 1},
     false},
};

TEST(H264Depacketizer, OrderTable) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    CH264Depacketizer d(96);
    std::vector<int> got;
    for (int op : c.ops) {
      if (op == kDrain) {
        for (int s : Drain(d)) got.push_back(s);
      } else {
        Add(d, Numbered((uint16_t)op));
      }
    }
    for (int s : Drain(d)) got.push_back(s);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(d.IsErrorState(), c.error ? 1 : 0);
    d.ClearErrorState();
    EXPECT_EQ(d.IsErrorState(), 0);
  }
}

TEST(H264Depacketizer, PayloadTypeFilter) {
  CH264Depacketizer d(96);
  Form other;
  other.pt = 97;
  Add(d, Packet(5, {0x41, 1}, other));
  EXPECT_TRUE(Next(d).empty());
  Add(d, Packet(5, {0x41, 2}));
  EXPECT_EQ(Next(d), (Bytes{0, 0, 1, 0x41, 2}));

  CH264Depacketizer any(-1);
  Add(any, Packet(5, {0x41, 1}, other));
  EXPECT_EQ(Next(any), (Bytes{0, 0, 1, 0x41, 1}));
}

TEST(H264Depacketizer, HeaderFormsAndPadding) {
  const Bytes unit = {0x65, 0x88, 0x84, 0x00, 0x21};
  struct {
    const char* name;
    Form form;
  } cases[] = {{"plain", {}},
               {"csrc", {2, -1, 0}},
               {"extension", {0, 1, 0}},
               {"empty extension", {0, 0, 0}},
               {"padding", {0, -1, 4}},
               {"all", {3, 2, 7}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CH264Depacketizer d(96);
    Add(d, Packet(1, unit, c.form));
    Bytes want = {0, 0, 1};
    want.insert(want.end(), unit.begin(), unit.end());
    EXPECT_EQ(Next(d), want);
  }
}

TEST(H264Depacketizer, BrokenPacketsAreDropped) {
  CH264Depacketizer d(-1);
  Bytes good = Packet(7, {0x41, 9});
  for (size_t n = 0; n < 12; ++n) d.AddPacket(good.data(), (uint32_t)n);
  Bytes shortCsrc = Packet(7, {});
  shortCsrc[0] |= 15;  // 60 CSRC bytes that are not there
  Add(d, shortCsrc);
  Bytes badPadding = Packet(7, {0x41, 9});
  badPadding[0] |= 0x20;
  badPadding.back() = 200;  // more padding than the packet holds
  Add(d, badPadding);
  Bytes onlyHeader = Packet(7, {});
  Add(d, onlyHeader);
  EXPECT_TRUE(Next(d).empty());
  Bytes big = Packet(8, Bytes(CH264Depacketizer::kMaxPacket, 0x41));
  Add(d, big);
  EXPECT_TRUE(Next(d).empty());
  Add(d, Packet(8, {0x41, 8}));
  EXPECT_EQ(Next(d), (Bytes{0, 0, 1, 0x41, 8}));
}

TEST(H264Depacketizer, StapA) {
  Bytes sps(20), pps = {0x68, 0xCE, 0x3C, 0x80};
  for (size_t i = 0; i < sps.size(); ++i) sps[i] = (uint8_t)(i ? 0x40 + i : 0x67);
  Bytes payload = {0x18, 0, 20};
  payload.insert(payload.end(), sps.begin(), sps.end());
  payload.insert(payload.end(), {0, 4});
  payload.insert(payload.end(), pps.begin(), pps.end());
  Bytes want = {0, 0, 1};
  want.insert(want.end(), sps.begin(), sps.end());
  want.insert(want.end(), {0, 0, 1});
  want.insert(want.end(), pps.begin(), pps.end());

  CH264Depacketizer d(96);
  Add(d, Packet(1, payload));
  Bytes got = Next(d);
  EXPECT_EQ(got.size(), 30u);
  EXPECT_EQ(got, want);

  // A size beyond the bytes left ends the list; the units before it stay.
  Bytes cut = payload;
  cut[3 + 20 + 1] = 40;
  Add(d, Packet(2, cut));
  EXPECT_EQ(Next(d), Bytes(want.begin(), want.begin() + 23));
  // Two bytes or less after the last unit end it too.
  Bytes tail = payload;
  tail.insert(tail.end(), {0, 9});
  Add(d, Packet(3, tail));
  EXPECT_EQ(Next(d), want);
  // Nothing usable: no unit.
  Add(d, Packet(4, {0x18, 0, 50, 1}));
  EXPECT_TRUE(Next(d).empty());
}

Bytes FUPacket(uint16_t seq, bool start, bool end, uint8_t fill, size_t n = 1000) {
  Bytes payload = {0x7C, (uint8_t)((start ? 0x80 : 0) | (end ? 0x40 : 0) | 5)};
  payload.insert(payload.end(), n, fill);
  return Packet(seq, payload);
}

TEST(H264Depacketizer, FragmentedUnit) {
  CH264Depacketizer d(96);
  Add(d, FUPacket(1, true, false, 0xA1));
  Add(d, FUPacket(2, false, false, 0xA2));
  Add(d, FUPacket(3, false, true, 0xA3));
  Bytes u = Next(d);
  ASSERT_EQ(u.size(), 3004u);
  EXPECT_EQ(Bytes(u.begin(), u.begin() + 4), (Bytes{0, 0, 1, 0x65}));  // F, NRI from the indicator
  EXPECT_EQ(u[4], 0xA1);
  EXPECT_EQ(u[1004], 0xA2);
  EXPECT_EQ(u[3003], 0xA3);
  EXPECT_TRUE(Next(d).empty());
}

TEST(H264Depacketizer, FragmentsWithoutTheirStartAreDropped) {
  CH264Depacketizer d(96);
  // The start fragment (1) was lost.
  Add(d, FUPacket(2, false, false, 0xB2));
  Add(d, FUPacket(3, false, true, 0xB3));
  EXPECT_TRUE(Next(d).empty());
  // The next unit assembles cleanly.
  Add(d, FUPacket(4, true, false, 0xC1, 10));
  Add(d, FUPacket(5, false, true, 0xC2, 10));
  EXPECT_EQ(Next(d).size(), 24u);
  // A unit cut short by another packet is not finished by a stray end.
  Add(d, FUPacket(6, true, false, 0xD1, 10));
  Add(d, Numbered(7));
  Add(d, FUPacket(8, false, true, 0xD2, 10));
  EXPECT_EQ(Next(d).size(), 6u);
  EXPECT_TRUE(Next(d).empty());
}

TEST(H264Depacketizer, OverflowDiscardsTheUnitInAssembly) {
  CH264Depacketizer d(96);
  Add(d, FUPacket(1, true, false, 0xE1, 10));
  EXPECT_TRUE(Next(d).empty());
  // Packet 2 is lost; eight more fill the buffer.
  for (uint16_t s = 3; s <= 10; ++s) Add(d, FUPacket(s, false, s == 10, 0xE2, 10));
  EXPECT_TRUE(d.IsErrorState());
  EXPECT_TRUE(Next(d).empty());
  // The next start clears the discard.
  Add(d, FUPacket(11, true, true, 0xE3, 10));
  EXPECT_EQ(Next(d).size(), 14u);
}

TEST(H264Depacketizer, LongUnitBeyondTheOutputBufferIsDropped) {
  CH264Depacketizer d(96);
  const size_t chunk = 31000;
  uint16_t seq = 1;
  Add(d, FUPacket(seq++, true, false, 1, chunk));
  Next(d);
  for (size_t total = chunk; total < CH264Depacketizer::kOutputSize; total += chunk) {
    Add(d, FUPacket(seq++, false, false, 2, chunk));
    EXPECT_TRUE(Next(d).empty());
  }
  Add(d, FUPacket(seq++, false, true, 3, chunk));
  EXPECT_TRUE(Next(d).empty());
  Add(d, FUPacket(seq++, true, true, 4, 5));
  EXPECT_EQ(Next(d).size(), 9u);
}

// Access units: the units of one timestamp, ended by the marker bit or by
// the next timestamp.
struct UnitPacket {
  uint16_t seq;
  uint32_t ts;
  bool marker;
  Bytes payload;
};

struct UnitCase {
  const char* name;
  std::vector<UnitPacket> packets;  // added one by one, units taken after each
  std::vector<Bytes> want;          // the access units
  std::vector<size_t> after;        // the packet after which each came
  std::vector<uint32_t> types;      // their NAL type masks
};

Bytes Units(std::initializer_list<Bytes> units) {
  Bytes out;
  for (const Bytes& u : units) {
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

const Bytes kS1 = {0x41, 1}, kS2 = {0x41, 2}, kS3 = {0x41, 3};
const Bytes kSPS = {0x67, 0x42, 0xC0, 0x1E}, kPPS = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kIDR = {0x65, 0x88, 0x84};

const UnitCase kUnitCases[] = {
    {"slices of one timestamp end at the marker",
     {{1, 100, false, kS1}, {2, 100, false, kS2}, {3, 100, true, kS3}},
     {Units({kS1, kS2, kS3})},
     {2},
     {1u << 1}},
    {"a lost marker: the next timestamp ends the unit",
     {{1, 100, false, kS1}, {2, 100, false, kS2}, {3, 200, false, kS3}, {4, 300, true, kS1}},
     {Units({kS1, kS2}), Units({kS3}), Units({kS1})},
     {2, 3, 3},
     {1u << 1, 1u << 1, 1u << 1}},
    {"parameter sets and the key picture",
     {{1, 100, false, {0x18, 0, 4, 0x67, 0x42, 0xC0, 0x1E, 0, 4, 0x68, 0xCE, 0x3C, 0x80}},
      {2, 100, true, kIDR}},
     {Units({kSPS, kPPS, kIDR})},
     {1},
     {1u << 5 | 1u << 7 | 1u << 8}},
    {"a fragmented slice after a whole one",
     {{1, 100, false, kS1},
      {2, 100, false, {0x7C, 0x81, 0xA1}},
      {3, 100, false, {0x7C, 0x01, 0xA2}},
      {4, 100, true, {0x7C, 0x41, 0xA3}}},
     {Units({kS1, {0x61, 0xA1, 0xA2, 0xA3}})},
     {3},
     {1u << 1}},
    {"a late slice waits, the unit keeps the order",
     {{1, 100, false, kS1}, {3, 100, true, kS3}, {2, 100, false, kS2}},
     {Units({kS1, kS2, kS3})},
     {2},
     {1u << 1}},
    {"a timestamp without units gives nothing",
     {{1, 100, true, {}}, {2, 150, false, {0x19, 0, 1}}, {3, 200, true, kS2}},
     {Units({kS2})},
     {2},
     {1u << 1}},
};

TEST(H264Depacketizer, AccessUnitTable) {
  for (const UnitCase& c : kUnitCases) {
    SCOPED_TRACE(c.name);
    CH264Depacketizer d(96);
    std::vector<Bytes> got;
    std::vector<size_t> after;
    std::vector<uint32_t> types;
    for (size_t i = 0; i < c.packets.size(); ++i) {
      const UnitPacket& p = c.packets[i];
      Form f;
      f.ts = p.ts;
      f.marker = p.marker;
      Add(d, Packet(p.seq, p.payload, f));
      while (CDataPacket* raw = d.GetAccessUnit()) {
        std::unique_ptr<CDataPacket> u(raw);
        got.emplace_back(u->m_data, u->m_data + u->m_length);
        after.push_back(i);
        types.push_back(u->m_types);
      }
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(types, c.types);
  }
}

TEST(H264Depacketizer, AnAccessUnitPastItsSizeKeepsTheUnitsThatFit) {
  CH264Depacketizer d(96);
  const Bytes slice(30000, 0x41);
  const size_t fit = CH264Depacketizer::kAccessUnitSize / (slice.size() + 3);
  Form f;
  for (uint16_t s = 1; s <= fit + 5; ++s) {
    f.marker = s == fit + 5;
    Add(d, Packet(s, slice, f));
    std::unique_ptr<CDataPacket> u(d.GetAccessUnit());
    if (!f.marker) {
      EXPECT_FALSE(u);
      continue;
    }
    ASSERT_TRUE(u);
    EXPECT_EQ(u->m_length, fit * (slice.size() + 3));
  }
  f.marker = true;
  f.ts += 3600;
  Add(d, Packet((uint16_t)(fit + 6), kS1, f));
  std::unique_ptr<CDataPacket> next(d.GetAccessUnit());
  ASSERT_TRUE(next);
  EXPECT_EQ(Bytes(next->m_data, next->m_data + next->m_length), Units({kS1}));
}

TEST(H264Depacketizer, GapCountCountsForwardGapsOnly) {
  CH264Depacketizer d(96);
  for (int s : {65533, 65534, 1, 0, 5, 2}) Add(d, Numbered((uint16_t)s));
  // 1 skips 65535 and 0, 5 skips 2 to 4; the late 0 and 2 add nothing.
  EXPECT_EQ(d.GetGapCount(), 5u);
  EXPECT_EQ(d.GetSSRC(), 0xCAFEBABEu);
}

}  // namespace
