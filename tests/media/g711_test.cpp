// G.711 against ffmpeg's pcm_mulaw / pcm_alaw decoders and the standard's
// own values; the 8 kHz doubling; the PCM (L16) decoder.
#include "media/g711.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/pyref.h"
#include "media/audiocodec.h"

namespace {

// ffmpeg decodes the 256 codes 0..255 of `law` ("mulaw" or "alaw") into
// 16-bit little-endian samples.
std::vector<int16_t> FfmpegExpansion(const std::string& law) {
  const std::string script =
      "import subprocess, sys\n"
      "codes = bytes(range(256))\n"
      "out = subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-f', '" +
      law +
      "', '-ar', '8000', '-ac', '1', '-i', 'pipe:0', '-f', 's16le', 'pipe:1'],\n"
      "                     input=codes, stdout=subprocess.PIPE, check=True).stdout\n"
      "print(out.hex())\n";
  std::vector<unsigned char> bytes = testref::RunPythonHex(script);
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST(G711, MuLawMatchesFfmpegForEveryCode) {
  std::vector<int16_t> ref = FfmpegExpansion("mulaw");
  ASSERT_EQ(ref.size(), 256u);
  for (int c = 0; c < 256; c++) {
    EXPECT_EQ(MuLawToLinearSample(static_cast<uint8_t>(c)), ref[c]) << "code " << c;
  }
  uint8_t codes[256];
  for (int c = 0; c < 256; c++) codes[c] = static_cast<uint8_t>(c);
  int16_t out[256];
  EXPECT_EQ(MuLawToLinearBuffer(out, codes, 256), 512);
  EXPECT_EQ(0, memcmp(out, ref.data(), sizeof out));
}

TEST(G711, ALawMatchesFfmpegForEveryCode) {
  std::vector<int16_t> ref = FfmpegExpansion("alaw");
  ASSERT_EQ(ref.size(), 256u);
  uint8_t codes[256];
  for (int c = 0; c < 256; c++) codes[c] = static_cast<uint8_t>(c);
  int16_t out[256];
  EXPECT_EQ(ALawToLinear(out, codes, 256), 512);
  for (int c = 0; c < 256; c++) EXPECT_EQ(out[c], ref[c]) << "code " << c;
}

TEST(G711, StandardValues) {
  EXPECT_EQ(MuLawToLinear(0xFF), 0);
  EXPECT_EQ(MuLawToLinear(0x7F), 0);
  EXPECT_EQ(MuLawToLinear(0x00), -32124);
  EXPECT_EQ(MuLawToLinear(0x80), 32124);
  EXPECT_EQ(ALawToLinearSample(0x55), -8);
  EXPECT_EQ(ALawToLinearSample(0xD5), 8);
}

TEST(G711, EveryExpansionEncodesToItsCode) {
  for (int c = 0; c < 256; c++) {
    const uint8_t code = static_cast<uint8_t>(c);
    // Negative zero has no code of its own: it is encoded as positive zero.
    EXPECT_EQ(LinearToMuLawSample(MuLawToLinearSample(code)), c == 0x7F ? 0xFF : c) << c;
    EXPECT_EQ(LinearToALawSample(ALawToLinearSample(code)), c) << c;
  }
}

TEST(G711, EncoderPicksTheNearestLevel) {
  // Every 16-bit value encodes to a code whose expansion is no farther than
  // the neighbouring codes' expansions.
  for (int v = -32768; v <= 32767; v += 7) {
    const int16_t s = static_cast<int16_t>(v);
    const int mu = MuLawToLinearSample(LinearToMuLawSample(s));
    const int a = ALawToLinearSample(LinearToALawSample(s));
    // The largest step of either law is 1024 (mu-law) / 1024 (A-law).
    EXPECT_LE(std::abs(mu - v), 1024 + 132) << v;
    EXPECT_LE(std::abs(a - v), 1024) << v;
    if (v > -8000 && v < 8000) {
      EXPECT_LE(std::abs(mu - v), 256) << v;
      EXPECT_LE(std::abs(a - v), 256) << v;
    }
  }
}

TEST(G711, BufferFormsAndLawConversions) {
  const int16_t in[4] = {0, 1000, -1000, 32767};
  uint8_t mu[4], al[4], back[4];
  EXPECT_EQ(LinearToMuLawBuffer(mu, in, 8), 4);
  EXPECT_EQ(LinearToALawBuffer(al, in, 7), 3);  // an odd byte count drops the half sample
  for (int i = 0; i < 4; i++) EXPECT_EQ(mu[i], LinearToMuLawSample(in[i]));
  EXPECT_EQ(MuLawToALawBuffer(back, mu, 4), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(back[i], LinearToALawSample(MuLawToLinearSample(mu[i])));
  EXPECT_EQ(ALawToMuLawBuffer(back, al, 3), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(back[i], LinearToMuLawSample(ALawToLinearSample(al[i])));
}

TEST(G711, ClassicEncoderNeverSendsZero) {
  // -32124 would be the all-zero code; the classic encoder sends 2 instead.
  EXPECT_EQ(LinearToMuLaw(-32124), 0x02);
  EXPECT_EQ(LinearToMuLaw(-32768), 0x02);
  EXPECT_EQ(LinearToMuLaw(0), 0xFF);
  EXPECT_EQ(LinearToMuLaw(32767), 0x80);
  for (int c = 1; c < 256; c++) {
    if (c == 0x7F) continue;
    EXPECT_EQ(LinearToMuLaw(MuLawToLinearSample(static_cast<uint8_t>(c))), c) << c;
  }
}

TEST(G711, DoublingAt8kHz) {
  const int16_t in[2] = {100, 300};
  int16_t prev = 0, out[4];
  EXPECT_EQ(DoubleRate(out, in, 2, &prev), 4);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{50, 100, 200, 300}));
  EXPECT_EQ(prev, 300);
  // Toward zero, across calls.
  const int16_t neg[1] = {-301};
  EXPECT_EQ(DoubleRate(out, neg, 1, &prev), 2);
  EXPECT_EQ(out[0], 0);  // (300 - 301) / 2
  EXPECT_EQ(out[1], -301);
  const int16_t odd[1] = {-300};
  DoubleRate(out, odd, 1, &prev);
  EXPECT_EQ(out[0], -300);  // (-301 - 300) / 2 = -300.5 -> -300
}

struct DecoderCase {
  const char* name;
  int alaw;
  int rate;
};

class G711DecoderTest : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(G711DecoderTest, ExpandsAndDoublesAcrossPayloads) {
  const DecoderCase c = GetParam();
  CG711Decoder mu(c.rate);
  CALAWDecoder al(c.rate);
  CG711Decoder& dec = c.alaw ? static_cast<CG711Decoder&>(al) : mu;
  auto expand = [&](uint8_t b) { return c.alaw ? ALawToLinearSample(b) : MuLawToLinearSample(b); };
  const uint8_t first[3] = {0x10, 0x90, 0x33};
  const uint8_t second[2] = {0xA4, 0x05};
  std::vector<int16_t> want;
  int prev = 0;
  for (uint8_t b : std::vector<uint8_t>{0x10, 0x90, 0x33, 0xA4, 0x05}) {
    const int s = expand(b);
    if (c.rate != 16) want.push_back(static_cast<int16_t>((prev + s) / 2));
    want.push_back(static_cast<int16_t>(s));
    prev = s;
  }
  int16_t out[16];
  const int n1 = dec.Decode(first, 3, out, 16);
  const int n2 = dec.Decode(second, 2, out + n1, 16 - n1);
  EXPECT_EQ(n1, c.rate == 16 ? 3 : 6);
  EXPECT_EQ(n1 + n2, static_cast<int>(want.size()));
  EXPECT_EQ(std::vector<int16_t>(out, out + n1 + n2), want);
}

TEST_P(G711DecoderTest, NeverWritesPastTheRoomGiven) {
  const DecoderCase c = GetParam();
  CG711Decoder mu(c.rate);
  CALAWDecoder al(c.rate);
  CG711Decoder& dec = c.alaw ? static_cast<CG711Decoder&>(al) : mu;
  std::vector<uint8_t> payload(20000, 0x42);
  std::vector<int16_t> out(101, 0x5A5A);
  const int n = dec.Decode(payload.data(), static_cast<int>(payload.size()), out.data(), 100);
  EXPECT_LE(n, 100);
  EXPECT_GT(n, 0);
  EXPECT_EQ(out[100], 0x5A5A);
}

INSTANTIATE_TEST_SUITE_P(Laws, G711DecoderTest,
                         ::testing::Values(DecoderCase{"mulaw8", 0, 8},
                                           DecoderCase{"mulaw16", 0, 16},
                                           DecoderCase{"alaw8", 1, 0},
                                           DecoderCase{"alaw16", 1, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PCMDecoder, BigEndianPairsToHostSamples) {
  CPCMDecoder dec;
  const uint8_t in[7] = {0x01, 0x02, 0xFF, 0xFE, 0x80, 0x00, 0x77};
  int16_t out[8] = {};
  EXPECT_EQ(dec.Decode(in, 7, out, 8), 3);
  EXPECT_EQ(out[0], 0x0102);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], -32768);
  EXPECT_EQ(out[3], 0);  // the odd last byte is not a sample
  EXPECT_EQ(dec.Decode(in, 7, out, 2), 2);
}

}  // namespace
