// The camera surface drawn by the scene runner on the headless GL harness,
// with the real YUV render objects: every pixel is compared with the
// standard conversion of the frame computed in the test (tests/gl/yuvref.h)
// at the picture point the orientation mode or the zoom window puts there.
// One case plays a real H.264 stream from the scripted camera and takes
// ffmpeg's decode of the clip as the frame; the others hand frames over as a
// decoder does. One removes a camera whose relay query waits on a server
// that never answers, while frames are drawn and messages handled.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "camera_peer.h"
#include "camerawire.h"
#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "gl/glupload.h"
#include "gl/yuvframe.h"
#include "gl/yuvref.h"
#include "loopback.h"
#include "media/rtsp.h"
#include "mediasurf/surf_rtsp.h"
#include "recording_render.h"
#include "surf/surfgltest.h"
#include "surf/surfscene.h"
#include "videoclip.h"

namespace {

using testyuv::ExpectedAt;
using testyuv::TestFrame;

// Where a screen pixel centre of the surface's rectangle samples the
// picture, in luma pixels from the picture's top-left corner.
using PicturePoint = std::function<void(double sx, double sy, double* u, double* v)>;

class SurfRTSPGLTest : public SurfGLTest {
 protected:
  void SetUp() override {
    SurfGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    runner->Root()->SetColor(kBack);
  }
  void TearDown() override {
    for (CSurfRTSP* s : surfaces) s->StopPlayback();
    SurfGLTest::TearDown();
  }

  CSurfRTSP* Make(uint32_t id, const CQVRect& r, uint32_t style = 0) {
    auto* s = new CSurfRTSP(runner->Root(), id, r, r, 19);
    {
      CSurfHold render(runner->Scene()->GetRenderLock());
      runner->Root()->AddChild(s);
    }
    s->SetStyle(style);
    surfaces.push_back(s);
    return s;
  }
  // The controller removes a surface (the scene frees it between frames).
  void Remove(CSurfRTSP* s) {
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, " + std::to_string(s->GetId()) +
                     ")])");
    std::erase(surfaces, s);
  }
  // A payload without a stream: only the linked surface's id.
  static void LinkTo(CSurfRTSP* s, uint32_t linkedId) {
    CQVMSG msg(0, 20100, 64, 0);
    msg.WriteInt(linkedId);
    msg.WriteByte(0);
    msg.Rewind();
    s->ReadPayload(&msg, 0);
  }
  // A frame handed over as a decoder hands it: into the render object the
  // surface asked for.
  static void Show(CSurfRTSP* s, TestFrame& f) {
    if (!s->GetRenderObject()) s->AllocRenderObjectYUV();
    s->OnVideoFrame(&f.desc);
  }
  static void Zoom(CSurfRTSP* s, uint32_t position, uint32_t x, uint32_t y) {
    videotest::SendCustom(s, {35u, 0u, position, x, y});
  }
  // Where the scene's screen projection puts a point of the plane z = 0:
  // pixel x = ax * x + bx (and y likewise). The projection looks from
  // slightly in front of its pixel plane, so the tree is drawn a fraction
  // of a pixel smaller than 1:1 about the screen's centre.
  struct Axis {
    double a, b;
  };
  static void ScreenAxes(Axis* ax, Axis* ay) {
    float m[16];
    CSurfScene::ScreenProjection(m, kScreenWidth, kScreenHeight);
    auto project = [&](double x, double y, double* px, double* py) {
      const double cx = m[0] * x + m[4] * y + m[12], cy = m[1] * x + m[5] * y + m[13];
      const double w = m[3] * x + m[7] * y + m[15];
      *px = (cx / w + 1) * kScreenWidth / 2;
      *py = (1 - cy / w) * kScreenHeight / 2;
    };
    double x0, y0, x1, y1;
    project(0, 0, &x0, &y0);
    project(kScreenWidth, kScreenHeight, &x1, &y1);
    ax->a = (x1 - x0) / kScreenWidth;
    ax->b = x0;
    ay->a = (y1 - y0) / kScreenHeight;
    ay->b = y0;
  }
  // Every pixel whose centre lies in r shows the frame's colour at the
  // picture point `at` gives for that centre (in r's own coordinates);
  // pixels around r show the root. Pixels within a quarter pixel of r's
  // edges are left out.
  void ExpectPicture(const std::vector<uint8_t>& px, const CQVRect& r, TestFrame& f,
                     const PicturePoint& at, int tolerance = glharness::kYUVLinear) {
    Axis ax, ay;
    ScreenAxes(&ax, &ay);
    int bad = 0, inside = 0, outside = 0;
    for (int y = std::max(0, r.y - 2); y < std::min(kScreenHeight, r.y + r.height + 2); y++)
      for (int x = std::max(0, r.x - 2); x < std::min(kScreenWidth, r.x + r.width + 2); x++) {
        const double lx = (x + 0.5 - ax.b) / ax.a - r.x, ly = (y + 0.5 - ay.b) / ay.a - r.y;
        const double edge = std::min(std::min(lx, r.width - lx), std::min(ly, r.height - ly));
        if (edge < -0.25) {
          outside++;
          ExpectRoot(px, x, y);
          continue;
        }
        if (edge < 0.25) continue;
        inside++;
        double u = 0, v = 0;
        at(lx, ly, &u, &v);
        const uint32_t want = ExpectedAt(f, u, v, YUVRange::kLimited);
        const uint32_t got = runner->Pixel(px, x, y);
        if (glharness::ChannelDistance(got, want) > tolerance && bad++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " (picture " << u << "," << v << ")"
                        << std::hex << " got " << got << " want " << want;
      }
    EXPECT_EQ(bad, 0);
    EXPECT_GE(inside, (r.width - 1) * (r.height - 1));
    EXPECT_GT(outside, 0);
  }
  void ExpectRoot(const std::vector<uint8_t>& px, int x, int y) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
    EXPECT_EQ(runner->Pixel(px, x, y) & 0xFFFFFF, kBack) << x << "," << y;
  }

