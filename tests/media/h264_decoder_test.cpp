// H.264 from RTP packets (cut by the scripted camera) through the
// depacketizer and the decoder, against ffmpeg's decode of the same file with
// the same library.
#include "media/h264_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

extern "C" {
#include <libavutil/log.h>
}

#include "media/depacketizer.h"
#include "media/h264_sps.h"
#include "media/rtspprofile.h"
#include "videoclip.h"

namespace {

using videoclip::Bytes;

struct Decoded {
  std::vector<Bytes> frames;  // packed 4:2:0
  int width = 0, height = 0;
  YUVRange range = YUVRange::kLimited;
};

void Take(const YUVFrameDesc& f, Decoded* out) {
  out->frames.push_back(videoclip::Pack420(f));
  out->width = f.width;
  out->height = f.height;
  out->range = f.range;
}

Decoded DecodePackets(const std::vector<Bytes>& packets, int divisor,
                      const CRTSPProfile* profile = nullptr) {
  Decoded out;
  CH264Depacketizer depack(96);
  CH264Decoder dec(profile, divisor);
  EXPECT_TRUE(dec.IsOpen());
  for (const Bytes& p : packets) {
    depack.AddPacket(p.data(), (uint32_t)p.size());
    while (CDataPacket* unit = depack.GetNAL()) {
      YUVFrameDesc f;
      if (dec.Decode(unit->m_data, unit->m_length, &f, 0, nullptr, nullptr) == kDecodeFrame)
        Take(f, &out);
      delete unit;
    }
  }
  YUVFrameDesc f;
  while (dec.Drain(&f) == kDecodeFrame) {
    Take(f, &out);
    f = YUVFrameDesc();
  }
  return out;
}

std::vector<std::string> MD5s(const Decoded& d) {
  std::vector<std::string> out;
  for (const Bytes& f : d.frames) out.push_back(videoclip::MD5Hex(f));
  return out;
}

// The SPS of an Annex B file (its first unit of type 7).
Bytes FirstSPS(const std::string& file) {
  const std::string s = testref::ReadWholeFile(file);
  const size_t at = s.find(std::string("\0\0\1\x67", 4));
  if (at == std::string::npos) return {};
  size_t end = s.find(std::string("\0\0\1", 3), at + 4);
  if (end == std::string::npos) end = s.size();
  while (end > at + 4 && s[end - 1] == 0) --end;
  return Bytes(s.begin() + at, s.begin() + end);
}

struct Clip {
  const char* name;
  const char* args;
};

const char kSource[] = "-f lavfi -i testsrc2=size=";

const Clip kClips[] = {
    {"baseline 320x240",
     "320x240:rate=25 -frames:v 8 -c:v libx264 -profile:v baseline -pix_fmt yuv420p"},
    {"high, B-frames, cropped 640x360",
     "640x360:rate=25 -frames:v 12 -c:v libx264 -profile:v high -bf 3 -g 6 -pix_fmt yuv420p"},
    {"full range", "352x288:rate=25 -frames:v 6 -c:v libx264 -pix_fmt yuvj420p"},
    {"1080p", "1920x1080:rate=25 -frames:v 3 -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p"},
};

TEST(H264Decoder, FramesEqualFFmpeg) {
  for (const Clip& c : kClips) {
    SCOPED_TRACE(c.name);
    testref::TempDir dir;
    const std::string file = videoclip::MakeClip(dir, "clip.h264", std::string(kSource) + c.args);
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> want = videoclip::FrameMD5s(file);
    const Decoded got = DecodePackets(videoclip::Packetize(dir, "h264:" + file), 1);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(MD5s(got), want);

    // The parameter set's size is the stream's size as ffprobe tells it.
    const Bytes spsUnit = FirstSPS(file);
    CH264_SPS sps(spsUnit.data(), (uint32_t)spsUnit.size(), 4);
    const std::string probe = videoclip::Command(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
        file + "'");
    EXPECT_EQ(std::to_string(sps.m_width - sps.m_cropLeft - sps.m_cropRight) + "," +
                  std::to_string(sps.m_height - sps.m_cropTop - sps.m_cropBottom) + "\n",
              probe);
    EXPECT_EQ(std::to_string(got.width) + "," + std::to_string(got.height) + "\n", probe);
    const bool full = std::string(c.args).find("yuvj") != std::string::npos;
    EXPECT_EQ(got.range, full ? YUVRange::kFull : YUVRange::kLimited);
  }
}

// Thinning must not touch the decoder's reference pictures: with P- and
// B-frames after the first, every later frame would drift.
TEST(H264Decoder, ScaleDivisorTakesEveryNthSample) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "clip.h264",
      std::string(kSource) + "320x240:rate=25 -frames:v 10 -c:v libx264 -bf 2 -g 10");
  ASSERT_FALSE(file.empty());
  const Bytes full = videoclip::RawFrames(file, "yuv420p");
  const std::vector<Bytes> packets = videoclip::Packetize(dir, "h264:" + file);
  const int w = 320, h = 240;
  const size_t frameSize = (size_t)w * h * 3 / 2;
  ASSERT_EQ(full.size(), frameSize * 10);
  for (int d : {2, 4}) {
    SCOPED_TRACE(d);
    const Decoded got = DecodePackets(packets, d);
    ASSERT_EQ(got.frames.size(), 10u);
    EXPECT_EQ(got.width, w / d);
    EXPECT_EQ(got.height, h / d);
    for (size_t i = 0; i < got.frames.size(); ++i) {
      const uint8_t* src = full.data() + i * frameSize;
      Bytes want;
      for (int y = 0; y < h / d; ++y)
        for (int x = 0; x < w / d; ++x) want.push_back(src[(size_t)y * d * w + x * d]);
      for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* c = src + (size_t)w * h + plane * (w / 2) * (h / 2);
        for (int y = 0; y < h / d / 2; ++y)
          for (int x = 0; x < w / d / 2; ++x) want.push_back(c[(size_t)y * d * (w / 2) + x * d]);
      }
      EXPECT_EQ(got.frames[i], want) << "frame " << i;
    }
  }
}

