// The waveform surface (type 21) fed by a real local media server: blocks
// reach it through the server's microphone and playback paths as the style
// bits choose, become points on the surface's height, scroll, and are drawn
// as a two-pixel line one frame after they arrived.
#include "mediasurf/surf_audiofx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/rtspserver.h"
#include "mediasurf/surf_rtsp.h"
#include "surf/surfgltest.h"

namespace {

class AudioFXTest : public SurfGLTest {
 protected:
  void SetUp() override {
    SurfGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterMediaSurfTypes();
    SetRTSPServer(&server);
  }
  void TearDown() override {
    SurfGLTest::TearDown();  // the surfaces go with the runner
    SetRTSPServer(nullptr);
  }
  CSurfAudioFX* Make(uint32_t id, const std::string& rect, uint32_t style,
                     const std::string& payload) {
    Build("(0, Record(" + std::to_string(id) + ", code=21, rect0=" + rect +
          ", style=" + std::to_string(style) + ", payload=" + payload + "))");
    return dynamic_cast<CSurfAudioFX*>(runner->Find(id));
  }
  // The y of every point while new points wait for the render thread.
  static std::vector<float> Heights(const CSurfAudioFX* fx) {
    std::vector<float> y;
    const CWaveform& w = fx->Waveform();
    for (uint32_t k = 0; k < w.Points(); k++) y.push_back(w.Vertices()[3 * k + 1]);
    return y;
  }
  void Mic(const std::vector<int16_t>& block) {
    server.OnMicAudio(0, block.data(), (uint32_t)block.size());
  }
  void Playback(const std::vector<int16_t>& block) {
    server.WritePlayback(block.data(), (uint32_t)block.size());
  }

  CRTSPServer server{CRTSPServer::Deps{}};
};

TEST_F(AudioFXTest, SamplesBecomeHeightsOfTheSurface) {
  CSurfAudioFX* fx = Make(1, "(0, 0, 64, 100)", 1, "audiofx_payload(points=200)");
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Payload().points, 200u);
  // y = s x (h / 2) / 8000 + h / 2 in integers, held to 0..h.
  const struct {
    int16_t sample;
    float y;
  } cases[] = {{8000, 100}, {-8000, 0},  {0, 50},   {32767, 100}, {-32768, 0},
               {4000, 75},  {-4000, 25}, {159, 50}, {160, 51},    {-160, 49}};
  for (const auto& c : cases) {
    Mic(std::vector<int16_t>(200, c.sample));
    ASSERT_TRUE(fx->HasNewData()) << c.sample;
    const std::vector<float> y = Heights(fx);
    ASSERT_EQ(y.size(), 200u);
    for (uint32_t k = 0; k < 200; k++) {
      ASSERT_EQ(y[k], c.y) << "sample " << c.sample << " point " << k;
      ASSERT_EQ(fx->Waveform().Vertices()[3 * k], (float)(k * 64 / 200)) << k;
    }
    runner->Frame();
    EXPECT_FALSE(fx->HasNewData()) << "the frame takes the points";
  }
}

TEST_F(AudioFXTest, ShortBlocksScrollLongOnesReplaceAndWaitingOnesDrop) {
  CSurfAudioFX* fx = Make(1, "(0, 0, 64, 100)", 1, "audiofx_payload(points=200)");
  ASSERT_NE(fx, nullptr);
  std::vector<int16_t> ramp(200);
  for (int k = 0; k < 200; k++) ramp[k] = (int16_t)(k * 80 - 8000);
  Mic(ramp);
  const std::vector<float> before = Heights(fx);
  // A block before the frame took the last one is dropped.
  Mic(std::vector<int16_t>(50, 8000));
  EXPECT_EQ(Heights(fx), before);
  runner->Frame();

  std::vector<int16_t> block(50);
  for (int j = 0; j < 50; j++) block[j] = (int16_t)(-j * 100);
  Mic(block);
  std::vector<float> after = Heights(fx);
  for (int k = 0; k < 150; k++) EXPECT_EQ(after[k], before[k + 50]) << k;
  for (int j = 0; j < 50; j++) EXPECT_EQ(after[150 + j], (float)CWaveform::SampleY(block[j], 100));
  runner->Frame();

  // 300 samples: the last 200 fill the line.
  std::vector<int16_t> longer(300);
  for (int k = 0; k < 300; k++) longer[k] = (int16_t)(k < 100 ? 8000 : (k - 100) * 40);
  Mic(longer);
  after = Heights(fx);
  for (int k = 0; k < 200; k++)
    EXPECT_EQ(after[k], (float)CWaveform::SampleY(longer[100 + k], 100));
}

