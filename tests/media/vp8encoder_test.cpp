// The local camera's VP8 encoder: configurations, the packet format, the
// picture number, bitrate changes, the chroma order, frames with padded or
// short planes, and frames from ffmpeg through the reassembly and libvpx's
// decoder against their source.
#include "media/vp8encoder.h"

#include <gtest/gtest.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/pyref.h"
#include "media/vpx.h"
#include "nv12frame.h"

namespace {

struct Packet {
  std::vector<uint8_t> bytes;
  uint32_t timestamp;
  int offset;
};

class RecordingSink : public CVideoPacketSink {
 public:
  void SendVideo(uint8_t* packet, uint32_t length, uint32_t timestamp, int offset) override {
    packets.push_back({std::vector<uint8_t>(packet, packet + length), timestamp, offset});
  }
  std::vector<Packet> packets;
};

using nv12::Flat;
using nv12::NV12;

// Frames of ffmpeg's moving test picture in NV12, made once per size.
const std::vector<NV12>& FfmpegFrames(uint32_t w, uint32_t h, int count) {
  static std::map<std::string, std::vector<NV12>> cache;
  const std::string key = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(count);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  testref::TempDir dir;
  const std::string path = dir.File("frames.nv12");
  testref::RunPython(
      "import subprocess\n"
      "subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-f', 'lavfi', "
      "'-i', 'testsrc2=size=" +
      key.substr(0, key.rfind('x')) + ":rate=30', '-frames:v', '" + std::to_string(count) +
      "', '-pix_fmt', 'nv12', '-f', 'rawvideo', '" + path + "'], check=True)\n");
  const std::string raw = testref::ReadFileBytes(path);
  std::vector<NV12>& frames = cache[key];
  const size_t ySize = static_cast<size_t>(w) * h, size = ySize * 3 / 2;
  for (size_t at = 0; at + size <= raw.size(); at += size) {
    NV12 f(w, h);
    std::copy_n(raw.begin() + at, ySize, f.y.begin());
    std::copy_n(raw.begin() + at + ySize, ySize / 2, f.c.begin());
    frames.push_back(std::move(f));
  }
  return frames;
}

uint32_t FixedClock() {
  return 1000;
}

TEST(VP8Encoder, ConfigurationsFollowTheFrameWidth) {
  struct Case {
    uint32_t w, h, keyDistance, target;
  };
  for (const Case& c : {Case{352, 288, 300, 256}, Case{320, 240, 300, 256},
                        Case{640, 480, 1000, 2000}, Case{1280, 720, 1000, 2000}}) {
    RecordingSink sink;
    CVideoEncoderVPX enc(256, &sink, FixedClock);
    EXPECT_FALSE(enc.IsConfigured());
    NV12 f = Flat(c.w, c.h, 128, 128, 128);
    ASSERT_EQ(enc.Encode(f.Frame()), 1) << c.w;
    ASSERT_TRUE(enc.IsConfigured());
    const vpx_codec_enc_cfg_t& cfg = *enc.GetConfig();
    EXPECT_EQ(cfg.g_w, c.w);
    EXPECT_EQ(cfg.g_h, c.h);
    EXPECT_EQ(cfg.kf_max_dist, c.keyDistance) << c.w;
    EXPECT_EQ(cfg.rc_target_bitrate, c.target) << c.w;
    EXPECT_EQ(cfg.g_timebase.num, 1);
    EXPECT_EQ(cfg.g_timebase.den, 30);
    EXPECT_EQ(cfg.g_error_resilient, 1u);
    EXPECT_EQ(cfg.g_pass, VPX_RC_ONE_PASS);
    EXPECT_EQ(cfg.g_lag_in_frames, 0u);
    EXPECT_EQ(cfg.rc_end_usage, VPX_CBR);
    EXPECT_EQ(cfg.rc_undershoot_pct, 95u);
    EXPECT_EQ(cfg.kf_mode, VPX_KF_AUTO);
    EXPECT_EQ(enc.GetImage()->fmt, VPX_IMG_FMT_YV12);
    EXPECT_FALSE(sink.packets.empty());
  }
}

TEST(VP8Encoder, FramesAreCutInto1288ByteFragments) {
  RecordingSink sink;
  CVideoEncoderVPX enc(256, &sink);
  std::vector<uint8_t> frame(3000);
  for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint8_t>(i * 7);
  enc.SetFrameCounter(0x1234);
  enc.Packetize(frame.data(), 3000, 0, 0x01020304);
  ASSERT_EQ(sink.packets.size(), 3u);
  const uint32_t lengths[3] = {1288, 1288, 424}, offsets[3] = {0, 1288, 2576};
  for (int i = 0; i < 3; i++) {
    const std::vector<uint8_t>& p = sink.packets[i].bytes;
    ASSERT_EQ(p.size(), lengths[i] + 24);
    EXPECT_EQ(sink.packets[i].offset, 2);
    EXPECT_EQ(sink.packets[i].timestamp, 0x01020304u);
    const std::vector<uint8_t> header = {0x80, 110, 0, 0, 1, 2, 3, 4, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 12), header);
    EXPECT_EQ(p[12] | p[13] << 8, 0x1234);
    EXPECT_EQ(static_cast<uint32_t>(p[14] | p[15] << 8), lengths[i]);
    EXPECT_EQ(static_cast<uint32_t>(p[16] | p[17] << 8 | p[18] << 16 | p[19] << 24), offsets[i]);
    EXPECT_EQ(p[20], i == 2 ? 1 : 0);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 21, p.begin() + 24), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(
        std::vector<uint8_t>(p.begin() + 24, p.end()),
        std::vector<uint8_t>(frame.begin() + offsets[i], frame.begin() + offsets[i] + lengths[i]));
  }
  EXPECT_EQ(enc.GetFrameCounter(), 0x1235);
  // The rotation is on every fragment.
  for (auto [degrees, bit] : {std::pair{90u, 2}, {180u, 4}, {270u, 8}, {45u, 0}}) {
    sink.packets.clear();
    enc.Packetize(frame.data(), 3000, degrees, 0);
    ASSERT_EQ(sink.packets.size(), 3u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(sink.packets[i].bytes[20], bit | (i == 2)) << degrees;
  }
  // An empty frame sends nothing but takes its picture number.
  sink.packets.clear();
  const uint16_t before = enc.GetFrameCounter();
  enc.Packetize(frame.data(), 0, 0, 0);
  EXPECT_TRUE(sink.packets.empty());
  EXPECT_EQ(enc.GetFrameCounter(), static_cast<uint16_t>(before + 1));
}

