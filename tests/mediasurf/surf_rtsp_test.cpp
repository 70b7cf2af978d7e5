// The camera stream surface against the scripted camera
// (tests/peers/rtsp_camera.py) on loopback, without GL: frames land in a
// recording render object and are compared with ffmpeg's decode of the
// source files, reports are read back from the scene runner's host, and the
// scene's clock is moved by hand where time-outs are tested.
#include "mediasurf/surf_rtsp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_peer.h"
#include "camerawire.h"
#include "comm/qvmsg.h"
#include "comm/turnstream.h"
#include "common/filebytes.h"
#include "gl/gl_es.h"
#include "gl/renderobject.h"
#include "gl/yuv.h"
#include "gst_peer.h"
#include "media/h264_decoder.h"
#include "media/rtspprofile.h"
#include "media/turbojpeg.h"
#include "media/videodecoder.h"
#include "mediasurf/videorender.h"
#include "recording_render.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surfscene.h"
#include "surf/surftypes.h"
#include "videoclip.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace videotest;

class SurfRTSPTest : public ::testing::Test {
 protected:
  SurfRTSPTest() : factory(&log), runner(640, 480) {}
  ~SurfRTSPTest() override {
    if (surface) {
      surface->StopPlayback();
      runner.Root()->RemoveChild(surface);
      delete surface;
    }
  }

  // A camera surface with a profile for `url` (stream mode 1, or 2 with a
  // crop minimum), made visible so that it plays.
  CSurfRTSP* Make(const std::string& url, uint32_t codec, uint32_t transport,
                  const uint8_t* crop = nullptr, uint32_t style = 0) {
    MakeBare();
    surface->SetStyle(style);
    Payload(url, codec, transport, crop);
    return surface;
  }
  // A camera surface under the root, without a payload.
  CSurfRTSP* MakeBare() {
    CQVRect r(0, 0, 320, 240);
    surface = new CSurfRTSP(runner.Root(), 19, r, r, 19);
    runner.Root()->AddChild(surface);
    return surface;
  }
  void Payload(const std::string& url, uint32_t codec, uint32_t transport,
               const uint8_t* crop = nullptr) {
    ReadCameraProfile(surface, url, codec, transport, crop);
  }
  void Play() { surface->OnVisibilityChanged(); }
  // After the camera paused: waits until the frames already on their way
  // have been decoded (no new frame for 300 ms).
  void WaitQuiet() {
    size_t last = (size_t)-1;
    for (int i = 0; i < 50; i++) {
      const size_t now = YUVFrames();
      if (now == last) return;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  // A thread without anything to play ends at once.
  bool PlaybackEnds() {
    for (int i = 0; i < 200 && surface->IsPlaying(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !surface->IsPlaying();
  }
  size_t YUVFrames() {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.yuvMD5.size();
  }

  CFrameLog log;
  CRecordingFactory factory;
  surftest::CSceneRunner runner;
  CSurfRTSP* surface = nullptr;
  testref::TempDir dir;
};

std::string H264Clip(const testref::TempDir& dir, const std::string& size, int frames) {
  return videoclip::H264Clip(dir, "testsrc=size=" + size + ":rate=25", frames);
}

TEST_F(SurfRTSPTest, H264FramesEqualTheSourceAndStopIsPrompt) {
  const std::string clip = H264Clip(dir, "176x144", 4);
  ASSERT_FALSE(clip.empty());
  const std::vector<std::string> want = videoclip::FrameMD5s(clip);
  ASSERT_EQ(want.size(), 4u);
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "400"});
  Make(cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  Play();
  ASSERT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() >= 4; }));
  // Reports follow the hand-over of a frame.
  ASSERT_TRUE(log.WaitFor([&] { return !ReportValues(runner, 20221).empty(); }, 2000));
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(log.yuvMD5[i], want[i]) << "frame " << i;
  }
  EXPECT_EQ(surface->GetCodecName(), "H.264");
  EXPECT_TRUE(surface->GetState() & CSurfRTSP::kSessionRunning);
  EXPECT_TRUE(surface->GetState() & CSurfRTSP::kPictureShown);
  EXPECT_EQ(ReportValues(runner, 20217), (std::vector<std::vector<uint32_t>>{{1}}));
  EXPECT_EQ(ReportValues(runner, 20221), (std::vector<std::vector<uint32_t>>{{176, 144}}));

  const auto t0 = Clock::now();
  surface->StopPlayback();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_FALSE(surface->IsPlaying());
  EXPECT_FALSE(surface->GetState() & (CSurfRTSP::kRunRequested | CSurfRTSP::kSessionRunning));
}

// A decoder double: the surface's own H.264 decoder, whose decodes each
// take 200 ms once the test arms it (unless the test lets one go sooner).
class CDecodeGate {
 public:
  void Arm() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_armed = true;
  }
  // Called by the decoder: waits while armed.
  void Pass() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_armed) return;
    m_inside = true;
    m_change.notify_all();
    m_change.wait_for(hold, std::chrono::milliseconds(200), [&] { return !m_armed; });
    m_inside = false;
  }
  bool WaitInside(int ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_change.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_inside; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_armed = false;
    m_change.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_change;
  bool m_armed = false, m_inside = false;
};

