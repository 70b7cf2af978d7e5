// `CRTSPServer`: this machine's camera and microphone offered to other
// viewers of the same controller, and the intercom's playback hub. It opens
// no listening socket: message 20300 (target 0) attaches and detaches
// viewers; each gets a transmit session (rtspclient.h). Camera frames are
// encoded with VP8 for the video sessions; microphone blocks from the
// recorder are encoded with Opus in 320-sample frames for the audio
// sessions. Intercom audio decoded by the receiver is queued in an 8192-byte
// ring that the voice unit plays.
//
// Every camera and microphone start and stop is told to the capture
// indicator with the viewer count; the settings allow_camera and
// allow_microphone (0) refuse the attaches.
//
// Locks, always in this order: the session-list lock (every change and walk
// of the table), then the video lock (camera frame, VP8 encoder) or the
// audio-encoder lock (Opus). The recorder lock guards the recorder's
// creation and deletion and is never held while the session-list lock is
// taken by the same thread; the recorder's own thread never takes it, so
// stopping the recorder under it cannot deadlock. The ring lock guards the
// playback ring and is held only for copies of at most 8 KiB.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audioprocessor.h"
#include "media/intercomhub.h"
#include "media/onvif_config.h"
#include "media/rtspclient.h"
#include "media/vp8encoder.h"

class CAudioRecorder;
class CAudioReports;
class CCameraControl;
class CCaptureIndicator;
class CClientAudioPlayer;
class COpusEncoder;
class CQVMSG;
class CTURNStream;

class CRTSPServer : public CIntercomHub, public CVideoPacketSink {
 public:
  static constexpr int kMaxSessions = 16;
  static constexpr uint32_t kOpusFrame = 320;
  static constexpr uint32_t kAccumulator = 2048;  // samples
  static constexpr uint32_t kRing = 8192;         // bytes
  static constexpr uint32_t kMaxRawSamples = 2000;
  static constexpr uint32_t kOpusOut = 6400;
  static constexpr unsigned kConnectBackMs = 1500;
  static constexpr uint32_t kGainBlock = 640;  // samples
  static constexpr int kGainHistory = 50;
  enum : uint8_t { PT_OPUS = 101, PT_RAW = 6 };

  struct Deps {
    CCameraControl* camera = nullptr;
    CCaptureIndicator* indicator = nullptr;
    CClientAudioPlayer* player = nullptr;
    CAudioReports* reports = nullptr;
    // Makes the microphone's recorder (the voice unit in the programs).
    std::function<std::unique_ptr<CAudioRecorder>(CIntercomHub*)> makeRecorder;
    int allowCamera = 1;
    int allowMicrophone = 1;
    // Milliseconds; GetTickCount when empty.
    std::function<uint32_t()> clock;
  };

  explicit CRTSPServer(Deps deps);
  ~CRTSPServer() override;
  CRTSPServer(const CRTSPServer&) = delete;
  CRTSPServer& operator=(const CRTSPServer&) = delete;

  // 20300 target 0 after the target and the sub-code.
  void OnMessage(uint32_t subCode, CQVMSG* msg);
  // 20162.
  void SetEchoParams(uint32_t mode, uint32_t parameter);
  // The echo stage: each 320-sample frame of the microphone runs through it
  // before Opus unless the echo mode is 2. Nothing in the programs makes
  // one; the server owns it.
  void SetEchoStage(std::unique_ptr<CEchoCan> stage);
  int HasEchoStage();
  // Sub-code 7 as one call.
  void DetachAudioClient(uint32_t id);
  // A video session that holds the viewer's address and sends nothing
  // (nothing in the programs makes one); 1 when attached.
  int AttachVideoJPEG(const char* address, uint32_t value);
  // Automatic gain for blocks of at most 640 samples: the block scaled by
  // the gain percent (saturated to 16 bits), valid until the next call;
  // null for a longer block. After 50 blocks, or when a scaled peak passes
  // 31700, the gain is set again from the largest peak of the last 50.
  // Nothing in the programs calls it.
  const int16_t* AutoGain(const int16_t* samples, uint32_t count);
  uint32_t GetGainPercent() const { return m_gain; }
  // The gain for a largest block peak: 500 up to 1000, 100 from 16000, in
  // between falling from 490 to 330.
  static uint32_t GainForPeak(uint32_t peak);
  // 20169 and the disconnect.
  void StopAll();
  void WriteStreamProfiles(CQVMSG* msg);

  int OnCameraFrame(const CCameraFrame& frame);
  // CIntercomHub (the microphone comes from the recorder's processing
  // thread; playback from "RTSPAudio"; ReadPlayback from the voice unit).
  void OnMicAudio(int kind, const int16_t* samples, uint32_t count) override;
  void StartPlayback(const CWaveFormat& format, int volume) override;
  void WritePlayback(const int16_t* samples, uint32_t count) override;
  void StopPlayback() override;
  // Fills all `count` samples (silence behind what the ring held); returns
  // the samples taken from the ring.
  uint32_t ReadPlayback(int16_t* out, uint32_t count) override;
  // The ring in bytes, as the controller's audio path counts it.
  void QueuePlayback(const uint8_t* bytes, uint32_t n);
  uint32_t ReadPlaybackBytes(uint8_t* out, uint32_t n);

