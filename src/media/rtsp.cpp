#include "media/rtsp.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "comm/httphelp.h"
#include "comm/relaypackets.h"
#include "comm/turnstream.h"
#include "media/mediatext.h"
#include "media/rtp.h"
#include "media/rtspanswer.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

const char CRTSP::kUserAgent[] = "User-Agent: OVRA RTP Client";

namespace {

std::atomic<uint32_t> g_clientPortCounter{0};

// Bytes that may wait in the connection buffer: a whole interleaved frame
// or an answer with its largest body, and one read beyond.
constexpr size_t kMaxPending = 4 * 65540;
constexpr size_t kReadChunk = 65536;
constexpr size_t kMaxDatagram = 65536;
constexpr unsigned int kSendWaitMs = 5000;
constexpr unsigned int kRelayStreamSliceMs = 100;

uint32_t RealNow() {
  return GetTickCount();
}

uint32_t RandomSsrc() {
  uint32_t v = 0;
  if (getrandom(&v, sizeof(v), GRND_NONBLOCK) != (ssize_t)sizeof(v))
    v = GetTickCount() ^ 0x4f565241u;
  return v;
}

}  // namespace

CRTSP::CRTSP(const CQVString& url, const CQVString& setupUrl, uint32_t transport,
             const CQVString& user, const CQVString& password, int relaySocket,
             const uint8_t* ownPair, const uint8_t* peerPair, CTURNStream* relayStream,
             int deferConnect)
    : m_tcp(-1),
      m_rtp(-1),
      m_rtcp(-1),
      m_clientPort(0),
      m_cseq(2),
      m_transport(transport),
      m_serverPort(0),
      m_rtcpInterval(0),
      m_senderNtp(0),
      m_senderSsrc(0),
      m_highestSequence(0),
      m_channel(0),
      m_digestRequestUri(0),
      m_authMode(AUTH_NONE),
      m_reporterSsrc(RandomSsrc()),
      m_relaySocket(relaySocket),
      m_relayStream(relayStream),
      m_relayReports(0),
      m_relayPackets(0),
      m_relayBytes(0),
      m_relayRate(0),
      m_lastSequence(0),
      m_lost(0),
      m_received(0),
      m_relayMedia(0),
      m_resync(0),
      m_abort(0) {
  memset(&m_server, 0, sizeof(m_server));
  memset(m_ownPair, 0, sizeof(m_ownPair));
  memset(m_peerPair, 0, sizeof(m_peerPair));
  if (ownPair) memcpy(m_ownPair, ownPair, sizeof(m_ownPair));
  if (peerPair) memcpy(m_peerPair, peerPair, sizeof(m_peerPair));
  m_clock = [] { return GetTickCount(); };
  uint32_t now = Now();
  m_keepAliveTime = m_reportTime = m_relayReportTime = m_relayRateTime = now;

  m_fullUrl = MediaText(url);
  m_url = StripUserInfo(m_fullUrl);
  m_setupUrl = StripUserInfo(MediaText(setupUrl));
  m_user = MediaText(user);
  m_password = MediaText(password);
  if (!deferConnect) Connect();
}

int CRTSP::Connect() {
  if (Relayed() || m_tcp >= 0) return 1;
  CRTSPURL parsed;
  if (!ParseRTSPURL(m_fullUrl, &parsed)) return 0;
  if (m_user.empty() && !parsed.user.empty()) {
    m_user = parsed.user;
    m_password = parsed.password;
  }
  if (!ResolveHostAddress(parsed.host.c_str(), &m_server, parsed.port)) return 0;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  if (!AsyncConnect(s, &m_server, &m_abort, kConnectTimeoutMs)) {
    close(s);
    return 0;
  }
  SetTCPNoDelay(s, 1);
  m_tcp = s;
  return 1;
}

CRTSP::~CRTSP() {
  CloseTCP();
  if (m_rtp >= 0) close(m_rtp);
  if (m_rtcp >= 0) close(m_rtcp);
}

void CRTSP::ResetClientPortCounter() {
  g_clientPortCounter.store(0);
}

uint32_t CRTSP::Now() const {
  return m_clock();
}

void CRTSP::SetClock(std::function<uint32_t()> clock) {
  m_clock = clock ? std::move(clock) : std::function<uint32_t()>([] { return GetTickCount(); });
  uint32_t now = Now();
  m_keepAliveTime = m_reportTime = m_relayReportTime = m_relayRateTime = now;
}

