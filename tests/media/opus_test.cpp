// Opus through libopus at 16 kHz: a tone survives encoding and decoding
// (frequency by numpy's FFT, level by RMS); the decoder's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "media/audiocodec.h"

namespace {

// The strongest frequency (Hz) of 16 kHz samples, by numpy.
double PeakFrequency(const std::vector<int16_t>& s, int rate) {
  const std::string hex = testref::ToHex(s.data(), s.size() * 2);
  const std::string out = testref::RunPython(
      "import numpy as np\n"
      "x = np.frombuffer(bytes.fromhex('" +
      hex +
      "'), dtype='<i2').astype(float)\n"
      "x = x * np.hanning(len(x))\n"
      "f = np.abs(np.fft.rfft(x))\n"
      "print(np.argmax(f) * " +
      std::to_string(rate) + " / len(x))\n");
  return std::stod(out.empty() ? "0" : out);
}

double Rms(const int16_t* s, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; i++) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(n));
}

TEST(Opus, ToneKeepsFrequencyAndLevel) {
  COpusEncoder enc;
  COpusDecoder dec;
  ASSERT_TRUE(enc.HasHandle());
  ASSERT_TRUE(dec.HasHandle());
  const int frame = 320;  // 20 ms
  const int frames = 50;
  std::vector<int16_t> in(frame * frames), out;
  for (size_t i = 0; i < in.size(); i++) {
    in[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000 * i / 16000.0)));
  }
  std::vector<int16_t> block(2048);
  for (int f = 0; f < frames; f++) {
    uint8_t packet[1500];
    const int bytes = enc.Encode(in.data() + f * frame, frame, packet, sizeof packet);
    ASSERT_GT(bytes, 0);
    const int n = dec.Decode(packet, bytes, block.data(), static_cast<int>(block.size()));
    ASSERT_EQ(n, frame);  // one 20 ms frame gives 320 samples
    out.insert(out.end(), block.begin(), block.begin() + n);
  }
  // The codec's start-up (look-ahead, first frames) is left out.
  std::vector<int16_t> steady(out.begin() + 8000, out.end());
  EXPECT_NEAR(PeakFrequency(steady, 16000), 1000.0, 16000.0 / steady.size() * 1.5);
  const double inRms = Rms(in.data() + 8000, steady.size());
  const double outRms = Rms(steady.data(), steady.size());
  EXPECT_NEAR(20 * std::log10(outRms / inRms), 0.0, 1.5);
}

TEST(Opus, BadPacketPassesTheErrorOn) {
  COpusDecoder dec;
  int16_t out[960];
  // A code-3 packet whose frame count byte is missing.
  const uint8_t bad[1] = {0x03};
  EXPECT_LT(dec.Decode(bad, 1, out, 960), 0);
  // Too little room for one frame is an error too, never an overrun.
  COpusEncoder enc;
  int16_t tone[320] = {};
  uint8_t packet[400];
  const int bytes = enc.Encode(tone, 320, packet, sizeof packet);
  ASSERT_GT(bytes, 0);
  EXPECT_LT(dec.Decode(packet, bytes, out, 100), 0);
}

TEST(Opus, EncoderRejectsAFrameSizeOpusHasNot) {
  COpusEncoder enc;
  int16_t samples[300] = {};
  uint8_t packet[400];
  EXPECT_LT(enc.Encode(samples, 300, packet, sizeof packet), 0);
}

}  // namespace
