// Creation payloads of the camera and image stream surfaces, each form and
// each one cut short.
#include "mediasurf/surfpayload.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "comm/qvmsg.h"
#include "comm/turnstream.h"
#include "media/rtspprofile.h"

namespace {

void WriteProfile(CQVMSG* m) {
  CRTSPProfile p;
  p.m_url = CQVString("rtsp://127.0.0.1:8554/cam");
  p.m_codec = CRTSPProfile::CODEC_H264;
  p.m_payloadType = 96;
  p.Write(m);
}

void WriteRelay(CQVMSG* m) {
  uint8_t id[64] = {1, 2, 3};
  TURNStreamRef s(new CTURNStream("127.0.0.1", 4000, id, 1, 0));
  s->WriteRef(m);
}

// The message, and the same without its last four bytes (a string's
// padding alone may be missing).
std::pair<std::unique_ptr<CQVMSG>, std::unique_ptr<CQVMSG>> Forms(
    const std::function<void(CQVMSG*)>& write) {
  auto m = std::make_unique<CQVMSG>(0, 20117, 64, 0);
  write(m.get());
  auto cut = std::make_unique<CQVMSG>(0, 20117, 64, 0);
  cut->WriteRaw(m->GetPayload(), m->GetLength() - 4);
  m->Rewind();
  cut->Rewind();
  return {std::move(m), std::move(cut)};
}

TEST(SurfPayload, Camera) {
  struct {
    const char* name;
    uint8_t mode;
    bool profile, crop, relay;
  } cases[] = {
      {"mode 0", 0, false, false, false},
      {"profile", 1, true, false, false},
      {"profile and crop", 2, true, true, false},
      {"profile, crop and relay stream", 3, true, true, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [m, cut] = Forms([&](CQVMSG* m) {
      m->WriteInt(42);
      m->WriteByte(c.mode);
      if (c.profile) WriteProfile(m);
      if (c.crop)
        for (uint8_t v : {8, 8, 0, 16}) m->WriteByte(v);
      if (c.relay) WriteRelay(m);
    });
    CameraPayload p;
    ASSERT_TRUE(ReadCameraPayload(m.get(), &p));
    EXPECT_EQ(p.linkedId, 42u);
    EXPECT_EQ(p.mode, c.mode);
    ASSERT_EQ(p.profile != nullptr, c.profile);
    if (c.profile) {
      EXPECT_EQ(p.profile->m_codec, (uint32_t)CRTSPProfile::CODEC_H264);
      EXPECT_STREQ((const char*)p.profile->m_url, "rtsp://127.0.0.1:8554/cam");
    }
    EXPECT_EQ(p.crop.left, c.crop ? 8u : 0u);
    EXPECT_EQ(p.crop.bottom, c.crop ? 16u : 0u);
    ASSERT_EQ(p.relay != nullptr, c.relay);
    if (c.relay) {
      EXPECT_STREQ(p.relay->GetHost(), "127.0.0.1");
      EXPECT_EQ(p.relay->GetPort(), 4000u);
    }
    EXPECT_EQ(m->GetPosition(), m->GetLength());
    // Cut short, the payload reads as false; a profile that began is kept.
    CameraPayload short_;
    EXPECT_FALSE(ReadCameraPayload(cut.get(), &short_));
    EXPECT_EQ(short_.profile != nullptr, c.profile);
  }
}

TEST(SurfPayload, Image) {
  struct {
    const char* name;
    bool relay;
    uint8_t options;
  } cases[] = {
      {"plain", false, 0},
      {"option fields", false, 0x01},
      {"other low bits add nothing", false, 0x02},
      {"rectangles", false, 0x10},
      {"relay stream, option fields and rectangles", true, 0x11},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [m, cut] = Forms([&](CQVMSG* m) {
      if (c.relay) WriteRelay(m);
      m->WriteInt(7);
      m->WriteByte(c.options);
      if ((c.options & 0x0F) == 1) {
        m->WriteInt(0xAABBCCDD);
        m->WriteInt(0x1234);
      }
      if (c.options & 0x10)
        for (int v : {10, 20, 980, 960, 0, 0, 1000, 500}) m->WriteInt((uint32_t)v);
    });
    ImagePayload p;
    ASSERT_TRUE(ReadImagePayload(m.get(), c.relay, &p));
    EXPECT_EQ(p.linkedId, 7u);
    EXPECT_EQ(p.relay != nullptr, c.relay);
    EXPECT_EQ(p.option4, (c.options & 0x0F) == 1 ? 0xAABBCCDDu : 0u);
    EXPECT_EQ(p.option2, (c.options & 0x0F) == 1 ? 0x1234 : 0);
    EXPECT_EQ(p.hasRects, (c.options & 0x10) != 0);
    if (p.hasRects) {
      EXPECT_EQ(p.rects[0].x, 10);
      EXPECT_EQ(p.rects[0].height, 960);
      EXPECT_EQ(p.rects[1].width, 1000);
      EXPECT_EQ(p.rects[1].height, 500);
    }
    EXPECT_EQ(m->GetPosition(), m->GetLength());
    ImagePayload short_;
    EXPECT_FALSE(ReadImagePayload(cut.get(), c.relay, &short_));
  }
}

}  // namespace
