#include "media/rtp.h"

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

uint16_t GetU16(const uint8_t* p) {
  return (uint16_t)((p[0] << 8) | p[1]);
}

uint32_t GetU32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Report block fields shared by both receiver reports: header, SSRCs,
// fraction lost 0, cumulative lost 0xFFFFFF, highest sequence.
void PutReportBlock(uint8_t* out, uint32_t reporter, uint32_t source, uint32_t highest) {
  out[0] = 0x81;
  out[1] = kRTCPReceiverReport;
  PutU16(out + 2, 7);
  PutU32(out + 4, reporter);
  PutU32(out + 8, source);
  out[12] = 0;
  out[13] = out[14] = out[15] = 0xFF;
  PutU32(out + 16, highest);
  memset(out + 20, 0, 12);
}

}  // namespace

int ParseRTPHeader(const uint8_t* packet, size_t length, CRTPHeader* out) {
  if (!packet || length < kRTPHeaderSize) return 0;
  if ((packet[0] >> 6) != 2) return 0;
  CRTPHeader h;
  memset(&h, 0, sizeof(h));
  h.padding = (packet[0] >> 5) & 1;
  h.extension = (packet[0] >> 4) & 1;
  h.csrcCount = packet[0] & 0x0F;
  h.marker = packet[1] >> 7;
  h.payloadType = packet[1] & 0x7F;
  h.sequence = GetU16(packet + 2);
  h.timestamp = GetU32(packet + 4);
  h.ssrc = GetU32(packet + 8);
  size_t pos = kRTPHeaderSize + 4u * h.csrcCount;
  if (pos > length) return 0;
  for (int i = 0; i < h.csrcCount; i++) h.csrc[i] = GetU32(packet + kRTPHeaderSize + 4 * i);
  if (h.extension) {
    if (length - pos < 4) return 0;
    h.extensionProfile = GetU16(packet + pos);
    size_t words = GetU16(packet + pos + 2);
    pos += 4;
    if (words * 4 > length - pos) return 0;
    h.extensionOffset = (uint32_t)pos;
    h.extensionLength = (uint32_t)(words * 4);
    pos += words * 4;
  }
  size_t end = length;
  if (h.padding) {
    size_t pad = packet[length - 1];
    if (pad == 0 || pad > length - pos) return 0;
    h.paddingLength = (uint32_t)pad;
    end -= pad;
  }
  h.payloadOffset = (uint32_t)pos;
  h.payloadLength = (uint32_t)(end - pos);
  if (out) *out = h;
  return 1;
}

void WriteRTPHeader(uint8_t* out, uint8_t payloadType, int marker, uint16_t sequence,
                    uint32_t timestamp, uint32_t ssrc) {
  out[0] = 0x80;
  out[1] = (uint8_t)((marker ? 0x80 : 0) | (payloadType & 0x7F));
  PutU16(out + 2, sequence);
  PutU32(out + 4, timestamp);
  PutU32(out + 8, ssrc);
}

int GetRTPSequence(const uint8_t* packet, size_t length, uint16_t* sequence) {
  if (!packet || length < 4) return 0;
  if (sequence) *sequence = GetU16(packet + 2);
  return 1;
}

int ParseSenderReport(const uint8_t* packet, size_t length, uint32_t* ssrc, uint32_t* ntpMiddle) {
  if (!packet || length < kMinSenderReport) return 0;
  if ((packet[0] >> 6) != 2 || packet[1] != kRTCPSenderReport) return 0;
  // The length field counts 32-bit words minus one; the report must hold it.
  size_t declared = ((size_t)GetU16(packet + 2) + 1) * 4;
  if (declared < kMinSenderReport || declared > length) return 0;
  if (ssrc) *ssrc = GetU32(packet + 4);
  if (ntpMiddle) *ntpMiddle = GetU32(packet + 10);
  return 1;
}

void BuildSessionReport(uint8_t out[kSessionReportSize], uint32_t reporterSsrc, uint32_t sourceSsrc,
                        uint32_t highestSequence) {
  PutReportBlock(out, reporterSsrc, sourceSsrc, highestSequence);
  out[32] = 0x81;
  out[33] = kRTCPSourceDescription;
  PutU16(out + 34, 5);
  PutU32(out + 36, reporterSsrc);
  out[40] = 1;  // CNAME
  out[41] = 4 + 1;
  memcpy(out + 42, "OVRA", 4);
  memset(out + 46, 0, kSessionReportSize - 46);
}

void BuildStreamReport(uint8_t out[kStreamReportSize], uint32_t ssrc, uint32_t lastSequence,
                       uint32_t ntpMiddle) {
  PutReportBlock(out, ssrc, ssrc, lastSequence);
  PutU32(out + 24, ntpMiddle);
}

void BuildRelayReport(uint8_t out[kRelayReportSize], const CRelayReport& report) {
  memset(out, 0, kRelayReportSize);
  if (!report.media) return;
  out[0] = 0xFF;
  PutLE32(out + 1, report.kbitPerSecond);
  PutLE32(out + 5, report.lastSequence);
  PutLE32(out + 9, report.lossPerMille);
}

int IsRelayProbe(const uint8_t* packet, size_t length) {
  if (!packet || length != kRelayReportSize) return 0;
  for (size_t i = 0; i < length; i++)
    if (packet[i]) return 0;
  return 1;
}

