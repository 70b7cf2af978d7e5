// Stream profiles and SDP records against bytes written out in the test.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "comm/qvmsg.h"
#include "common/pyref.h"
#include "loopback.h"
#include "media/rtspprofile.h"
#include "media/sdp.h"
#include "util/qvmemfile.h"

using testref::FromHex;
using testref::ToHex;

namespace {

// The payload of a profile: url "rtsp://a/b", setup url "rtsp://a/b/t",
// user "u", empty password and third url, codec 2, transport 0, payload
// type 96, numbers 320 240 0 0 7, extradata 01..05 padded to 8 bytes.
const char kProfileHex[] =
    "0a000000"
    "727473703a2f2f612f62"
    "0000"
    "0c000000"
    "727473703a2f2f612f622f74"
    "01000000"
    "75000000"
    "00000000"
    "00000000"
    "02000000"
    "00000000"
    "60000000"
    "40010000"
    "f0000000"
    "00000000"
    "00000000"
    "07000000"
    "05000000"
    "0102030405000000";

CQVMSG* Wrap(const std::string& payloadHex, std::vector<unsigned char>* frame) {
  std::vector<unsigned char> payload = FromHex(payloadHex);
  frame->assign(8, 0);
  uint32_t n = (uint32_t)payload.size();
  memcpy(frame->data() + 4, &n, 4);
  frame->insert(frame->end(), payload.begin(), payload.end());
  return new CQVMSG(reinterpret_cast<const QVMSG_HEADER*>(frame->data()));
}

// The controller's strings arrive as 8-bit records; the profile writes them
// back in the form it holds them.
void SetNarrowStrings(CRTSPProfile* p) {
  p->m_url = CQVString("rtsp://a/b");
  p->m_setupUrl = CQVString("rtsp://a/b/t");
  p->m_user = CQVString("u");
  p->m_password = CQVString("");
  p->m_thirdUrl = CQVString("");
}

}  // namespace

TEST(RTSPProfile, DefaultIsTCPInterleavedWithNothingElse) {
  CRTSPProfile p;
  EXPECT_EQ(p.m_transport, 1u);
  EXPECT_EQ(p.m_codec, 0u);
  EXPECT_EQ(p.GetExtraDataLength(), 0u);
  EXPECT_EQ(p.GetExtraData(), nullptr);
}

TEST(RTSPProfile, MessageFormBytes) {
  CRTSPProfile p;
  SetNarrowStrings(&p);
  p.m_codec = CRTSPProfile::CODEC_H264;
  p.m_transport = 0;
  p.m_payloadType = 96;
  uint32_t params[5] = {320, 240, 0, 0, 7};
  memcpy(p.m_params, params, sizeof(params));
  const uint8_t extra[5] = {1, 2, 3, 4, 5};
  p.SetExtraData(extra, 5);
  CQVMSG msg(0, 0, 64, 1);
  ASSERT_TRUE(p.Write(&msg));
  EXPECT_EQ(ToHex(msg.GetPayload(), msg.GetLength()), kProfileHex);
}

TEST(RTSPProfile, ReadsFiveBytesOfExtradataAndTheFieldAfter) {
  std::vector<unsigned char> frame;
  std::unique_ptr<CQVMSG> msg(Wrap(std::string(kProfileHex) + "efbeadde", &frame));
  CRTSPProfile p;
  ASSERT_TRUE(p.Read(msg.get()));
  EXPECT_EQ(Narrow(p.m_url), "rtsp://a/b");
  EXPECT_EQ(Narrow(p.m_setupUrl), "rtsp://a/b/t");
  EXPECT_EQ(Narrow(p.m_user), "u");
  EXPECT_EQ(p.m_codec, 2u);
  EXPECT_EQ(p.m_transport, 0u);
  EXPECT_EQ(p.m_payloadType, 96u);
  EXPECT_EQ(p.m_params[1], 240u);
  EXPECT_EQ(p.m_params[4], 7u);
  ASSERT_EQ(p.GetExtraDataLength(), 5u);
  EXPECT_EQ(ToHex(p.GetExtraData(), 5), "0102030405");
  EXPECT_EQ(msg->GetDWord(), 0xdeadbeefu);
}