TEST(VP8Encoder, PictureNumberWraps) {
  RecordingSink sink;
  CVideoEncoderVPX enc(256, &sink);
  enc.SetFrameCounter(65535);
  const uint8_t byte = 1;
  for (int i = 0; i < 3; i++) enc.Packetize(&byte, 1, 0, 0);
  ASSERT_EQ(sink.packets.size(), 3u);
  const int want[3] = {65535, 0, 1};
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(sink.packets[i].bytes[12] | sink.packets[i].bytes[13] << 8, want[i]);
}

TEST(VP8Encoder, BitrateWaitsForTheNextFrameOfTheConfiguredSize) {
  RecordingSink sink;
  CVideoEncoderVPX enc(256, &sink, FixedClock);
  NV12 cif = Flat(352, 288, 90, 128, 128), qvga = Flat(320, 240, 90, 128, 128);
  ASSERT_EQ(enc.Encode(cif.Frame()), 1);
  enc.SetBitrate(700);
  ASSERT_EQ(enc.Encode(qvga.Frame()), 1);
  EXPECT_EQ(enc.GetConfig()->g_w, 320u);
  EXPECT_EQ(enc.GetConfig()->rc_target_bitrate, 256u);
  EXPECT_EQ(enc.GetAppliedBitrate(), 256u);
  ASSERT_EQ(enc.Encode(qvga.Frame()), 1);
  EXPECT_EQ(enc.GetConfig()->rc_target_bitrate, 700u);
  EXPECT_EQ(enc.GetAppliedBitrate(), 700u);
}