int ParseInterleavedHeader(const uint8_t* bytes, size_t length, uint8_t* channel,
                           uint16_t* frameLength) {
  if (!bytes || length < kInterleavedHeaderSize || bytes[0] != '$') return 0;
  if (channel) *channel = bytes[1];
  if (frameLength) *frameLength = GetU16(bytes + 2);
  return 1;
}

void WriteInterleavedHeader(uint8_t out[kInterleavedHeaderSize], uint8_t channel,
                            uint16_t frameLength) {
  out[0] = '$';
  out[1] = channel;
  PutU16(out + 2, frameLength);
}

// --- CRTPStream ------------------------------------------------------------------

namespace {

int BindUDP(uint16_t port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, (const sockaddr*)&a, sizeof(a)) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

CRTPStream::CRTPStream(uint32_t peerAddress, uint16_t peerPort, uint16_t localPort, uint32_t ssrc)
    : m_peerAddress(peerAddress),
      m_peerPort(peerPort),
      m_rtp(BindUDP(localPort)),
      m_rtcp(BindUDP((uint16_t)(localPort + 1))),
      m_ssrc(ssrc),
      m_sequence(0),
      m_start(GetTickCount()),
      m_lastReport(0),
      m_reportSent(0),
      m_lastSequence(0),
      m_ntpWord(0),
      m_media(0) {}

CRTPStream::~CRTPStream() {
  if (m_rtp >= 0) close(m_rtp);
  if (m_rtcp >= 0) close(m_rtcp);
}

uint32_t CRTPStream::Now() const {
  return CQVTimer::ElapsedTicks(m_start, GetTickCount());
}

int CRTPStream::FromPeer(const sockaddr_in& from) const {
  return from.sin_family == AF_INET && from.sin_addr.s_addr == m_peerAddress;
}

int CRTPStream::Send(const void* payload, uint32_t length, uint8_t payloadType, int marker) {
  if (m_rtp < 0 || length > kMaxPayload || (length && !payload)) return 0;
  WriteRTPHeader(m_sendBuffer, payloadType, marker, m_sequence, Now(), m_ssrc);
  if (length) memcpy(m_sendBuffer + kRTPHeaderSize, payload, length);
  sockaddr_in to;
  memset(&to, 0, sizeof(to));
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = m_peerAddress;
  to.sin_port = htons(m_peerPort);
  size_t n = kRTPHeaderSize + length;
  ssize_t sent = sendto(m_rtp, m_sendBuffer, n, MSG_NOSIGNAL, (const sockaddr*)&to, sizeof(to));
  if (sent != (ssize_t)n) return 0;
  m_sequence++;
  return 1;
}

void CRTPStream::SendReport(int toBothPorts) {
  uint8_t report[kStreamReportSize];
  BuildStreamReport(report, m_ssrc, m_lastSequence, m_ntpWord);
  sockaddr_in to;
  memset(&to, 0, sizeof(to));
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = m_peerAddress;
  int sock = m_rtcp >= 0 ? m_rtcp : m_rtp;
  if (toBothPorts) {
    to.sin_port = htons(m_peerPort);
    sendto(sock, report, sizeof(report), MSG_NOSIGNAL, (const sockaddr*)&to, sizeof(to));
  }
  to.sin_port = htons((uint16_t)(m_peerPort + 1));
  sendto(sock, report, sizeof(report), MSG_NOSIGNAL, (const sockaddr*)&to, sizeof(to));
}

int CRTPStream::Receive(void* buffer, uint32_t size, unsigned int ms) {
  if (m_rtp < 0) return 0;
  uint32_t begin = Now();
  for (;;) {
    uint32_t now = Now();
    if (!m_media && (!m_reportSent || now - m_lastReport >= kReportIntervalMs)) {
      SendReport(1);
      m_reportSent = 1;
      m_lastReport = now;
    }
    uint32_t spent = now - begin;
    if (spent > ms) return 0;
    unsigned int wait = ms - spent;
    if (!m_media) {
      uint32_t untilReport = kReportIntervalMs - (now - m_lastReport);
      if (untilReport < wait) wait = untilReport;
    }
    int fds[2] = {m_rtp, m_rtcp};
    int ready = WaitSocketReadState(fds, 2, wait);
    if (ready < 0) {
      if (Now() - begin >= ms) return 0;
      continue;
    }
    uint8_t packet[2048];
    sockaddr_in from;
    socklen_t fromLength = sizeof(from);
    memset(&from, 0, sizeof(from));
    if (ready == m_rtcp) {
      ssize_t n =
          recvfrom(m_rtcp, packet, sizeof(packet), MSG_DONTWAIT, (sockaddr*)&from, &fromLength);
      uint32_t ssrc = 0;
      if (n > 0 && FromPeer(from) && ParseSenderReport(packet, (size_t)n, &ssrc, &m_ntpWord))
        SendReport(0);
      continue;
    }
    ssize_t n = recvfrom(m_rtp, m_sendBuffer, sizeof(m_sendBuffer), MSG_DONTWAIT, (sockaddr*)&from,
                         &fromLength);
    CRTPHeader h;
    if (n <= 0 || !FromPeer(from) || !ParseRTPHeader(m_sendBuffer, (size_t)n, &h)) continue;
    m_media = 1;
    m_lastSequence = h.sequence;
    uint32_t take = h.payloadLength < size ? h.payloadLength : size;
    if (take && buffer) memcpy(buffer, m_sendBuffer + h.payloadOffset, take);
    return (int)take;
  }
}
