// VP8 fragment reassembly and decoding, against libvpx frames written by
// ffmpeg (IVF), cut into fragments by the scripted camera.
#include "media/vpx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "videoclip.h"

namespace {

using videoclip::Bytes;

Bytes Header(uint16_t id, uint16_t length, uint32_t offset, uint8_t flags) {
  return {(uint8_t)id,
          (uint8_t)(id >> 8),
          (uint8_t)length,
          (uint8_t)(length >> 8),
          (uint8_t)offset,
          (uint8_t)(offset >> 8),
          (uint8_t)(offset >> 16),
          (uint8_t)(offset >> 24),
          flags,
          0,
          0,
          0};
}

struct Fragment {
  uint16_t id;
  uint32_t offset;
  uint16_t length;
  bool last;
  int expect;  // the frame id completed by this fragment, or -1
};

CVPXFrame* Add(CVPXBuffer& b, const Fragment& f, const Bytes& data) {
  const Bytes h = Header(f.id, f.length, f.offset, f.last ? 1 : 0);
  return b.AddFragment(h.data(), data.data(), (uint32_t)data.size());
}

TEST(VPXBuffer, FragmentTable) {
  struct Case {
    const char* name;
    std::vector<Fragment> fragments;
  } cases[] = {
      {"out of order",
       {{7, 2000, 1000, true, -1}, {7, 0, 1000, false, -1}, {7, 1000, 1000, false, 7}}},
      {"two frames at once, the next replaces the older",
       {{7, 0, 1000, false, -1},
        {8, 0, 1000, false, -1},
        {8, 1000, 500, true, 8},
        {9, 500, 500, true, -1},
        {7, 1000, 1000, true, -1},  // frame 7 is gone: this starts it afresh
        {9, 0, 500, false, 9}}},
      {"offset 199000 + 1000 is dropped", {{3, 0, 1000, false, -1}, {3, 199000, 1000, true, -1}}},
      {"the largest frame",
       {{3, 198999, 1000, true, -1},
        {3, 0, 60000, false, -1},
        {3, 60000, 60000, false, -1},
        {3, 120000, 60000, false, -1},
        {3, 180000, 18999, false, 3}}},
      {"a repeated fragment of a complete frame returns it again",
       {{4, 0, 100, true, 4}, {4, 0, 100, true, 4}}},
      {"single fragment", {{5, 0, 1, true, 5}}},
      {"the second frame at the start takes the empty slot",
       {{0, 0, 1000, false, -1}, {1, 0, 500, true, 1}, {0, 1000, 500, true, 0}}},
      {"ids wrap: frame 65535 is older than frame 0",
       {{65535, 0, 100, true, 65535},
        {0, 0, 100, false, -1},
        {1, 0, 100, true, 1},
        {0, 100, 100, true, 0}}},
  };
  const Bytes payload(200000, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVPXBuffer b;
    for (size_t i = 0; i < c.fragments.size(); ++i) {
      const Fragment& f = c.fragments[i];
      CVPXFrame* done = Add(b, f, Bytes(payload.begin(), payload.begin() + f.length));
      if (f.expect < 0) {
        EXPECT_EQ(done, nullptr) << "fragment " << i;
      } else {
        ASSERT_NE(done, nullptr) << "fragment " << i;
        EXPECT_EQ(done->GetId(), (uint32_t)f.expect);
      }
    }
  }
}

TEST(VPXBuffer, LengthsBeyondTheBytesOrTheFrame) {
  CVPXBuffer b;
  const Bytes data(100, 1);
  // Claims 200 bytes, has 100.
  Bytes h = Header(1, 200, 0, 1);
  EXPECT_EQ(b.AddFragment(h.data(), data.data(), 100), nullptr);
  // An offset that wraps past the bound in 32 bits.
  h = Header(1, 100, 0xFFFFFFF0u, 1);
  EXPECT_EQ(b.AddFragment(h.data(), data.data(), 100), nullptr);
  h = Header(1, 100, 0, 1);
  CVPXFrame* f = b.AddFragment(h.data(), data.data(), 100);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 100u);
  EXPECT_EQ(Bytes(f->GetData(), f->GetData() + 100), data);
  // The slot helpers alone.
  CVPXFrame frame;
  EXPECT_EQ(frame.AddData(2, data.data(), 50, 50, 1), nullptr);
  EXPECT_FALSE(frame.IsComplete());
  EXPECT_EQ(frame.AddData(2, data.data(), 0, 50, 0), &frame);
}

struct Frag {
  Bytes header, data;
};

TEST(VP8Decoder, ShuffledFragmentsDecodeLikeFFmpeg) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "clip.ivf",
      "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 12 -c:v libvpx -b:v 800k -g 6 -f ivf");
  ASSERT_FALSE(file.empty());
  const std::vector<std::string> want = videoclip::FrameMD5s(file);
  ASSERT_EQ(want.size(), 12u);
  std::vector<std::vector<Frag>> frames;
  uint32_t lastId = 0xFFFFFFFF;
  for (const Bytes& p : videoclip::Packetize(dir, "vp8:" + file)) {
    ASSERT_GE(p.size(), 12u + kVPXFragmentHeader);
    Frag f{Bytes(p.begin() + 12, p.begin() + 24), Bytes(p.begin() + 24, p.end())};
    const uint32_t id = f.header[0] | f.header[1] << 8;
    if (id != lastId) frames.emplace_back();
    lastId = id;
    frames.back().push_back(f);
  }
  ASSERT_EQ(frames.size(), 12u);
  size_t largest = 0;
  for (auto& fr : frames) largest = std::max(largest, fr.size());
  ASSERT_GT(largest, 2u);  // the key frame comes in several fragments

  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rnd(seed);
    CVPXBuffer buffer;
    CVP8Decoder dec;
    ASSERT_TRUE(dec.IsOpen());
    std::vector<std::string> got;
    for (auto fr : frames) {
      std::shuffle(fr.begin(), fr.end(), rnd);
      for (size_t i = 0; i < fr.size(); ++i) {
        CVPXFrame* done =
            buffer.AddFragment(fr[i].header.data(), fr[i].data.data(), (uint32_t)fr[i].data.size());
        ASSERT_EQ(done != nullptr, i + 1 == fr.size());
        if (!done) continue;
        YUVFrameDesc d;
        ASSERT_EQ(dec.Decode(done->GetData(), done->GetSize(), &d, 0, nullptr, nullptr),
                  kDecodeFrame);
        EXPECT_EQ(d.width, 320);
        EXPECT_EQ(d.height, 240);
        got.push_back(videoclip::MD5Hex(videoclip::Pack420(d)));
      }
    }
    EXPECT_EQ(got, want);
  }
}

TEST(VP8Decoder, GarbageDecodesNothing) {
  CVP8Decoder dec;
  ASSERT_TRUE(dec.IsOpen());
  std::mt19937 rnd(3);
  Bytes junk(3000);
  for (int i = 0; i < 20; ++i) {
    for (uint8_t& b : junk) b = (uint8_t)rnd();
    YUVFrameDesc d;
    const int r = dec.Decode(junk.data(), (uint32_t)junk.size(), &d, 0, nullptr, nullptr);
    EXPECT_TRUE(r == kDecodeNothing || r == kDecodeFrame);
  }
}

}  // namespace