TEST(RTSPProfile, ShortMessagesAndBadLengths) {
  std::string head(kProfileHex);
  // Up to and including the codec: 5 strings (88 hex digits) and one value.
  std::string toCodec = head.substr(0, head.find("02000000") + 8);
  struct {
    std::string hex;
    int ok;
    uint32_t transport;
    uint32_t extra;
  } cases[] = {
      {toCodec, 0, 0, 0},
      // A length beyond the bytes present reads nothing.
      {head.substr(0, head.size() - 24) + "09000000"
                                          "0102030405000000",
       0, 0, 0},
      {head.substr(0, head.size() - 24) + "ffffffff", 1, 0, 0},
      {head.substr(0, head.size() - 24) + "00000000", 1, 0, 0},
  };
  for (auto& c : cases) {
    std::vector<unsigned char> frame;
    std::unique_ptr<CQVMSG> msg(Wrap(c.hex, &frame));
    CRTSPProfile p;
    const uint8_t old[3] = {9, 9, 9};
    p.SetExtraData(old, 3);
    EXPECT_EQ(p.Read(msg.get()), c.ok) << c.hex;
    EXPECT_EQ(p.m_codec, 2u);
    EXPECT_EQ(p.m_transport, c.transport);
    EXPECT_EQ(p.GetExtraDataLength(), c.extra) << c.hex;
  }
}

TEST(RTSPProfile, FileRoundTripAndItsBytes) {
  testref::TempDir dir;
  CRTSPProfile p;
  SetNarrowStrings(&p);
  p.m_codec = 2;
  p.m_transport = 0;
  p.m_payloadType = 96;
  uint32_t params[5] = {320, 240, 0, 0, 7};
  memcpy(p.m_params, params, sizeof(params));
  const uint8_t extra[5] = {1, 2, 3, 4, 5};
  p.SetExtraData(extra, 5);
  CQVString path(dir.File("profile.dat").c_str());
  ASSERT_TRUE(p.SaveFile(path));
  std::string bytes = testref::ReadWholeFile(dir.File("profile.dat"));
  std::string payload(kProfileHex);
  uint32_t n = (uint32_t)payload.size() / 2;
  char head[64];
  snprintf(head, sizeof(head),
           "01000000%02x000000"
           "00000000%02x000000",
           n + 8, n);
  EXPECT_EQ(ToHex(bytes.data(), bytes.size()), std::string(head) + payload);

  CRTSPProfile q;
  ASSERT_TRUE(q.LoadFile(path));
  EXPECT_EQ(Narrow(q.m_setupUrl), "rtsp://a/b/t");
  EXPECT_EQ(q.GetExtraDataLength(), 5u);
  std::unique_ptr<CRTSPProfile> c(q.Clone());
  EXPECT_EQ(c->m_payloadType, 96u);
  EXPECT_EQ(ToHex(c->GetExtraData(), 5), "0102030405");

  // A stored length past the end of the file, or one that disagrees with
  // the message header, is refused.
  for (const std::string& bad :
       {std::string("01000000ffffff00"), std::string(head).substr(0, 16) + "0000000004000000"}) {
    std::vector<unsigned char> b = FromHex(bad);
    std::ofstream(dir.File("bad.dat"), std::ios::binary).write((const char*)b.data(), b.size());
    CRTSPProfile r;
    EXPECT_FALSE(r.LoadFile(CQVString(dir.File("bad.dat").c_str()))) << bad;
  }
}

TEST(SDP, MediaDescriptionAndTokens) {
  CMediaDescription d;
  EXPECT_EQ(Narrow(d.GetCodecName()), "");
  EXPECT_EQ(d.GetClockRate(), 0u);
  d.m_fields[3] = "96 H264/90000";
  EXPECT_EQ(Narrow(d.GetCodecName()), "H264");
  EXPECT_EQ(d.GetClockRate(), 90000u);
  d.m_fields[3] = "97 opus/48000/2";
  EXPECT_EQ(d.GetClockRate(), 2u);

  CSDPVar a(1, CQVString("x"), 5), b(1, CQVString("x"), 6), c(2, CQVString("x"), 5);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(c));

  CRTSP_SDP sdp(
      "v=0\r\n  Content-Base: rtsp://cam/base/\r\nm=video 0 RTP/AVP 96\r\n"
      "a=rtpmap:96 H264/90000\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n");
  EXPECT_EQ(sdp.GetContentBase(), "rtsp://cam/base/");
  EXPECT_EQ(sdp.GetMediaValue("audio", "rtpmap:"), "0");
  EXPECT_EQ(sdp.GetMediaValue("video", "RTP/AVP"), "96");
  EXPECT_EQ(sdp.GetToken("rtpmap:", 1), "H264/90000");
  EXPECT_EQ(sdp.GetToken("m=video", 1), "RTP/AVP");
  EXPECT_EQ(sdp.GetToken("m=video", 2), "96");
  EXPECT_EQ(sdp.GetToken("nothing", 0), "");
  CRTSP_SDP huge(("Content-Base: " + std::string(1000, 'b')).c_str());
  EXPECT_EQ(huge.GetContentBase().size(), CRTSP_SDP::kMaxContentBase);
}