TEST_F(AudioFXTest, StyleBitsChooseTheServersLists) {
  const struct {
    uint32_t style;
    bool mic, playback;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  uint32_t id = 1;
  for (const auto& c : cases) {
    CSurfAudioFX* fx = Make(id, "(0, 0, 32, 20)", c.style, "audiofx_payload(points=16)");
    ASSERT_NE(fx, nullptr);
    Mic(std::vector<int16_t>(16, 100));
    EXPECT_EQ(fx->HasNewData(), c.mic) << "style " << c.style;
    runner->Frame();
    Playback(std::vector<int16_t>(16, 100));
    EXPECT_EQ(fx->HasNewData(), c.playback) << "style " << c.style;
    runner->Frame();
    // Cleared bits take the surface off both lists again.
    fx->SetStyle(0);
    Mic(std::vector<int16_t>(16, 100));
    Playback(std::vector<int16_t>(16, 100));
    EXPECT_FALSE(fx->HasNewData()) << "style " << c.style;
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, " + std::to_string(id) + ")])");
    runner->Frame();
    ++id;
  }
  // Every surface is gone with its registration and frame-rate request: the
  // server's blocks reach nothing freed (AddressSanitizer watches).
  CSurfAudioFX* fx = Make(9, "(0, 0, 32, 20)", 3, "audiofx_payload(points=16)");
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(runner->Scene()->GetFrameInterval(), CSurfAudioFX::kFrameMs);
  runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 9)])");
  runner->Frame();
  Mic(std::vector<int16_t>(16, 100));
  Playback(std::vector<int16_t>(16, 100));
  EXPECT_EQ(runner->Scene()->GetFrameInterval(), 0u);
}

TEST_F(AudioFXTest, PayloadsCutShortAndHugeCountsAreHeld) {
  CSurfAudioFX* fx = Make(1, "(0, 0, 64, 40)", 1, "colour3(0x123456) + u32(1, 2)");
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Payload().points, 200u) << "a payload cut short changes nothing";
  EXPECT_EQ(fx->Payload().colour, 0x0FFFFFFFu);
  fx = Make(2, "(0, 0, 64, 40)", 1, "audiofx_payload(colour=0x123456, points=0xFFFFFFFF)");
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Payload().colour, 0x123456u);
  Mic(std::vector<int16_t>(10, 0));
  EXPECT_EQ(fx->Waveform().Points(), CWaveform::kMaxPoints);
  runner->Frame();
  // No points: nothing to draw and nothing divided by zero.
  fx = Make(3, "(0, 0, 64, 40)", 1, "audiofx_payload(points=0)");
  Mic(std::vector<int16_t>(10, 0));
  EXPECT_EQ(fx->Waveform().Points(), 0u);
  runner->Frame();
}

TEST_F(AudioFXTest, LinePixelsShowOneFrameAfterTheirBlock) {
  const uint32_t red = 0x0000FF;
  CSurfAudioFX* fx = Make(1, "(0, 10, 64, 40)", 1, "audiofx_payload(colour=0x0000FF, points=64)");
  ASSERT_NE(fx, nullptr);
  runner->Frame();  // the first frame clears with the harness's colour
  const uint32_t line = 0xFF000000 | red, back = 0xFF000000 | kBack;
  auto expectLineAt = [&](const std::vector<uint8_t>& px, int row, const char* what) {
    for (int x = 2; x < 60; x += 3) {
      // Two pixels wide about y = row: rows row - 1 and row.
      EXPECT_EQ(runner->Pixel(px, x, row - 1), line) << what << " x " << x;
      EXPECT_EQ(runner->Pixel(px, x, row), line) << what << " x " << x;
      EXPECT_EQ(runner->Pixel(px, x, row - 3), back) << what << " x " << x;
      EXPECT_EQ(runner->Pixel(px, x, row + 2), back) << what << " x " << x;
    }
  };
  Mic(std::vector<int16_t>(64, 0));  // y = 20: screen row 30
  std::vector<uint8_t> px = runner->Frame();
  expectLineAt(px, 30, "first block, drawn at once");
  EXPECT_EQ(fx->GetCurrentBuffer(), 0);

  Mic(std::vector<int16_t>(64, 8000));  // y = 40: screen row 50
  px = runner->Frame();
  expectLineAt(px, 30, "the old line while the new one uploads");
  EXPECT_EQ(fx->GetCurrentBuffer(), 1);
  px = runner->Frame();
  expectLineAt(px, 50, "the new line");
  EXPECT_EQ(runner->Pixel(px, 30, 30), back);
  EXPECT_EQ(glharness::GLErrors(), "");
}

// Two audio threads hand blocks over while the render thread draws: every
// buffer the frame draws holds one whole block (each block is one value).
TEST_F(AudioFXTest, AudioFXThreadsHandOverWholeBlocks) {
  CSurfAudioFX* fx = Make(1, "(0, 0, 64, 64)", 3, "audiofx_payload(points=128)");
  ASSERT_NE(fx, nullptr);
  std::atomic<int> running{2};
  auto feed = [&](bool mic) {
    std::vector<int16_t> block(128);
    for (int i = 0; i < 400; i++) {
      std::fill(block.begin(), block.end(), (int16_t)((mic ? 1 : -1) * (i % 80) * 100));
      if (mic)
        Mic(block);
      else
        Playback(block);
    }
    running.fetch_sub(1);
  };
  std::thread a(feed, true), b(feed, false);
  int checked = 0;
  std::vector<float> v(128 * 3);
  while (running.load() > 0 || fx->HasNewData()) {
    runner->Frame();
    const uint32_t name = fx->GetBuffer(fx->GetCurrentBuffer());
    if (name == 0xFFFFFFFFu) continue;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(v.size() * sizeof(float)), v.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (int k = 1; k < 128; k++) ASSERT_EQ(v[3 * k + 1], v[1]) << "torn block at point " << k;
    ++checked;
  }
  a.join();
  b.join();
  EXPECT_GT(checked, 0);
}

}  // namespace
