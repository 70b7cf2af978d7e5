// `CRTSP`: one RTSP/1.0 session with a camera or door station. It connects,
// sends OPTIONS, DESCRIBE, SETUP, PLAY and TEARDOWN with Basic or Digest
// authentication, and then delivers RTP packets from one of four
// transports: UDP on a client port pair, RTP interleaved in the RTSP
// connection, a UDP relay socket (media relayed through the relay service),
// or a relay stream. While packets are read it sends keep-alive OPTIONS
// every 30 s and RTCP receiver reports.
//
// Threads: one thread (the owner's) drives a session. The exceptions are
// Abort and Finish, which any thread may call. Abort ends every wait of the
// session (connect, answers, packets) within moments, and every later wait
// at once, so an owner can stop its session thread without killing it.
// Finish asks for an orderly end: a session that plays stops waiting for
// packets at once but can still send TEARDOWN, whose answer it waits for at
// most kTeardownWaitMs (a session not yet playing has nothing to tear down
// and is aborted). The only state shared between sessions is the
// client-port counter (atomic).
//
// Credentials never reach a log; userinfo of a URL is never sent in a
// request line.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "util/qvstring.h"
#include "util/sockpair.h"

class CTURNStream;
class CRTSPProfile;

class CRTSP {
 public:
  enum { TRANSPORT_UDP = 0, TRANSPORT_TCP = 1, TRANSPORT_REFUSED = 2 };

  static constexpr uint16_t kDefaultPort = 554;
  static constexpr unsigned int kConnectTimeoutMs = 5000;
  static constexpr unsigned int kFirstAnswerWaitMs = 5000;
  static constexpr unsigned int kLaterAnswerWaitMs = 1000;
  static constexpr unsigned int kTeardownWaitMs = 400;
  static constexpr uint32_t kKeepAliveMs = 30001;
  static constexpr uint32_t kDefaultRTCPIntervalMs = 5000;
  static constexpr uint32_t kMinRTCPIntervalMs = 1000;
  static constexpr uint16_t kFirstClientPort = 4232;
  static constexpr int kRTPReceiveBuffer = 256000;
  static constexpr uint32_t kRelayProbeIntervalMs = 250;
  static constexpr uint32_t kRelayReportIntervalMs = 5001;
  static constexpr uint32_t kRelayEarlyReportMs = 1501;
  static constexpr size_t kOptionsAnswerSize = 4096;
  static constexpr size_t kDescribeAnswerSize = 2048;
  static constexpr size_t kSetupAnswerSize = 1024;
  static constexpr size_t kTeardownAnswerSize = 2048;
  static const char kUserAgent[];

  // Stores everything. Without a relay socket and relay stream it parses the
  // URL (userinfo split off and used when `user` is empty), resolves the
  // host and connects within kConnectTimeoutMs; IsConnected tells whether
  // that worked. Pairs are 32 bytes each, or null. With `deferConnect` the
  // connect waits for Connect, so that an owner holding the object can
  // abort it.
  CRTSP(const CQVString& url, const CQVString& setupUrl, uint32_t transport, const CQVString& user,
        const CQVString& password, int relaySocket, const uint8_t* ownPair, const uint8_t* peerPair,
        CTURNStream* relayStream, int deferConnect = 0);
  // The connect of a deferred session (nothing when connected or relayed).
  int Connect();
  virtual ~CRTSP();
  CRTSP(const CRTSP&) = delete;
  CRTSP& operator=(const CRTSP&) = delete;

  int IsConnected() const;
  int Options();
  int Describe();
  // The profile is not consulted. For UDP binds the next client port pair.
  int OpenMediaPorts(CRTSPProfile* profile);
  int SetupAndPlay();
  int Teardown();
  // One RTP packet (at most `size` bytes of it) within timeoutMs: its
  // length, or 0.
  int ReadPacket(void* buffer, uint32_t size, unsigned int timeoutMs);
  void SetReportSource(uint32_t ssrc, uint32_t highestSequence);

  // Any thread: ends the waits of this session (see the header comment).
  void Abort();
  int IsAborted() const { return m_abort.load(); }
  // Any thread: ends the packet waits, keeps TEARDOWN possible.
  void Finish();
  int IsFinishing() const { return m_finish.load(); }

  // Millisecond clock of keep-alives and reports; tests inject their own.
  // Setting it restarts those intervals at the clock's present value.
  void SetClock(std::function<uint32_t()> clock);

