// RTP and RTCP bytes (RFC 3550) as every media path of the client reads and
// writes them, and `CRTPStream`, an RTP/RTCP endpoint on a UDP port pair.
//
// Every byte layout here is built and parsed by one function and nowhere
// else: the RTP fixed header with its CSRC list, header extension and
// padding; the 56-byte receiver report with SDES that an RTSP session sends;
// the 32-byte receiver report of `CRTPStream`; the sender report fields a
// session keeps; the 16-byte report that goes back over a relay socket; the
// 4-byte interleaved frame header of RTSP over TCP. Integers on the wire are
// big-endian, except in the relay report, which is little-endian.
//
// Parsers take a length and never read beyond it. The functions hold no
// state. A `CRTPStream` belongs to the thread that drives it.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// --- RTP fixed header ------------------------------------------------------------

struct CRTPHeader {
  uint8_t padding;      // P bit
  uint8_t extension;    // X bit
  uint8_t csrcCount;    // CC
  uint8_t marker;       // M bit
  uint8_t payloadType;  // 7 bits
  uint16_t sequence;
  uint32_t timestamp;
  uint32_t ssrc;
  uint32_t csrc[15];
  uint16_t extensionProfile;
  uint32_t extensionLength;  // bytes of extension data after its 4-byte head
  uint32_t extensionOffset;  // where that data starts in the packet
  uint32_t payloadOffset;
  uint32_t payloadLength;  // without the padding
  uint32_t paddingLength;
};

constexpr size_t kRTPHeaderSize = 12;

// 1 when the packet is version 2 and its CSRC list, extension and padding
// all lie inside `length` bytes (a padding count of 0 or one that eats into
// the header is refused); the fields then describe it. 0 otherwise.
int ParseRTPHeader(const uint8_t* packet, size_t length, CRTPHeader* out);

// The 12-byte fixed header (version 2, no padding, extension or CSRC).
void WriteRTPHeader(uint8_t* out, uint8_t payloadType, int marker, uint16_t sequence,
                    uint32_t timestamp, uint32_t ssrc);

// The sequence number of a packet of at least 4 bytes (bytes 2 and 3), for
// counters that do not need the whole header; 0 when shorter.
int GetRTPSequence(const uint8_t* packet, size_t length, uint16_t* sequence);

// --- RTCP ------------------------------------------------------------------------

constexpr uint8_t kRTCPSenderReport = 200;
constexpr uint8_t kRTCPReceiverReport = 201;
constexpr uint8_t kRTCPSourceDescription = 202;
constexpr size_t kSessionReportSize = 56;
constexpr size_t kStreamReportSize = 32;
constexpr size_t kMinSenderReport = 28;

// A sender report: version 2, type 200, at least 28 bytes and no longer
// than its length field says is present. Its SSRC (bytes 4-7) and the
// middle 32 bits of its NTP time stamp (bytes 10-13).
int ParseSenderReport(const uint8_t* packet, size_t length, uint32_t* ssrc, uint32_t* ntpMiddle);

// The RTSP session's compound receiver report: one report block about
// `sourceSsrc` (fraction lost 0, cumulative lost 0xFFFFFF, highest sequence,
// zero jitter and SR fields) and an SDES CNAME "OVRA". Writes 56 bytes.
void BuildSessionReport(uint8_t out[kSessionReportSize], uint32_t reporterSsrc, uint32_t sourceSsrc,
                        uint32_t highestSequence);

// `CRTPStream`'s receiver report: its own SSRC in both SSRC fields,
// cumulative lost 0xFFFFFF, the last sequence number received and the last
// sender report's NTP word. Writes 32 bytes.
void BuildStreamReport(uint8_t out[kStreamReportSize], uint32_t ssrc, uint32_t lastSequence,
                       uint32_t ntpMiddle);

// --- relay report ----------------------------------------------------------------

constexpr size_t kRelayReportSize = 16;

// What a relayed receiver tells the sending peer. Before the first media
// packet the report is all zeros (`media` 0).
struct CRelayReport {
  int media;
  uint32_t kbitPerSecond;
  uint32_t lastSequence;
  uint32_t lossPerMille;
};

void BuildRelayReport(uint8_t out[kRelayReportSize], const CRelayReport& report);
// True for the 16 zero bytes a peer sends as a probe.
int IsRelayProbe(const uint8_t* packet, size_t length);

// --- RTSP interleaved frames ----------------------------------------------------

constexpr size_t kInterleavedHeaderSize = 4;

// "$", channel, 16-bit big-endian length.
int ParseInterleavedHeader(const uint8_t* bytes, size_t length, uint8_t* channel,
                           uint16_t* frameLength);
void WriteInterleavedHeader(uint8_t out[kInterleavedHeaderSize], uint8_t channel,
                            uint16_t frameLength);

// --- CRTPStream ------------------------------------------------------------------

// An RTP/RTCP endpoint on a local UDP port pair (RTCP on port + 1) that sends
// to one peer and takes datagrams from that peer's address only. Until the
// first RTP packet arrives it sends a receiver report to both peer ports
// every 1000 ms; a sender report is answered at once.
class CRTPStream {
 public:
  static constexpr uint32_t kMaxPayload = 31967;
  static constexpr unsigned int kReportIntervalMs = 1000;

  // Binds the RTP and RTCP sockets on any address; IsOpen tells whether the
  // RTP socket could be bound. Peer address as in a sockaddr_in, ports in
  // host order.
  CRTPStream(uint32_t peerAddress, uint16_t peerPort, uint16_t localPort, uint32_t ssrc);
  virtual ~CRTPStream();
  CRTPStream(const CRTPStream&) = delete;
  CRTPStream& operator=(const CRTPStream&) = delete;

  int IsOpen() const { return m_rtp >= 0; }
  int GetRTPSocket() const { return m_rtp; }
  int GetRTCPSocket() const { return m_rtcp; }

  // One packet with a 12-byte header (time stamp: ms since construction);
  // payloads of kMaxPayload + 1 bytes or more are refused. 1 when sent.
  int Send(const void* payload, uint32_t length, uint8_t payloadType, int marker);

  // Handles whatever is readable on the two sockets within ms: RTP
  // datagrams (the payload, at most `size` bytes, is copied to `buffer` and
  // its length returned) and RTCP sender reports (answered); sends the
  // pending report before media. 0 when no RTP payload came.
  int Receive(void* buffer, uint32_t size, unsigned int ms);

  uint16_t GetLastSequence() const { return m_lastSequence; }
  uint32_t GetNTPWord() const { return m_ntpWord; }
  uint32_t GetSSRC() const { return m_ssrc; }
  int HasMedia() const { return m_media; }

 private:
  uint32_t Now() const;
  int FromPeer(const sockaddr_in& from) const;
  void SendReport(int toBothPorts);

  uint32_t m_peerAddress;
  uint16_t m_peerPort;
  int m_rtp;
  int m_rtcp;
  uint32_t m_ssrc;
  uint16_t m_sequence;
  uint32_t m_start;
  uint32_t m_lastReport;
  int m_reportSent;
  uint16_t m_lastSequence;
  uint32_t m_ntpWord;
  int m_media;
  uint8_t m_sendBuffer[32000];
};
