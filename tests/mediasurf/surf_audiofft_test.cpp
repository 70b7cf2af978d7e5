// The spectrum surface (type 66) against the scripted spectrum source
// (tests/peers/spectrum_source.py) on loopback: requests on the scene's
// hand-advanced clock, rows held to what a row holds, strangers ignored,
// the shown row and its mean, the fall of the bars, view animations, the
// receiver's start and stop, and the LED bars drawn by the shader compared
// with the shader's formula.
#include "mediasurf/surf_audiofft.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "gl/glservices_gl.h"
#include "gl/harness/glharness.h"
#include "gl/harness/ledref.h"
#include "gl/shaders.h"
#include "graphics/qvdc.h"
#include "mediasurf/surf_rtsp.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"
#include "util/qvthread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a condition that another thread makes true; false after ms.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The source and its stranger.
class SpectrumSource {
 public:
  bool Start() {
    if (!m_peer.StartPeer("spectrum_source.py")) return false;
    const std::vector<std::string> w = SplitWords(m_peer.WaitFor("LISTEN", 5000));
    if (w.size() != 3) return false;
    port = std::stoi(w[1]);
    return true;
  }
  ~SpectrumSource() { m_peer.Stop(2000); }
  void Send(const std::string& command) { m_peer.WriteLine(command); }
  // The next request: {length, hex, client port}; empty on time-out.
  std::vector<std::string> NextRequest(unsigned ms = 5000) {
    const std::vector<std::string> w = SplitWords(m_peer.WaitFor("REQ", ms));
    return w.size() == 4 ? std::vector<std::string>(w.begin() + 1, w.end())
                         : std::vector<std::string>();
  }
  // Requests that arrived and were not read yet (after every earlier
  // command ran).
  int PendingRequests() {
    std::vector<std::string> lines;
    EXPECT_TRUE(m_peer.Sync(&lines, 5000));
    int n = 0;
    for (const std::string& l : lines) n += l.rfind("REQ ", 0) == 0;
    return n;
  }
  std::string Address() const {
    return "sockaddr_block('127.0.0.1', " + std::to_string(port) + ")";
  }
  int port = 0;

 private:
  CChildProcess m_peer;
};

const std::string kRequest = "00000000000000000000";

// Rows never written read as zeros, whatever the memory held before.
TEST(SpectrumHistory, ANewHistoryHoldsZerosInEveryRow) {
  alignas(CSpectrumHistory) unsigned char storage[sizeof(CSpectrumHistory)];
  memset(storage, 0xFF, sizeof storage);
  auto* history = new (storage) CSpectrumHistory;
  EXPECT_EQ(history->GetNextRow(), 0u);
  EXPECT_EQ(history->GetCount(), CSpectrumHistory::kDefaultCount);
  const std::vector<uint32_t> zeros(CSpectrumHistory::kMaxValues, 0);
  for (uint32_t row = 0; row < CSpectrumHistory::kRows; row++) {
    std::vector<uint32_t> v(CSpectrumHistory::kMaxValues, 1);
    ASSERT_TRUE(history->ReadRow(row, v.data())) << row;
    EXPECT_EQ(v, zeros) << row;
  }
  history->~CSpectrumHistory();
}

class AudioFFTTest : public ::testing::Test {
 protected:
  AudioFFTTest() : runner(1024, 640) {}
  void SetUp() override {
    RegisterMediaSurfTypes();
    ASSERT_TRUE(source.Start());
  }
  CSurfAudioFFT* Make(uint32_t id, const std::string& args, int alpha = 255) {
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(" + std::to_string(id) +
                    ", code=66, rect0=(0, 0, 320, 100), alpha=" + std::to_string(alpha) +
                    ", payload=audiofft_payload(" + source.Address() + args + ")))])");
    return dynamic_cast<CSurfAudioFFT*>(runner.Find(id));
  }
  // Sends a row and waits until the surface stored it.
  void Row(CSurfAudioFFT* fft, const std::string& command) {
    const uint32_t next = fft->History().GetNextRow();
    source.Send(command);
    ASSERT_TRUE(WaitUntil([&] { return fft->History().GetNextRow() != next; })) << command;
  }
  std::vector<uint32_t> RowValues(CSurfAudioFFT* fft, uint32_t row) {
    std::vector<uint32_t> v(CSpectrumHistory::kMaxValues);
    EXPECT_TRUE(fft->History().ReadRow(row, v.data()));
    return v;
  }

