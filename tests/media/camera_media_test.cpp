// The scripted camera's media from files made by ffmpeg: each stream
// arrives through the RTSP client with the payload type and the payload
// format of its RFC (or, for VP8, the client's own fragment form).
#include <gtest/gtest.h>

#include <map>

#include "camera_peer.h"
#include "common/pyref.h"
#include "media/rtp.h"

namespace {

struct CPacket {
  CRTPHeader h;
  std::vector<uint8_t> payload;
};

// Makes a file with ffmpeg; "" when ffmpeg failed.
std::string MakeFile(const testref::TempDir& dir, const std::string& name,
                     const std::string& args) {
  std::string path = dir.File(name);
  std::string cmd = "ffmpeg -nostdin -loglevel error -y " + args + " '" + path + "'";
  return system(cmd.c_str()) == 0 ? path : "";
}

std::vector<CPacket> Stream(const std::string& media, int count, int mtu = 1400) {
  std::vector<CPacket> out;
  CCameraPeer cam({"--media", media, "--mtu", std::to_string(mtu)});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
  if (!PlaySession(s.get())) return out;
  cam.Command("count " + std::to_string(count));
  std::vector<uint8_t> buf(65536);
  for (int i = 0; i < count; i++) {
    int n = s->ReadPacket(buf.data(), (uint32_t)buf.size(), 2000);
    CPacket p;
    if (n <= 0 || !ParseRTPHeader(buf.data(), (size_t)n, &p.h)) break;
    p.payload.assign(buf.begin() + p.h.payloadOffset,
                     buf.begin() + p.h.payloadOffset + p.h.payloadLength);
    out.push_back(p);
  }
  return out;
}

}  // namespace

TEST(CameraMedia, H264SingleStapAndFragmentedUnits) {
  testref::TempDir dir;
  std::string file = MakeFile(dir, "clip.h264",
                              "-f lavfi -i testsrc=size=320x240:rate=10 -frames:v 3 -c:v libx264 "
                              "-g 3 -bsf:v h264_mp4toannexb -f h264");
  ASSERT_FALSE(file.empty());
  std::vector<CPacket> pk = Stream("h264:" + file, 30, 600);
  ASSERT_GE(pk.size(), 10u);
  std::map<int, int> types;
  int inFragment = 0, fragments = 0;
  for (const CPacket& p : pk) {
    EXPECT_EQ(p.h.payloadType, 96);
    ASSERT_FALSE(p.payload.empty());
    EXPECT_LE(p.payload.size(), 600u);
    int type = p.payload[0] & 0x1F;
    types[type]++;
    if (type == 24) {
      // STAP-A: 16-bit sizes and units that fill the packet exactly.
      size_t i = 1;
      std::vector<int> inner;
      while (i + 2 <= p.payload.size()) {
        size_t n = (size_t)p.payload[i] << 8 | p.payload[i + 1];
        ASSERT_LE(i + 2 + n, p.payload.size());
        inner.push_back(p.payload[i + 2] & 0x1F);
        i += 2 + n;
      }
      EXPECT_EQ(i, p.payload.size());
      EXPECT_EQ(inner.front(), 7);
    } else if (type == 28) {
      int start = p.payload[1] & 0x80, end = p.payload[1] & 0x40;
      EXPECT_TRUE(start ? !inFragment : inFragment);
      inFragment = !end;
      fragments += end ? 1 : 0;
      EXPECT_EQ(p.h.marker, end && ((p.payload[1] & 0x1F) == 5 || (p.payload[1] & 0x1F) == 1));
    }
  }
  EXPECT_GT(types[24], 0);
  EXPECT_GT(fragments, 0);
}

TEST(CameraMedia, JpegAfterRFC2435) {
  testref::TempDir dir;
  std::string file =
      MakeFile(dir, "frame.jpg", "-f lavfi -i testsrc=size=320x240 -frames:v 1 -pix_fmt yuvj420p");
  ASSERT_FALSE(file.empty());
  std::vector<CPacket> pk = Stream("jpeg:" + file, 6, 1000);
  ASSERT_GE(pk.size(), 2u);
  uint32_t expectOffset = 0;
  for (const CPacket& p : pk) {
    EXPECT_EQ(p.h.payloadType, 26);
    const std::vector<uint8_t>& b = p.payload;
    uint32_t offset = (uint32_t)b[1] << 16 | b[2] << 8 | b[3];
    EXPECT_EQ(offset, expectOffset);
    EXPECT_EQ(b[4], 1);  // 4:2:0
    EXPECT_EQ(b[5], 255);
    EXPECT_EQ(b[6], 40);
    EXPECT_EQ(b[7], 30);
    size_t head = 8;
    if (offset == 0) {
      // Quantisation tables in band (Q 255): 64 bytes each, as the file has them.
      size_t tables = (size_t)(b[10] << 8 | b[11]);
      EXPECT_TRUE(tables == 64 || tables == 128) << tables;
      head += 4 + tables;
    }
    expectOffset = p.h.marker ? 0 : offset + (uint32_t)(b.size() - head);
  }
}

TEST(CameraMedia, Vp8FragmentsInTheClientsForm) {
  testref::TempDir dir;
  std::string file = MakeFile(dir, "clip.ivf",
                              "-f lavfi -i testsrc=size=320x240:rate=10 -frames:v 3 -c:v libvpx "
                              "-b:v 2M -f ivf");
  ASSERT_FALSE(file.empty());
  std::vector<CPacket> pk = Stream("vp8:" + file, 8);
  ASSERT_GE(pk.size(), 4u);
  uint32_t expectOffset = 0;
  for (const CPacket& p : pk) {
    EXPECT_EQ(p.h.payloadType, 110);
    const std::vector<uint8_t>& b = p.payload;
    ASSERT_GE(b.size(), 12u);
    uint32_t length = b[2] | b[3] << 8;
    uint32_t offset = b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24;
    EXPECT_EQ(length, b.size() - 12);
    EXPECT_LE(length, 1288u);
    EXPECT_EQ(offset, expectOffset);
    EXPECT_EQ(b[8] & 1, p.h.marker);
    expectOffset = (b[8] & 1) ? 0 : offset + length;
  }
}

TEST(CameraMedia, AudioPayloads) {
  testref::TempDir dir;
  std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=";
  struct {
    const char* kind;
    std::string args;
    int payloadType;
    size_t size;
  } cases[] = {
      {"pcmu", sine + "8000 -t 0.5 -f mulaw", 0, 160},
      {"pcma", sine + "8000 -t 0.5 -f alaw", 8, 160},
      {"l16", sine + "44100 -t 0.5 -f s16be", 11, 1764},
      {"opus", sine + "48000 -t 0.5 -c:a libopus -f ogg", 97, 0},
  };
  for (auto& c : cases) {
    std::string file = MakeFile(dir, std::string("audio.") + c.kind, c.args);
    ASSERT_FALSE(file.empty()) << c.kind;
    std::vector<CPacket> pk = Stream(std::string(c.kind) + ":" + file, 5);
    ASSERT_EQ(pk.size(), 5u) << c.kind;
    for (const CPacket& p : pk) {
      EXPECT_EQ(p.h.payloadType, c.payloadType) << c.kind;
      if (c.size) EXPECT_EQ(p.payload.size(), c.size) << c.kind;
    }
    if (!c.size) {
      // Opus packets, not the Ogg headers: a TOC byte, no "OpusHead".
      EXPECT_NE(std::string(pk[0].payload.begin(), pk[0].payload.end()).find("Opus"), 0u);
    }
  }
}