// The surface's own decoder with a test's hooks around each decode: before
// it, and after it with the result and the real decoder.
class CHookedDecoder : public CVideoDecoder {
 public:
  using Before = std::function<void()>;
  using After = std::function<void(int, CVideoDecoder*)>;
  CHookedDecoder(std::unique_ptr<CVideoDecoder> real, Before before, After after = nullptr)
      : m_real(std::move(real)), m_before(std::move(before)), m_after(std::move(after)) {}
  int Decode(const uint8_t* data, uint32_t length, YUVFrameDesc* frame, int flag,
             CRenderObjectOwner* owner, void* extra) override {
    if (m_before) m_before();
    const int r = m_real->Decode(data, length, frame, flag, owner, extra);
    if (m_after) m_after(r, m_real.get());
    return r;
  }

 private:
  std::unique_ptr<CVideoDecoder> m_real;
  Before m_before;
  After m_after;
};

// A camera whose H.264 decoder is the surface's own inside a test's wrapper.
class CWrappedDecoderCamera : public CSurfRTSP {
 public:
  using Wrap = std::function<std::unique_ptr<CVideoDecoder>(std::unique_ptr<CVideoDecoder>)>;
  CWrappedDecoderCamera(CSurf* parent, const CQVRect& r, Wrap wrap)
      : CSurfRTSP(parent, 19, r, r, 19), m_wrap(std::move(wrap)) {}

 protected:
  std::unique_ptr<CVideoDecoder> MakeH264Decoder() override {
    return m_wrap(CSurfRTSP::MakeH264Decoder());
  }

 private:
  Wrap m_wrap;
};

// The render thread's work for a frame (the pending picture uploaded, the
// surface drawn) does not wait for a decode in progress.
TEST_F(SurfRTSPTest, RenderDuringASlowDecodeDoesNotWaitForIt) {
  const std::string clip = H264Clip(dir, "64x48", 3);
  ASSERT_FALSE(clip.empty());
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "400"});
  CDecodeGate gate;
  CQVRect r(0, 0, 320, 240);
  surface = new CWrappedDecoderCamera(runner.Root(), r, [&](std::unique_ptr<CVideoDecoder> real) {
    return std::make_unique<CHookedDecoder>(std::move(real), [&] { gate.Pass(); });
  });
  runner.Root()->AddChild(surface);
  Payload(cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  Play();
  ASSERT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() >= 2; }));
  gate.Arm();
  ASSERT_TRUE(gate.WaitInside(5000)) << "a decode under way";
  const auto t0 = Clock::now();
  surface->PrepareRender();
  PaintOnce(runner, surface);
  const auto took = Clock::now() - t0;
  gate.Open();
  EXPECT_LT(took, std::chrono::milliseconds(20));
  EXPECT_GE(log.renders, 1);
  surface->StopPlayback();
}

// Decodes, pictures and concealed pictures of a camera's decoder.
struct CDecodeCounts {
  std::atomic<int> calls{0}, pictures{0};
  std::atomic<uint32_t> concealed{0};
};

// A camera that cuts each picture into four slices (GStreamer with x264)
// costs one decode per picture, as one of a single slice does, and no
// picture is shown with parts concealed.
TEST_F(SurfRTSPTest, H264SlicesOfAPictureAreDecodedTogether) {
  CGstPeer gst;
  ASSERT_NE(gst.Port(), 0);
  for (const char* mount : {"/h264s1", "/h264s4"}) {
    SCOPED_TRACE(mount);
    CDecodeCounts counts;
    CQVRect r(0, 0, 320, 240);
    surface = new CWrappedDecoderCamera(runner.Root(), r, [&](std::unique_ptr<CVideoDecoder> real) {
      return std::make_unique<CHookedDecoder>(
          std::move(real), nullptr, [&](int r, CVideoDecoder* decoder) {
            counts.calls++;
            if (r == kDecodeFrame) counts.pictures++;
            if (auto* h264 = dynamic_cast<CH264Decoder*>(decoder))
              counts.concealed.store(h264->Log().Concealments());
          });
    });
    runner.Root()->AddChild(surface);
    const size_t before = YUVFrames();
    Payload(gst.URL(mount), 2, CRTSP::TRANSPORT_TCP);
    Play();
    EXPECT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() >= before + 25; }));
    surface->StopPlayback();
    EXPECT_GE(counts.pictures.load(), 25);
    EXPECT_EQ(counts.calls.load(), counts.pictures.load());
    EXPECT_EQ(counts.concealed.load(), 0u);
    EXPECT_EQ(YUVFrames() - before, (size_t)counts.pictures.load());
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
  }
}