  surftest::CSceneRunner runner;
  SpectrumSource source;
};

TEST_F(AudioFFTTest, RequestsAtStartThenEvery5000MsOfTheClock) {
  CSurfAudioFFT* fft = Make(1, "");
  ASSERT_NE(fft, nullptr);
  std::vector<std::string> req = source.NextRequest();
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(req[0], "10");
  EXPECT_EQ(req[1], kRequest);
  EXPECT_TRUE(fft->IsReceiving());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), CSurfAudioFFT::kFrameMs);

  runner.clock.Advance(4999);
  // Two rows: the receiver has looked at the clock after the first, before
  // the second.
  Row(fft, "row 1 5");
  Row(fft, "row 1 6");
  EXPECT_EQ(source.PendingRequests(), 0) << "4999 ms is not yet time";
  runner.clock.Advance(1);
  fft->Wake();
  req = source.NextRequest();
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(req[1], kRequest);
  runner.clock.Advance(5000);
  fft->Wake();
  EXPECT_EQ(source.NextRequest().size(), 3u);
}

TEST_F(AudioFFTTest, RowsAreHeldToWhatARowHolds) {
  CSurfAudioFFT* fft = Make(1, "");
  ASSERT_NE(fft, nullptr);
  ASSERT_EQ(source.NextRequest().size(), 3u);
  EXPECT_EQ(fft->History().GetCount(), CSpectrumHistory::kDefaultCount);

  // Three bytes: count 0, and the row still moves on.
  Row(fft, "raw a50000");
  EXPECT_EQ(fft->History().GetCount(), 0u);
  EXPECT_EQ(fft->History().GetNextRow(), 1u);

  // Count 255 with 255 values: a row holds 64; values above 3500 are 3500.
  std::string all = "row 255";
  for (int i = 0; i < 255; i++) all += " " + std::to_string(i * 60);
  Row(fft, all);
  EXPECT_EQ(fft->History().GetCount(), 64u);
  std::vector<uint32_t> v = RowValues(fft, 1);
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(v[i], std::min<uint32_t>(i * 60, 3500)) << i;

  // Two bytes are no row; the count never reaches past the values sent.
  source.Send("raw a503");
  Row(fft, "row 5 7 8");
  EXPECT_EQ(fft->History().GetNextRow(), 3u) << "the short datagram stored nothing";
  EXPECT_EQ(fft->History().GetCount(), 2u);
  v = RowValues(fft, 2);
  EXPECT_EQ(std::vector<uint32_t>(v.begin(), v.begin() + 3), (std::vector<uint32_t>{7, 8, 0}));
  Row(fft, "row 3 10 0xFFFFFFFF 20");
  v = RowValues(fft, 3);
  EXPECT_EQ(std::vector<uint32_t>(v.begin(), v.begin() + 4),
            (std::vector<uint32_t>{10, 3500, 20, 0}));
}

TEST_F(AudioFFTTest, AStrangersRowsAreIgnored) {
  CSurfAudioFFT* fft = Make(1, "");
  ASSERT_NE(fft, nullptr);
  ASSERT_EQ(source.NextRequest().size(), 3u);
  source.Send("stranger 2 999 999");
  Row(fft, "row 2 1 2");
  EXPECT_EQ(fft->History().GetNextRow(), 1u);
  EXPECT_EQ(RowValues(fft, 0)[0], 1u);
}