// Layouts other than 8-bit 4:2:0 come out converted as ffmpeg converts them.
TEST(H264Decoder, OtherLayoutsAreConverted) {
  const Clip clips[] = {
      {"4:4:4", "320x240:rate=25 -frames:v 4 -c:v libx264 -pix_fmt yuv444p"},
      {"4:2:2", "320x240:rate=25 -frames:v 4 -c:v libx264 -pix_fmt yuv422p"},
      {"10-bit", "320x240:rate=25 -frames:v 4 -c:v libx264 -pix_fmt yuv420p10le"},
      {"4:4:4 with odd crop", "318x238:rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuv444p"},
  };
  for (const Clip& c : clips) {
    SCOPED_TRACE(c.name);
    testref::TempDir dir;
    const std::string file = videoclip::MakeClip(dir, "clip.h264", std::string(kSource) + c.args);
    ASSERT_FALSE(file.empty());
    const Bytes want = videoclip::RawFrames(file, "yuv420p");
    const Decoded got = DecodePackets(videoclip::Packetize(dir, "h264:" + file), 1);
    ASSERT_FALSE(got.frames.empty());
    Bytes all;
    for (const Bytes& f : got.frames) all.insert(all.end(), f.begin(), f.end());
    ASSERT_EQ(all.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < all.size(); ++i) worst = std::max(worst, std::abs(all[i] - want[i]));
    EXPECT_LE(worst, 1);
  }
}

bool StartsIDR(const Bytes& p) {
  if (p.size() < 14) return false;
  const uint8_t t = p[12] & 0x1F;
  return t == 5 || (t == 28 && (p[13] & 0x80) && (p[13] & 0x1F) == 5);
}

TEST(H264Decoder, LossHealsAtTheNextIDR) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "clip.h264",
      std::string(kSource) + "640x480:rate=25 -frames:v 30 -c:v libx264 -bf 0 -g 10");
  ASSERT_FALSE(file.empty());
  const std::vector<std::string> want = videoclip::FrameMD5s(file);
  ASSERT_EQ(want.size(), 30u);
  const std::vector<Bytes> packets = videoclip::Packetize(dir, "h264:" + file);
  size_t lastIDR = 0;
  for (size_t i = 0; i < packets.size(); ++i)
    if (StartsIDR(packets[i])) lastIDR = i;
  ASSERT_GT(lastIDR, 0u);
  // The parameter sets go just before the IDR in their own packet.
  const size_t clean = lastIDR - 1;
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rnd(seed);
    std::vector<Bytes> lossy;
    for (size_t i = 0; i < packets.size(); ++i)
      if (i >= clean || rnd() % 100 >= 5) lossy.push_back(packets[i]);
    ASSERT_LT(lossy.size(), packets.size());
    const std::vector<std::string> got = MD5s(DecodePackets(lossy, 1));
    ASSERT_GE(got.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(got.end() - 10, got.end()),
              std::vector<std::string>(want.end() - 10, want.end()));
  }
  // Loss everywhere: the decoder survives.
  std::mt19937 rnd(9);
  std::vector<Bytes> lossy;
  for (const Bytes& p : packets)
    if (rnd() % 100 >= 5) lossy.push_back(p);
  DecodePackets(lossy, 1);
}

