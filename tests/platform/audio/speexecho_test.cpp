// The speexdsp echo canceller offline: a noise far end heard through a
// decaying room response 40 ms late must be cancelled by at least 15 dB
// once the filter has converged.
#include "platform/audio/speexecho.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(SpeexEcho, EchoReturnLossEnhancementOverTheLastThreeSeconds) {
  const int rate = 16000, frame = 320, tail = 4096;
  CSpeexEchoFactory factory(0);  // the adaptive filter alone
  std::unique_ptr<CEchoCanceller> ec = factory.Create(rate, frame, tail);
  ASSERT_TRUE(ec);
  EXPECT_EQ(ec->FrameSize(), frame);

  const int total = rate * 10;
  const int delay = rate * 40 / 1000;   // 640 samples
  const int taps = rate * 125 / 10000;  // 12.5 ms: 200 taps
  uint32_t x = 1;
  auto rnd = [&x] {
    x = x * 1664525u + 1013904223u;
    return static_cast<int>(x >> 16) % 16001 - 8000;
  };
  std::vector<int16_t> far(total);
  for (auto& s : far) s = static_cast<int16_t>(rnd());
  std::vector<double> h(taps);
  for (int k = 0; k < taps; k++) h[k] = 0.6 * std::exp(-k / 40.0) * (rnd() / 8000.0);
  std::vector<int16_t> mic(total, 0);
  for (int n = 0; n < total; n++) {
    double acc = 0;
    for (int k = 0; k < taps; k++) {
      const int i = n - delay - k;
      if (i >= 0) acc += h[k] * far[i];
    }
    mic[n] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, acc))));
  }
  std::vector<int16_t> out(total);
  for (int f = 0; f + frame <= total; f += frame) ec->Process(&mic[f], &far[f], &out[f]);

  double in = 0, left = 0;
  for (int n = total - 3 * rate; n < total; n++) {
    in += static_cast<double>(mic[n]) * mic[n];
    left += static_cast<double>(out[n]) * out[n];
  }
  ASSERT_GT(in, 0);
  const double erle = 10 * std::log10(in / std::max(left, 1.0));
  EXPECT_GE(erle, 15.0) << "ERLE " << erle << " dB";
}

TEST(SpeexEcho, WithPreprocessorAndRefusedSizes) {
  CSpeexEchoFactory factory;
  EXPECT_FALSE(factory.Create(16000, 0, 4096));
  EXPECT_FALSE(factory.Create(0, 320, 4096));
  std::unique_ptr<CEchoCanceller> ec = factory.Create(16000, 320, 4096);
  ASSERT_TRUE(ec);
  std::vector<int16_t> silence(320, 0), out(320, 7);
  ec->Process(silence.data(), silence.data(), out.data());
  for (int16_t s : out) EXPECT_LE(std::abs(s), 1);
}

}  // namespace