  std::vector<CSurfRTSP*> surfaces;
};

const PicturePoint kUpright = [](double sx, double sy, double* u, double* v) {
  *u = sx;
  *v = sy;
};

TEST_F(SurfRTSPGLTest, H264FrameIsShownOneToOne) {
  testref::TempDir dir;
  const std::string clip = videoclip::H264Clip(dir, "testsrc=size=64x48:rate=25", 1);
  ASSERT_FALSE(clip.empty());
  // ffmpeg's decode of the clip's one frame is the picture the surface must
  // show.
  const videoclip::Bytes raw = videoclip::RawFrames(clip, "yuv420p");
  ASSERT_GE(raw.size(), (size_t)64 * 48 * 3 / 2);
  TestFrame want(64, 48);
  memcpy(want.y.data(), raw.data(), 64 * 48);
  memcpy(want.u.data(), raw.data() + 64 * 48, 32 * 24);
  memcpy(want.v.data(), raw.data() + 64 * 48 + 32 * 24, 32 * 24);

  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "400"});
  const CQVRect r(0, 8, 64, 48);
  CSurfRTSP* s = Make(19, r);
  videotest::ReadCameraProfile(s, cam.URL(), 2, CRTSP::TRANSPORT_TCP);
  s->OnVisibilityChanged();
  // The clip repeats its one frame: whichever the surface shows is it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(s->GetState() & CSurfRTSP::kPictureShown) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(s->GetState() & CSurfRTSP::kPictureShown);
  ExpectPicture(Draw(), r, want, kUpright);
  s->StopPlayback();
}