TEST_F(AudioFFTTest, ShownRowIsTheDelayBehindTheNext) {
  const struct {
    uint32_t next, delay, shown;
  } cases[] = {{5, 12, 57}, {0, 0, 0}, {1, 67, 62}, {5, 0xFFFFFFFF, 6}, {63, 1, 62}};
  for (const auto& c : cases)
    EXPECT_EQ(CSpectrumMeter::ShownRow(c.next, c.delay), c.shown) << c.next << " " << c.delay;

  CSurfAudioFFT* fft = Make(1, ", delay=12, rows=4");
  ASSERT_NE(fft, nullptr);
  ASSERT_EQ(source.NextRequest().size(), 3u);
  for (int r = 1; r <= 5; r++) Row(fft, "row 2 " + std::to_string(30 * r) + " 1");
  EXPECT_EQ(fft->UpdateMeter(), 57u);
  EXPECT_EQ(fft->Meter().Averages()[0], 0u) << "rows 54 to 57 hold nothing yet";

  // Mean of rows 4, 3 and 2 (values 150, 120, 90); rows averaged 0 and 255
  // are held to 1 and 64.
  const struct {
    uint32_t rows, mean, second;
  } means[] = {
      {3, 120, 1}, {0, 150, 1}, {255, (30 + 60 + 90 + 120 + 150) / 64, 5 / 64}, {2, 135, 1}};
  uint32_t id = 2;
  for (const auto& m : means) {
    CSurfAudioFFT* other = Make(id, ", delay=1, rows=" + std::to_string(m.rows));
    ASSERT_EQ(source.NextRequest().size(), 3u);
    for (int r = 1; r <= 5; r++) Row(other, "row 2 " + std::to_string(30 * r) + " 1");
    EXPECT_EQ(other->UpdateMeter(), 4u);
    EXPECT_EQ(other->Meter().Averages()[0], m.mean) << "rows averaged " << m.rows;
    EXPECT_EQ(other->Meter().Averages()[1], m.second) << "rows averaged " << m.rows;
    ++id;
  }
}

TEST_F(AudioFFTTest, BarsFallFromTheFourthRepeat) {
  CSurfAudioFFT* fft = Make(1, ", delay=1, rows=1");
  ASSERT_NE(fft, nullptr);
  ASSERT_EQ(source.NextRequest().size(), 3u);
  Row(fft, "row 4 100 70 50 3600");
  auto values = [&] {
    const uint32_t* a = fft->Meter().Averages();
    return std::vector<uint32_t>(a, a + 4);
  };
  for (int paint = 1; paint <= 4; paint++) {
    EXPECT_EQ(fft->UpdateMeter(), 0u);
    EXPECT_EQ(values(), (std::vector<uint32_t>{100, 70, 50, 3500})) << "paint " << paint;
  }
  fft->UpdateMeter();
  EXPECT_EQ(values(), (std::vector<uint32_t>{30, 0, 0, 3430})) << "fifth paint";
  fft->UpdateMeter();
  EXPECT_EQ(values(), (std::vector<uint32_t>{0, 0, 0, 3360}));
  // A new row is shown at once and the count of repeats starts again.
  Row(fft, "row 4 1 2 3 4");
  fft->UpdateMeter();
  EXPECT_EQ(values(), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(fft->Meter().GetRepeats(), 0u);
}

TEST_F(AudioFFTTest, SubCodeOneAnimatesTheViewOfAnOrientation) {
  CSurfAudioFFT* fft = Make(1, ", view0=(5, 6, 7), view1=(-1, 2, 3)");
  ASSERT_NE(fft, nullptr);
  const int32_t read[2][3] = {{5, 6, 7}, {-1, 2, 3}};
  for (int o = 0; o < 2; o++)
    for (int axis = 0; axis < 3; axis++) EXPECT_EQ(fft->GetRotationFor(axis, o), read[o][axis]);

  runner.FeedExpr("spectrum_view(1, 1, 29, 62, 93, 1000)");
  runner.Advance(500);
  const int32_t half[3] = {14, 32, 48};  // linear: from + (to - from) / 2
  for (int axis = 0; axis < 3; axis++) {
    EXPECT_EQ(fft->GetRotationFor(axis, 1), half[axis]) << axis;
    EXPECT_EQ(fft->GetRotationFor(axis, 0), read[0][axis]) << axis;
  }
  runner.Advance(500);
  const int32_t end[3] = {29, 62, 93};
  for (int axis = 0; axis < 3; axis++) EXPECT_EQ(fft->GetRotationFor(axis, 1), end[axis]);

  // Any index but 1 is orientation 0; other sub-codes change nothing.
  runner.FeedExpr("spectrum_view(1, 7, 50, 50, 50, 100)");
  runner.FeedExpr("message(CUSTOM, u32(1, 2, 0, 9, 9, 9, 100))");
  runner.Advance(100);
  for (int axis = 0; axis < 3; axis++) {
    EXPECT_EQ(fft->GetRotationFor(axis, 0), 50);
    EXPECT_EQ(fft->GetRotationFor(axis, 1), end[axis]);
  }
}

TEST_F(AudioFFTTest, VisibilityAndPayloadsStartRestartAndStopTheReceiver) {
  CSurfAudioFFT* fft = Make(1, "", 0);
  ASSERT_NE(fft, nullptr);
  EXPECT_FALSE(fft->IsReceiving()) << "an invisible surface asks for nothing";
  fft->SetAlphaQuiet(255);
  fft->OnVisibilityChanged();
  std::vector<std::string> first = source.NextRequest();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_TRUE(fft->IsReceiving());

  // A new payload replaces the socket: the request comes from a new port.
  runner.FeedExpr("message(PAYLOAD, u32(1) + audiofft_payload(" + source.Address() + "))");
  std::vector<std::string> second = source.NextRequest();
  ASSERT_EQ(second.size(), 3u);
  EXPECT_NE(second[2], first[2]);
  Row(fft, "row 1 9");

  fft->SetAlphaQuiet(0);
  const auto t0 = Clock::now();
  fft->OnVisibilityChanged();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(CSurfAudioFFT::kWaitMs));
  EXPECT_FALSE(fft->IsReceiving());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 0u);

  // Removed while it receives: the thread is joined before the surface goes.
  fft->SetAlphaQuiet(255);
  fft->OnVisibilityChanged();
  ASSERT_EQ(source.NextRequest().size(), 3u);
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 1)])");
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(runner.Find(1), nullptr);
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 0u);
}