void CRTSP::Abort() {
  m_abort.store(1);
  m_wake.Signal();
}

void CRTSP::Finish() {
  // Once is enough (an owner may ask on every frame).
  if (m_finish.exchange(1)) return;
  // A session not yet playing has no session on the server to end.
  if (!m_playing.load()) {
    Abort();
    return;
  }
  m_wake.Signal();
}

int CRTSP::IsConnected() const {
  return Relayed() || m_tcp >= 0;
}

void CRTSP::CloseTCP() {
  if (m_tcp >= 0) close(m_tcp);
  m_tcp = -1;
  m_in.clear();
}

int CRTSP::Options() {
  if (Relayed()) return 1;
  return SendRequest(m_url, "OPTIONS", "", kOptionsAnswerSize);
}

int CRTSP::Describe() {
  if (Relayed()) return 1;
  return SendRequest(m_url, "DESCRIBE", "Accept: application/sdp", kDescribeAnswerSize);
}

int CRTSP::OpenMediaPorts(CRTSPProfile*) {
  if (Relayed() || m_transport != TRANSPORT_UDP) return 1;
  if (m_rtp >= 0) close(m_rtp);
  if (m_rtcp >= 0) close(m_rtcp);
  m_rtp = m_rtcp = -1;
  m_clientPort = 0;
  uint32_t counter = g_clientPortCounter.fetch_add(2);
  uint32_t port = kFirstClientPort + counter % 10000;
  sockaddr_in any;
  memset(&any, 0, sizeof(any));
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  int rtp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (rtp < 0) return 0;
  int size = kRTPReceiveBuffer;
  setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  any.sin_port = htons((uint16_t)port);
  if (bind(rtp, (const sockaddr*)&any, sizeof(any)) != 0) {
    close(rtp);
    return 0;
  }
  m_rtp = rtp;
  m_clientPort = port;
  m_rtcp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_rtcp >= 0) {
    any.sin_port = htons((uint16_t)(port + 1));
    bind(m_rtcp, (const sockaddr*)&any, sizeof(any));
  }
  return 1;
}

int CRTSP::SetupAndPlay() {
  if (Relayed()) return 1;
  std::string transport;
  std::string play;
  if (m_transport == TRANSPORT_TCP) {
    transport = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1";
  } else if (m_transport == TRANSPORT_UDP) {
    transport = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(m_clientPort) + "-" +
                std::to_string(m_clientPort + 1);
  } else {
    return 0;
  }
  if (!SendRequest(m_setupUrl, "SETUP", transport, kSetupAnswerSize)) return 0;
  if (m_lastAnswer.find("Service Unavailable") != std::string::npos) return 0;
  CRTSPAnswer setup(m_lastAnswer.data(), m_lastAnswer.size());
  std::string value;
  m_channel = 0;
  if (setup.GetHeader("Transport", &value)) ParseTransport(value, &m_serverPort, &m_channel);
  std::string session;
  int hasSession = setup.GetHeader("Session", &session);
  m_sessionId = hasSession ? SessionIdOf(session) : std::string();
  if (m_transport == TRANSPORT_TCP && m_sessionId.empty()) return 0;

  std::string headers;
  if (!m_sessionId.empty()) headers = "Session: " + m_sessionId;
  if (m_transport == TRANSPORT_UDP)
    headers += (headers.empty() ? "" : "\r\n") + std::string("Range: npt=0.000-");
  if (!SendRequest(m_url, "PLAY", headers, kSetupAnswerSize)) return 0;
  CRTSPAnswer playAnswer(m_lastAnswer.data(), m_lastAnswer.size());
  m_rtcpInterval = kDefaultRTCPIntervalMs;
  if (playAnswer.GetHeader("RTCP-Interval", &value)) {
    unsigned long v = strtoul(value.c_str(), nullptr, 10);
    uint32_t interval = (uint16_t)v;
    m_rtcpInterval = interval < kMinRTCPIntervalMs ? kMinRTCPIntervalMs : interval;
  }
  uint32_t now = Now();
  m_reportTime = m_keepAliveTime = now;
  m_playing.store(1);
  return 1;
}

