// Pictures cut into slices: GStreamer's RTSP server with x264 at one and at
// four slices a picture, its packets through the depacketizer's access
// units and the decoder, against ffmpeg's decode of the same units; and the
// same packets with one slice lost.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gst_peer.h"
#include "media/depacketizer.h"
#include "media/h264_decoder.h"
#include "videoclip.h"

namespace {

using videoclip::Bytes;

constexpr int kUnits = 40;  // access units recorded per stream

// The packets of the first kUnits access units (counted by marker bits)
// GStreamer sends on `mount`, over TCP, so none is lost on the way.
std::vector<Bytes> Record(const CGstPeer& gst, const std::string& mount) {
  std::vector<Bytes> packets;
  auto s = MakeSession(gst.URL(mount), CRTSP::TRANSPORT_TCP);
  if (!PlaySession(s.get())) return packets;
  std::vector<uint8_t> buf(65536);
  int markers = 0;
  CQVTimer timer;
  while (markers < kUnits && timer.QVTickCount() < 10000) {
    const int n = s->ReadPacket(buf.data(), (uint32_t)buf.size(), 1000);
    CRTPHeader h;
    if (n <= 0 || !ParseRTPHeader(buf.data(), (size_t)n, &h) || h.payloadType != 96) continue;
    packets.emplace_back(buf.begin(), buf.begin() + n);
    markers += h.marker;
  }
  s->Teardown();
  return packets;
}

uint32_t Timestamp(const Bytes& p) {
  return (uint32_t)p[4] << 24 | (uint32_t)p[5] << 16 | (uint32_t)p[6] << 8 | p[7];
}

// A packet that begins a slice: a single slice unit, or the first fragment
// of one.
bool StartsSlice(const Bytes& p) {
  CRTPHeader h;
  if (!ParseRTPHeader(p.data(), p.size(), &h) || h.payloadLength < 2) return false;
  const uint8_t* pl = p.data() + h.payloadOffset;
  const int type = pl[0] & 0x1F;
  if (type == 1 || type == 5) return true;
  return type == 28 && (pl[1] & 0x80) && ((pl[1] & 0x1F) == 1 || (pl[1] & 0x1F) == 5);
}

// Slice units in an access unit as the depacketizer writes it (start codes
// cannot occur inside a unit).
int Slices(const CDataPacket& unit) {
  int n = 0;
  for (uint32_t i = 0; i + 3 < unit.m_length; ++i)
    if (unit.m_data[i] == 0 && unit.m_data[i + 1] == 0 && unit.m_data[i + 2] == 1) {
      const int type = unit.m_data[i + 3] & 0x1F;
      n += type == 1 || type == 5;
    }
  return n;
}

struct Decoded {
  int units = 0;
  int pictures = 0;
  std::vector<int> slices;          // per access unit
  std::vector<uint32_t> concealed;  // the decoder's count after each unit
  uint32_t messages = 0;            // libavcodec's messages about the stream
  std::vector<std::string> md5s;
  Bytes annexB;  // every access unit, back to back
};

Decoded Decode(const std::vector<Bytes>& packets) {
  Decoded d;
  CH264Depacketizer depack(96);
  CH264Decoder decoder(nullptr, 1);
  EXPECT_TRUE(decoder.IsOpen());
  for (const Bytes& p : packets) {
    depack.AddPacket(p.data(), (uint32_t)p.size());
    while (CDataPacket* raw = depack.GetAccessUnit()) {
      std::unique_ptr<CDataPacket> unit(raw);
      d.units++;
      d.slices.push_back(Slices(*unit));
      d.annexB.insert(d.annexB.end(), unit->m_data, unit->m_data + unit->m_length);
      YUVFrameDesc f{};
      if (decoder.Decode(unit->m_data, unit->m_length, &f, 0, nullptr, nullptr) == kDecodeFrame) {
        d.pictures++;
        d.md5s.push_back(videoclip::MD5Hex(videoclip::Pack420(f)));
      }
      d.concealed.push_back(decoder.Log().Concealments());
    }
  }
  d.messages = decoder.Log().Messages();
  return d;
}

// The packets without slice `slice` (0 to 3) of the access unit `unit`.
std::vector<Bytes> WithoutSlice(const std::vector<Bytes>& packets, int unit, int slice) {
  std::vector<Bytes> out;
  int u = -1, s = -1;
  uint32_t ts = 0;
  for (const Bytes& p : packets) {
    if (u < 0 || Timestamp(p) != ts) {
      ts = Timestamp(p);
      u++;
      s = -1;
    }
    if (StartsSlice(p)) s++;
    if (u == unit && s == slice) continue;
    out.push_back(p);
  }
  return out;
}

class H264Slices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst = new CGstPeer();
    if (!gst->Port()) return;
    one = new std::vector<Bytes>(Record(*gst, "/h264s1"));
    four = new std::vector<Bytes>(Record(*gst, "/h264s4"));
  }
  static void TearDownTestSuite() {
    delete one;
    delete four;
    delete gst;
    one = four = nullptr;
    gst = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(gst->Port(), 0);
    ASSERT_TRUE(one && four);
    ASSERT_FALSE(one->empty());
    ASSERT_FALSE(four->empty());
  }
  static CGstPeer* gst;
  static std::vector<Bytes>* one;
  static std::vector<Bytes>* four;
};

CGstPeer* H264Slices::gst = nullptr;
std::vector<Bytes>* H264Slices::one = nullptr;
std::vector<Bytes>* H264Slices::four = nullptr;

// One picture per access unit whichever way the encoder cuts it, each as
// ffmpeg decodes the same units, and nothing concealed.
TEST_F(H264Slices, OnePictureForEveryAccessUnitAtOneAndFourSlices) {
  const struct {
    const char* name;
    const std::vector<Bytes>* packets;
    int slices;
  } cases[] = {{"one slice", one, 1}, {"four slices", four, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(*c.packets);
    EXPECT_EQ(d.units, kUnits);
    EXPECT_EQ(d.pictures, d.units);
    EXPECT_EQ(d.slices, std::vector<int>(d.units, c.slices));
    EXPECT_EQ(d.concealed.back(), 0u);
    EXPECT_EQ(d.messages, 0u);
    testref::TempDir dir;
    const std::string file = dir.File("units.h264");
    std::ofstream(file, std::ios::binary)
        .write((const char*)d.annexB.data(), (std::streamsize)d.annexB.size());
    EXPECT_EQ(d.md5s, videoclip::FrameMD5s(file));
  }
}

// A slice lost on the way (one of the middle, or the last with the marker
// bit, so the next timestamp ends the picture): that picture is shown with
// its missing part concealed, and the pictures after it are whole.
TEST_F(H264Slices, ALostSliceConcealsOnePicture) {
  constexpr int kUnit = 10;
  for (int slice : {1, 3}) {
    SCOPED_TRACE(slice);
    const std::vector<Bytes> lossy = WithoutSlice(*four, kUnit, slice);
    ASSERT_LT(lossy.size(), four->size());
    const Decoded d = Decode(lossy);
    // The last packets may wait in the jitter buffer for the lost one.
    ASSERT_GE(d.units, kUnits - 2);
    EXPECT_EQ(d.pictures, d.units);
    EXPECT_EQ(d.slices[kUnit], 3);
    for (int u = 0; u < d.units; ++u)
      EXPECT_EQ(d.concealed[u], u < kUnit ? 0u : 1u) << "access unit " << u;
  }
}

}  // namespace
