// Transmit sessions: the local media server's end of one viewer that
// receives this machine's camera or microphone. A session sends the packets
// the server hands it, keeps the path open with 16-byte hellos, reads the
// viewer's hellos and quality reports, and adapts the shared VP8 bitrate
// and its own frame rate to them.
//
// Only datagrams from the viewer's address pair, or from this side's relay
// server when the session is relayed, are read as the viewer's: anyone else
// can neither keep a session alive nor steer its bitrate.
//
// Threads: Poll and Send run on the recorder's processing thread (audio
// sessions) or the camera's thread (video sessions) under the server's
// locks; the relay thread "RTSPClient STUN" only publishes the socket it
// made. The destructor joins that thread (each of its steps is bounded).
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <thread>

class CQVMSG;
class CRTSPServer;
class CTURNStream;
struct CCameraFrame;

// kbit/s.
struct CBitrate {
  uint32_t current = 256;
  uint32_t minimum = 256;
  uint32_t maximum = 1024;
};

class CRTSPClient {
 public:
  enum { TYPE_VIDEO = 1, TYPE_AUDIO = 2, TYPE_RAW_AUDIO = 3 };
  enum { STATE_ACTIVE = 0, STATE_CLOSED = 1, STATE_PAUSED = 2 };
  enum : uint32_t { AUDIO_RAW_PCM = 2, AUDIO_NO_POLL = 4 };
  static constexpr uint32_t kDatagram = 16;
  static constexpr uint32_t kReadSize = 256;
  static constexpr uint32_t kHelloMs = 200;
  static constexpr uint32_t kQuietMs = 10000;
  static constexpr uint32_t kSafetyMs = 30000;
  static constexpr uint32_t kSpeedUpMs = 3501;
  static constexpr int kMaxLevel = 8;
  static constexpr int kSocketTries = 5;
  static constexpr uint16_t kMsgRelaySetup = 20300;

  // `peerPair`: 32 bytes or null; `relay`: a relay stream the session
  // releases, or null; `triple` null: the default.
  CRTSPClient(CRTSPServer* server, uint32_t id, const uint8_t* peerPair, CTURNStream* relay,
              uint32_t type, const CBitrate* triple, uint32_t flag, uint32_t width,
              uint32_t height);
  virtual ~CRTSPClient();
  CRTSPClient(const CRTSPClient&) = delete;
  CRTSPClient& operator=(const CRTSPClient&) = delete;

  virtual int IsCongested() { return m_congestion != 0; }
  virtual int IsReady() { return 1; }
  virtual int Send(const uint8_t* packet, uint32_t length);
  virtual int OnRawFrame(const CCameraFrame& frame) { return 0; }
  virtual int OnRawAudio(int kind, const int16_t* samples, uint32_t count, uint32_t rate,
                         uint32_t bits) {
    return 0;
  }
  virtual void OnSubMessage(CQVMSG* msg) {}
  virtual int WantsEncodedVideo() { return (m_flags & 1) == 0; }
  virtual int IsVideoClient() { return m_type == TYPE_VIDEO; }
  virtual int CanDelete() { return 1; }
  virtual int GetVideoState() { return 1; }
  virtual int Poll();

  // UDP socket on any local address and the port; 1 when bound.
  int BindLocal(uint32_t port);
  // Starts "RTSPClient STUN" unless it runs.
  void StartRelay();
  void Close();
  int IsOpen();
  int IsFrameDue();
  // The next sequence number (0 .. 65534, then 0 again).
  uint16_t NextSequence();

  void Pause();
  void Resume();
  int IsActive() const { return m_state == STATE_ACTIVE; }
  int IsAudioClient() const { return m_type == TYPE_AUDIO || m_type == TYPE_RAW_AUDIO; }
  // Frame-rate cap of a QoS level: 0 (none), 15, 10, 6, 5, 3, 2, 1, then 1.
  static uint32_t FrameRateForLevel(int level);
  uint32_t GetFrameRateLimit() const;
  // A 16-byte datagram 0xFF ...: byte 9 >= 26 sets the count to 4, 0
  // lowers it.
  void ReadCongestion(const uint8_t* datagram, uint32_t length);