TEST_F(SurfRTSPGLTest, DisplayModesTurnThePicture) {
  // A 24 x 16 picture; turned a quarter it fills a 16 x 24 rectangle.
  TestFrame f(24, 16, 32, 16, 12);
  testyuv::BlockPicture(f);
  const double w = 24, h = 16;
  const struct {
    uint32_t style, mode;
    CQVRect rect;
    PicturePoint at;
  } cases[] = {
      {0, 0, CQVRect(4, 6, 24, 16), kUpright},
      // A half turn.
      {CSurfRTSP::kStyleFitClient, 2, CQVRect(4, 6, 24, 16),
       [&](double sx, double sy, double* u, double* v) {
         *u = w - sx;
         *v = h - sy;
       }},
      // The picture's top row runs down the right edge.
      {CSurfRTSP::kStyleTurn90, 3, CQVRect(4, 6, 16, 24),
       [&](double sx, double sy, double* u, double* v) {
         *u = sy;
         *v = h - sx;
       }},
      // The picture's top row runs up the left edge.
      {CSurfRTSP::kStyleTurn270, 4, CQVRect(4, 6, 16, 24),
       [&](double sx, double sy, double* u, double* v) {
         *u = w - sy;
         *v = sx;
       }},
  };
  uint32_t id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    CSurfRTSP* s = Make(id++, c.rect, c.style);
    Show(s, f);
    const std::vector<uint8_t> px = Draw();
    EXPECT_EQ(s->GetOrientationMode(), c.mode);
    ExpectPicture(px, c.rect, f, c.at);
    Remove(s);
  }
}

TEST_F(SurfRTSPGLTest, ZoomShowsAWindowAroundTheCentre) {
  TestFrame f(32, 32);
  testyuv::BlockPicture(f);
  const CQVRect r(8, 8, 32, 32);
  CSurfRTSP* s = Make(19, r);
  Show(s, f);
  ExpectPicture(Draw(), r, f, kUpright);
  // Position 4000 is zoom 2000: half the picture's width and height around
  // the centre (in thousandths), stretched over the rectangle.
  const struct { uint32_t x, y; } centres[] = {{500, 500}, {250, 750}, {700, 300}};
  for (const auto& c : centres) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Zoom(s, 4000, c.x, c.y);
    const double u0 = c.x * 32 / 1000.0 - 8, v0 = c.y * 32 / 1000.0 - 8;
    ExpectPicture(Draw(), r, f, [&](double sx, double sy, double* u, double* v) {
      *u = u0 + sx / 2;
      *v = v0 + sy / 2;
    });
  }
  // Position 1000 is no zoom.
  Zoom(s, 1000, 100, 100);
  ExpectPicture(Draw(), r, f, kUpright);
}

TEST_F(SurfRTSPGLTest, LinkedPictureIsShownUntilTheFirstOwnFrame) {
  TestFrame a(16, 16, 16, 8, 8, 0), b(16, 16, 16, 8, 8, 90), a2(16, 16, 16, 8, 8, 170);
  const CQVRect ra(4, 4, 16, 16), rb(36, 30, 16, 16);
  CSurfRTSP* first = Make(30, ra);
  Show(first, a);
  CSurfRTSP* second = Make(31, rb);
  // Nothing of its own yet: nothing drawn.
  {
    const std::vector<uint8_t> px = Draw();
    ExpectPicture(px, ra, a, kUpright);
    for (int y = rb.y; y < rb.y + rb.height; y++)
      for (int x = rb.x; x < rb.x + rb.width; x++) ExpectRoot(px, x, y);
  }
  LinkTo(second, 30);
  {
    const std::vector<uint8_t> px = Draw();
    ExpectPicture(px, ra, a, kUpright);
    ExpectPicture(px, rb, a, kUpright);
  }
  // Its own first frame replaces the linked picture for good: the other
  // surface's next frame shows only there.
  Show(second, b);
  Show(first, a2);
  {
    const std::vector<uint8_t> px = Draw();
    ExpectPicture(px, ra, a2, kUpright);
    ExpectPicture(px, rb, b, kUpright);
  }
  // The other surface goes; this one keeps drawing its own picture.
  Remove(first);
  ExpectPicture(Draw(), rb, b, kUpright);
}