int CRTSP::Teardown() {
  if (m_relaySocket >= 0) return 1;
  if (m_abort.load()) return 0;
  std::string headers;
  if (!m_sessionId.empty()) headers = "Session: " + m_sessionId;
  // A server that does not answer holds the end for kTeardownWaitMs at most.
  m_tearingDown = 1;
  m_answerDeadline = RealNow() + kTeardownWaitMs;
  m_answerDeadlineSet = 1;
  int ok = SendRequest(m_url, "TEARDOWN", headers, kTeardownAnswerSize);
  m_answerDeadlineSet = 0;
  m_tearingDown = 0;
  return ok;
}

void CRTSP::SetReportSource(uint32_t ssrc, uint32_t highestSequence) {
  m_senderSsrc = ssrc;
  m_highestSequence = highestSequence;
}

// --- requests ---------------------------------------------------------------------

int CRTSP::SendText(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    if (m_tcp < 0 || Stopped()) return 0;
    ssize_t n = send(m_tcp, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitSocketReadWriteState(m_wake.ReadSocket(), m_tcp, kSendWaitMs) != m_tcp) return 0;
      continue;
    }
    return 0;
  }
  return 1;
}

int CRTSP::SendRequest(const std::string& uri, const char* method, const std::string& headers,
                       size_t answerSize) {
  int strictTried = 0;
  for (int round = 0; round < 3; round++) {
    std::string all = headers;
    if (m_authMode != AUTH_NONE) {
      std::string auth;
      if (m_authMode == AUTH_BASIC) {
        auth = BasicAuthorization(m_user, m_password);
      } else {
        const std::string& digestUri =
            !m_digestRequestUri && !m_contentBase.empty() ? m_contentBase : uri;
        auth = DigestAuthorization(m_user, m_password, m_realm, m_nonce, method, digestUri);
      }
      all += (all.empty() ? "" : "\r\n") + std::string("Authorization: ") + auth;
    }
    std::string text = std::string(method) + " " + uri +
                       " RTSP/1.0\r\nCSeq: " + std::to_string(m_cseq) + "\r\n" + kUserAgent +
                       "\r\n";
    if (!all.empty()) text += all + "\r\n";
    text += "\r\n";
    if (!SendText(text)) {
      CloseTCP();
      return 0;
    }
    m_cseq++;
    if (!answerSize) return 1;
    if (!ReadAnswer(answerSize, m_cseq - 1)) return 0;

    CRTSPAnswer answer(m_lastAnswer.data(), m_lastAnswer.size());
    std::vector<std::string> challenges = answer.GetHeaders("WWW-Authenticate");
    int status = answer.Status();
    if (status == 401 || (status == 400 && !challenges.empty())) {
      CAuthChallenge challenge = ChooseChallenge(challenges);
      if (m_authMode != AUTH_NONE) {
        // A server that checks the digest's uri against the request line
        // (RFC 2617 3.2.2.5) refuses the content base once; it gets the
        // request URI from then on.
        if (m_authMode == AUTH_DIGEST && !strictTried && !m_digestRequestUri &&
            !m_contentBase.empty() && m_contentBase != uri) {
          strictTried = 1;
          m_digestRequestUri = 1;
          if (challenge.mode == AUTH_DIGEST) {
            m_realm = challenge.realm;
            m_nonce = challenge.nonce;
          }
          continue;
        }
        return 0;
      }
      // Credentials go out only in a form the server asked for.
      if (m_user.empty() || challenge.mode == AUTH_NONE) return 0;
      m_authMode = challenge.mode;
      m_realm = challenge.realm;
      m_nonce = challenge.nonce;
      continue;
    }
    if (status == 0 || status >= 400) return 0;
    std::string base;
    if (answer.GetHeader("Content-Base", &base)) m_contentBase = base;
    return 1;
  }
  return 0;
}

int CRTSP::Fill(unsigned int ms) {
  if (m_tcp < 0 || Stopped()) return -1;
  if (m_in.size() >= kMaxPending) return 1;
  int fds[2] = {m_tcp, m_wake.ReadSocket()};
  int ready = WaitSocketReadState(fds, 2, ms);
  if (Stopped()) return -1;
  if (ready >= 0 && ready == m_wake.ReadSocket()) {
    // A finish's wake-up that came while TEARDOWN waits for its answer.
    m_wake.Drain();
    return 1;
  }
  if (ready != m_tcp) return 0;
  size_t old = m_in.size();
  m_in.resize(old + kReadChunk);
  ssize_t n = recv(m_tcp, m_in.data() + old, kReadChunk, MSG_DONTWAIT);
  if (n > 0) {
    m_in.resize(old + (size_t)n);
    return 1;
  }
  m_in.resize(old);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 1;
  CloseTCP();
  return -1;
}

