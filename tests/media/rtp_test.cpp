#include "media/rtp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/pyref.h"
#include "loopback.h"
#include "util/qvsock.h"

using testref::FromHex;
using testref::ToHex;

namespace {

struct HeaderCase {
  const char* name;
  const char* hex;
  int ok;
  uint32_t payloadOffset;
  uint32_t payloadLength;
};

// Packets written out by hand from RFC 3550 5.1 and 5.3.1.
const HeaderCase kHeaderCases[] = {
    {"plain",
     "80600001000000640000abcd"
     "deadbeef",
     1, 12, 4},
    {"marker and type 96",
     "80e0ffff0000006400000001"
     "01",
     1, 12, 1},
    {"two CSRC",
     "826000010000006400000001"
     "1111111122222222"
     "aa",
     1, 20, 1},
    {"CSRC list past the end",
     "836000010000006400000001"
     "1111111122222222",
     0, 0, 0},
    {"extension of one word",
     "906000010000006400000001"
     "bede0001"
     "01020304"
     "ff",
     1, 20, 1},
    {"extension length past the end",
     "906000010000006400000001"
     "bede0002"
     "01020304",
     0, 0, 0},
    {"extension head cut",
     "906000010000006400000001"
     "bede",
     0, 0, 0},
    {"padding of 3",
     "a06000010000006400000001"
     "aabb"
     "000003",
     1, 12, 2},
    {"padding eats the whole payload",
     "a06000010000006400000001"
     "000003",
     1, 12, 0},
    {"padding reaches into the header",
     "a06000010000006400000001"
     "0005",
     0, 0, 0},
    {"padding count 0",
     "a06000010000006400000001"
     "aa00",
     0, 0, 0},
    {"all three",
     "b16000010000006400000001"
     "11111111"
     "bede0001"
     "01020304"
     "cc"
     "0002",
     1, 24, 1},
    {"version 1",
     "406000010000006400000001"
     "aa",
     0, 0, 0},
    {"11 bytes", "8060000100000064000000", 0, 0, 0},
};

}  // namespace

TEST(RTPHeader, CasesFromTheRFC) {
  for (const HeaderCase& c : kHeaderCases) {
    std::vector<unsigned char> p = FromHex(c.hex);
    CRTPHeader h;
    int ok = ParseRTPHeader(p.data(), p.size(), &h);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(h.payloadOffset, c.payloadOffset) << c.name;
    EXPECT_EQ(h.payloadLength, c.payloadLength) << c.name;
  }
}

TEST(RTPHeader, FieldsOfAFullHeader) {
  std::vector<unsigned char> p = FromHex(
      "b2e1beef12345678cafebabe"
      "1111111122222222"
      "00010002"
      "0a0b0c0d0e0f1011"
      "77"
      "000003");
  CRTPHeader h;
  ASSERT_TRUE(ParseRTPHeader(p.data(), p.size(), &h));
  EXPECT_EQ(h.marker, 1);
  EXPECT_EQ(h.payloadType, 0x61);
  EXPECT_EQ(h.sequence, 0xbeef);
  EXPECT_EQ(h.timestamp, 0x12345678u);
  EXPECT_EQ(h.ssrc, 0xcafebabeu);
  EXPECT_EQ(h.csrcCount, 2);
  EXPECT_EQ(h.csrc[1], 0x22222222u);
  EXPECT_EQ(h.extensionProfile, 1);
  EXPECT_EQ(h.extensionOffset, 24u);
  EXPECT_EQ(h.extensionLength, 8u);
  EXPECT_EQ(h.payloadOffset, 32u);
  EXPECT_EQ(h.payloadLength, 1u);
  EXPECT_EQ(h.paddingLength, 3u);
  EXPECT_EQ(p[h.payloadOffset], 0x77);
}

TEST(RTPHeader, EveryCutOfAValidPacketIsRefusedOrInside) {
  std::vector<unsigned char> p = FromHex(
      "b2e1beef12345678cafebabe"
      "1111111122222222"
      "00010002"
      "0a0b0c0d0e0f1011"
      "77"
      "000003");
  for (size_t n = 0; n < p.size(); n++) {
    std::vector<unsigned char> cut(p.begin(), p.begin() + n);
    CRTPHeader h;
    if (ParseRTPHeader(cut.data(), cut.size(), &h))
      EXPECT_LE(h.payloadOffset + h.payloadLength + h.paddingLength, n);
  }
}

