// Intercom latency: the scripted camera (tests/peers/rtsp_camera.py) sends
// 20 ms PCMU packets, one click a second; the intercom receiver hands them
// to the local media server's playback ring, and the voice unit plays them
// on a test device that asks for (or hands over) each buffer on absolute
// deadlines, as a sound card's clock does: a relative sleep after each
// callback would slip a little every buffer and grow the ring by itself.
// The speaker's callback stamps the click on CLOCK_MONOTONIC, which the
// camera's time.monotonic reads too. Prints, per click, the time from the
// click's packet leaving the camera to its first sample in a speaker buffer,
// split at the ring; then "ratio IntercomLatency X (click out / 100 ms aim)"
// for the median of the clicks after the stream's start, and the first
// click's own ratio (the start of the stream included).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "common/child_process.h"
#include "media/audiodevice.h"
#include "media/audiorecorder.h"
#include "media/audioreports.h"
#include "media/clientaudioplayer.h"
#include "media/intercomstart.h"
#include "media/rtspaudio.h"
#include "media/rtspserver.h"
#include "platform/audio/speexecho.h"

namespace {

constexpr int kClickPacket = 10;  // of the 50 packets (1 s) the camera loops
constexpr int kClicks = 8;
constexpr int kThreshold = 16000;

// Times at which a click first shows in a run of sample blocks.
class ClickStamps {
 public:
  // `offset`: seconds the block's first sample lies after now.
  void Scan(const int16_t* s, uint32_t n) {
    const double now = NowMs() / 1000.0;
    uint32_t i = 0;
    while (i < n && std::abs(static_cast<int>(s[i])) < kThreshold) i++;
    std::lock_guard<std::mutex> l(m_lock);
    if (i < n && !m_inClick) m_times.push_back(now + i / 16000.0);
    m_inClick = i < n;
  }
  std::vector<double> Times() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_times;
  }

 private:
  std::mutex m_lock;
  bool m_inClick = false;
  std::vector<double> m_times;
};

