// The reliable-UDP client's handling of datagrams from its peer, fed straight
// into its datagram handler (no receive thread): data frames with and
// without a trailing acknowledgement, acknowledgement lists up to what a
// 2048-byte datagram holds, window parameter resets with values from the
// input, pings, goodbyes and raw datagrams of any length up to 2048 bytes,
// between reads, sends and retransmission turns. Whatever arrives, the reader
// never gets more bytes than were stored, both windows stay within their
// slots, the windows' parameters stay valid, and retransmission never fails
// an idle window.
#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "comm/relaypackets.h"
#include "comm/ringbuffer.h"
#include "comm/rudpclient.h"

namespace {

uint32_t g_now = 0;
uint32_t Clock() {
  return g_now;
}

// Reads the input front to back; past its end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_size == 0; }
  uint8_t U8() { return m_size ? (m_size--, *m_data++) : 0; }
  uint16_t U16() { return (uint16_t)(U8() | (U8() << 8)); }
  uint32_t U32() { return (uint32_t)U16() | ((uint32_t)U16() << 16); }
  // Up to n bytes appended to out.
  void Bytes(size_t n, std::vector<uint8_t>* out) {
    if (n > m_size) n = m_size;
    out->insert(out->end(), m_data, m_data + n);
    m_data += n;
    m_size -= n;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

void PutLE16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back((uint8_t)v);
  out->push_back((uint8_t)(v >> 8));
}

// Window parameters: raw values, or values in the ranges a peer would pick
// so that resets happen often.
void ReadParams(Input& in, uint32_t params[kWindowParamCount]) {
  if (in.U8() & 1) {
    for (int i = 0; i < kWindowParamCount; i++) params[i] = in.U32();
    return;
  }
  params[RUDP_SLOTS] = 16 + in.U16() % 512;
  params[RUDP_PAYLOAD] = 1 + in.U16() % 2048;
  for (int i = RUDP_UNACKED_HIGH; i <= RUDP_WINDOW_LOW; i++)
    params[i] = in.U16() % (params[RUDP_SLOTS] + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int sink = -1;
  static sockaddr_in peer;
  if (sink < 0) {
    // The peer is a loopback socket of our own that nobody reads.
    sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sink, (sockaddr*)&peer, sizeof(peer));
    socklen_t l = sizeof(peer);
    getsockname(sink, (sockaddr*)&peer, &l);
    // Window diagnostics print lines; libFuzzer reports on stderr.
    if (!freopen("/dev/null", "w", stdout)) return 0;
  }
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return 0;
  CRUDPClient client(sock, peer, 0);  // owns the socket from here
  client.SendWindow()->SetClock(Clock);
  client.ReceiveWindow()->SetClock(Clock);

  Input in(data, size);
  uint64_t stored = 0, read = 0;
  std::vector<uint8_t> datagram;
  std::vector<uint8_t> bytes;
  uint8_t out[4096];
  while (!in.Empty()) {
    const uint8_t op = in.U8();
    datagram.clear();
    g_now += op >> 3;
    switch (op & 7) {
      case 0: {  // any datagram, up to one byte more than the receive buffer
        size_t n = in.U16() % (CRingBuffer::kMaxDatagram + 2);
        in.Bytes(n, &datagram);
        break;
      }
      case 1: {  // a parameter reset
        uint32_t params[kWindowParamCount];
        ReadParams(in, params);
        datagram.resize(kParamsPacketSize);
        datagram.resize(BuildParams(datagram.data(), params));
        break;
      }
      case 2: {  // an acknowledgement list, up to what a datagram holds and one more
        size_t count = in.U16() % (kRxAckMaxReceived + 2);
        datagram.push_back(RELAY_RX_ACK);
        uint16_t base = in.U16();
        for (size_t i = 0; i < count; i++) PutLE16(&datagram, (uint16_t)(base + in.U8()));
        break;
      }
      case 3:
      case 4: {  // a data frame; type 129 carries an acknowledgement at its end
        datagram.push_back((op & 7) == 3 ? RELAY_TX_PACKET : RELAY_TX_PACKET_ACK);
        PutLE16(&datagram, in.U16());
        in.Bytes(in.U16() % CRingBuffer::kMaxDatagram, &datagram);
        if ((op & 7) == 4) PutLE16(&datagram, in.U16());
        if (datagram.size() > CRingBuffer::kMaxDatagram) datagram.resize(CRingBuffer::kMaxDatagram);
        break;
      }
      case 5: {  // the reader
        size_t want = 1 + in.U16() % sizeof(out);
        int n = client.Read(out, want);
        if (n < 0 || (size_t)n > want) __builtin_trap();
        read += (uint64_t)n;
        break;
      }
      case 6: {  // the sender, never beyond what the window takes without waiting
        if (!client.CanSend()) break;
        // One frame whatever it carries: a frame with an acknowledgement has
        // two payload bytes less, and with no receive thread here a second
        // frame above the high water mark would wait for room.
        size_t n = in.U16() % (client.SendWindow()->Param(RUDP_PAYLOAD) - 1);
        bytes.assign(n, (uint8_t)op);
        client.SendUDP(bytes.data(), bytes.size(), 0);
        break;
      }
      default: {  // a turn of the receive thread: ping or goodbye, acks, retransmission
        uint8_t kind = in.U8();
        if (kind == RELAY_HELLO || kind == RELAY_BYE) datagram.push_back(kind);
        client.FlushAcks();
        CRingBuffer* window = client.SendWindow();
        window->Lock();
        int ok = window->TransmitRetries(sock, peer);
        if (!ok && window->FramesInWindow() == 0) __builtin_trap();
        window->Unlock();
        break;
      }
    }
    if (!datagram.empty()) {
      uint32_t before = client.ReceiveWindow()->PendingBytes();
      client.HandleDatagram(datagram.data(), datagram.size());
      uint32_t after = client.ReceiveWindow()->PendingBytes();
      if (after > before) stored += after - before;
    }
    for (CRingBuffer* w : {client.SendWindow(), client.ReceiveWindow()}) {
      uint32_t params[kWindowParamCount];
      for (int i = 0; i < kWindowParamCount; i++) params[i] = w->Param(i);
      if (!ValidateWindowParams(params) || w->FramesInWindow() >= params[RUDP_SLOTS])
        __builtin_trap();
    }
  }
  int n;
  while ((n = client.Read(out, sizeof(out))) > 0) read += (uint64_t)n;
  if (read > stored) __builtin_trap();
  return 0;
}
