// Datagrams of the relay service and of the reliable-UDP link, the address
// forms they carry, and the request-answer exchange over UDP.
//
// Every byte layout is built and parsed here and nowhere else. Multi-byte
// integers are little-endian and unaligned, except the port and IPv4 address
// inside a socket address block, which are in network byte order. Blocks and
// records are written byte by byte: the wire layout is that of the relay
// servers (a BSD-style socket address with a length byte), not Linux's.
//
// Parsers take a length and return 0 for anything too short or malformed;
// none reads beyond the length it was given. The functions hold no state,
// except the address formatters, which write static buffers (diagnostics
// only, not thread-safe).
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

// Packet types: the first byte of every datagram.
enum RelayPacketType : uint8_t {
  RELAY_ENROLL = 0,
  RELAY_ENROLL_ACK = 1,
  RELAY_FIND = 2,
  RELAY_FIND_ACK = 3,
  RELAY_FIND_NACK = 4,
  RELAY_SENDTO = 5,
  RELAY_HELLO = 6,  // also the ping inside a reliable-UDP link
  RELAY_HELLO_ACK = 7,
  RELAY_BYE = 8,
  RELAY_BYE_ACK = 9,
  RELAY_MAPPING_QUERY = 10,
  RELAY_MAPPING_ANSWER = 11,
  RELAY_SESSION_FIND = 12,
  RELAY_RELAY_SESSION = 13,
  RELAY_DIRECT_ADDRESS = 14,
  RELAY_RESOURCES_LOW = 16,
  RELAY_LIST_QUERY = 17,
  RELAY_LIST_ANSWER = 18,
  RELAY_PARAMS = 22,
  RELAY_PARAMS_ACK = 23,
  RELAY_RELAYED_DATAGRAM = 24,
  RELAY_KEYED_LIST_QUERY = 25,
  RELAY_KEYED_LIST_ANSWER = 26,
  RELAY_NOOP = 31,
  RELAY_TUNNEL_REQUEST = 43,
  RELAY_TUNNEL_SESSION = 44,
  RELAY_TX_PACKET = 128,
  RELAY_TX_PACKET_ACK = 129,
  RELAY_RX_ACK = 130,
  RELAY_STATUS_QUERY = 149,
  RELAY_STATUS_ONLINE = 150,
  RELAY_STATUS_OFFLINE = 151,
};

// Sizes of the fixed layouts.
constexpr size_t kSockAddrBlockSize = 16;
constexpr size_t kAddressPairSize = 32;
constexpr size_t kServerAddrRecordSize = 136;
constexpr size_t kStunServerTableSize = 2184;
constexpr size_t kStunTableRecords = 16;
constexpr size_t kNameFieldSize = 64;
constexpr size_t kNameRequestSize = 65;  // FIND, SESSION FIND, STATUS QUERY
constexpr size_t kParamsPacketSize = 25;
constexpr size_t kTunnelRequestSize = 81;
constexpr size_t kRelayedHeaderSize = 17;
constexpr size_t kNoopHeaderSize = 66;
constexpr size_t kListEntryAnswerSize = 195;
constexpr size_t kKeyedListEntryAnswerSize = 227;
constexpr size_t kRxAckMaxEntries = 8;      // sent
constexpr size_t kRxAckMaxReceived = 1023;  // all a 2048-byte datagram holds
constexpr int kWindowParamCount = 6;
// The family that server address records use for IPv6.
constexpr uint32_t kRecordFamilyInet6 = 30;