// Refuses "FFT RX" as a platform without threads to give; others start.
int RefuseSpectrumReceiver(pthread_t* thread, const pthread_attr_t* attr,
                           void* (*routine)(void*), void* argument, const char* name) {
  if (std::string(name) == "FFT RX") return EAGAIN;
  return pthread_create(thread, attr, routine, argument);
}

TEST_F(AudioFFTTest, AReceiverThatCannotStartAsksNothingUntilItCan) {
  struct Restore {
    ~Restore() { SetThreadStarter(nullptr); }
  } restore;
  SetThreadStarter(RefuseSpectrumReceiver);
  CSurfAudioFFT* fft = Make(1, "");
  ASSERT_NE(fft, nullptr);
  EXPECT_FALSE(fft->IsReceiving());
  runner.FeedExpr("message(PAYLOAD, u32(1) + audiofft_payload(" + source.Address() + "))");
  EXPECT_FALSE(fft->IsReceiving());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 0u);
  EXPECT_EQ(source.PendingRequests(), 0);

  // The failed start left nothing behind that keeps the next one off.
  SetThreadStarter(nullptr);
  fft->OnVisibilityChanged();
  ASSERT_EQ(source.NextRequest().size(), 3u);
  EXPECT_TRUE(fft->IsReceiving());
}

TEST_F(AudioFFTTest, PayloadsCutShortOrWithoutAnIPv4SourceAskNothing) {
  // Family 0 in the address block: no source to ask.
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, code=66, rect0=(0, 0, 50, 50), "
      "payload=audiofft_payload(bytes(16))))])");
  auto* fft = dynamic_cast<CSurfAudioFFT*>(runner.Find(1));
  ASSERT_NE(fft, nullptr);
  EXPECT_FALSE(fft->Payload().hasSource);
  EXPECT_EQ(source.PendingRequests(), 0);
  // Cut short: the defaults stay and nothing starts.
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(2, code=66, rect0=(0, 0, 50, 50), payload=" +
                  source.Address() + " + u32(3, 0)))])");
  fft = dynamic_cast<CSurfAudioFFT*>(runner.Find(2));
  ASSERT_NE(fft, nullptr);
  EXPECT_EQ(fft->Payload().delay, 12u);
  EXPECT_EQ(fft->Payload().rowsAveraged, 4u);
  EXPECT_FALSE(fft->IsReceiving());
  EXPECT_EQ(source.PendingRequests(), 0);
}