// Parameter sets from the stream profile, none in the stream.
TEST(H264Decoder, ParameterSetsFromTheProfile) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "clip.h264", std::string(kSource) + "320x240:rate=25 -frames:v 5 -c:v libx264 -g 5");
  ASSERT_FALSE(file.empty());
  const std::vector<std::string> want = videoclip::FrameMD5s(file);
  std::vector<Bytes> packets = videoclip::Packetize(dir, "h264:" + file);
  ASSERT_FALSE(packets.empty());
  ASSERT_EQ(packets[0][12] & 0x1F, 24);  // STAP-A with SPS and PPS
  // Annex B extradata: the STAP-A's units behind start codes.
  Bytes annexB;
  {
    CH264Depacketizer d(96);
    d.AddPacket(packets[0].data(), (uint32_t)packets[0].size());
    std::unique_ptr<CDataPacket> u(d.GetNAL());
    ASSERT_TRUE(u);
    annexB.assign(u->m_data, u->m_data + u->m_length);
  }
  const size_t ppsAt = [&] {
    const std::string s(annexB.begin(), annexB.end());
    return s.find(std::string("\0\0\1\x68", 4));
  }();
  ASSERT_NE(ppsAt, std::string::npos);
  const Bytes spsBody(annexB.begin() + 3, annexB.begin() + ppsAt);
  // x264's SEI may follow in the same STAP-A.
  const size_t ppsEnd = [&] {
    const std::string s(annexB.begin(), annexB.end());
    const size_t next = s.find(std::string("\0\0\1", 3), ppsAt + 3);
    return next == std::string::npos ? annexB.size() : next;
  }();
  const Bytes ppsBody(annexB.begin() + ppsAt + 3, annexB.begin() + ppsEnd);
  Bytes avcc = {1, spsBody[1], spsBody[2], spsBody[3], 0xFF, 0xE1, 0, (uint8_t)spsBody.size()};
  avcc.insert(avcc.end(), spsBody.begin(), spsBody.end());
  avcc.insert(avcc.end(), {1, 0, (uint8_t)ppsBody.size()});
  avcc.insert(avcc.end(), ppsBody.begin(), ppsBody.end());
  // Drop the in-band parameter sets (packet 0); the rest keeps its numbers.
  packets.erase(packets.begin());
  for (const Bytes* extra : {&annexB, &avcc}) {
    CRTSPProfile profile;
    profile.SetExtraData(extra->data(), (int)extra->size());
    EXPECT_EQ(MD5s(DecodePackets(packets, 1, &profile)), want);
  }
  // The record read back by the parameter-set classes gives the same units.
  CByteReader r(avcc.data(), (uint32_t)avcc.size());
  auto s = CH264_SPS::FromConfig(r);
  auto p = CH264_PPS::FromConfig(r);
  ASSERT_TRUE(s && p);
  EXPECT_TRUE(s->Matches(spsBody.data(), (uint32_t)spsBody.size()));
  EXPECT_TRUE(p->Matches(ppsBody.data(), (uint32_t)ppsBody.size()));
  EXPECT_EQ(s->m_width, 320u);
}

TEST(H264Decoder, GarbageIsRefusedQuietly) {
  CH264Decoder dec(nullptr, 1);
  ASSERT_TRUE(dec.IsOpen());
  std::mt19937 rnd(5);
  Bytes junk(5000);
  for (int round = 0; round < 20; ++round) {
    for (uint8_t& b : junk) b = (uint8_t)rnd();
    junk[0] = junk[1] = 0;
    junk[2] = 1;
    YUVFrameDesc f;
    const int r = dec.Decode(junk.data(), (uint32_t)junk.size(), &f, 0, nullptr, nullptr);
    EXPECT_TRUE(r == kDecodeNothing || r == kDecodeFrame);
  }
  YUVFrameDesc f;
  EXPECT_EQ(dec.Decode(nullptr, 0, &f, 0, nullptr, nullptr), kDecodeNothing);
}

// libavcodec's messages about a stream reach standard error once for each
// decoder, however many frames bring them; they are still counted.
// Messages of no stream print once per text.
TEST(H264Decoder, DecoderMessagesPrintOncePerStream) {
  Bytes junk = {0, 0, 1, 0x60, 0x12, 0x34};  // a unit of type 0, which the decoder skips
  testing::internal::CaptureStderr();
  uint32_t counted[2] = {};
  for (uint32_t& count : counted) {
    CH264Decoder dec(nullptr, 1);
    ASSERT_TRUE(dec.IsOpen());
    for (int i = 0; i < 30; ++i) {
      YUVFrameDesc f;
      dec.Decode(junk.data(), (uint32_t)junk.size(), &f, 0, nullptr, nullptr);
    }
    count = dec.Log().Messages();
  }
  for (int i = 0; i < 5; ++i) av_log(nullptr, AV_LOG_ERROR, "no stream's message %d\n", i);
  const std::string err = testing::internal::GetCapturedStderr();
  for (uint32_t count : counted) EXPECT_GE(count, 30u);
  size_t lines = 0, free = 0;
  for (size_t at = err.find("H.264 decoder: "); at != std::string::npos;
       at = err.find("H.264 decoder: ", at + 1))
    lines++;
  for (size_t at = err.find("no stream's message"); at != std::string::npos;
       at = err.find("no stream's message", at + 1))
    free++;
  EXPECT_EQ(lines, 2u) << err;
  EXPECT_EQ(free, 1u) << err;
}

}  // namespace
