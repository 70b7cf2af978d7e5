// `CRTSPAudio`: the intercom receiver. Controller messages 20158 and 21225
// name a stream (profile, transport context, addresses, volume); thread
// "RTSPAudio" runs one RTSP session after the other while the run flag is
// set, decodes the audio and hands it, at 16 kHz in 640-sample writes, to
// the intercom hub. A remote (relay) context first sends 20300 with its own
// address pair and waits for the controller's answer (OnSTUNReply).
//
// Threads and locks: the dispatcher's thread calls OnMessage, OnSTUNReply
// and Reset; they never kill a thread: they clear the run flag and ask the
// current session for an orderly end (`CRTSP::Finish`: a playing session
// stops reading and sends TEARDOWN, one being set up is aborted); a thread
// that has not ended within the stop's limit (a server that does not
// answer) has its session aborted (`CRTSP::Abort`, which ends every wait at
// once), and the thread is joined. m_lock guards m_session (the session the
// thread runs) and m_ended. The thread owns the decoder and the collection
// buffer.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CAudioDecoder;
class CAudioReports;
class CClientAudioPlayer;
class CIntercomHub;
class CQVMSG;
class CRTSP;
class CRTSPProfile;
class CTURNStream;

class CRTSPAudio {
 public:
  enum {
    CONTEXT_UNICAST = 0,
    CONTEXT_REMOTE = 1,
    CONTEXT_MULTICAST = 2,
    CONTEXT_RTSP = 4,
    CONTEXT_TURN = 7,
  };
  enum : uint16_t { kMsgStart = 20158, kMsgStartRelayed = 21225, kMsgRelaySetup = 20300 };
  static constexpr uint32_t kPacketBytes = 4096;
  static constexpr unsigned kReadWaitMs = 250;
  static constexpr uint32_t kSilenceMs = 10000;
  static constexpr uint32_t kCollectSamples = 32000;
  static constexpr uint32_t kHandOverSamples = 640;
  static constexpr int kOpusRoom = 2048;
  static constexpr int kSocketTries = 5;
  static constexpr unsigned kRetryPauseMs = 250;
  // How long a stop and a reset let the thread end on its own.
  static constexpr unsigned kStopLimitMs = 1000;
  static constexpr unsigned kResetLimitMs = 2000;

  // The player keeps the main window's volume until the main window exists.
  CRTSPAudio(CIntercomHub* hub, CClientAudioPlayer* volume, CAudioReports* reports);
  ~CRTSPAudio();
  CRTSPAudio(const CRTSPAudio&) = delete;
  CRTSPAudio& operator=(const CRTSPAudio&) = delete;

  void OnMessage(CQVMSG* msg);
  // 20300 target 0: sub-code 3 carries the peer address pair.
  void OnSTUNReply(int subCode, CQVMSG* msg);
  void Reset();

  // Millisecond clock of the silence limit; tests inject a fast one.
  void SetClock(std::function<uint32_t()> clock);
  // For tests and traces.
  int IsRunning() const { return m_run.load(); }
  int IsAudioThreadRunning();
  uint32_t GetStreamsStarted() const { return m_streams.load(); }
  uint32_t GetPacketsDecoded() const { return m_decoded.load(); }
  int GetSocket() const { return m_socket; }

 private:
  void Start(CQVMSG* msg, int relayed);
  // Clears the run flag, lets the session end (TEARDOWN) within limitMs,
  // aborts it after that, and joins both threads.
  void StopThreads(unsigned limitMs);
  void CloseSocket();
  void ReleaseRelay();
  int OpenSocket(uint32_t context, uint32_t port, const uint8_t* iface, const uint8_t* group);
  void StartAudioThread();
  void AudioThread();
  void RunStream();
  void RelaySetupThread();
  uint32_t Now();

  CIntercomHub* m_hub;
  CClientAudioPlayer* m_volumeKeeper;
  CAudioReports* m_reports;

  std::atomic<int> m_run{0};
  std::unique_ptr<CRTSPProfile> m_profile;
  int m_volume = -1;
  uint32_t m_context = 0;
  uint32_t m_streamId = 0;
  int m_socket = -1;
  uint8_t m_ownPair[32] = {};
  uint8_t m_peerPair[32] = {};
  CTURNStream* m_relay = nullptr;
  std::thread m_thread;
  std::thread m_setupThread;

  std::mutex m_lock;
  CRTSP* m_session = nullptr;  // m_lock
  bool m_ended = false;        // m_lock: the audio thread has done its work
  std::condition_variable m_stopCv;

  std::mutex m_clockLock;
  std::function<uint32_t()> m_clock;
  std::atomic<uint32_t> m_streams{0};
  std::atomic<uint32_t> m_decoded{0};
};