TEST(RTPHeader, WriterMatchesTheFixedLayout) {
  uint8_t out[12];
  WriteRTPHeader(out, 96, 1, 0x0102, 0x03040506, 0x0708090a);
  EXPECT_EQ(ToHex(out, 12), "80e00102030405060708090a");
}

TEST(RTCP, SessionReportBytes) {
  uint8_t out[kSessionReportSize];
  BuildSessionReport(out, 0x11223344, 0xa1b2c3d4, 0x0001beef);
  EXPECT_EQ(ToHex(out, sizeof(out)),
            "81c90007"
            "11223344"
            "a1b2c3d4"
            "00ffffff"
            "0001beef"
            "00000000"
            "00000000"
            "00000000"
            "81ca0005"
            "11223344"
            "0105"
            "4f565241"
            "00000000000000000000");
}

TEST(RTCP, StreamReportBytes) {
  uint8_t out[kStreamReportSize];
  BuildStreamReport(out, 0x01020304, 0x0000abcd, 0xdeadbeef);
  EXPECT_EQ(ToHex(out, sizeof(out)),
            "81c90007"
            "01020304"
            "01020304"
            "00ffffff"
            "0000abcd"
            "00000000"
            "deadbeef"
            "00000000");
}

TEST(RTCP, SenderReportsOnlyOfTwentyEightBytesAndType200) {
  // SR from RFC 3550 6.4.1: SSRC, NTP (64 bit), RTP time stamp, counts.
  std::vector<unsigned char> sr = FromHex(
      "80c80006"
      "aabbccdd"
      "e1e2e3e4e5e6e7e8"
      "00000064"
      "00000001"
      "00000010");
  uint32_t ssrc = 0, ntp = 0;
  ASSERT_TRUE(ParseSenderReport(sr.data(), sr.size(), &ssrc, &ntp));
  EXPECT_EQ(ssrc, 0xaabbccddu);
  EXPECT_EQ(ntp, 0xe3e4e5e6u);
  EXPECT_FALSE(ParseSenderReport(sr.data(), 27, &ssrc, &ntp));
  std::vector<unsigned char> rr = sr;
  rr[1] = 201;
  EXPECT_FALSE(ParseSenderReport(rr.data(), rr.size(), &ssrc, &ntp));
  std::vector<unsigned char> longer = sr;
  longer[3] = 7;  // says 32 bytes, only 28 present
  EXPECT_FALSE(ParseSenderReport(longer.data(), longer.size(), &ssrc, &ntp));
}

TEST(RelayReport, ZeroBeforeMediaAndLittleEndianAfter) {
  uint8_t out[kRelayReportSize];
  CRelayReport r = {0, 5, 6, 7};
  BuildRelayReport(out, r);
  EXPECT_EQ(ToHex(out, sizeof(out)), std::string(32, '0'));
  EXPECT_TRUE(IsRelayProbe(out, sizeof(out)));
  r = {1, 0x01020304, 0x0000beef, 125};
  BuildRelayReport(out, r);
  EXPECT_EQ(ToHex(out, sizeof(out)),
            "ff"
            "04030201"
            "efbe0000"
            "7d000000"
            "000000");
  EXPECT_FALSE(IsRelayProbe(out, sizeof(out)));
  uint8_t zeros[17] = {0};
  EXPECT_FALSE(IsRelayProbe(zeros, 17));
}

TEST(Interleaved, HeaderBothWays) {
  uint8_t h[4];
  WriteInterleavedHeader(h, 1, 0x0203);
  EXPECT_EQ(ToHex(h, 4), "24010203");
  uint8_t ch = 9;
  uint16_t len = 0;
  std::vector<unsigned char> in = FromHex("2400ffff");
  ASSERT_TRUE(ParseInterleavedHeader(in.data(), in.size(), &ch, &len));
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(len, 0xffff);
  EXPECT_FALSE(ParseInterleavedHeader(in.data(), 3, &ch, &len));
  in[0] = 'R';
  EXPECT_FALSE(ParseInterleavedHeader(in.data(), in.size(), &ch, &len));
}