// --- little-endian fields ---------------------------------------------------
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* p) {
  return (uint16_t)(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// --- socket address block (16 bytes) ---------------------------------------
// Writes length byte 0, family 2, port and address in network order, zeros.
void PutSockAddrBlock(uint8_t* out, const sockaddr_in& address);
// Reads a block of family 2 (the length byte is ignored); 0 for any other
// family, `address` then untouched.
int GetSockAddrBlock(const uint8_t* in, sockaddr_in* address);

// --- server address record (136 bytes) --------------------------------------
// Kept in its wire form: the pool's entries embed it and their checksum sums
// its bytes.
struct CServerAddrRecord {
  uint8_t storage[128];  // socket address in the relay servers' layout
  uint32_t length;       // 0 = not resolved
  uint32_t family;       // 2 = IPv4, 30 = IPv6
};
void PutServerAddrRecord(uint8_t* out, const CServerAddrRecord& record);
void GetServerAddrRecord(const uint8_t* in, CServerAddrRecord* record);
// A Linux socket address (IPv4 or IPv6) as a record. 0 for another family.
int RecordFromSockaddr(const sockaddr* address, socklen_t length, CServerAddrRecord* record);
// The record as a Linux socket address; 0 when it is not resolved, its
// length does not fit its family, or the family is neither 2 nor 30.
int RecordToSockaddr(const CServerAddrRecord& record, sockaddr_storage* address, socklen_t* length);

// --- STUN server table (2184 bytes) -----------------------------------------
struct CStunServerTable {
  uint32_t count;        // usable with 1..15
  uint32_t activeIndex;  // the record to try first
  CServerAddrRecord records[kStunTableRecords];
};
// 0 when fewer than 2184 bytes are given.
int ParseStunServerTable(const uint8_t* in, size_t length, CStunServerTable* table);
void PutStunServerTable(uint8_t* out, const CStunServerTable& table);
int IsStunTableUsable(const CStunServerTable& table);

// --- requests ----------------------------------------------------------------
// Copies `name` into a zeroed field of `fieldSize` bytes, cut to `maxBytes`.
void PutNameField(uint8_t* field, size_t fieldSize, const char* name, size_t maxBytes);
// FIND, SESSION FIND or STATUS QUERY: type and a 64-byte name field (a name of
// 64 bytes or more fills it without terminator). Returns 65.
size_t BuildNameRequest(uint8_t* out, uint8_t type, const char* name);
// MAPPING QUERY: 5 bytes.
size_t BuildMappingQuery(uint8_t* out, uint32_t productId);
// LIST QUERY or KEYED LIST QUERY for index 0 (6 bytes: type, 0, u32 product
// id) or for entry i (4 bytes: type, i, u16 low half of the product id).
size_t BuildListQuery(uint8_t* out, uint8_t type, uint8_t index, uint32_t productId);
// PARAMS: type and the six window parameters, 25 bytes.
size_t BuildParams(uint8_t* out, const uint32_t params[kWindowParamCount]);
// TUNNEL REQUEST: the name cut to 63 bytes (always terminated) and the
// device's address; 81 bytes.
size_t BuildTunnelRequest(uint8_t* out, const char* name, const sockaddr_in& device);
// RELAYED DATAGRAM into `out` (room for 17 + length): type, the final
// receiver's block, the payload. 0 for a length below 1.
size_t BuildRelayedDatagram(uint8_t* out, const uint8_t* receiverBlock, const uint8_t* payload,
                            size_t length);
// NO-OP carrying one controller message; 0 when the name has 64 bytes or
// more (such names are not sent). `out` has room for 66 + messageLength.
size_t BuildNoop(uint8_t* out, const char* name, const uint8_t* message, size_t messageLength);
// The 4-byte session id that opens a relayed TCP session.
void PutSessionId(uint8_t* out, uint32_t sessionId);

// --- answers -------------------------------------------------------------------
// FIND ACK and DIRECT ADDRESS: type and a block, 17 bytes or more.
int ParseAddressAnswer(const uint8_t* in, size_t length, uint8_t type, sockaddr_in* address);
// RELAY SESSION: session id and TCP port.
int ParseRelaySession(const uint8_t* in, size_t length, uint32_t* sessionId, uint16_t* port);
// MAPPING ANSWER: the client's public block and the relay's list checksum.
int ParseMappingAnswer(const uint8_t* in, size_t length, sockaddr_in* address, uint32_t* checksum);
// LIST ANSWER / KEYED LIST ANSWER to index 0: the count, at most 32.
int ParseListCount(const uint8_t* in, size_t length, uint8_t type, uint32_t* count);
// One server of a list answer. Texts are always terminated: the key at most
// 31 bytes, the name 63, the host 127 (a host that fills its 128 bytes is
// refused, it cannot be the relay's zero-padded field).
struct CListAnswerEntry {
  char key[32];
  char name[64];
  char host[128];
  uint16_t port;
};
int ParseListEntry(const uint8_t* in, size_t length, int keyed, CListAnswerEntry* entry);
// PARAMS: the six parameters.
int ParseParams(const uint8_t* in, size_t length, uint32_t params[kWindowParamCount]);
// TUNNEL SESSION: session id and TCP port.
int ParseTunnelSession(const uint8_t* in, size_t length, uint32_t* sessionId, uint32_t* port);
// STATUS ONLINE.
struct CStatusOnline {
  sockaddr_in address;
  uint32_t natState;
  uint32_t version;  // major << 24, minor << 16, build
};
int ParseStatusOnline(const uint8_t* in, size_t length, CStatusOnline* status);
// RX ACK as received: (length - 1) / 2 sequence numbers, whatever the
// sender's batch size (a trailing odd byte is ignored, a bare type byte
// carries none). 0 for another type or more numbers than `capacity`.
int ParseRxAck(const uint8_t* in, size_t length, uint16_t* out, size_t capacity, int* count);
// RX ACK from `count` (1..8) numbers; returns 1 + 2 * count, 0 for a bad count.
size_t BuildRxAck(uint8_t* out, const uint16_t* sequences, int count);

// --- names and texts -------------------------------------------------------------
// The type's name padded with blanks to 13 characters, or "Unknown".
const char* RelayPacketName(uint8_t type);
// The text of a NAT state, "-" for values outside 0..8.
const char* NetworkStateName(int state);
// "a.b.c.d:port" of a block; the twin writes a second static buffer.
const char* FormatSockAddr(const uint8_t* block);
const char* FormatSockAddr2(const uint8_t* block);
// A record: the block form for family 2, else eight "%04X" words of the IPv6
// address joined by ':'.
const char* FormatServerAddr(const CServerAddrRecord& record);
const char* FormatServerAddr2(const CServerAddrRecord& record);

// --- address pairs and relayed sending ------------------------------------------
// True when the two halves of a 32-byte pair differ (the side is relayed).
int IsRelayedPair(const uint8_t* pair);
// True when `from` is one of the peer pair's two addresses, or this side's
// relay server (the own pair's first address) when the own side is relayed.
int IsFromPairs(const sockaddr_in& from, const uint8_t* peerPair, const uint8_t* ownPair);
// The record's port as stored (network order) for family 2 or 30, else 0.
uint16_t GetSockAddrPort(const CServerAddrRecord& record);
// Sends one media datagram directly or through the relay. `scratch` holds
// length + 17 bytes. True when the whole datagram went out.
int SendRelayed(int sock, const uint8_t* payload, int length, uint8_t* scratch,
                const uint8_t* localPair, const uint8_t* remotePair);

// --- request-answer exchanges ----------------------------------------------------
// One row of the exchange table: how often a request is sent, how long the
// first and each further datagram is awaited, the receive buffer and whether
// a failed send ends the exchange.
struct CExchangeSpec {
  int sends;
  unsigned int firstWaitMs;
  unsigned int furtherWaitMs;
  size_t bufferSize;
  int sendChecked;
  int receiveErrorEndsAttempt;
};
extern const CExchangeSpec kExchangeFind;
extern const CExchangeSpec kExchangeMapping;
extern const CExchangeSpec kExchangeList;
extern const CExchangeSpec kExchangeHello;
extern const CExchangeSpec kExchangeParams;
extern const CExchangeSpec kExchangeTunnel;
extern const CExchangeSpec kExchangeStatus;

// What an exchange does to the world; tests replace it to count sends and
// waits without a network or a clock.
class CExchangeIO {
 public:
  virtual ~CExchangeIO() {}
  // Bytes sent, or -1.
  virtual int Send(const uint8_t* data, size_t length) = 0;
  // True when a datagram can be read within ms (0 only tests).
  virtual int WaitReadable(unsigned int ms) = 0;
  // One datagram into buffer: its length and source, or -1.
  virtual int Receive(uint8_t* buffer, size_t size, sockaddr_storage* from) = 0;
};

// The exchange over a real UDP socket towards `to`.
class CSocketExchangeIO : public CExchangeIO {
 public:
  CSocketExchangeIO(int sock, const sockaddr* to, socklen_t toLength);
  int Send(const uint8_t* data, size_t length) override;
  int WaitReadable(unsigned int ms) override;
  int Receive(uint8_t* buffer, size_t size, sockaddr_storage* from) override;

 private:
  int m_sock;
  sockaddr_storage m_to;
  socklen_t m_toLength;
};

// True when `from` is the address (family, port, address) of `to`.
int SameSockaddr(const sockaddr* a, const sockaddr* b);

// Sends `request` as `spec` describes and returns the length of the first
// datagram from `to` whose type is one of `answers` (copied into `answer`,
// at most min(answerSize, spec.bufferSize) bytes), or 0. Datagrams from any
// other source and of other types are dropped.
int RelayExchange(CExchangeIO& io, const sockaddr* to, const CExchangeSpec& spec,
                  const uint8_t* request, size_t requestLength, const uint8_t* answers,
                  int answerCount, uint8_t* answer, size_t answerSize);

// One request, one expected answer type: 2000 ms for the first datagram, 250
// ms for each further one. The answer's length, or 0.
int ServerTransact(int sock, const sockaddr* server, socklen_t serverLength, uint8_t answerType,
                   const uint8_t* request, size_t requestLength, uint8_t* answer,
                   size_t answerSize);