TEST_F(SurfRTSPTest, DatagramsFromAStrangerChangeNothingOverUDP) {
  const std::string clip = H264Clip(dir, "64x48", 3);
  ASSERT_FALSE(clip.empty());
  const std::vector<std::string> want = videoclip::FrameMD5s(clip);
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "400"});
  Make(cam.URL(), 2, CRTSP::TRANSPORT_UDP);
  Play();
  ASSERT_FALSE(cam.WaitFor("PLAYING", 5000).empty());
  for (int i = 0; i < 5; i++) cam.Command("foreign");
  ASSERT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() >= 6; }));
  surface->StopPlayback();
  std::lock_guard<std::mutex> lock(log.mutex);
  for (size_t i = 0; i < log.yuvMD5.size(); i++)
    EXPECT_EQ(log.yuvMD5[i], want[i % want.size()]) << "frame " << i;
}

TEST_F(SurfRTSPTest, CropMinimumAndTurnedPictureSizes) {
  const std::string clip = H264Clip(dir, "720x576", 1);
  ASSERT_FALSE(clip.empty());
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "1000"});
  const uint8_t crop[4] = {8, 8, 0, 16};
  Make(cam.URL(), 2, CRTSP::TRANSPORT_TCP, crop);
  Play();
  ASSERT_TRUE(log.WaitFor([&] { return !log.yuvMD5.empty(); }));
  ASSERT_TRUE(log.WaitFor([&] { return !ReportValues(runner, 20221).empty(); }, 2000));
  EXPECT_EQ(ReportValues(runner, 20221).front(), (std::vector<uint32_t>{704, 560}));
  surface->StopPlayback();
}

TEST_F(SurfRTSPTest, TurnedModeReportsHeightByWidthOnce) {
  const std::string clip = H264Clip(dir, "64x48", 3);
  ASSERT_FALSE(clip.empty());
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "400"});
  Make(cam.URL(), 2, CRTSP::TRANSPORT_TCP, nullptr, CSurfRTSP::kStyleTurn90);
  // The style takes effect where the surface draws.
  CRectStack clip2(CQVRect(0, 0, 640, 480));
  RenderContext ctx{};
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  surface->Paint(255, clip2, identity, ctx);
  EXPECT_EQ(surface->GetOrientationMode(), 3u);
  Play();
  ASSERT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() >= 6; }));
  ASSERT_TRUE(log.WaitFor([&] { return !ReportValues(runner, 20221).empty(); }, 2000));
  EXPECT_EQ(ReportValues(runner, 20221), (std::vector<std::vector<uint32_t>>{{48, 64}}));
  surface->StopPlayback();
}

TEST_F(SurfRTSPTest, StopDuringAHungExchangeReturnsWithinASecond) {
  CCameraPeer cam({"--silent-on", "OPTIONS"});
  Make(cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  Play();
  ASSERT_FALSE(cam.WaitFor("REQ OPTIONS", 5000).empty());
  const auto t0 = Clock::now();
  surface->StopPlayback();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_FALSE(surface->IsPlaying());
}

// The controller removes a playing camera: the removal only tells the
// thread (the message is handled at once), the thread ends its session
// with TEARDOWN on the session it plays (GStreamer's server logs it with
// the id it gave), and the scene frees the surface once the thread has
// ended. A camera that never answers the TEARDOWN keeps the surface in the
// scene's garbage only for the answer's short wait.
TEST_F(SurfRTSPTest, RemovedCameraTearsItsSessionDown) {
  CGstPeer gst;
  ASSERT_GT(gst.Port(), 0);
  const std::string clip = H264Clip(dir, "64x48", 4);
  ASSERT_FALSE(clip.empty());
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "TEARDOWN unanswered" : "GStreamer");
    std::unique_ptr<CCameraPeer> cam;
    if (silent)
      cam = std::make_unique<CCameraPeer>(std::vector<std::string>{
          "--media", "h264:" + clip, "--pps", "400", "--silent-on", "TEARDOWN"});
    Make(cam ? cam->URL() : gst.URL("/h264"), 2, CRTSP::TRANSPORT_TCP);
    Play();
    std::string session;
    if (!cam) {
      const std::string play = gst.WaitFor("REQ PLAY ", 10000);
      ASSERT_FALSE(play.empty());
      session = play.substr(9);
    }
    ASSERT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() >= 2; }));
    CSurfRTSP* gone = surface;
    surface = nullptr;
    // (A later camera may get the same address: the frees are counted.)
    auto frees = [&] {
      const std::vector<CSurf*> all = runner.host.Deleted();
      return std::count(all.begin(), all.end(), (CSurf*)gone);
    };
    const auto freesBefore = frees();
    const auto t0 = Clock::now();
    runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 19)])");
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100)) << "the removal message";
    auto freed = [&] {
      CSurfHold render(runner.Scene()->GetRenderLock());
      // As each frame does: a surface whose threads still run stays.
      runner.Scene()->EmptyGarbage(true);
      return frees() > freesBefore;
    };
    while (!freed() && Clock::now() - t0 < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    printf("%s: camera freed %lld ms after its removal\n", silent ? "silent" : "GStreamer",
           (long long)took);
    ASSERT_TRUE(freed());
    EXPECT_LT(took, 1000);
    if (cam) {
      EXPECT_FALSE(cam->WaitFor("REQ TEARDOWN", 5000).empty());
    } else {
      EXPECT_EQ(gst.WaitFor("REQ TEARDOWN ", 5000), "REQ TEARDOWN " + session);
    }
    std::lock_guard<std::mutex> lock(log.mutex);
    log.yuvMD5.clear();
  }
}