  uint32_t GetType() const { return m_type; }
  uint32_t GetId() const { return m_id; }
  uint32_t GetState() const { return m_state.load(); }
  int GetSocket() const { return m_socket.load(); }
  uint32_t GetLocalPort() const { return m_localPort; }
  uint32_t GetFlags() const { return m_flags; }
  uint32_t GetAudioFlags() const { return m_audioFlags; }
  void SetAudioFlags(uint32_t flags) { m_audioFlags = flags; }
  void SetFrameRate(uint32_t fps) { m_frameRate = fps; }
  int GetLevel() const { return m_level; }
  uint32_t GetSkip() const { return m_skip; }
  // The server's microphone walk: a skip count above 0 is lowered; the
  // session is polled when it was 0 or has just reached 0.
  int TakeSkip();
  uint32_t GetHellosSent() const { return m_hellos; }
  uint32_t GetBytesReceived() const { return m_bytesReceived; }
  CBitrate& Bitrate() { return m_bitrate; }
  const uint8_t* OwnPair() const { return m_ownPair; }
  int IsRelayThreadRunning() const { return m_relayRunning.load(); }
  // For tests: the next sequence number to hand out.
  void SetSequence(uint32_t seq) { m_sequence = seq; }
  uint32_t GetSequence() const { return m_sequence; }

 protected:
  uint32_t Now() const;
  int FromViewer(const void* from) const;
  void SendHello();
  void ProcessReport(const uint8_t* d, uint32_t now);
  void SetupRelay();
  void SetTypeOfService(int sock);

  CRTSPServer* m_server;
  std::thread m_relayThread;
  std::atomic<int> m_relayRunning{0};
  uint32_t m_type;
  uint32_t m_sequence = 0;
  uint32_t m_localPort = 0;
  uint32_t m_id;
  std::atomic<int> m_socket{-1};
  uint8_t m_ownPair[32] = {};
  uint8_t m_peerPair[32] = {};
  uint8_t m_scratch[4096];
  uint32_t m_bytesReceived = 0;
  uint32_t m_hellos = 0;
  uint32_t m_lastReceive;
  uint32_t m_lastHello;
  std::atomic<uint32_t> m_state{STATE_ACTIVE};
  uint32_t m_frameRate = 0;
  int m_level = 0;
  uint32_t m_skip = 0;
  uint32_t m_windowStart;
  uint32_t m_bytesSent = 0;
  uint32_t m_flags;
  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_congestion = 0;
  uint32_t m_audioFlags = 0;
  CTURNStream* m_relay;
  CBitrate m_bitrate;
  uint32_t m_lastCongestion;
  uint32_t m_lastVideoSend;
};

// A video session holding a TCP connection back to the viewer. It counts
// as a video session for the camera but sends nothing and takes no VP8.
class CMJPGClient : public CRTSPClient {
 public:
  CMJPGClient(CRTSPServer* server, int tcpSocket, uint32_t id, uint32_t flag, uint32_t width,
              uint32_t height);
  int Send(const uint8_t*, uint32_t) override { return 1; }
  int OnRawFrame(const CCameraFrame&) override { return m_socket.load() >= 0 ? 1 : 0; }
  int IsVideoClient() override { return 0; }
  int Poll() override { return 0; }
};

// A video session that holds a viewer's address and a value and sends
// nothing; only CRTSPServer::AttachVideoJPEG makes one.
class CJPGClient : public CRTSPClient {
 public:
  CJPGClient(CRTSPServer* server, uint32_t value, const std::string& address);
  uint32_t GetValue() const { return m_value; }
  const std::string& GetAddress() const { return m_address; }
  int Send(const uint8_t*, uint32_t) override { return 1; }
  int OnRawFrame(const CCameraFrame&) override { return 1; }
  int IsVideoClient() override { return 0; }
  int Poll() override { return 0; }

 private:
  uint32_t m_value;
  std::string m_address;
};