// "FFT RX" stores rows as fast as the source sends them while the render
// thread averages: every mean is of whole rows (each row is one value).
TEST_F(AudioFFTTest, AudioFFTThreadsNeverShowTornRows) {
  CSurfAudioFFT* fft = Make(1, ", delay=0, rows=1");
  ASSERT_NE(fft, nullptr);
  ASSERT_EQ(source.NextRequest().size(), 3u);
  source.Send("burst 100 64");
  int reads = 0;
  const auto end = Clock::now() + std::chrono::seconds(10);
  // 100 rows wrap the ring: the last is row 35, with value 100.
  uint32_t last[CSpectrumHistory::kMaxValues] = {};
  while (!(fft->History().ReadRow(35, last) && last[0] == 100) || reads == 0) {
    ASSERT_LT(Clock::now(), end) << "rows missing";
    fft->UpdateMeter();
    const uint32_t* a = fft->Meter().Averages();
    for (int i = 1; i < 64; i++) ASSERT_EQ(a[i], a[0]) << "torn row at value " << i;
    ++reads;
  }
  EXPECT_EQ(RowValues(fft, 35), std::vector<uint32_t>(64, 100));
}

// --- Drawing ------------------------------------------------------------------------------

// A screen 400 pixels high: bars of 400 rows show 100 LEDs of four texture
// rows each, one texel per pixel, so that the filter samples texel centres.
class AudioFFTGLTest : public glharness::GLTest {
 protected:
  static constexpr int kWidth = 64, kHeight = 400;
  static constexpr uint32_t kBack = 0x302010;

  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(s_gl->Resize(kWidth, kHeight)) << s_gl->Reason();
    s_gl->BindScreen();
    CreateShaders();
    // The LED texture is an image item made through the GL services.
    InstallGLServices();
    RegisterMediaSurfTypes();
    runner = new surftest::CSceneRunner(kWidth, kHeight, s_gl);
    runner->Root()->SetColor(kBack);
    runner->Frame();  // the first frame's clear colour is the harness's
    ASSERT_TRUE(source.Start());
  }
  void TearDown() override {
    if (runner) {
      if (g_pShaderLED) g_pShaderLED->PrepareTexture(0, 0);
      delete runner;
      runner = nullptr;
      RemoveGLServices();
      DestroyShaders();
    }
    GLTest::TearDown();
  }
  CSurfAudioFFT* Make(uint32_t id, const std::string& args) {
    runner->FeedExpr("tree(APPEND_TREE, [(0, Record(" + std::to_string(id) +
                     ", code=66, rect0=(14, 0, 36, 400), payload=audiofft_payload(" +
                     source.Address() + args + ")))])");
    return dynamic_cast<CSurfAudioFFT*>(runner->Find(id));
  }

  surftest::CSceneRunner* runner = nullptr;
  SpectrumSource source;
};

// The LED texture of n LEDs (32 x 4n texels) sampled as GL_LINEAR with
// clamp to edge at texel coordinates (u, v), texel centres at i + 0.5.
glharness::RGBA SampleLED(int n, int led, double u, double v) {
  using glharness::RGBA;
  auto texel = [&](int x, int y) {
    return glharness::ToRGBA(
        glharness::LEDTexel(n, led, std::clamp(x, 0, 31), std::clamp(y, 0, 4 * n - 1)));
  };
  const double fu = u - 0.5, fv = v - 0.5;
  const int x0 = (int)std::floor(fu), y0 = (int)std::floor(fv);
  const double a = fu - x0, b = fv - y0;
  const RGBA t00 = texel(x0, y0), t10 = texel(x0 + 1, y0), t01 = texel(x0, y0 + 1),
             t11 = texel(x0 + 1, y0 + 1);
  auto mix = [&](double c00, double c10, double c01, double c11) {
    return (c00 * (1 - a) + c10 * a) * (1 - b) + (c01 * (1 - a) + c11 * a) * b;
  };
  return RGBA{mix(t00.r, t10.r, t01.r, t11.r), mix(t00.g, t10.g, t01.g, t11.g),
              mix(t00.b, t10.b, t01.b, t11.b), mix(t00.a, t10.a, t01.a, t11.a)};
}

// The LED shader's colour for texture sample t, added (GL_ONE, GL_ONE) onto
// the background (0xAABBGGRR) at surface alpha 255.
uint32_t LEDPixel(const glharness::RGBA& t, uint32_t colour, float level, uint32_t background) {
  using namespace glharness;
  const double lit = t.b < level ? 1 : 0;
  const double k = t.r * (t.g + lit);
  RGBA c = ToRGBA(0xFF000000 | colour);
  c = RGBA{c.r * k, c.g * k, c.b * k, k};
  return FromRGBA(Blend(c, ToRGBA(background), GL_ONE, GL_ONE));
}