TEST_F(SurfRTSPTest, SecondPayloadRestartsPlaybackWithinASecond) {
  const std::string clip = H264Clip(dir, "64x48", 2);
  ASSERT_FALSE(clip.empty());
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "400"});
  Make(cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  Play();
  ASSERT_TRUE(log.WaitFor([&] { return !ReportValues(runner, 20217).empty(); }));
  const auto t0 = Clock::now();
  Payload(cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
  // Not running reported for the old session; a new one plays.
  const size_t before = YUVFrames();
  ASSERT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() > before + 2; }));
  EXPECT_EQ(ReportValues(runner, 20217), (std::vector<std::vector<uint32_t>>{{1}, {0}, {1}}));
  EXPECT_EQ(cam.Lines("REQ PLAY").size(), 2u);
}

// A loopback listener that takes no connection: one connection fills its
// queue, so a connect to it waits for its time-out.
class CSilentListener {
 public:
  CSilentListener() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(m_listen, (sockaddr*)&a, n) != 0 || listen(m_listen, 0) != 0 ||
        getsockname(m_listen, (sockaddr*)&a, &n) != 0)
      return;
    m_fill = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(m_fill, (sockaddr*)&a, n) == 0) m_port = ntohs(a.sin_port);
  }
  ~CSilentListener() {
    close(m_fill);
    close(m_listen);
  }
  int Port() const { return m_port; }
  // A connect to it is under way (SYN sent, no answer).
  bool Connecting() const {
    char port[8];
    snprintf(port, sizeof port, ":%04X", m_port);
    std::ifstream in("/proc/net/tcp");
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string slot, local, remote, state;
      f >> slot >> local >> remote >> state;
      if (state == "02" && remote.size() > 5 && remote.substr(remote.size() - 5) == port)
        return true;
    }
    return false;
  }

 private:
  int m_listen = -1, m_fill = -1, m_port = 0;
};

// The wire frame of a camera payload message (20117) for surface `id`:
// stream mode 1 with `url`, or 3 with a relay-stream record for `relay`.
std::vector<uint8_t> PayloadFrame(uint32_t id, const std::string& url,
                                  const CTURNStream* relay = nullptr) {
  CRTSPProfile p;
  p.m_url = CQVString(url.c_str());
  p.m_setupUrl = p.m_url;
  p.m_codec = 2;
  p.m_transport = CRTSP::TRANSPORT_TCP;
  p.m_payloadType = 96;
  CQVMSG msg(0, 20117, 2048, 0);
  msg.WriteInt(id);
  msg.WriteInt(0);
  msg.WriteByte(relay ? 3 : 1);
  p.Write(&msg);
  if (relay) {
    for (int i = 0; i < 4; i++) msg.WriteByte(0);
    relay->WriteRef(&msg);
  }
  return std::vector<uint8_t>(msg.GetWire(), msg.GetWire() + msg.GetWireSize());
}

