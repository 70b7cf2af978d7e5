// The image stream surface without GL: 20125 frames on the controller road
// (as the dispatcher hands them over) and on a relay stream's road, 20140
// chunks, the resource cache and the frame-rate limit on the scene's clock.
// Pictures are made by ffmpeg; the references are ffmpeg's decodes and the
// JPEG decoder's pixels of the original files.
#include "mediasurf/surf_imagelocal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/qvmsg.h"
#include "comm/resourcemanager.h"
#include "comm/turnstream.h"
#include "common/child_process.h"
#include "common/filebytes.h"
#include "common/pyref.h"
#include "media/turbojpeg.h"
#include "mediasurf/pngdib.h"
#include "recording_render.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"
#include "videoclip.h"

namespace {

using namespace videotest;
using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const std::string& path) {
  const std::string s = testref::ReadFileBytes(path);
  return Bytes(s.begin(), s.end());
}

// The access units of an Annex B stream: each ends with its slice (the
// encoder writes one slice a picture).
std::vector<Bytes> AccessUnits(const Bytes& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); i++)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3);
  std::vector<Bytes> out;
  Bytes unit;
  for (size_t k = 0; k < starts.size(); k++) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    unit.insert(unit.end(), {0, 0, 1});
    unit.insert(unit.end(), s.begin() + (ptrdiff_t)starts[k], s.begin() + (ptrdiff_t)end);
    const int type = s[starts[k]] & 0x1F;
    if (type == 1 || type == 5) {
      out.push_back(unit);
      unit.clear();
    }
  }
  return out;
}

// The data part of a 20125 frame: u32 length, the data padded to 4, and
// the digest when given.
void WriteImageData(CQVMSG* msg, const Bytes& data, const uint8_t* digest = nullptr) {
  msg->WriteInt((uint32_t)data.size());
  Bytes padded = data;
  padded.resize((data.size() + 3) & ~(size_t)3);
  if (!padded.empty()) msg->WriteRaw(padded.data(), (uint32_t)padded.size());
  if (digest) msg->WriteData(digest, 16);
}