TEST(VP8Encoder, CbGoesToTheVPlaneAndCrToTheU) {
  RecordingSink sink;
  CVideoEncoderVPX enc(256, &sink, FixedClock);
  NV12 f = Flat(64, 48, 100, 0x40, 0xC0);
  ASSERT_EQ(enc.Encode(f.Frame()), 1);
  const vpx_image_t* img = enc.GetImage();
  for (uint32_t y = 0; y < 24; y++) {
    for (uint32_t x = 0; x < 32; x++) {
      ASSERT_EQ(img->planes[VPX_PLANE_U][y * img->stride[VPX_PLANE_U] + x], 0xC0);
      ASSERT_EQ(img->planes[VPX_PLANE_V][y * img->stride[VPX_PLANE_V] + x], 0x40);
    }
  }
}

// The picture libvpx was given for each frame (its luma and both chroma
// planes, row by row): what the encoder copied out of the camera's planes.
// (The encoded bytes themselves are not compared: libvpx's real-time mode
// picks its speed from the time each frame took.)
std::vector<std::vector<uint8_t>> Pictures(const std::vector<CCameraFrame>& frames) {
  std::vector<std::vector<uint8_t>> out;
  RecordingSink sink;
  CVideoEncoderVPX enc(256, &sink, FixedClock);
  for (const CCameraFrame& f : frames) {
    EXPECT_EQ(enc.Encode(f), 1);
    const vpx_image_t* img = enc.GetImage();
    if (!img) return out;
    std::vector<uint8_t> picture;
    for (int plane = 0; plane < 3; plane++) {
      const uint32_t w = plane ? img->d_w / 2 : img->d_w, h = plane ? img->d_h / 2 : img->d_h;
      for (uint32_t r = 0; r < h; r++) {
        const uint8_t* row = img->planes[plane] + r * img->stride[plane];
        picture.insert(picture.end(), row, row + w);
      }
    }
    out.push_back(std::move(picture));
  }
  return out;
}

// Row lengths beyond the width are skipped, not encoded: padded rows give
// the picture of tight rows. An odd width or height loses its last column
// or row (whole chroma pairs only).
TEST(VP8Encoder, PaddedRowsAndOddSizesGiveTheTightPicture) {
  const std::vector<NV12>& src = FfmpegFrames(176, 144, 4);
  ASSERT_EQ(src.size(), 4u);
  std::vector<NV12> padded;
  for (const NV12& f : src) padded.push_back(f.Padded(40));
  std::vector<CCameraFrame> tight, wide, odd;
  for (size_t i = 0; i < src.size(); i++) {
    tight.push_back(src[i].Frame());
    wide.push_back(padded[i].Frame());
    CCameraFrame o = padded[i].Frame();
    o.width = 177;  // inside the padding
    o.height = 143;
    odd.push_back(o);
  }
  const std::vector<std::vector<uint8_t>> want = Pictures(tight);
  ASSERT_EQ(want.size(), 4u);
  EXPECT_EQ(Pictures(wide), want);
  // 177 x 143 encodes as 176 x 142: the tight frames cut to that.
  std::vector<CCameraFrame> cut = tight;
  for (CCameraFrame& f : cut) f.height = 142;
  const std::vector<std::vector<uint8_t>> oddPictures = Pictures(odd);
  ASSERT_EQ(oddPictures.size(), 4u);
  EXPECT_EQ(oddPictures[0].size(), 176u * 142 * 3 / 2);
  EXPECT_EQ(oddPictures, Pictures(cut));
}