// A camera whose relay stream is still connecting (to a listener that never
// answers) gets a new payload from the controller: the message takes no
// time, frames and the next message go on meanwhile, and once the connect
// has given up the camera goes on with the new payload (here another relay
// stream, to a second such listener).
TEST_F(SurfRTSPTest, PayloadUpdateWhileTheRelayConnectsHoldsNothing) {
  CSilentListener silent, silent2;
  ASSERT_NE(silent.Port(), 0);
  ASSERT_NE(silent2.Port(), 0);
  uint8_t streamId[CTURNStream::kIdSize] = {1, 2, 3};
  TURNStreamRef relay(new CTURNStream("127.0.0.1", (uint32_t)silent.Port(), streamId, 1, 0));
  streamId[0] = 9;
  TURNStreamRef relay2(new CTURNStream("127.0.0.1", (uint32_t)silent2.Port(), streamId, 1, 0));
  MakeBare();
  ASSERT_EQ(runner.Feed(PayloadFrame(19, "rtsp://127.0.0.1:1/", relay.get())), 1);
  ASSERT_TRUE(surface->IsPlaying());
  for (int i = 0; i < 600 && !silent.Connecting(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(silent.Connecting());

  using Ms = std::chrono::duration<double, std::milli>;
  std::atomic<bool> done{false};
  double updateMs = 0, nextMs = 0;
  const std::vector<uint8_t> update = PayloadFrame(19, "rtsp://127.0.0.1:2/", relay2.get());
  CQVMSG redraw(0, 20124, 4, 0);
  redraw.WriteInt(19);
  const std::vector<uint8_t> next(redraw.GetWire(), redraw.GetWire() + redraw.GetWireSize());
  std::thread messages([&] {
    const auto t0 = Clock::now();
    runner.Feed(update);
    const auto t1 = Clock::now();
    runner.Feed(next);
    updateMs = Ms(t1 - t0).count();
    nextMs = Ms(Clock::now() - t1).count();
    done = true;
  });
  double worstFrameMs = 0;
  int frames = 0;
  while (!done || frames < 3) {
    const auto t = Clock::now();
    runner.Frame();
    worstFrameMs = std::max(worstFrameMs, Ms(Clock::now() - t).count());
    frames++;
  }
  messages.join();
  printf("payload update %.1f ms, next message %.1f ms, longest frame %.1f ms\n", updateMs, nextMs,
         worstFrameMs);
  EXPECT_LT(updateMs, 100);
  EXPECT_LT(nextMs, 100);
  EXPECT_LT(worstFrameMs, 100);
  // The old session still waits in its connect (2.5 s); then the new one.
  EXPECT_FALSE(silent2.Connecting());
  for (int i = 0; i < 1000 && !silent2.Connecting(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(silent2.Connecting());
}

TEST_F(SurfRTSPTest, InactiveWindowDoesNotStartUntilVisibilityChangesAfterActivation) {
  CCameraPeer cam({});
  runner.host.active = 0;
  Make(cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  Play();
  EXPECT_FALSE(surface->IsPlaying());
  EXPECT_FALSE(surface->GetState() & CSurfRTSP::kRunRequested);
  runner.host.active = 1;
  Play();
  EXPECT_TRUE(surface->IsPlaying());
  ASSERT_FALSE(cam.WaitFor("PLAYING", 5000).empty());
  surface->StopPlayback();
}

TEST_F(SurfRTSPTest, StreamModeZeroPlaysNothing) {
  MakeBare();
  CQVMSG msg(0, 20100, 16, 0);
  msg.WriteInt(0);
  msg.WriteByte(0);
  msg.Rewind();
  surface->ReadPayload(&msg, 0);
  Play();
  // The thread ends at once without a profile.
  EXPECT_TRUE(PlaybackEnds());
  EXPECT_EQ(log.made, 0);
}

TEST_F(SurfRTSPTest, ProfileEndingEarlyReadsTheRestAsZero) {
  // What a profile message lacks reads as empty and 0: one that ends after
  // its codec plays Motion JPEG over UDP (transport 0); one that ends after
  // the URL has codec 0, which plays nothing.
  const std::string jpeg = videoclip::MakeClip(
      dir, "frame.jpg",
      "-f lavfi -i testsrc=size=160x120 -frames:v 1 -pix_fmt yuvj420p -huffman default -q:v 4");
  ASSERT_FALSE(jpeg.empty());
  const struct {
    const char* name;
    bool withCodec;
  } cases[] = {{"ends after the codec", true}, {"ends after the URL", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCameraPeer cam({"--media", "jpeg:" + jpeg, "--pps", "200"});
    MakeBare();
    CQVMSG msg(0, 20100, 256, 0);
    msg.WriteInt(0);
    msg.WriteByte(1);
    msg.WriteString(CQVString(cam.URL().c_str()));
    if (c.withCodec) {
      msg.WriteString(CQVString(cam.URL().c_str()));
      for (int i = 0; i < 3; i++) msg.WriteString(CQVString(""));
      msg.WriteInt(CRTSPProfile::CODEC_MJPEG);
    }
    msg.Rewind();
    surface->ReadPayload(&msg, 0);
    Play();
    if (c.withCodec) {
      EXPECT_TRUE(log.WaitFor([&] { return !log.rgb.empty(); }));
      EXPECT_EQ(surface->GetCodecName(), "MJPEG");
      EXPECT_EQ(cam.Lines("SETUP udp").size(), 1u);
    } else {
      EXPECT_TRUE(PlaybackEnds());
      EXPECT_TRUE(cam.Lines("REQ OPTIONS").empty());
    }
    surface->StopPlayback();
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
  }
}

std::string VP8Clip(const testref::TempDir& dir, int frames) {
  return videoclip::MakeClip(dir, "clip.ivf",
                             "-f lavfi -i testsrc=size=96x64:rate=25 -frames:v " +
                                 std::to_string(frames) +
                                 " -c:v libvpx -pix_fmt yuv420p -g 100 -f ivf");
}

struct VP8Case {
  const char* name;
  const char* impair;  // a camera command, or ""
};

class SurfRTSPVP8Test : public SurfRTSPTest, public ::testing::WithParamInterface<VP8Case> {};

TEST_P(SurfRTSPVP8Test, FramesEqualTheIVFDecodedOnceInOrder) {
  const int kFrames = 12;
  const std::string clip = VP8Clip(dir, kFrames);
  ASSERT_FALSE(clip.empty());
  // The surface shows VP8's V plane as the first chroma plane (the order of
  // this system's camera servers): ffmpeg's decode with U and V exchanged.
  const std::vector<std::string> want =
      videoclip::FrameMD5s(clip, "-vf shuffleplanes=0:2:1,format=yuv420p");
  ASSERT_EQ(want.size(), (size_t)kFrames);
  CCameraPeer cam({"--media", "vp8:" + clip, "--pps", "200", "--seed", "7"});
  cam.Command("pause");
  if (*GetParam().impair) cam.Command(GetParam().impair);
  Make(cam.URL(), 3, CRTSP::TRANSPORT_TCP);
  Play();
  ASSERT_FALSE(cam.WaitFor("PLAYING", 5000).empty());
  // A few packets more than frames: the key frame takes more than one, and
  // the camera holds some back when it reorders.
  cam.Command("count " + std::to_string(kFrames + 4));
  ASSERT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() >= (size_t)kFrames - 2; }, 8000));
  // Whatever came, each frame once and each equal to its source frame, in
  // order: a frame decoded twice or out of turn would differ from then on.
  std::lock_guard<std::mutex> lock(log.mutex);
  size_t k = 0;
  for (const std::string& got : log.yuvMD5) {
    while (k < want.size() && want[k] != got) k++;
    ASSERT_LT(k, want.size()) << "a frame that is not in the source";
    k++;
  }
  EXPECT_EQ(log.yuvMD5.front(), want.front());
  EXPECT_EQ(surface->GetCodecName(), "VP8");
}

INSTANTIATE_TEST_SUITE_P(Impairments, SurfRTSPVP8Test,
                         ::testing::Values(VP8Case{"clean", ""}, VP8Case{"duplicates", "dup 0.5"},
                                           VP8Case{"reordered", "reorder 0.4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that falls silent ends its session after a codec's quiet time
// on the scene's clock (one millisecond less is not enough): not running is
// reported and no TEARDOWN is sent.
struct QuietCase {
  const char* name;
  uint32_t codec;
  uint32_t quietMs;
  const char* text;  // the statistics text afterwards, or null
};

class SurfRTSPQuietTest : public SurfRTSPTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(SurfRTSPQuietTest, SessionEndsAfterTheQuietTime) {
  const QuietCase& c = GetParam();
  const std::string clip = c.codec == 3 ? VP8Clip(dir, 2) : H264Clip(dir, "64x48", 2);
  ASSERT_FALSE(clip.empty());
  CCameraPeer cam({"--media", std::string(c.codec == 3 ? "vp8:" : "h264:") + clip, "--pps", "400"});
  Make(cam.URL(), c.codec, CRTSP::TRANSPORT_TCP);
  Play();
  ASSERT_TRUE(log.WaitFor([&] { return !ReportValues(runner, 20217).empty(); }));
  cam.Command("pause");
  WaitQuiet();
  // The next session starts 100 ms after a loss and writes its own text:
  // the text is caught as the loss is reported.
  bool sawText = false;
  auto ended = [&] {
    if (c.text && surface->GetStatsText() == c.text) sawText = true;
    return ReportValues(runner, 20217).size() >= 2;
  };
  runner.clock.Advance(c.quietMs - 1);
  ASSERT_FALSE(log.WaitFor(ended, 400));
  runner.clock.Advance(1);
  ASSERT_TRUE(log.WaitFor(ended, 3000));
  EXPECT_EQ(ReportValues(runner, 20217), (std::vector<std::vector<uint32_t>>{{1}, {0}}));
  if (c.text) EXPECT_TRUE(sawText || surface->GetStatsText() == c.text);
  EXPECT_TRUE(cam.Lines("REQ TEARDOWN").empty());
  surface->StopPlayback();
}

INSTANTIATE_TEST_SUITE_P(Codecs, SurfRTSPQuietTest,
                         ::testing::Values(QuietCase{"h264", 2, 5001, "Stream Lost"},
                                           QuietCase{"vp8", 3, 2001, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfRTSPTest, MotionJPEGFramesEqualTheDecodedFiles) {
  std::vector<std::string> files;
  for (const char* colour : {"red", "blue"}) {
    std::string f = videoclip::MakeClip(
        dir, std::string(colour) + ".jpg",
        std::string("-f lavfi -i testsrc=size=160x120 -vf drawbox=color=") + colour +
            ":t=fill:w=40:h=40 -frames:v 1 -pix_fmt yuvj420p -huffman default -q:v 4");
    ASSERT_FALSE(f.empty());
    files.push_back(f);
  }
  std::vector<std::vector<uint8_t>> want;
  for (const std::string& f : files) {
    const std::string bytes = testref::ReadFileBytes(f);
    CPlatformJPEGDecoder decoder;
    std::unique_ptr<CRGBBuf> b(
        decoder.DecodePacket((const uint8_t*)bytes.data(), (uint32_t)bytes.size(), 0));
    ASSERT_TRUE(b);
    std::vector<uint8_t> rows;
    for (int y = 0; y < b->m_height; y++)
      rows.insert(rows.end(), b->GetPixelPtr(0, y),
                  b->GetPixelPtr(0, y) + (size_t)b->m_width * b->m_bytesPerPixel);
    want.push_back(rows);
  }
  CCameraPeer cam({"--media", "jpeg:" + files[0] + "," + files[1], "--pps", "400"});
  Make(cam.URL(), 1, CRTSP::TRANSPORT_TCP);
  Play();
  ASSERT_TRUE(log.WaitFor([&] { return log.rgb.size() >= 3; }));
  std::lock_guard<std::mutex> lock(log.mutex);
  for (size_t i = 0; i < log.rgb.size(); i++) {
    EXPECT_EQ(log.rgbSizes[i], (std::pair<int, int>{160, 120}));
    EXPECT_TRUE(log.rgb[i] == want[0] || log.rgb[i] == want[1]) << "frame " << i;
  }
  EXPECT_NE(log.rgb[0] == want[0], log.rgb[1] == want[0]);
  EXPECT_EQ(surface->GetCodecName(), "MJPEG");
}

TEST_F(SurfRTSPTest, ZoomPositionsAndTheirClamp) {
  CQVRect r(0, 0, 320, 240);
  surface = new CSurfRTSP(runner.Root(), 19, r, r, 19);
  runner.Root()->AddChild(surface);
  SendCustom(surface, {35u, 0u, 4000u, 900u, 500u});
  const ZoomView v = surface->GetZoomView();
  EXPECT_EQ(v.zoom, 2000u);
  EXPECT_EQ(v.x, 900u);
  EXPECT_EQ(v.y, 500u);
}

TEST_F(SurfRTSPTest, JogsMoveZoomAndCentreOnTheSceneClock) {
  CQVRect r(0, 0, 320, 240);
  surface = new CSurfRTSP(runner.Root(), 19, r, r, 19);
  runner.Root()->AddChild(surface);
  auto jog = [&](uint32_t mode, uint32_t rate, uint32_t bound) {
    SendCustom(surface, {36u, mode, rate, bound});
    runner.Advance(0);  // the pass that starts the jog's time
  };
  // The zoom jog runs on the linear scale: from 1000 at 1000 a second
  // towards 4000, zoom (p - 1000)^2 / 9000 + 1000.
  jog(1, 1000, 4000);
  runner.Advance(1000);
  EXPECT_EQ(surface->GetZoomView().zoom, 1000u + 1000u * 1000u / 9000u);
  runner.Advance(2000);
  EXPECT_EQ(surface->GetZoomView().zoom, 2000u);
  runner.Advance(1000);  // at its bound it ends
  EXPECT_EQ(surface->GetZoomView().zoom, 2000u);
  // The centre x from 500 at 100 a second towards 900: at zoom 2000 it stops
  // at the picture's edge, 750.
  jog(2, 100, 900);
  runner.Advance(1000);
  EXPECT_EQ(surface->GetZoomView().x, 600u);
  runner.Advance(3000);
  EXPECT_EQ(surface->GetZoomView().x, 750u);
  // The centre y down towards 0; mode 0 stops it where it is.
  jog(3, 100, 0);
  runner.Advance(1000);
  EXPECT_EQ(surface->GetZoomView().y, 400u);
  jog(0, 0, 0);
  runner.Advance(1000);
  EXPECT_EQ(surface->GetZoomView().y, 400u);
  EXPECT_EQ(surface->GetZoomView().x, 750u);
  EXPECT_EQ(surface->GetZoomView().zoom, 2000u);
}

TEST_F(SurfRTSPTest, StatisticsTextChildShowsTheOverlayStatistics) {
  RegisterMediaSurfTypes();
  // A camera surface with a code-38 child, as the controller builds it.
  runner.FeedExpr(
      "tree(20114, [(0, Record(19, 19, (0, 0, 320, 240), payload=u32(0) + bytes([0]), "
      "children=[Record(77, 38, (0, 0, 320, 20), payload=text_payload(6, 'x', size=12))]))])");
  surface = dynamic_cast<CSurfRTSP*>(runner.Find(19));
  ASSERT_NE(surface, nullptr);
  CSurf* child = runner.Find(77);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetKind(), 6u);
  EXPECT_EQ(TextOf(child), "x");

  const std::string clip = H264Clip(dir, "64x48", 3);
  ASSERT_FALSE(clip.empty());
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "400"});
  runner.clock.Advance(1000);
  Payload(cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  Play();
  // After a few frames the ring spans time on the scene clock: codec, shown
  // size, frame rate and bit rate.
  ASSERT_TRUE(log.WaitFor([&] { return log.yuvMD5.size() >= 4; }));
  ASSERT_TRUE(
      log.WaitFor([&] { return surface->GetStatsText().rfind("H.264 64x48 FPS ", 0) == 0; }, 3000))
      << surface->GetStatsText();
  PaintOnce(runner, surface);
  const std::string shown = TextOf(child);
  EXPECT_EQ(shown.rfind("H.264 ", 0), 0u) << shown;
  EXPECT_NE(shown.find(" kbps"), std::string::npos) << shown;
  surface->StopPlayback();
  PaintOnce(runner, surface);
  EXPECT_EQ(TextOf(child), surface->GetStatsText());

  // The controller removes the child: the text has nowhere to go, and
  // drawing goes on.
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(19, 77)])");
  {
    CSurfHold render(runner.Scene()->GetRenderLock());
    runner.Scene()->EmptyGarbage();
  }
  EXPECT_EQ(runner.Find(77), nullptr);
  PaintOnce(runner, surface);
}

TEST_F(SurfRTSPTest, OtherChildCodesMakeNothing) {
  CQVRect r(0, 0, 320, 240);
  surface = new CSurfRTSP(runner.Root(), 19, r, r, 19);
  runner.Root()->AddChild(surface);
  EXPECT_EQ(surface->CreateChild(37, 5, r, r), nullptr);
  EXPECT_EQ(surface->CreateChild(200, 5, r, r), nullptr);
}

TEST_F(SurfRTSPTest, ZoomAnimationEndsInsideThePicture) {
  CQVRect r(0, 0, 320, 240);
  surface = new CSurfRTSP(runner.Root(), 19, r, r, 19);
  runner.Root()->AddChild(surface);
  auto zoom = [&](uint32_t ms, uint32_t position, uint32_t x) {
    SendCustom(surface, {35u, ms, position, x, 500u});
  };
  // Zoom 2000 at once, then the centre x towards 900 over 100 ms: at zoom
  // 2000 the window is half the picture, so its centre stays within
  // 250..750.
  zoom(0, 4000, 500);
  zoom(100, 4000, 900);
  runner.Advance(0);
  runner.Advance(40);
  const ZoomView mid = surface->GetZoomView();
  EXPECT_GT(mid.x, 500u);
  EXPECT_LE(mid.x, 750u);
  runner.Advance(70);
  const ZoomView v = surface->GetZoomView();
  EXPECT_EQ(v.zoom, 2000u);
  EXPECT_EQ(v.x, 750u);
  EXPECT_EQ(v.y, 500u);
}

// The controller's stream information (code 2): both halves 127.0.0.1 port
// 9, family byte 2, port and address in network order.
void SendLoopbackStreamInfo(CSurf* camera) {
  CQVMSG info(0, 20300, 64, 0);
  info.WriteInt(2);
  for (int half = 0; half < 2; half++)
    for (uint32_t v : {0x09000200u, 0x0100007Fu, 0u, 0u}) info.WriteInt(v);
  info.Rewind();
  camera->OnStreamInfo(&info);
}

TEST_F(SurfRTSPTest, RelayPairStyleWaitsForTheControllersStreamInformation) {
  CCameraPeer cam({});
  // The fixed-port style gives the surface its media socket; the relay-pair
  // style makes it ask the controller (20300) and wait for the answer.
  const uint32_t style = CSurfRTSP::kStyleRelayPair | CSurfRTSP::kStyleFixedPort | 0xC7000000u;
  Make(cam.URL(), 2, CRTSP::TRANSPORT_TCP, nullptr, style);
  ASSERT_GE(surface->GetRelaySocket(), 0) << "UDP port 9699 is taken";
  ASSERT_TRUE(log.WaitFor([&] { return !ReportValues(runner, 20300).empty(); }, 5000));
  const std::vector<uint32_t> request = ReportValues(runner, 20300).front();
  ASSERT_EQ(request.size(), 9u);
  EXPECT_EQ(request[0], 0u);
  Play();
  EXPECT_FALSE(surface->IsPlaying());
  // Codes other than 2, and a short pair, change nothing.
  for (uint32_t code : {1u, 2u}) {
    CQVMSG info(0, 20300, 64, 0);
    info.WriteInt(code);
    if (code == 1)
      for (int half = 0; half < 2; half++)
        for (uint32_t v : {0x09000200u, 0x0100007Fu, 0u, 0u}) info.WriteInt(v);
    else
      info.WriteInt(0x0100007F);
    info.Rewind();
    surface->OnStreamInfo(&info);
    EXPECT_FALSE(surface->IsPlaying());
  }
  SendLoopbackStreamInfo(surface);
  // The session now runs through the media socket towards that pair.
  EXPECT_TRUE(surface->IsPlaying());
  surface->StopPlayback();
}

// A new payload while a relay-pair camera plays: as after the thread's end,
// the next session waits for new stream information (the surface asks
// again with 20300); the fixed port's socket stays bound.
TEST_F(SurfRTSPTest, RelayPairPayloadWhilePlayingWaitsForNewStreamInformation) {
  CCameraPeer cam({});
  const uint32_t style = CSurfRTSP::kStyleRelayPair | CSurfRTSP::kStyleFixedPort | 0xC7000000u;
  Make(cam.URL(), 2, CRTSP::TRANSPORT_TCP, nullptr, style);
  ASSERT_GE(surface->GetRelaySocket(), 0) << "UDP port 9699 is taken";
  ASSERT_TRUE(log.WaitFor([&] { return ReportValues(runner, 20300).size() == 1; }, 5000));
  Play();
  SendLoopbackStreamInfo(surface);
  ASSERT_TRUE(surface->IsPlaying());
  Payload(cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  EXPECT_GE(surface->GetRelaySocket(), 0);
  EXPECT_TRUE(log.WaitFor([&] { return ReportValues(runner, 20300).size() == 2; }, 5000));
  for (int i = 0; i < 400 && surface->IsPlaying(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(surface->IsPlaying());
  SendLoopbackStreamInfo(surface);
  EXPECT_TRUE(surface->IsPlaying());
  surface->StopPlayback();
}

TEST(SurfRTSPRegistry, TypeNineteenMakesACameraSurface) {
  RegisterMediaSurfTypes();
  SurfFactory make = FindSurfType(19);
  ASSERT_NE(make, nullptr);
  CQVRect r(0, 0, 10, 10);
  std::unique_ptr<CSurf> s(make(nullptr, 4, r, r, 19));
  EXPECT_NE(dynamic_cast<CSurfRTSP*>(s.get()), nullptr);
}

}  // namespace
