// Media files made by ffmpeg at test time, demultiplexed and decoded by
// CFFmpegDecoder, against ffmpeg's own decodes (framemd5, rawvideo, s16le)
// and ffprobe's facts about the same files.
#include "media/ffmpegdecoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "gl/renderobject.h"
#include "media/mediaaudio.h"
#include "testaudiodevice.h"
#include "videoclip.h"

namespace {

using videoclip::Bytes;

// Video and audio sources: small pictures, a second or less.
const std::string kVideo = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.8 ";
const std::string kAudio = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.8 ";

struct Collected : CAVReceiver {
  std::vector<CMediaPacket> packets;
  std::vector<Bytes> data;
  int audioFrames = 0;
  int64_t audioSamples = 0;
  std::vector<int64_t> audioPts;
  void OnVideoPacket(const CMediaPacket& p, const uint8_t* bytes) override {
    packets.push_back(p);
    data.emplace_back(bytes, bytes + p.size);
  }
  void OnAudioFrame(const AVFrame* frame, int64_t pts) override {
    audioFrames++;
    audioSamples += frame->nb_samples;
    audioPts.push_back(pts);
  }
};

struct Decoded {
  std::vector<Bytes> frames;  // packed 4:2:0
  std::vector<int64_t> pts;
  Collected in;
};

// Reads the whole file, then decodes its video packets in file order and
// drains the decoder, as the playback surface does.
Decoded DecodeFile(CFFmpegDecoder& dec) {
  Decoded out;
  while (dec.ReadFrame(&out.in)) {
  }
  YUVFrameDesc f;
  int64_t pts = 0;
  auto take = [&] {
    while (dec.ReceiveVideo(&f, &pts) == kDecodeFrame) {
      out.frames.push_back(videoclip::Pack420(f));
      out.pts.push_back(pts);
    }
  };
  for (size_t i = 0; i < out.in.packets.size(); i++) {
    EXPECT_TRUE(dec.SendVideo(out.in.packets[i], out.in.data[i].data()));
    take();
  }
  dec.SendVideo(CMediaPacket(), nullptr);
  take();
  return out;
}

// ffprobe's "width height duration" of the first video stream and the file.
std::string Probe(const std::string& file) {
  std::string s = videoclip::Command(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height:format=duration "
      "-of default=noprint_wrappers=1:nokey=1 '" +
      file + "'");
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct ClipCase {
  const char* name;
  const char* file;
  std::string args;
  // The 4:2:0 layout ffmpeg's reference is made in: the "j" (full range)
  // variant for full-range sources, whose range the decoder keeps.
  const char* pixfmt;
  bool exact;  // 4:2:0 sources come out as the decoder's planes
  bool audio;
};

class FFmpegDecoderClips : public ::testing::TestWithParam<ClipCase> {};

TEST_P(FFmpegDecoderClips, FramesSizeAndDurationMatchFFmpeg) {
  const ClipCase& c = GetParam();
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(dir, c.file, c.args);
  ASSERT_FALSE(file.empty()) << c.args;
  CFFmpegDecoder dec;
  ASSERT_EQ(dec.Open(file.c_str()), 1);
  EXPECT_EQ(dec.HasAudio(), c.audio ? 1 : 0);
  EXPECT_EQ(dec.HasVideo(), 1);
  char facts[96];
  snprintf(facts, sizeof facts, "%d %d %.6f", dec.GetWidth(), dec.GetHeight(), dec.GetDuration());
  EXPECT_EQ(facts, Probe(file));
  EXPECT_NEAR(dec.GetFrameRate(), 25.0, 1e-6);

  Decoded d = DecodeFile(dec);
  const std::string extra = std::string("-map 0:v -fps_mode passthrough -pix_fmt ") + c.pixfmt;
  if (c.exact) {
    std::vector<std::string> got;
    for (const Bytes& f : d.frames) got.push_back(videoclip::MD5Hex(f));
    EXPECT_EQ(got, videoclip::FrameMD5s(file, extra));
  } else {
    const Bytes want =
        videoclip::RawFrames(file, std::string(c.pixfmt) + " -map 0:v -fps_mode passthrough");
    Bytes got;
    for (const Bytes& f : d.frames) got.insert(got.end(), f.begin(), f.end());
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++) worst = std::max(worst, abs(got[i] - want[i]));
    EXPECT_LE(worst, 1);
  }
  // Pictures come out in presentation order, whatever order packets came in.
  for (size_t i = 1; i < d.pts.size(); i++) EXPECT_GT(d.pts[i], d.pts[i - 1]) << i;
  EXPECT_EQ(d.frames.size(), 20u);
  if (c.audio) {
    // Every audio frame has a stamp; the samples cover the clip (AAC adds
    // its priming frame).
    EXPECT_GT(d.in.audioFrames, 0);
    EXPECT_GE(d.in.audioSamples, 48000 * 8 / 10);
    EXPECT_LE(d.in.audioSamples, 48000 * 8 / 10 + 2048);
  } else {
    EXPECT_EQ(d.in.audioFrames, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FFmpegDecoderClips,
    ::testing::Values(
        ClipCase{"H264MP4", "clip.mp4", kVideo + "-c:v libx264 -bf 0 -pix_fmt yuv420p", "yuv420p",
                 true, false},
        ClipCase{"H264AACMP4", "clip.mp4",
                 kVideo + kAudio + "-c:v libx264 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 64k",
                 "yuv420p", true, true},
        ClipCase{"H264BFrames", "clip.mp4",
                 kVideo + "-c:v libx264 -bf 3 -x264-params b-adapt=0 -pix_fmt yuv420p", "yuv420p",
                 true, false},
        ClipCase{"H264Yuv422", "clip.mp4", kVideo + "-c:v libx264 -pix_fmt yuv422p", "yuv420p",
                 false, false},
        ClipCase{"VP9WebM", "clip.webm",
                 kVideo + "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p",
                 "yuv420p", true, false},
        ClipCase{"MJPEGAVI", "clip.avi", kVideo + "-c:v mjpeg -pix_fmt yuvj420p", "yuvj420p", true,
                 false},
        ClipCase{"MJPEG422AVI", "clip.avi", kVideo + "-c:v mjpeg -pix_fmt yuvj422p", "yuvj420p",
                 false, false}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST(FFmpegDecoder, BFramePacketsComeInDecodeOrder) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "clip.mp4", kVideo + "-c:v libx264 -bf 3 -x264-params b-adapt=0 -pix_fmt yuv420p");
  CFFmpegDecoder dec;
  ASSERT_EQ(dec.Open(file.c_str()), 1);
  Collected in;
  while (dec.ReadFrame(&in)) {
  }
  ASSERT_EQ(in.packets.size(), 20u);
  bool reordered = false;
  for (size_t i = 1; i < in.packets.size(); i++) {
    EXPECT_GT(in.packets[i].dts, in.packets[i - 1].dts);
    if (in.packets[i].pts < in.packets[i - 1].pts) reordered = true;
  }
  EXPECT_TRUE(reordered);
  EXPECT_TRUE(in.packets[0].flags & CMediaPacket::kKey);
}

// Names that would make libavformat open something other than a local media
// file: playlists, concatenation, network and pipe protocols.
TEST(FFmpegDecoder, OpensOnlyLocalFilesInMediaContainers) {
  testref::TempDir dir;
  const std::string clip =
      videoclip::MakeClip(dir, "clip.ts", kVideo + "-c:v libx264 -bf 0 -pix_fmt yuv420p");
  ASSERT_FALSE(clip.empty());
  {
    CFFmpegDecoder dec;
    EXPECT_EQ(dec.Open(clip.c_str()), 1) << "a local MPEG-TS file opens";
  }
  const std::string playlist = dir.File("list.m3u8");
  {
    FILE* f = fopen(playlist.c_str(), "w");
    ASSERT_TRUE(f);
    fprintf(f, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n%s\n#EXT-X-ENDLIST\n",
            clip.c_str());
    fclose(f);
  }
  const std::string concatList = dir.File("list.txt");
  {
    FILE* f = fopen(concatList.c_str(), "w");
    ASSERT_TRUE(f);
    fprintf(f, "ffconcat version 1.0\nfile '%s'\n", clip.c_str());
    fclose(f);
  }
  const std::vector<std::string> refused = {
      playlist, concatList, "concat:" + clip + "|" + clip,     "tcp://127.0.0.1:9/",
      "pipe:0", "http:",    "file:" + dir.File("missing.mp4"), dir.File("missing.mp4"),
      "",
  };
  for (const std::string& name : refused) {
    CFFmpegDecoder dec;
    EXPECT_EQ(dec.Open(name.c_str()), 0) << name;
    EXPECT_EQ(dec.IsOpen(), 0);
    Collected in;
    EXPECT_EQ(dec.ReadFrame(&in), 0);
  }
}

TEST(FFmpegDecoder, TimeConversions) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "clip.mp4", kVideo + kAudio + "-c:v libx264 -bf 0 -pix_fmt yuv420p -c:a aac");
  CFFmpegDecoder dec;
  // Nothing open: every conversion is 0.
  EXPECT_EQ(dec.AudioPtsToSeconds(1000), 0);
  EXPECT_EQ(dec.VideoPtsToSeconds(1000), 0);
  EXPECT_EQ(dec.AudioSecondsToPts(1.0), 0);
  EXPECT_EQ(dec.VideoPtsToAudioPts(1000), 0);
  ASSERT_EQ(dec.Open(file.c_str()), 1);
  // MP4 keeps audio at the sample rate and video at 12800 per second (ffmpeg's
  // default for 25 frames per second).
  ASSERT_EQ(dec.GetAudioTimeBaseDen(), 48000);
  EXPECT_DOUBLE_EQ(dec.AudioPtsToSeconds(24000), 0.5);
  EXPECT_EQ(dec.AudioSecondsToPts(0.5), 24000);
  EXPECT_DOUBLE_EQ(dec.VideoPtsToSeconds(12800), 1.0);
  EXPECT_EQ(dec.VideoPtsToAudioPts(6400), 24000);
  dec.Close();
  EXPECT_EQ(dec.AudioPtsToSeconds(24000), 0);
}

// The audio of a file through libswresample to the player's device: PCM
// stays byte for byte, a volume scales it, and the position follows what the
// device played.
TEST(MediaAudioOut, PlaysTheFilesSamplesAndReportsThePosition) {
  testref::TempDir dir;
  const std::string file =
      videoclip::MakeClip(dir, "clip.mkv", kVideo + kAudio + "-c:v libx264 -c:a pcm_s16le -ac 2");
  ASSERT_FALSE(file.empty());
  const std::string pcm =
      videoclip::Command("ffmpeg -nostdin -loglevel error -i '" + file + "' -map 0:a -f s16le -");
  for (int volume : {100, 50}) {
    CFFmpegDecoder dec;
    ASSERT_EQ(dec.Open(file.c_str()), 1);
    CTestAudioFactory devices;
    CMediaAudioOut out(&devices);
    std::mutex lock;
    std::vector<std::pair<uint32_t, int64_t>> positions;
    out.SetPositionCallback([&](uint32_t serial, int64_t pts) {
      std::lock_guard<std::mutex> l(lock);
      positions.emplace_back(serial, pts);
    });
    const uint32_t serial = out.Prepare(volume);
    struct Writer : CAVReceiver {
      CMediaAudioOut* out;
      CFFmpegDecoder* dec;
      void OnVideoPacket(const CMediaPacket&, const uint8_t*) override {}
      void OnAudioFrame(const AVFrame* f, int64_t pts) override {
        EXPECT_EQ(out->Write(f, pts, dec->GetAudioTimeBaseNum(), dec->GetAudioTimeBaseDen()), 1);
      }
    } writer;
    writer.out = &out;
    writer.dec = &dec;
    while (dec.ReadFrame(&writer)) {
    }
    out.Start();
    auto device = devices.Output();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->spec.rate, 48000u);
    EXPECT_EQ(device->spec.channels, 2);
    std::string played;
    const uint32_t chunk = 1920;  // 10 ms
    while (played.size() <= pcm.size()) {
      std::vector<uint8_t> b = device->Pump(chunk);
      ASSERT_EQ(b.size(), chunk);
      played.append(b.begin(), b.end());
    }
    ASSERT_EQ(played.size() % chunk, 0u);
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
      int16_t want, got;
      memcpy(&want, &pcm[i], 2);
      memcpy(&got, &played[i], 2);
      ASSERT_EQ(got, (int16_t)(want * volume / 100)) << "sample " << i / 2;
    }
    // After the samples, silence.
    for (size_t i = pcm.size(); i < played.size(); i++) ASSERT_EQ(played[i], 0);
    out.Stop();  // no callback runs after this
    EXPECT_EQ(out.Queued(), 0u);
    std::lock_guard<std::mutex> l(lock);
    ASSERT_FALSE(positions.empty());
    // Each report is the stamp of the next sample to play: 480 per 10 ms at
    // 1/1000 (Matroska's time base) that is 10 units per callback.
    EXPECT_EQ(dec.GetAudioTimeBaseDen(), 1000);
    for (size_t i = 0; i < positions.size(); i++) {
      EXPECT_EQ(positions[i].first, serial);
      EXPECT_EQ(positions[i].second, (int64_t)(10 * (i + 1))) << i;
    }
    EXPECT_EQ(positions.size(), pcm.size() / chunk) << "silence moves no position";
  }
}