// A relay server on loopback that takes the client's queries and never
// answers, installed as the process's only STUN record.
class CSilentRelayServer {
 public:
  CSilentRelayServer() {
    uint16_t port = 0;
    m_sock = BoundUDP(&port);
    if (m_sock < 0 || !port) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    CStunServerTable table{};
    table.count = 1;
    RecordFromSockaddr((const sockaddr*)&a, sizeof a, &table.records[0]);
    uint8_t wire[kStunServerTableSize];
    PutStunServerTable(wire, table);
    SetClientNATState(NAT_STATE_UNTESTED);
    SetStunServerTable(wire);
    m_ok = true;
  }
  ~CSilentRelayServer() {
    ClearStunServerTable();
    SetClientNATState(NAT_STATE_UNTESTED);
    if (m_sock >= 0) close(m_sock);
  }
  bool Ok() const { return m_ok; }
  // True once a query has arrived (within ms).
  bool WaitQuery(unsigned int ms) { return !RecvHex(m_sock, ms).empty(); }

 private:
  int m_sock = -1;
  bool m_ok = false;
};

// A camera goes while its "STUN Thread" waits on a relay server that never
// answers, either removed by the controller or purged with a page that has
// slid out: the next frame is drawn and the next message handled at once
// (neither waits for that thread), no address request is sent for the
// camera that went, and a frame soon after frees it.
TEST_F(SurfRTSPGLTest, GoneWhileItsRelayQueryWaitsFramesAndMessagesGoOn) {
  const struct {
    const char* name;
    bool purged;
  } cases[] = {{"removed", false}, {"purged", true}};
  uint32_t id = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSilentRelayServer relay;
    ASSERT_TRUE(relay.Ok());
    const uint32_t otherId = id++;
    CSurfRTSP* other = Make(otherId, CQVRect(40, 40, 16, 16));
    CSurfRTSP* s = Make(id++, CQVRect(0, 0, 32, 32), CSurfRTSP::kStyleRelayPair);
    videotest::ReadCameraProfile(s, "rtsp://127.0.0.1:1/cam", 2, CRTSP::TRANSPORT_TCP);
    ASSERT_TRUE(relay.WaitQuery(10000)) << "the camera's relay query reached the server";
    const std::vector<uint8_t> next = surftest::Wire(
        "repeated(RECT0, [set_rect(" + std::to_string(otherId) + ", (40, 40, 20, 20))])");
    Draw();
    runner->host.ClearReports();
    // (An address may come again: the frees are counted.)
    auto frees = [&] {
      const std::vector<CSurf*> gone = runner->host.Deleted();
      return std::count(gone.begin(), gone.end(), (CSurf*)s);
    };
    const auto freesBefore = frees();
    if (c.purged) {
      CSurfHold render(runner->Scene()->GetRenderLock());
      s->SetFlags2(s->GetFlags2() | 1);
      std::erase(surfaces, s);
    } else {
      Remove(s);
    }

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    std::atomic<int64_t> messageMs{-1};
    std::thread dispatcher([&] {
      runner->Feed(next);
      messageMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    });
    if (c.purged) {
      // As the main window's frame does: the purge, then the scene's frame.
      CSurfHold render(runner->Scene()->GetRenderLock());
      runner->Root()->PurgeDeletedChildren();
    }
    Draw();
    const auto frameMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    dispatcher.join();
    EXPECT_LT(frameMs, 500) << "the frame after the camera went";
    EXPECT_GE(messageMs.load(), 0);
    EXPECT_LT(messageMs.load(), 500) << "the message after the camera went";
    EXPECT_EQ(other->GetRect(0).width, 20);

    // The thread ends within a wait slice and asks for the frame that frees
    // the camera.
    const auto end = Clock::now() + std::chrono::seconds(5);
    auto freed = [&] { return frees() > freesBefore; };
    while (!freed() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      runner->Frame();
    }
    EXPECT_TRUE(freed());
    EXPECT_TRUE(videotest::ReportValues(*runner, 20300).empty());
  }
}

}  // namespace