// A device whose callbacks come on absolute deadlines, one buffer's
// duration apart: output is thrown away, capture is silence.
class PacedDevice : public CAudioDevice {
 public:
  explicit PacedDevice(bool capture) : m_capture(capture) {}
  ~PacedDevice() override { Close(); }
  int Open(const CAudioSpec& spec, Callback cb) override {
    Close();
    m_spec = spec;
    m_callback = std::move(cb);
    return spec.rate > 0 && spec.callbackBytes > 0;
  }
  int Start() override {
    if (m_thread.joinable() || !m_callback) return m_thread.joinable();
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return 1;
  }
  void Stop() override {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  void Close() override { Stop(); }

 private:
  void Run() {
    const uint32_t bytesPerSecond = m_spec.rate * m_spec.channels * (m_spec.bits / 8);
    const long periodNs = (long)(m_spec.callbackBytes * 1000000000ull / bytesPerSecond);
    std::vector<uint8_t> buffer(m_spec.callbackBytes, m_spec.bits == 8 ? 0x80 : 0);
    CPacer pacer(periodNs);
    while (!m_stop) {
      if (m_capture) std::fill(buffer.begin(), buffer.end(), m_spec.bits == 8 ? 0x80 : 0);
      m_callback(buffer.data(), (uint32_t)buffer.size());
      pacer.Wait();
    }
  }

  const bool m_capture;
  CAudioSpec m_spec;
  Callback m_callback;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class PacedDevices : public CAudioDeviceFactory {
 public:
  std::unique_ptr<CAudioDevice> Create(int capture) override {
    return std::make_unique<PacedDevice>(capture != 0);
  }
};

// The speaker with its callback's buffers stamped.
class StampedSpeaker : public CAudioDevice {
 public:
  StampedSpeaker(std::unique_ptr<CAudioDevice> inner, ClickStamps* stamps)
      : m_inner(std::move(inner)), m_stamps(stamps) {}
  int Open(const CAudioSpec& spec, Callback cb) override {
    return m_inner->Open(spec, [this, cb](uint8_t* d, uint32_t n) {
      cb(d, n);
      m_stamps->Scan(reinterpret_cast<const int16_t*>(d), n / 2);
    });
  }
  int Start() override { return m_inner->Start(); }
  void Stop() override { m_inner->Stop(); }
  void Close() override { m_inner->Close(); }

 private:
  std::unique_ptr<CAudioDevice> m_inner;
  ClickStamps* m_stamps;
};

class StampedDevices : public CAudioDeviceFactory {
 public:
  StampedDevices(CAudioDeviceFactory* inner, ClickStamps* stamps)
      : m_inner(inner), m_stamps(stamps) {}
  std::unique_ptr<CAudioDevice> Create(int capture) override {
    if (capture) return m_inner->Create(1);
    return std::make_unique<StampedSpeaker>(m_inner->Create(0), m_stamps);
  }

 private:
  CAudioDeviceFactory* m_inner;
  ClickStamps* m_stamps;
};

// The receiver's side of the server, with the click stamped as it arrives.
class StampedHub : public CIntercomHub {
 public:
  StampedHub(CRTSPServer* server, ClickStamps* stamps) : m_server(server), m_stamps(stamps) {}
  void StartPlayback(const CWaveFormat& f, int volume) override {
    m_server->StartPlayback(f, volume);
  }
  void WritePlayback(const int16_t* s, uint32_t n) override {
    m_stamps->Scan(s, n);
    m_server->WritePlayback(s, n);
  }
  void StopPlayback() override { m_server->StopPlayback(); }
  uint32_t ReadPlayback(int16_t* out, uint32_t n) override {
    return m_server->ReadPlayback(out, n);
  }
  void OnMicAudio(int kind, const int16_t* s, uint32_t n) override {
    m_server->OnMicAudio(kind, s, n);
  }

 private:
  CRTSPServer* m_server;
  ClickStamps* m_stamps;
};

class NoReports : public CAudioReports {
 public:
  int SendReport(CQVMSG*) override { return 1; }
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Milliseconds from each sent time to the first stamp after it.
std::vector<double> Delays(const std::vector<double>& sent, const std::vector<double>& seen) {
  std::vector<double> out;
  for (double t : sent) {
    auto it = std::lower_bound(seen.begin(), seen.end(), t);
    if (it != seen.end() && *it - t < 0.9) out.push_back((*it - t) * 1000);
  }
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char dirName[] = "/tmp/ovra_intercomXXXXXX";
  if (!mkdtemp(dirName)) return 1;
  const std::string dir = dirName;
  // One second of mu-law silence (0xFF) with one loud packet (0x80).
  std::vector<uint8_t> law(50 * 160, 0xFF);
  std::fill_n(law.begin() + kClickPacket * 160, 160, 0x80);
  WriteFile(dir + "/click.ulaw", law);

  CChildProcess camera;
  if (!camera.StartPeer("rtsp_camera.py", {"--media", "pcmu:" + dir + "/click.ulaw", "--stamp",
                                           std::to_string(kClickPacket)})) {
    fprintf(stderr, "no camera\n");
    return 1;
  }
  const std::string portLine = camera.WaitFor("PORT ", 10000);
  if (portLine.empty()) return 1;
  const std::string url = "rtsp://127.0.0.1:" + portLine.substr(5) + "/intercom";

  PacedDevices paced;
  ClickStamps out, ring;
  StampedDevices devices(&paced, &out);
  CSpeexEchoFactory speex;
  NoReports reports;
  CClientAudioPlayer player(&paced, &reports);
  std::vector<double> sent;
  {
    CRTSPServer::Deps d;
    d.player = &player;
    d.reports = &reports;
    d.makeRecorder = [&](CIntercomHub* hub) -> std::unique_ptr<CAudioRecorder> {
      return std::make_unique<CAudioRecorderVoice>(hub, &devices, &speex, &player);
    };
    CRTSPServer server(std::move(d));
    StampedHub hub(&server, &ring);
    CRTSPAudio audio(&hub, &player, &reports);
    audio.OnMessage(
        intercomtest::StartMsg(url, CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_RTSP).get());
    while (static_cast<int>(sent.size()) < kClicks) {
      const std::string line = camera.WaitFor("SENT ", 3000);
      if (line.empty()) break;
      sent.push_back(atof(line.substr(line.rfind(' ') + 1).c_str()));
    }
    // The last click's way to the speaker.
    const double until = NowMs() + 500;
    while (NowMs() < until) {
      timespec slice{0, 20 * 1000 * 1000};
      nanosleep(&slice, nullptr);
    }
    audio.OnMessage(intercomtest::StopMsg().get());
    audio.Reset();
  }
  camera.Stop(3000);
  const std::vector<double> allToSpeaker = Delays(sent, out.Times());
  const double firstSent = sent.empty() ? 0 : sent.front();
  // The first clicks fall into the stream's start: the steady figures leave
  // them out, the first is reported on its own.
  if (sent.size() > 2) sent.erase(sent.begin(), sent.begin() + 2);
  const std::vector<double> toRing = Delays(sent, ring.Times());
  const std::vector<double> toSpeaker = Delays(sent, out.Times());
  const std::vector<double> first = Delays({firstSent}, out.Times());
  printf("clicks %zu: sent -> ring (ms):", sent.size());
  for (double d : toRing) printf(" %.1f", d);
  printf("\nclicks %zu: sent -> speaker buffer (ms):", sent.size());
  for (double d : toSpeaker) printf(" %.1f", d);
  printf("\nmedian: ring %.1f ms, speaker %.1f ms\n", Median(toRing), Median(toSpeaker));
  // The speaker's pace against the camera's: a playout that falls behind
  // the sender a little every second grows the ring until it drops.
  if (toSpeaker.size() > 1)
    printf("growth: %.1f ms per second of stream\n",
           (toSpeaker.back() - toSpeaker.front()) / static_cast<double>(toSpeaker.size() - 1));
  if (toSpeaker.empty()) {
    fprintf(stderr, "no click reached the speaker\n");
    return 1;
  }
  printf("all clicks sent -> speaker buffer (ms):");
  for (double d : allToSpeaker) printf(" %.1f", d);
  printf("\n");
  printf("ratio IntercomLatency %.2f (click out / 100 ms aim, median after the start)\n",
         Median(toSpeaker) / 100.0);
  if (!first.empty())
    printf("ratio IntercomFirstClick %.2f (first click out / 100 ms aim)\n", first[0] / 100.0);
  else
    printf("the first click did not reach the speaker\n");
  std::remove((dir + "/click.ulaw").c_str());
  rmdir(dir.c_str());
  return 0;
}