TEST(MediaAudioOut, StopReleasesAWriterWaitingForRoom) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "clip.mkv", "-f lavfi -i sine=sample_rate=8000:duration=5 -c:a pcm_s16le");
  CFFmpegDecoder dec;
  ASSERT_EQ(dec.Open(file.c_str()), 1);
  ASSERT_EQ(dec.HasVideo(), 0);
  Collected none;
  EXPECT_EQ(dec.ReadFrame(&none), 0) << "audio alone is not played";
  // Frames made here: 5 s of audio into a 4 s buffer whose device never runs.
  CTestAudioFactory devices;
  CMediaAudioOut out(&devices);
  out.Prepare(100);
  AVFrame* f = av_frame_alloc();
  f->format = 1;  // AV_SAMPLE_FMT_S16
  f->sample_rate = 8000;
  av_channel_layout_default(&f->ch_layout, 1);
  f->nb_samples = 8000;
  ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
  memset(f->data[0], 0, 16000);
  for (int i = 0; i < 4; i++) EXPECT_EQ(out.Write(f, i * 8000, 1, 8000), 1);
  std::thread stopper([&] {
    // The fifth write waits for room; a stop ends the wait at once.
    while (out.Queued() < 4 * 16000u) std::this_thread::yield();
    out.Stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(out.Write(f, 4 * 8000, 1, 8000), 0);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(CMediaAudioOut::kWriteWaitMs));
  EXPECT_EQ(out.Queued(), 0u);
  av_frame_free(&f);
}

}  // namespace