TEST(VP8Encoder, ShortOrMissingPlanesAreRefused) {
  NV12 f = Flat(64, 48, 100, 128, 128);
  struct Case {
    const char* name;
    void (*spoil)(CCameraFrame&);
  };
  const Case cases[] = {
      {"one plane", [](CCameraFrame& c) { c.planeCount = 1; }},
      {"no luma", [](CCameraFrame& c) { c.planes[0].data = nullptr; }},
      {"no chroma", [](CCameraFrame& c) { c.planes[1].data = nullptr; }},
      {"luma rows short", [](CCameraFrame& c) { c.planes[0].rowBytes = 63; }},
      {"chroma rows short", [](CCameraFrame& c) { c.planes[1].rowBytes = 62; }},
      {"luma plane short", [](CCameraFrame& c) { c.planes[0].height = 47; }},
      {"chroma plane short", [](CCameraFrame& c) { c.planes[1].height = 23; }},
      {"one pixel", [](CCameraFrame& c) { c.width = c.height = 1; }},
      {"too wide", [](CCameraFrame& c) { c.width = 5000; }},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    CVideoEncoderVPX enc(256, &sink, FixedClock);
    CCameraFrame frame = f.Frame();
    c.spoil(frame);
    EXPECT_EQ(enc.Encode(frame), 0) << c.name;
    EXPECT_TRUE(sink.packets.empty()) << c.name;
    EXPECT_FALSE(enc.IsConfigured()) << c.name;
  }
}

double PSNR(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int w, int h) {
  double se = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const double d = a[y * aStride + x] - b[y * bStride + x];
      se += d * d;
    }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * w * h / se);
}

// Frames of ffmpeg's test picture through encoder, packets, reassembly and
// libvpx's decoder: near their source; the decoded V plane carries the
// source's Cb, the U plane its Cr.
TEST(VP8Encoder, FramesSurviveTheRoundTrip) {
  const uint32_t w = 352, h = 288;
  const std::vector<NV12>& src = FfmpegFrames(w, h, 15);
  ASSERT_EQ(src.size(), 15u);
  RecordingSink sink;
  CVideoEncoderVPX enc(256, &sink, FixedClock);
  CVPXBuffer buffer;
  vpx_codec_ctx_t dec;
  ASSERT_EQ(vpx_codec_dec_init(&dec, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
  int decoded = 0;
  for (const NV12& f : src) {
    sink.packets.clear();
    ASSERT_EQ(enc.Encode(f.Frame()), 1);
    CVPXFrame* done = nullptr;
    for (const Packet& p : sink.packets) {
      done = buffer.AddFragment(p.bytes.data() + 12, p.bytes.data() + 24,
                                static_cast<uint32_t>(p.bytes.size() - 24));
    }
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(vpx_codec_decode(&dec, done->GetData(), done->GetSize(), nullptr, 0), VPX_CODEC_OK);
    vpx_codec_iter_t it = nullptr;
    const vpx_image_t* img = vpx_codec_get_frame(&dec, &it);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->d_w, w);
    ASSERT_EQ(img->d_h, h);
    decoded++;
    EXPECT_GE(PSNR(img->planes[0], img->stride[0], f.y.data(), f.yRow, w, h), 28.0) << decoded;
    std::vector<uint8_t> cb(w / 2 * h / 2), cr(cb.size());
    for (size_t i = 0; i < cb.size(); i++) {
      cb[i] = f.c[2 * i];
      cr[i] = f.c[2 * i + 1];
    }
    const int cw = static_cast<int>(w / 2), ch = static_cast<int>(h / 2);
    const double vCb =
        PSNR(img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V], cb.data(), cw, cw, ch);
    const double vCr =
        PSNR(img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V], cr.data(), cw, cw, ch);
    const double uCr =
        PSNR(img->planes[VPX_PLANE_U], img->stride[VPX_PLANE_U], cr.data(), cw, cw, ch);
    const double uCb =
        PSNR(img->planes[VPX_PLANE_U], img->stride[VPX_PLANE_U], cb.data(), cw, cw, ch);
    EXPECT_GT(vCb, vCr);
    EXPECT_GT(uCr, uCb);
  }
  vpx_codec_destroy(&dec);
  EXPECT_EQ(decoded, 15);
}

}  // namespace