int CRTSP::ReadAnswer(size_t answerSize, uint32_t expectedCseq) {
  m_lastAnswer.clear();
  unsigned int wait = kFirstAnswerWaitMs;
  for (;;) {
    // Interleaved frames that arrive before the answer are dropped.
    while (m_in.size() >= kInterleavedHeaderSize && m_in[0] == '$') {
      size_t frame = kInterleavedHeaderSize + ((size_t)m_in[2] << 8 | m_in[3]);
      if (m_in.size() < frame) break;
      m_in.erase(m_in.begin(), m_in.begin() + (long)frame);
    }
    if (!m_in.empty() && m_in[0] != '$') {
      CRTSPAnswer answer((const char*)m_in.data(), m_in.size());
      if (answer.Complete()) {
        if (answer.ContentLength() > kMaxBody) {
          // The connection cannot be followed past a body this long.
          CloseTCP();
          return 0;
        }
        size_t total = answer.HeaderLength() + answer.ContentLength();
        std::string cseq;
        if (m_in.size() >= total && answer.GetHeader("CSeq", &cseq) &&
            strtoul(cseq.c_str(), nullptr, 10) < expectedCseq) {
          // The late answer to a keep-alive that nobody waited for.
          m_in.erase(m_in.begin(), m_in.begin() + (long)total);
          continue;
        }
        if (m_in.size() >= total) {
          m_lastAnswer.assign((const char*)m_in.data(), std::min(total, answerSize));
          m_in.erase(m_in.begin(), m_in.begin() + (long)total);
          return 1;
        }
      } else if (m_in.size() > kMaxBody) {
        CloseTCP();
        return 0;
      }
    }
    if (m_answerDeadlineSet) {
      const int32_t left = (int32_t)(m_answerDeadline - RealNow());
      if (left <= 0) return 0;
      wait = std::min(wait, (unsigned int)left);
    }
    int r = Fill(wait);
    if (r < 0) return 0;
    if (r == 0) {
      // Silence: what arrived so far is the answer, as far as it goes.
      if (m_in.empty()) return 0;
      m_lastAnswer.assign((const char*)m_in.data(), std::min(m_in.size(), answerSize));
      m_in.clear();
      return 1;
    }
    wait = kLaterAnswerWaitMs;
  }
}

// --- packets ----------------------------------------------------------------------

int CRTSP::ReadPacket(void* buffer, uint32_t size, unsigned int timeoutMs) {
  if (Stopped() || !buffer) return 0;
  if (m_relaySocket >= 0) return ReadRelaySocket(buffer, size, timeoutMs);
  if (m_relayStream) {
    // Sliced so that an abort ends the wait.
    uint32_t start = RealNow();
    for (;;) {
      uint32_t spent = RealNow() - start;
      if (spent >= timeoutMs && spent > 0) return 0;
      unsigned int slice = std::min(kRelayStreamSliceMs, timeoutMs - std::min(spent, timeoutMs));
      int n = m_relayStream->ReadPacket(buffer, size, slice);
      if (n > 0) return n;
      if (Stopped() || timeoutMs == 0) return 0;
    }
  }
  PollRTCP();
  uint32_t now = Now();
  if (m_rtcpInterval && now - m_reportTime > m_rtcpInterval) {
    SendReceiverReport();
    m_reportTime = now;
  }
  if (now - m_keepAliveTime >= kKeepAliveMs) {
    m_keepAliveTime = now;
    std::string headers;
    if (!m_sessionId.empty()) headers = "Session: " + m_sessionId;
    SendRequest(m_url, "OPTIONS", headers, 0);
  }
  if (m_transport == TRANSPORT_TCP) return ReadInterleaved(buffer, size, timeoutMs);
  if (m_transport == TRANSPORT_UDP) return ReadUDP(buffer, size, timeoutMs);
  return 0;
}