namespace {

// A free even port whose successor is free too, for the stream's pair.
uint16_t FreePair() {
  for (int tries = 0; tries < 50; tries++) {
    uint16_t p = 0;
    int s = BoundUDP(&p);
    close(s);
    p &= 0xfffe;
    int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in x{};
    x.sin_family = AF_INET;
    x.sin_port = htons(p);
    int ok = bind(a, (sockaddr*)&x, sizeof(x)) == 0;
    x.sin_port = htons((uint16_t)(p + 1));
    ok = ok && bind(b, (sockaddr*)&x, sizeof(x)) == 0;
    close(a);
    close(b);
    if (ok) return p;
  }
  return 0;
}

}  // namespace

// The peer is this test: an RTP and an RTCP socket on consecutive ports.
TEST(RTPStream, ReportsBeforeMediaSendsAndAnswersSenderReports) {
  uint16_t peer = FreePair(), local = FreePair();
  ASSERT_NE(peer, 0);
  ASSERT_NE(local, 0);
  int prtp = socket(AF_INET, SOCK_DGRAM, 0), prtcp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(peer);
  ASSERT_EQ(bind(prtp, (sockaddr*)&a, sizeof(a)), 0);
  a.sin_port = htons((uint16_t)(peer + 1));
  ASSERT_EQ(bind(prtcp, (sockaddr*)&a, sizeof(a)), 0);

  CRTPStream stream(htonl(INADDR_LOOPBACK), peer, local, 0x51525354);
  ASSERT_TRUE(stream.IsOpen());
  uint8_t buf[64];
  // Nothing arrives: the first pass reports to both peer ports.
  EXPECT_EQ(stream.Receive(buf, sizeof(buf), 0), 0);
  const std::string before =
      "81c90007"
      "51525354"
      "51525354"
      "00ffffff"
      "00000000"
      "00000000"
      "00000000"
      "00000000";
  EXPECT_EQ(RecvHex(prtp, 1000), before);
  EXPECT_EQ(RecvHex(prtcp, 1000), before);

  ASSERT_TRUE(stream.Send("\x01\x02\x03", 3, 97, 1));
  std::string sent = RecvHex(prtp, 1000);
  ASSERT_EQ(sent.size(), 30u);
  EXPECT_EQ(sent.substr(0, 8), "80e10000");
  EXPECT_EQ(sent.substr(16), "51525354010203");
  uint8_t big[CRTPStream::kMaxPayload + 1] = {0};
  EXPECT_FALSE(stream.Send(big, sizeof(big), 97, 0));
  EXPECT_TRUE(stream.Send(big, CRTPStream::kMaxPayload, 97, 0));
  EXPECT_EQ(RecvHex(prtp, 1000).size(), (12 + CRTPStream::kMaxPayload) * 2);

  // Media from the peer, then a sender report, which is answered at once.
  SendTo(prtp, local,
         FromHex("806000070000000011111111"
                 "abcd"));
  EXPECT_EQ(stream.Receive(buf, sizeof(buf), 1000), 2);
  EXPECT_EQ(stream.GetLastSequence(), 7);
  SendTo(prtcp, (uint16_t)(local + 1),
         FromHex("80c80006"
                 "11111111"
                 "0102030405060708"
                 "00000000"
                 "00000000"
                 "00000000"));
  EXPECT_EQ(stream.Receive(buf, sizeof(buf), 200), 0);
  EXPECT_EQ(RecvHex(prtcp, 1000),
            "81c90007"
            "51525354"
            "51525354"
            "00ffffff"
            "00000007"
            "00000000"
            "03040506"
            "00000000");
  close(prtp);
  close(prtcp);
}

TEST(RTPStream, TakesNothingFromAnotherAddress) {
  uint16_t local = FreePair();
  ASSERT_NE(local, 0);
  // The peer is 127.0.0.2; a datagram from 127.0.0.1 is not its.
  CRTPStream stream(inet_addr("127.0.0.2"), 9, local, 1);
  uint16_t p;
  int s = BoundUDP(&p);
  SendTo(s, local,
         FromHex("806000070000000011111111"
                 "abcd"));
  uint8_t buf[16];
  EXPECT_EQ(stream.Receive(buf, sizeof(buf), 300), 0);
  EXPECT_FALSE(stream.HasMedia());
  close(s);
}