  // Average level (0..100) since the last call; 0 when no block came.
  int GetAudioLevel(int* out);

  void AddMicProcessor(CAudioProcessor* p) { m_micProcessors.Add(p); }
  void RemoveMicProcessor(CAudioProcessor* p) { m_micProcessors.Remove(p); }
  void AddPlaybackProcessor(CAudioProcessor* p) { m_playProcessors.Add(p); }
  void RemovePlaybackProcessor(CAudioProcessor* p) { m_playProcessors.Remove(p); }

  // Called by the sessions' quality logic.
  virtual void OnFrameRateChanged() {}
  virtual int DecreaseBitrate(CBitrate* triple, uint32_t step);
  virtual int IncreaseBitrate(CBitrate* triple);
  void SendVideo(uint8_t* packet, uint32_t length, uint32_t timestamp, int sequenceOffset) override;
  void SendToVideoClients(const uint8_t* packet, uint32_t length);

  uint32_t Now() const;
  CAudioReports* GetReports() const { return m_deps.reports; }

  // For tests and traces.
  int CountClients();
  int HasVideoEncoder();
  int HasOpusEncoder();
  int HasRecorder();
  int IsPlaybackFlagSet() const { return m_playbackFlag.load(); }
  uint32_t GetAccumulated();
  uint32_t GetRingBytes();
  // Runs fn on the session at `index` under the session-list lock.
  void WithClient(int index, const std::function<void(CRTSPClient*)>& fn);

 private:
  void AttachVideo(uint32_t subCode, CQVMSG* msg);
  void AttachAudio(uint32_t subCode, CQVMSG* msg);
  // Appends the session and starts its service; deletes it when full (0).
  int AddClient(std::unique_ptr<CRTSPClient> client, int service, uint32_t camera);
  void StartRecorder(int forPlayback);
  void StopRecorderLocked();
  void CloseClients(uint32_t id);
  void PurgeClosedClients();
  void DetachVideo(uint32_t id);
  void StopMicrophoneIfUnused();
  int CountAudioClientsLocked();
  int CountVideoClientsLocked();
  void UpdateIndicator();
  void SendAudioPacket(const uint8_t* frame, uint32_t length, uint32_t timestamp);
  void SendRawAudio(CRTSPClient* c, const int16_t* samples, uint32_t count, uint32_t timestamp);
  void EncodeAccumulated(uint32_t timestamp);
  void EncodeFrame(const int16_t* frame, uint32_t timestamp);
  static void PutHeader(uint8_t* p, uint8_t type, uint16_t seq, uint32_t timestamp);

  Deps m_deps;
  std::mutex m_sessionLock;
  std::vector<std::unique_ptr<CRTSPClient>> m_sessions;  // m_sessionLock
  std::mutex m_videoLock;
  std::unique_ptr<CVideoEncoderVPX> m_vp8;  // m_videoLock
  std::mutex m_encoderLock;
  std::unique_ptr<COpusEncoder> m_opus;  // m_encoderLock
  int16_t m_accumulator[kAccumulator];   // m_encoderLock
  uint32_t m_accumulated = 0;
  std::unique_ptr<CEchoCan> m_echo;  // m_encoderLock
  int16_t m_echoOut[kOpusFrame];     // m_encoderLock
  std::mutex m_recorderLock;
  std::unique_ptr<CAudioRecorder> m_recorder;  // m_recorderLock
  std::unique_ptr<CAudioRecorder> m_retired;
  std::atomic<int> m_hasRecorder{0};
  std::atomic<int> m_playbackFlag{0};
  std::mutex m_ringLock;
  uint8_t m_ring[kRing];  // m_ringLock
  uint32_t m_ringBytes = 0;
  // Levels: written by the microphone thread, read by the render thread.
  std::atomic<uint8_t> m_levels[32];
  std::atomic<uint32_t> m_levelRead{0};
  std::atomic<uint32_t> m_levelWrite{0};
  CAudioProcessorList m_micProcessors;
  CAudioProcessorList m_playProcessors;
  std::atomic<uint32_t> m_echoMode{1};
  std::atomic<uint32_t> m_echoParameter{20};
  // AutoGain (its caller's thread only).
  uint32_t m_gain = 100;
  uint32_t m_peaks[kGainHistory] = {};
  uint32_t m_gainIndex = 0;
  int16_t m_gainOut[kGainBlock];
  // What the indicator was last told (dispatcher's thread).
  std::mutex m_indicatorLock;
  int m_cameraOn = 0;
  int m_shownCamera = 0, m_shownCameraViewers = 0;
  int m_shownMic = 0, m_shownMicViewers = 0;
};

// The process-wide local media server: the main window installs the one it
// makes; the surfaces that show its audio register with it. Null when none.
CRTSPServer* GetRTSPServer();
void SetRTSPServer(CRTSPServer* server);