  uint32_t GetClientPort() const { return m_clientPort; }
  uint16_t GetServerPort() const { return m_serverPort; }
  uint32_t GetRTCPInterval() const { return m_rtcpInterval; }
  uint32_t GetInterleavedChannel() const { return m_channel; }
  int GetAuthMode() const { return m_authMode; }
  const std::string& GetSessionId() const { return m_sessionId; }
  const std::string& GetContentBase() const { return m_contentBase; }
  uint32_t GetSenderSSRC() const { return m_senderSsrc; }
  uint32_t GetSenderNTP() const { return m_senderNtp; }
  uint32_t GetReporterSSRC() const { return m_reporterSsrc; }
  const sockaddr_in& GetServerAddress() const { return m_server; }
  // The last answer received (for tests and diagnostics; no credentials).
  const std::string& GetLastAnswer() const { return m_lastAnswer; }

  // The process-wide counter restarts (tests only).
  static void ResetClientPortCounter();

 private:
  int Relayed() const { return m_relaySocket >= 0 || m_relayStream != nullptr; }
  uint32_t Now() const;
  int SendRequest(const std::string& uri, const char* method, const std::string& headers,
                  size_t answerSize);
  int SendText(const std::string& text);
  // Reads the answer to request `expectedCseq` into m_lastAnswer
  // (interleaved frames and answers to earlier requests before it are
  // dropped); 0 when none came.
  int ReadAnswer(size_t answerSize, uint32_t expectedCseq);
  // An abort, or a finish outside the TEARDOWN exchange, ends the waits.
  int Stopped() const { return m_abort.load() || (m_finish.load() && !m_tearingDown); }
  // Waits until the TCP socket is readable (1), the time passes (0) or the
  // session is aborted or the socket fails (-1); reads what is there.
  int Fill(unsigned int ms);
  int ReadInterleaved(void* buffer, uint32_t size, unsigned int timeoutMs);
  int ReadUDP(void* buffer, uint32_t size, unsigned int timeoutMs);
  int ReadRelaySocket(void* buffer, uint32_t size, unsigned int timeoutMs);
  void PollRTCP();
  void SendReceiverReport();
  void SendRelayReport();
  int FromServer(const sockaddr_in& from, uint16_t port) const;
  int FromRelayPeer(const sockaddr_in& from) const;
  void CloseTCP();

  sockaddr_in m_server;
  int m_tcp;
  int m_rtp;
  int m_rtcp;
  uint32_t m_clientPort;
  std::string m_fullUrl;   // as given, with any userinfo
  std::string m_url;       // request URI, no userinfo
  std::string m_setupUrl;  // request URI of SETUP, no userinfo
  uint32_t m_cseq;
  uint32_t m_transport;
  std::string m_sessionId;
  uint32_t m_keepAliveTime;
  uint16_t m_serverPort;
  uint32_t m_rtcpInterval;
  uint32_t m_reportTime;
  uint32_t m_senderNtp;
  uint32_t m_senderSsrc;
  uint32_t m_highestSequence;
  uint32_t m_channel;
  std::string m_user;
  std::string m_password;
  std::string m_contentBase;
  int m_digestRequestUri;  // a strict server wants the request URI in Digest
  int m_authMode;
  std::string m_realm;
  std::string m_nonce;
  uint32_t m_reporterSsrc;

  int m_relaySocket;
  uint8_t m_ownPair[32];
  uint8_t m_peerPair[32];
  CTURNStream* m_relayStream;
  uint32_t m_relayReports;
  uint32_t m_relayPackets;
  uint32_t m_relayReportTime;
  uint32_t m_relayBytes;
  uint32_t m_relayRateTime;
  uint32_t m_relayRate;
  uint32_t m_lastSequence;
  uint32_t m_lost;
  uint32_t m_received;
  int m_relayMedia;

  std::vector<uint8_t> m_datagram;  // relay-socket receive buffer
  std::vector<uint8_t> m_in;        // bytes read from the TCP connection, not yet used
  int m_resync;
  std::string m_lastAnswer;
  std::atomic<int> m_abort;
  std::atomic<int> m_finish{0};
  std::atomic<int> m_playing{0};
  int m_tearingDown = 0;
  int m_answerDeadlineSet = 0;
  uint32_t m_answerDeadline = 0;  // RealNow() time the answer is given up at
  CSockPair m_wake;
  std::function<uint32_t()> m_clock;
};