class SurfImageLocalTest : public ::testing::Test {
 protected:
  SurfImageLocalTest() : factory(&log), runner(640, 480), cache(dir.Path().c_str()) {
    runner.host.resources = &cache;
    cache.Init();
  }
  ~SurfImageLocalTest() override {
    if (surface) {
      runner.Root()->RemoveChild(surface);
      delete surface;
    }
    runner.host.resources = nullptr;
  }
  CSurfImageLocal* Make(uint32_t kind = 3, uint32_t style = 0) {
    CQVRect r(0, 0, 320, 240);
    surface = new CSurfImageLocal(runner.Root(), 7, r, r, kind);
    runner.Root()->AddChild(surface);
    surface->SetStyle(style);
    CQVMSG msg(0, 20100, 16, 0);
    msg.WriteInt(0);
    msg.WriteByte(0);
    msg.Rewind();
    surface->ReadPayload(&msg, 0);
    return surface;
  }
  // A frame on the controller road: the dispatcher has read up to the data.
  void Frame(uint32_t flags, const Bytes& data, const uint8_t* digest = nullptr) {
    CQVMSG msg(0, 20125, (uint32_t)data.size() + 64, 0);
    WriteImageData(&msg, data, digest);
    msg.Rewind();
    surface->OnImageData(flags, &msg);
    // The surface's decode thread has the frame; it is shown once decoded.
    ASSERT_TRUE(surface->WaitDecoded());
  }
  // Two timer passes: the first starts the surface's one-shot timer, the
  // second (a millisecond later) runs it.
  void HandOver() {
    runner.Advance(0);
    runner.Advance(1);
  }
  // The surface, removed from the tree, is freed by a later frame (within
  // 5 s); the fixture no longer owns it.
  bool FreedByTheScene() {
    CSurf* gone = surface;
    surface = nullptr;
    for (int i = 0; i < 1000; i++) {
      runner.Frame();
      for (CSurf* s : runner.host.Deleted())
        if (s == gone) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  size_t RGB() {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.rgb.size();
  }
  size_t YUV() {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.yuvMD5.size();
  }

  testref::TempDir dir;
  CFrameLog log;
  CRecordingFactory factory;
  surftest::CSceneRunner runner;
  CResourceManager cache;
  CSurfImageLocal* surface = nullptr;
};

std::string MakeJPEG(const testref::TempDir& dir, const std::string& name, int w, int h) {
  return videoclip::MakeClip(dir, name,
                             "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                                 std::to_string(h) + " -frames:v 1 -q:v 3");
}

Bytes DecodedRGB(const Bytes& jpeg) {
  CPlatformJPEGDecoder decoder;
  std::unique_ptr<CRGBBuf> b(decoder.DecodePacket(jpeg.data(), (uint32_t)jpeg.size(), 0));
  Bytes rows;
  if (!b) return rows;
  for (int y = 0; y < b->m_height; y++)
    rows.insert(rows.end(), b->GetPixelPtr(0, y),
                b->GetPixelPtr(0, y) + (size_t)b->m_width * b->m_bytesPerPixel);
  return rows;
}

TEST_F(SurfImageLocalTest, JPEGFramesShowTheDecodersPixelsAndSmallOnesAreIgnored) {
  const std::string file = MakeJPEG(dir, "a.jpg", 160, 120);
  ASSERT_FALSE(file.empty());
  const Bytes jpeg = FileBytes(file);
  ASSERT_GE(jpeg.size(), 1024u);
  Make();
  Frame(2, jpeg);
  ASSERT_EQ(RGB(), 1u);
  EXPECT_EQ(log.rgb[0], DecodedRGB(jpeg));
  EXPECT_EQ(surface->GetOrientationMode(), 0u);
  // Format 8 turns the picture by 180 degrees.
  Frame(8, jpeg);
  EXPECT_EQ(RGB(), 2u);
  EXPECT_EQ(surface->GetOrientationMode(), 2u);
  // 900 bytes are not a picture worth decoding.
  Frame(8, Bytes(jpeg.begin(), jpeg.begin() + 900));
  EXPECT_EQ(RGB(), 2u);
}

TEST_F(SurfImageLocalTest, H264QuarterSizeReportsOnceAndTurnedModeSwapsSides) {
  struct Case {
    const char* name;
    uint32_t format, style;
    std::vector<uint32_t> report;
  } cases[] = {
      {"format 13 at a quarter", 13, 0, {320, 180}},
      {"format 9 turned by 90 degrees", 9, 0x40000000u, {720, 1280}},
  };
  const std::string clip = videoclip::MakeClip(
      dir, "hd.h264",
      "-f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 2 -c:v libx264 -pix_fmt yuv420p "
      "-preset ultrafast -bf 0 -bsf:v h264_mp4toannexb -f h264");
  ASSERT_FALSE(clip.empty());
  const std::vector<Bytes> units = AccessUnits(FileBytes(clip));
  ASSERT_EQ(units.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.host.ClearReports();
    Make(3, c.style);
    for (const Bytes& u : units) Frame(c.format, u);
    EXPECT_EQ(YUV() % 2, 0u);
    EXPECT_EQ(ReportValues(runner, 20221), (std::vector<std::vector<uint32_t>>{c.report}));
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
  }
}

TEST_F(SurfImageLocalTest, FrameRateLimitHoldsTheNewestPictureForTheSceneTimer) {
  const std::string clip = videoclip::MakeClip(
      dir, "s.h264",
      "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuv420p -bf 0 "
      "-bsf:v h264_mp4toannexb -f h264");
  ASSERT_FALSE(clip.empty());
  const std::vector<Bytes> units = AccessUnits(FileBytes(clip));
  ASSERT_EQ(units.size(), 3u);
  const std::vector<std::string> want = videoclip::FrameMD5s(clip);
  Make();
  surface->Command(0x10000000, 10, 0);
  // Three pictures at once: the first shows, the third waits (the second is
  // replaced by it), and the message thread is never held up.
  for (const Bytes& u : units) Frame(9, u);
  EXPECT_EQ(YUV(), 1u);
  EXPECT_TRUE(surface->HoldsPicture());
  runner.Advance(99);
  EXPECT_EQ(YUV(), 1u);
  runner.Advance(1);
  ASSERT_EQ(YUV(), 2u);
  EXPECT_EQ(log.yuvMD5[0], want[0]);
  EXPECT_EQ(log.yuvMD5[1], want[2]);
  EXPECT_FALSE(surface->HoldsPicture());
}

TEST_F(SurfImageLocalTest, RelayFramesForAnotherSurfaceChangeNothing) {
  const Bytes jpeg = FileBytes(MakeJPEG(dir, "b.jpg", 96, 64));
  Make(3);
  for (uint32_t id : {8u, 7u}) {
    CQVMSG msg(0, 20125, (uint32_t)jpeg.size() + 64, 0);
    msg.WriteInt(id);
    msg.WriteInt(2 | kImageRect0);
    for (int32_t v : {10, 20, 96, 64}) msg.WriteInt((uint32_t)v);
    WriteImageData(&msg, jpeg);
    msg.Rewind();
    surface->ProcessTURNMessage(&msg);
    ASSERT_TRUE(surface->WaitDecoded());
    EXPECT_EQ(RGB(), id == 7 ? 1u : 0u);
    // The rectangle waits for the render thread's timer pass: the stream's
    // thread never changes the tree.
    EXPECT_EQ(surface->GetRect(0), CQVRect(0, 0, 320, 240));
    HandOver();
    EXPECT_EQ(surface->GetRect(0), id == 7 ? CQVRect(10, 20, 96, 64) : CQVRect(0, 0, 320, 240));
  }
  // A command on the relay stream for this surface, and one for another.
  for (uint32_t id : {8u, 7u}) {
    CQVMSG cmd(0, 20120, 16, 0);
    for (uint32_t v : {id, 0x10000000u, id == 7 ? 5u : 3u, 0u}) cmd.WriteInt(v);
    cmd.Rewind();
    surface->ProcessTURNMessage(&cmd);
  }
  EXPECT_EQ(surface->GetFrameRateLimit(), 0u);
  HandOver();
  EXPECT_EQ(surface->GetFrameRateLimit(), 5u);
}

TEST_F(SurfImageLocalTest, CacheKeepsOnlyDecodedPicturesAndNeverReplacesADigest) {
  const std::string file =
      videoclip::MakeClip(dir, "p.png", "-f lavfi -i testsrc=size=32x24 -frames:v 1");
  ASSERT_FALSE(file.empty());
  const Bytes png = FileBytes(file);
  // The cache keeps bytes only under their MD5 digest: these are the real
  // ones, so what is refused below is refused for the reason named.
  const Bytes junk(png.size(), 0x42);
  const std::string pngMD5 = testref::MD5Digest(std::string(png.begin(), png.end()));
  const std::string junkMD5 = testref::MD5Digest(std::string(junk.begin(), junk.end()));
  const uint8_t* digest = (const uint8_t*)pngMD5.data();
  const uint8_t* other = (const uint8_t*)junkMD5.data();
  Make();
  // Bytes that do not decode are not stored.
  Frame(5 | kImageToCache, junk, other);
  Frame(5 | kImageFromCache, Bytes(other, other + 16));
  EXPECT_EQ(log.dibSizes.size(), 0u);
  // A picture that decoded is stored and shown from the cache later.
  Frame(5 | kImageToCache, png, digest);
  ASSERT_EQ(log.dibSizes.size(), 1u);
  Frame(5 | kImageFromCache, Bytes(digest, digest + 16));
  ASSERT_EQ(log.dibSizes.size(), 2u);
  EXPECT_EQ(log.dibSizes[1], (std::pair<int, int>{32, 24}));
  // Another picture under a held digest leaves the held one.
  const Bytes second =
      FileBytes(videoclip::MakeClip(dir, "q.png", "-f lavfi -i testsrc=size=16x8 -frames:v 1"));
  Frame(5 | kImageToCache, second, digest);
  Frame(5 | kImageFromCache, Bytes(digest, digest + 16));
  ASSERT_EQ(log.dibSizes.size(), 4u);
  EXPECT_EQ(log.dibSizes[3], (std::pair<int, int>{32, 24}));
}

TEST_F(SurfImageLocalTest, ChunksAssembleAPictureAndHostileTotalsAreRefused) {
  const std::string file =
      videoclip::MakeClip(dir, "c.png", "-f lavfi -i testsrc=size=40x30 -frames:v 1");
  const Bytes png = FileBytes(file);
  ASSERT_GT(png.size(), 100u);
  Make();
  auto chunk = [&](uint32_t offset, uint32_t length, uint32_t total, const uint8_t* bytes) {
    CQVMSG msg(0, 20140, length + 16, 0);
    msg.WriteInt(offset);
    msg.WriteInt(length);
    msg.WriteInt(total);
    if (length) msg.WriteRaw(bytes, length);
    msg.Rewind();
    surface->OnImageChunk(&msg);
    ASSERT_TRUE(surface->WaitDecoded());
  };
  // Totals past 16 MiB, and a length the message does not hold.
  chunk(0, 10, 0xFFFFFFF0u, png.data());
  chunk(0xFFFFFFF0u, 32, 0xFFFFFFFFu, png.data());
  CQVMSG shortMsg(0, 20140, 16, 0);
  for (uint32_t v : {0u, 5000u, (uint32_t)png.size()}) shortMsg.WriteInt(v);
  shortMsg.Rewind();
  surface->OnImageChunk(&shortMsg);
  ASSERT_TRUE(surface->WaitDecoded());
  EXPECT_EQ(log.dibSizes.size(), 0u);
  const uint32_t half = (uint32_t)png.size() / 2;
  chunk(0, half, (uint32_t)png.size(), png.data());
  EXPECT_EQ(log.dibSizes.size(), 0u);
  chunk(half, (uint32_t)png.size() - half, (uint32_t)png.size(), png.data() + half);
  ASSERT_EQ(log.dibSizes.size(), 1u);
  EXPECT_EQ(log.dibSizes[0], (std::pair<int, int>{40, 30}));
}

TEST_F(SurfImageLocalTest, ClearDiscardsThePicture) {
  const Bytes jpeg = FileBytes(MakeJPEG(dir, "d.jpg", 96, 64));
  Make();
  Frame(2, jpeg);
  const size_t before = runner.Scene()->GarbageCount();
  Frame(100, Bytes{0});
  EXPECT_EQ(runner.Scene()->GarbageCount(), before + 1);
  EXPECT_EQ(surface->GetRenderObject(), nullptr);
}

TEST(PNGToDIB, SignatureAndObject) {
  CFrameLog log;
  CRecordingFactory factory(&log);
  testref::TempDir dir;
  const Bytes png =
      FileBytes(videoclip::MakeClip(dir, "e.png", "-f lavfi -i testsrc=size=20x10 -frames:v 1"));
  EXPECT_EQ(LoadPNGToDIB(png.data() + 1, (uint32_t)png.size() - 1, nullptr), nullptr);
  CRenderObject* made = LoadPNGToDIB(png.data(), (uint32_t)png.size(), nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(LoadPNGToDIB(png.data(), (uint32_t)png.size(), made), made);
  EXPECT_EQ(log.dibSizes, (std::vector<std::pair<int, int>>{{20, 10}, {20, 10}}));
  made->Release();
}

}  // namespace

namespace {

TEST_F(SurfImageLocalTest, StatisticsTextChildShowsFormatSizeAndRates) {
  const Bytes jpeg = FileBytes(MakeJPEG(dir, "s.jpg", 96, 64));
  Make();
  CQVRect r(0, 0, 320, 20);
  EXPECT_EQ(surface->CreateChild(37, 50, r, r), nullptr);
  CSurf* child = surface->CreateChild(38, 50, r, r);
  ASSERT_NE(child, nullptr);
  surface->AddChild(child);
  EXPECT_EQ(child->GetKind(), 6u);
  Frame(2, jpeg);
  runner.Advance(1000);
  Frame(2, jpeg);
  const std::string text = surface->GetStatsText();
  EXPECT_EQ(text.rfind("FMT:JPEG-SW 96x64 FPS ", 0), 0u) << text;
  EXPECT_NE(text.find(" kbps"), std::string::npos) << text;
  EXPECT_NE(TextOf(child), text);
  PaintOnce(runner, surface);
  EXPECT_EQ(TextOf(child), text);
}

TEST_F(SurfImageLocalTest, ImageRectangleAtOnceOrAnimatedToTheWholePicture) {
  Make();
  const CQVRect part(100, 200, 500, 400);
  // Index 0 is the base's: nothing changes here.
  surface->SetImageRect(0, 0, part, 0);
  EXPECT_EQ(surface->GetImageRect(0), CQVRect());
  surface->SetImageRect(1, 0, part, 0);
  EXPECT_EQ(surface->GetImageRect(0), part);
  EXPECT_EQ(surface->GetImageRect(1), CQVRect());
  // An empty target over 1000 ms: the whole picture at the end.
  surface->SetImageRect(1, 0, CQVRect(), 1000);
  runner.Advance(400);
  const CQVRect mid = surface->GetImageRect(0);
  EXPECT_LT(mid.x, 100);
  EXPECT_GT(mid.x, 0);
  EXPECT_GT(mid.width, 500);
  EXPECT_LT(mid.width, 1000);
  runner.Advance(700);
  EXPECT_EQ(surface->GetImageRect(0), CQVRect(0, 0, 1000, 1000));
}

TEST_F(SurfImageLocalTest, FitStyleNarrowsTheScreenRectangleToThePicture) {
  const Bytes jpeg = FileBytes(MakeJPEG(dir, "f.jpg", 96, 64));
  Make(3, CSurfImageLocal::kStyleFit);
  EXPECT_EQ(surface->GetScreenRect(0, 0), CQVRect(0, 0, 320, 240));
  Frame(2, jpeg);
  // 96 x 64 in 320 x 240: full width, 213 high, centred (13.5 rounded up).
  EXPECT_EQ(surface->GetScreenRect(0, 0), CQVRect(0, 14, 320, 213));
  // Drawing places it from the origin its parent hands down: the same.
  RenderContext ctx;
  const SurfChildOrigin origin(*runner.Root(), ctx);
  EXPECT_EQ(surface->GetRenderRect(ctx), CQVRect(0, 14, 320, 213));
}

TEST_F(SurfImageLocalTest, CachedChunkMessageKeepsTheDecodedPictureUnderItsDigest) {
  const Bytes jpeg = FileBytes(MakeJPEG(dir, "c.jpg", 96, 64));
  const Bytes other = FileBytes(MakeJPEG(dir, "d.jpg", 64, 48));
  const std::string md5 = testref::MD5Digest(std::string(jpeg.begin(), jpeg.end()));
  const uint8_t* digest = (const uint8_t*)md5.data();
  Make();
  auto chunk = [&](uint16_t id, const Bytes& picture) {
    CQVMSG msg(0, id, (uint32_t)picture.size() + 64, 0);
    for (uint32_t v : {0u, (uint32_t)picture.size(), (uint32_t)picture.size()}) msg.WriteInt(v);
    msg.WriteRaw(picture.data(), (uint32_t)picture.size());
    msg.WriteData(digest, 16);
    msg.Rewind();
    surface->OnImageChunk(&msg);
    ASSERT_TRUE(surface->WaitDecoded());
  };
  // 20140 keeps nothing; 20165 keeps the picture; a second 20165 under the
  // same digest does not replace it.
  chunk(20140, jpeg);
  CResourceData held;
  EXPECT_FALSE(cache.LoadResource(digest, &held));
  chunk(20165, jpeg);
  ASSERT_TRUE(cache.LoadResource(digest, &held));
  EXPECT_EQ(Bytes(held.GetData(), held.GetData() + held.GetSize()), jpeg);
  chunk(20165, other);
  ASSERT_TRUE(cache.LoadResource(digest, &held));
  EXPECT_EQ(Bytes(held.GetData(), held.GetData() + held.GetSize()), jpeg);
  EXPECT_EQ(RGB(), 3u);
}

// A type-43 surface on the relay's end of a stream (relay_stream.py).
// The wire frame of 20125 for surface 7 (no rectangles).
Bytes ImageFrameWire(uint32_t format, const Bytes& data) {
  CQVMSG msg(0, 20125, (uint32_t)data.size() + 64, 0);
  msg.WriteInt(7);
  msg.WriteInt(format);
  WriteImageData(&msg, data);
  return Bytes(msg.GetWire(), msg.GetWire() + msg.GetWireSize());
}

double Percentile90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() * 9 / 10];
}

// Large H.264 pictures (1080p key frames, shown at a quarter size) fed
// through the dispatcher as the message thread does, while the render thread
// draws: its frames take as long as without them (the 90th percentile
// within twice, at least 1 ms against the timer's noise), the pictures are
// shown, and the surface
// removed in the middle of a decode leaves the frame at once and is freed
// once its decode thread has ended.
TEST_F(SurfImageLocalTest, FramesGoOnWhileLargePicturesDecode) {
  const std::string clip = videoclip::MakeClip(
      dir, "big.h264",
      "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 4 -c:v libx264 -pix_fmt yuv420p "
      "-preset veryfast -g 1 -bsf:v h264_mp4toannexb -f h264");
  ASSERT_FALSE(clip.empty());
  std::vector<Bytes> frames;
  for (const Bytes& u : AccessUnits(FileBytes(clip))) frames.push_back(ImageFrameWire(13, u));
  ASSERT_EQ(frames.size(), 4u);
  log.checksums = false;
  Make(3);
  ASSERT_EQ(runner.Feed(frames[0]), 1);
  ASSERT_TRUE(surface->WaitDecoded());
  using Ms = std::chrono::duration<double, std::milli>;
  auto draw = [&](int n) {
    std::vector<double> times;
    for (int i = 0; i < n; i++) {
      const auto t = std::chrono::steady_clock::now();
      runner.Frame();
      times.push_back(Ms(std::chrono::steady_clock::now() - t).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a frame's pace
    }
    return times;
  };
  const double quiet = Percentile90(draw(60));
  std::atomic<bool> feeding{true};
  std::atomic<size_t> fed{0};
  const size_t shownBefore = YUV();
  std::thread messages([&] {
    for (size_t i = 0; feeding; i++) {
      runner.Feed(frames[i % frames.size()]);
      fed++;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const double busy = Percentile90(draw(100));
  feeding = false;
  messages.join();
  ASSERT_TRUE(surface->WaitDecoded());
  printf("frame times (90th percentile): %.2f ms quiet, %.2f ms while decoding\n", quiet, busy);
  ASSERT_GE(fed.load(), 5u);
  // Every picture was shown (the queue never filled).
  EXPECT_EQ(YUV() - shownBefore, fed.load());
  EXPECT_LE(busy, 2 * std::max(quiet, 1.0));

  // Removed while a picture decodes.
  const Bytes remove = surftest::Wire("repeated(REMOVE_CHILD, [remove_child(0, 7)])");
  for (const Bytes& f : frames) runner.Feed(f);
  const auto t0 = std::chrono::steady_clock::now();
  runner.Feed(remove);
  runner.Frame();
  const double removal = Ms(std::chrono::steady_clock::now() - t0).count();
  printf("removal and the next frame: %.2f ms\n", removal);
  EXPECT_LE(removal, 5);  // less than one decode: nothing waits for it
  EXPECT_TRUE(FreedByTheScene());
}

class SurfImageLocalRelayTest : public SurfImageLocalTest {
 protected:
  SurfImageLocalRelayTest() {
    CTURNStream::ClearAddressCache();
    relay.StartPeer("relay_stream.py", {"--listeners", "1"});
    std::istringstream in(relay.WaitFor("PORT ", 10000));
    std::string w;
    int index = 0;
    in >> w >> index >> port;
  }
  void MakeRelayed() {
    CQVRect r(0, 0, 320, 240);
    surface = new CSurfImageLocal(runner.Root(), 7, r, r, 43);
    runner.Root()->AddChild(surface);
    CQVMSG msg(0, 20100, 256, 0);
    msg.WriteInt(1);
    msg.WriteInt(port);
    uint8_t id[64];
    for (int i = 0; i < 64; i++) id[i] = (uint8_t)(i + 1);
    msg.WriteData(id, 64);
    msg.WriteString(CQVString("127.0.0.1"));
    msg.WriteInt(0);
    msg.WriteByte(0);
    msg.Rewind();
    surface->ReadPayload(&msg, 0);
    ASSERT_FALSE(relay.WaitFor("READY ", 10000).empty());
  }
  static std::string Hex(const Bytes& b) { return testref::ToHex(b.data(), b.size()); }
  static Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t v : words)
      for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
    return out;
  }

  CChildProcess relay;
  int port = 0;
};

TEST_F(SurfImageLocalRelayTest, FramesRectanglesCommandsAndFileDataFromTheStream) {
  const Bytes jpeg = FileBytes(MakeJPEG(dir, "r.jpg", 96, 64));
  MakeRelayed();
  Bytes frame = Words({7, 2 | kImageRect0, 10, 20, 96, 64, (uint32_t)jpeg.size()});
  frame.insert(frame.end(), jpeg.begin(), jpeg.end());
  frame.resize((frame.size() + 3) & ~(size_t)3);
  relay.WriteLine("msg 0 20125 " + Hex(frame));
  relay.WriteLine("msg 0 20120 " + Hex(Words({7, 0x10000000u, 4, 0})));
  relay.WriteLine("msg 0 20135 " + Hex(Words({4, 0, 4, 0x64636261})));
  ASSERT_TRUE(log.WaitFor([&] { return log.rgb.size() >= 1; }));
  ASSERT_TRUE(log.WaitFor([&] { return runner.host.Relayed().size() >= 1; }));
  EXPECT_EQ(runner.host.Relayed().front(),
            (Bytes{0, 0, 0xa7, 0x4e, 16, 0, 0, 0, 4,   0,   0,   0,
                   0, 0, 0,    0,    4,  0, 0, 0, 'a', 'b', 'c', 'd'}));
  // The stream's messages came in order: the command is waiting too.
  HandOver();
  EXPECT_EQ(surface->GetRect(0), CQVRect(10, 20, 96, 64));
  EXPECT_EQ(surface->GetFrameRateLimit(), 4u);
}

TEST_F(SurfImageLocalRelayTest, DeletedWhileTheStreamDelivers) {
  MakeRelayed();
  // The stream delivers a long run of commands; the surface goes away in
  // the middle of it. Its destructor waits out a call in progress, and no
  // call reaches it afterwards (the sanitizers see any that does).
  relay.WriteLine("msg 0 20135 " + Hex(Words({0, 0, 0})));
  std::string flood;
  for (int i = 0; i < 300; i++)
    flood += "msg 0 20120 " + Hex(Words({7, 0x200000u, (uint32_t)(i & 1), 0})) + "\n";
  flood += "msg 0 20135 " + Hex(Words({0, 0, 0}));
  relay.WriteLine(flood);
  ASSERT_TRUE(log.WaitFor([&] { return runner.host.Relayed().size() >= 1; }));
  runner.Root()->RemoveChild(surface);
  delete surface;
  surface = nullptr;
  runner.Advance(1);
}

// Removed through the scene while the stream delivers: the removal waits for
// no call of the stream's thread; the scene frees the surface at a later
// frame, once no call is in progress, and none reaches it afterwards.
TEST_F(SurfImageLocalRelayTest, RemovedThroughTheSceneWhileTheStreamDelivers) {
  MakeRelayed();
  const Bytes jpeg = FileBytes(MakeJPEG(dir, "f.jpg", 320, 240));
  Bytes frame = Words({7, 2, (uint32_t)jpeg.size()});
  frame.insert(frame.end(), jpeg.begin(), jpeg.end());
  frame.resize((frame.size() + 3) & ~(size_t)3);
  std::string flood;
  for (int i = 0; i < 100; i++) {
    flood += "msg 0 20125 " + Hex(frame) + "\n";
    flood += "msg 0 20120 " + Hex(Words({7, 0x200000u, (uint32_t)(i & 1), 0})) + "\n";
  }
  flood += "msg 0 20135 " + Hex(Words({0, 0, 0}));
  relay.WriteLine(flood);
  ASSERT_TRUE(log.WaitFor([&] { return log.rgb.size() >= 2; }));
  const Bytes remove = surftest::Wire("repeated(REMOVE_CHILD, [remove_child(0, 7)])");
  const auto t0 = std::chrono::steady_clock::now();
  runner.Feed(remove);
  runner.Frame();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
  EXPECT_TRUE(FreedByTheScene());
}

}  // namespace