int CRTSP::ReadInterleaved(void* buffer, uint32_t size, unsigned int timeoutMs) {
  uint32_t start = RealNow();
  uint32_t resyncStart = start;
  uint32_t known = m_channel < 31 ? 3u << m_channel : 0;
  for (;;) {
    CStreamItem item;
    int kind = SplitStream(m_in.data(), m_in.size(), known, m_resync, &item);
    int partial = 0;
    if (kind == STREAM_FRAME) {
      size_t frame = kInterleavedHeaderSize + item.length;
      if (m_in.size() >= frame) {
        m_resync = 0;
        const uint8_t* data = m_in.data() + kInterleavedHeaderSize;
        int taken = -1;
        if (item.channel == m_channel) {
          size_t n = std::min<size_t>(item.length, size);
          memcpy(buffer, data, n);
          taken = (int)n;
        } else if (item.channel == m_channel + 1) {
          ParseSenderReport(data, item.length, &m_senderSsrc, &m_senderNtp);
        }
        // The whole frame goes, also the tail that did not fit the buffer.
        m_in.erase(m_in.begin(), m_in.begin() + (long)frame);
        if (taken > 0) return taken;
        if (RealNow() - start >= timeoutMs) return 0;
        continue;
      }
      partial = 1;
    } else if (kind == STREAM_ANSWER) {
      // Answers to keep-alive requests.
      m_in.erase(m_in.begin(), m_in.begin() + (long)item.length);
      continue;
    } else if (kind == STREAM_GARBAGE) {
      if (!m_resync) resyncStart = RealNow();
      m_resync = 1;
      m_in.erase(m_in.begin(), m_in.begin() + (long)item.length);
      if (RealNow() - resyncStart > timeoutMs) return 0;
      continue;
    } else {
      partial = !m_in.empty();
    }
    uint32_t spent = RealNow() - start;
    unsigned int wait = spent < timeoutMs ? timeoutMs - spent : 0;
    // A frame under way gets time to complete, as a stream read would.
    if (partial && wait < kLaterAnswerWaitMs) wait = kLaterAnswerWaitMs;
    if (wait == 0) return 0;
    if (Fill(wait) <= 0) return 0;
  }
}

int CRTSP::FromServer(const sockaddr_in& from, uint16_t port) const {
  if (from.sin_family != AF_INET || from.sin_addr.s_addr != m_server.sin_addr.s_addr) return 0;
  return m_serverPort == 0 || ntohs(from.sin_port) == port;
}

void CRTSP::PollRTCP() {
  if (m_rtcp < 0) return;
  for (int i = 0; i < 16 && ReadyToReceive(m_rtcp); i++) {
    uint8_t packet[2048];
    sockaddr_in from;
    socklen_t length = sizeof(from);
    memset(&from, 0, sizeof(from));
    ssize_t n = recvfrom(m_rtcp, packet, sizeof(packet), MSG_DONTWAIT, (sockaddr*)&from, &length);
    if (n <= 0) return;
    if (!FromServer(from, (uint16_t)(m_serverPort + 1))) continue;
    uint32_t ssrc, ntp;
    if (ParseSenderReport(packet, (size_t)n, &ssrc, &ntp)) {
      m_senderSsrc = ssrc;
      m_senderNtp = ntp;
    }
  }
}

int CRTSP::ReadUDP(void* buffer, uint32_t size, unsigned int timeoutMs) {
  if (m_rtp < 0) return 0;
  uint32_t start = RealNow();
  for (;;) {
    uint32_t spent = RealNow() - start;
    if (spent > timeoutMs) return 0;
    int fds[3] = {m_wake.ReadSocket(), m_rtp, m_rtcp};
    int ready = WaitSocketReadState(fds, 3, timeoutMs - spent);
    if (Stopped() || ready < 0) return 0;
    if (ready == m_rtcp) {
      PollRTCP();
      continue;
    }
    sockaddr_in from;
    socklen_t length = sizeof(from);
    memset(&from, 0, sizeof(from));
    ssize_t n = recvfrom(m_rtp, buffer, size, MSG_DONTWAIT, (sockaddr*)&from, &length);
    if (n <= 0) continue;
    // Only the camera's media: anyone else may reach this port.
    if (!FromServer(from, m_serverPort)) continue;
    return (int)n;
  }
}

