// Short sounds: the WAVE reader's layout rules and bounds (images made by
// Python's wave module and written out here), volume scaling, playing
// through the player; the 32 slots and the click sound.
#include "media/qvwav.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audiomsg.h"
#include "comm/qvmsg.h"
#include "comm/resourcemanager.h"
#include "common/pyref.h"
#include "media/clientaudioplayer.h"
#include "media/soundslots.h"
#include "reportrecorder.h"
#include "testaudiodevice.h"

using audiotest::Bytes;
using audiotest::Msg;

namespace {

// A 16-bit mono 8 kHz WAVE file made by Python's wave module from samples.
std::vector<uint8_t> PythonWave(const std::vector<int16_t>& samples) {
  std::string list;
  for (int16_t s : samples) list += std::to_string(s) + ",";
  std::vector<unsigned char> b = testref::RunPythonHex(
      "import io, struct, wave\n"
      "buf = io.BytesIO()\n"
      "w = wave.open(buf, 'wb')\n"
      "w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)\n"
      "s = [" +
      list +
      "]\n"
      "w.writeframes(struct.pack('<%dh' % len(s), *s))\n"
      "w.close()\n"
      "print(buf.getvalue().hex())\n");
  return std::vector<uint8_t>(b.begin(), b.end());
}

std::vector<uint8_t> Le16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> out;
  for (int16_t v : s) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

// A header of `chunkAt` bytes (format at 20) followed by a tag, a length and
// the sample bytes.
std::vector<uint8_t> HandWave(uint32_t chunkAt, const char* tag, uint32_t length,
                              const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> w(chunkAt, 0);
  memcpy(w.data(), "RIFF", 4);
  memcpy(w.data() + 8, "WAVEfmt ", 8);
  const uint8_t fmt[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
  memcpy(w.data() + 20, fmt, 16);
  w.insert(w.end(), tag, tag + 4);
  for (int i = 0; i < 4; i++) w.push_back(static_cast<uint8_t>(length >> (8 * i)));
  w.insert(w.end(), samples.begin(), samples.end());
  return w;
}

TEST(QVWAV, ReadsAWaveFileMadeByPython) {
  const std::vector<int16_t> s = {0, 1000, -1000, 32767, -32768};
  const std::vector<uint8_t> image = PythonWave(s);
  CQVWAV wav(100, image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_TRUE(wav.IsLoaded());
  EXPECT_FALSE(wav.IsPending());
  EXPECT_EQ(wav.GetFormat().rate, 8000u);
  EXPECT_EQ(wav.GetFormat().bits, 16);
  EXPECT_EQ(wav.GetFormat().channels, 1);
  EXPECT_EQ(wav.GetSamples(), Le16(s));
}

struct WaveCase {
  const char* name;
  std::vector<uint8_t> image;
  int pending;
  std::vector<uint8_t> samples;
};

class WaveLayout : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveLayout, Parse) {
  const WaveCase& c = GetParam();
  // A copy in a buffer of its own size, so a read past the end is caught.
  std::vector<uint8_t> image(c.image);
  CQVWAV wav(100, image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_EQ(wav.IsPending(), c.pending);
  EXPECT_EQ(wav.GetSamples(), c.samples);
}

const std::vector<uint8_t> kFour = {1, 2, 3, 4};

std::vector<uint8_t> Truncated(std::vector<uint8_t> v, size_t n) {
  v.resize(n);
  return v;
}

std::vector<uint8_t> FactWave() {
  // "fact" at 36 (12 bytes), then "data" whose length lies 16 bytes after
  // the fact tag and whose samples start 20 bytes after it.
  std::vector<uint8_t> w = HandWave(36, "fact", 4, {0, 0, 0, 0});
  const char* data = "data";
  w.insert(w.end(), data, data + 4);
  w.insert(w.end(), {4, 0, 0, 0, 9, 8, 7, 6});
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Images, WaveLayout,
    ::testing::Values(
        WaveCase{"DataAt36", HandWave(36, "data", 4, kFour), 0, kFour},
        WaveCase{"DataAt47", HandWave(47, "data", 4, kFour), 0, kFour},
        WaveCase{"DataAt48IsNeverFound", HandWave(48, "data", 4, kFour), 1, {}},
        WaveCase{"FactThenData", FactWave(), 0, {9, 8, 7, 6}},
        WaveCase{"LengthLargerThanTheImage", HandWave(36, "data", 1000000, kFour), 0, kFour},
        WaveCase{"ZeroLength", HandWave(36, "data", 0, kFour), 1, {}},
        WaveCase{"NoSamplesAfterTheHeader", HandWave(36, "data", 4, {}), 1, {}},
        WaveCase{"CutInsideTheLength", Truncated(HandWave(36, "data", 4, kFour), 42), 1, {}},
        WaveCase{"CutInsideTheFormat", Truncated(HandWave(36, "data", 4, kFour), 30), 1, {}},
        WaveCase{"Empty", {}, 1, {}},
        WaveCase{"FactCutBeforeItsLength", Truncated(FactWave(), 50), 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QVWAV, Volume200WrapsLike16BitArithmetic) {
  const std::vector<int16_t> s = {100, 20000, -20000, -7};
  const std::vector<uint8_t> image = HandWave(36, "data", 8, Le16(s));
  CQVWAV wav(100, image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_TRUE(wav.GetScaled().empty());
  wav.SetVolume(200);
  // 40000 and -40000 wrap around; no clamping.
  EXPECT_EQ(wav.GetScaled(), Le16({200, -25536, 25536, -14}));
  wav.SetVolume(50);
  EXPECT_EQ(wav.GetScaled(), Le16({50, 10000, -10000, -3}));  // toward zero
  EXPECT_EQ(wav.GetVolume(), 50);
}

TEST(QVWAV, PlaysThroughThePlayerOnce) {
  CTestAudioFactory devices;
  CReportRecorder reports;
  CClientAudioPlayer player(&devices, &reports);
  const std::vector<int16_t> s = {100, -200, 300};
  const std::vector<uint8_t> image = HandWave(40, "data", 6, Le16(s));
  CQVWAV wav(50, image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_EQ(wav.Play(&player), 1);
  EXPECT_EQ(player.GetFormat().rate, 8000u);
  auto dev = devices.Output();
  ASSERT_TRUE(dev);
  // The output plays: a second sound waits its turn.
  EXPECT_EQ(wav.Play(&player), 0);
  EXPECT_EQ(dev->Pump(6), Le16({50, -100, 150}));
  // Close when drained: the device goes once the sound is played.
  dev->Pump(6);
  player.Flush();
  EXPECT_FALSE(player.HasOutputDevice());
  // Volume 0: nothing to hear, but not a failure.
  wav.SetVolume(0);
  EXPECT_EQ(wav.Play(&player), 1);
  EXPECT_FALSE(player.HasOutputDevice());
  // A sound without samples never plays.
  const std::vector<uint8_t> silent = HandWave(48, "data", 6, Le16(s));
  CQVWAV none(100, silent.data(), static_cast<uint32_t>(silent.size()));
  EXPECT_EQ(none.Play(&player), 0);
}

TEST(QVWAV, ToneHasItsLength) {
  std::unique_ptr<CQVWAV> t(CQVWAV::MakeTone(8000, 1000, 250, 10));
  EXPECT_EQ(t->GetSamples().size(), 2u * 2000);
  EXPECT_EQ(t->GetFormat().rate, 8000u);
}

// --- Slots -----------------------------------------------------------------------------

struct SlotRig {
  CTestAudioFactory devices;
  CReportRecorder reports;
  CClientAudioPlayer player{&devices, &reports};
  testref::TempDir dir;
  CResourceManager cache{dir.Path().c_str()};
  CSoundSlots slots{&player, &cache};
  std::vector<uint8_t> image = HandWave(36, "data", 4, {1, 0, 2, 0});
};

TEST(SoundSlots, SlotMessagesAndTheirLimits) {
  SlotRig rig;
  rig.slots.OnSetSlotMsg(
      Msg(20159,
          Bytes().U32(3).U32(static_cast<uint32_t>(rig.image.size())).Raw(rig.image).Pad4().b)
          .get());
  EXPECT_TRUE(rig.slots.HasSound(3));
  EXPECT_EQ(rig.slots.GetSlotVolume(3), 100);
  // Slot 32 does not exist.
  rig.slots.OnSetSlotMsg(
      Msg(20159,
          Bytes().U32(32).U32(static_cast<uint32_t>(rig.image.size())).Raw(rig.image).Pad4().b)
          .get());
  EXPECT_FALSE(rig.slots.HasSound(32));
  // Playing an empty slot changes nothing.
  rig.slots.OnPlaySlotMsg(Msg(20160, Bytes().U32(4).U32(80).b).get());
  EXPECT_FALSE(rig.player.HasOutputDevice());
  rig.slots.OnPlaySlotMsg(Msg(20160, Bytes().U32(3).U32(80).b).get());
  EXPECT_EQ(rig.slots.GetSlotVolume(3), 80);
  EXPECT_TRUE(rig.player.IsPlaying());
  // While the output plays, slot messages are ignored.
  rig.slots.OnSetSlotMsg(
      Msg(20159,
          Bytes().U32(5).U32(static_cast<uint32_t>(rig.image.size())).Raw(rig.image).Pad4().b)
          .get());
  EXPECT_FALSE(rig.slots.HasSound(5));
}

TEST(SoundSlots, SavedSoundComesBackFromTheCache) {
  SlotRig rig;
  const std::string md5 =
      testref::MD5Digest(std::string(rig.image.begin(), rig.image.end()));
  const std::vector<uint8_t> digest(md5.begin(), md5.end());
  rig.slots.OnSaveSlotMsg(Msg(20164, Bytes()
                                         .U32(7)
                                         .U32(static_cast<uint32_t>(rig.image.size()))
                                         .Raw(rig.image)
                                         .Pad4()
                                         .Raw(digest)
                                         .b)
                              .get());
  EXPECT_TRUE(rig.slots.HasSound(7));
  rig.slots.OnLoadSlotMsg(Msg(20163, Bytes().U32(9).Raw(digest).b).get());
  EXPECT_TRUE(rig.slots.HasSound(9));
  // An unknown digest empties the slot.
  rig.slots.OnLoadSlotMsg(Msg(20163, Bytes().U32(7).Raw(std::vector<uint8_t>(16, 1)).b).get());
  EXPECT_FALSE(rig.slots.HasSound(7));
}

TEST(SoundSlots, ClickSoundAndHostileLengths) {
  SlotRig rig;
  EXPECT_EQ(rig.slots.PlayClickSound(), 0);
  // A length far beyond the message: only the bytes present are read.
  rig.slots.OnClickSoundMsg(Msg(20128, Bytes().U32(100).U32(0xFFFFFFF0).Raw(rig.image).b).get());
  EXPECT_TRUE(rig.slots.HasClickSound());
  EXPECT_EQ(rig.slots.PlayClickSound(), 1);
  EXPECT_EQ(rig.devices.Output()->Pump(4), (std::vector<uint8_t>{1, 0, 2, 0}));
  rig.slots.OnSetSlotMsg(Msg(20159, Bytes().U32(1).U32(0x7FFFFFFF).b).get());
  rig.slots.OnSaveSlotMsg(Msg(20164, Bytes().U32(2).U32(12).Raw({1, 2}).b).get());
  rig.slots.OnLoadSlotMsg(Msg(20163, Bytes().U32(2).b).get());
}

TEST(SoundSlots, NoClickWhileThePlayerIsOpen) {
  SlotRig rig;
  rig.slots.OnClickSoundMsg(
      Msg(20128,
          Bytes().U32(100).U32(static_cast<uint32_t>(rig.image.size())).Raw(rig.image).Pad4().b)
          .get());
  rig.player.OnOpenMsg(Msg(20129, {1, 16, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0}).get());
  EXPECT_EQ(rig.slots.PlayClickSound(), 0);
}

}  // namespace