TEST_F(AudioFFTGLTest, LEDBarsAndUnlitColumnsFollowTheShadersFormula) {
  const uint32_t c1 = 0x0000C0, c2 = 0xC08000;
  const int led = 60, left = 14;
  // Background alpha 0 draws no backing; 200 a black one at 200/255.
  const uint32_t backgrounds[] = {0, 200};
  uint32_t id = 1;
  for (uint32_t background : backgrounds) {
    CSurfAudioFFT* fft = Make(
        id, ", delay=1, rows=1, colour1=" + std::to_string(c1) + ", colour2=" + std::to_string(c2) +
                ", background=" + std::to_string(background) + ", led=" + std::to_string(led));
    ASSERT_NE(fft, nullptr);
    ASSERT_FALSE(source.NextRequest().empty());
    source.Send("row 2 1750 3500");
    ASSERT_TRUE(WaitUntil([&] { return fft->History().GetNextRow() == 1; }));
    const std::vector<uint8_t> px = runner->Frame();
    EXPECT_EQ(fft->GetUnlitLeft(), 1);
    EXPECT_EQ(fft->GetUnlitRight(), 1);
    const uint32_t back = 0xFF000000 | kBack;
    const uint32_t backed = glharness::FromRGBA(
        glharness::Blend(glharness::RGBA{0, 0, 0, background / 255.0}, glharness::ToRGBA(back),
                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    // The screen projection shows the plane of the tree shrunk towards the
    // screen's centre by k (an eye 1.5 in front of the plane, the frustum's
    // near plane at 1000 z): pixel centres map back to surface points.
    const double z = (kWidth / 1024.0 + kHeight / 576.0) / 2, k = 2000 * z / (2000 * z + 1.5);
    int checked = 0;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const double X = kWidth / 2.0 + (x + 0.5 - kWidth / 2.0) / k;
        const double Y = kHeight / 2.0 + (y + 0.5 - kHeight / 2.0) / k;
        const uint32_t under = X >= left && X < left + 36 ? backed : back;
        int barLeft = left + 36;
        uint32_t colour = c2;
        float level = 0.0f;
        if (X < left) {
          barLeft = left - 18;
          colour = c1;
        } else if (X < left + 18) {
          barLeft = left;
          colour = c1;
          level = 0.5f;
        } else if (X < left + 36) {
          barLeft = left + 18;
          colour = BlendColor(c1, c2, 50);
          level = 1.0f;
        }
        const glharness::RGBA t = SampleLED(100, led, X - barLeft, Y);
        // A filtered threshold this close to the level may go either way.
        if (level > 0 && std::fabs(t.b - level) < 0.01) continue;
        const uint32_t want = LEDPixel(t, colour, level, under);
        ASSERT_LE(glharness::ChannelDistance(runner->Pixel(px, x, y), want),
                  glharness::kShaderBlend)
            << "background " << background << " at " << x << "," << y << std::hex << " got "
            << runner->Pixel(px, x, y) << " want " << want;
        ++checked;
      }
    EXPECT_GT(checked, kWidth * kHeight * 9 / 10);
    // Not met by chance: the middle LED of the half-level bar is lit, the
    // same LED of an unlit column is not.
    EXPECT_NE(runner->Pixel(px, left + 7, 202), runner->Pixel(px, left - 11, 202));
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, " + std::to_string(id) + ")])");
    runner->Frame();
    ++id;
  }
  EXPECT_EQ(glharness::GLErrors(), "");
}

TEST_F(AudioFFTGLTest, CountZeroDrawsOnlyTheBacking) {
  CSurfAudioFFT* fft = Make(1, ", delay=0, background=255");
  ASSERT_NE(fft, nullptr);
  ASSERT_FALSE(source.NextRequest().empty());
  source.Send("raw 000000");
  ASSERT_TRUE(WaitUntil([&] { return fft->History().GetNextRow() == 1; }));
  const std::vector<uint8_t> px = runner->Frame();
  for (int y = 0; y < kHeight; y += 7)
    for (int x = 0; x < kWidth; x += 3) {
      const bool inside = x >= 14 && x < 50;
      EXPECT_EQ(runner->Pixel(px, x, y), inside ? 0xFF000000u : (0xFF000000u | kBack))
          << x << "," << y;
    }
  EXPECT_EQ(glharness::GLErrors(), "");
}

}  // namespace