void CRTSP::SendReceiverReport() {
  if (m_transport != TRANSPORT_UDP || m_rtcp < 0 || m_serverPort == 0) return;
  uint8_t report[kSessionReportSize];
  BuildSessionReport(report, m_reporterSsrc, m_senderSsrc, m_highestSequence);
  sockaddr_in to = m_server;
  to.sin_port = htons((uint16_t)(m_serverPort + 1));
  sendto(m_rtcp, report, sizeof(report), MSG_NOSIGNAL, (const sockaddr*)&to, sizeof(to));
}

// --- relay socket -----------------------------------------------------------------

int CRTSP::FromRelayPeer(const sockaddr_in& from) const {
  return IsFromPairs(from, m_peerPair, m_ownPair);
}

void CRTSP::SendRelayReport() {
  uint32_t now = Now();
  CRelayReport report = {0, 0, 0, 0};
  if (m_relayMedia) {
    uint32_t elapsed = now - m_relayRateTime;
    // A report in the same millisecond keeps the last rate.
    if (elapsed > 0) {
      m_relayRate = (uint32_t)((uint64_t)m_relayBytes * 8 / elapsed);
      m_relayBytes = 0;
      m_relayRateTime = now;
    }
    uint32_t loss = 0;
    if (m_lost < m_received) {
      if (m_relayReports > 0) loss = (uint32_t)((uint64_t)m_lost * 1000 / m_received);
      m_lost = m_received = 0;
    }
    report = {1, m_relayRate, m_lastSequence, loss};
  }
  uint8_t bytes[kRelayReportSize];
  BuildRelayReport(bytes, report);
  uint8_t scratch[kRelayReportSize + 17];
  SendRelayed(m_relaySocket, bytes, (int)sizeof(bytes), scratch, m_ownPair, m_peerPair);
  m_relayReports++;
  m_relayReportTime = now;
}

int CRTSP::ReadRelaySocket(void* buffer, uint32_t size, unsigned int timeoutMs) {
  uint32_t start = RealNow();
  for (;;) {
    uint32_t now = Now();
    uint32_t sinceReport = now - m_relayReportTime;
    if (!m_relayMedia) {
      if (m_relayReports == 0 || sinceReport >= kRelayProbeIntervalMs) SendRelayReport();
    } else if (sinceReport >= kRelayReportIntervalMs) {
      SendRelayReport();
    }
    uint32_t spent = RealNow() - start;
    if (spent > timeoutMs) return 0;
    unsigned int wait = timeoutMs - spent;
    if (!m_relayMedia) {
      uint32_t since = Now() - m_relayReportTime;
      uint32_t untilReport = since < kRelayProbeIntervalMs ? kRelayProbeIntervalMs - since : 0;
      if (untilReport < wait) wait = untilReport;
    }
    int ready = WaitSocketReadState(m_relaySocket, m_wake.ReadSocket(), wait);
    if (Stopped()) return 0;
    if (ready != m_relaySocket) {
      if (spent >= timeoutMs) return 0;
      continue;
    }
    // Any datagram size: the byte count and the copy see all of it.
    m_datagram.resize(kMaxDatagram);
    uint8_t* packet = m_datagram.data();
    sockaddr_in from;
    socklen_t length = sizeof(from);
    memset(&from, 0, sizeof(from));
    ssize_t n =
        recvfrom(m_relaySocket, packet, kMaxDatagram, MSG_DONTWAIT, (sockaddr*)&from, &length);
    if (n <= 0 || !FromRelayPeer(from)) continue;
    if (IsRelayProbe(packet, (size_t)n)) {
      if (!m_relayMedia) SendRelayReport();
      return 0;
    }
    uint16_t sequence = 0;
    GetRTPSequence(packet, (size_t)n, &sequence);
    m_received++;
    if (m_relayPackets > 0 && sequence != (uint16_t)(m_lastSequence + 1)) m_lost++;
    m_lastSequence = sequence;
    m_relayPackets++;
    m_relayBytes += (uint32_t)n;
    m_relayMedia = 1;
    if (Now() - m_relayReportTime >= kRelayEarlyReportMs) SendRelayReport();
    size_t take = std::min<size_t>((size_t)n, size);
    memcpy(buffer, packet, take);
    return (int)take;
  }
}
