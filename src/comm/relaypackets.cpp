#include "comm/relaypackets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "util/qvsock.h"

// --- socket address block ---------------------------------------------------

void PutSockAddrBlock(uint8_t* out, const sockaddr_in& address) {
  memset(out, 0, kSockAddrBlockSize);
  out[1] = 2;
  memcpy(out + 2, &address.sin_port, 2);
  memcpy(out + 4, &address.sin_addr.s_addr, 4);
}

int GetSockAddrBlock(const uint8_t* in, sockaddr_in* address) {
  if (in[1] != 2) return 0;
  memset(address, 0, sizeof(*address));
  address->sin_family = AF_INET;
  memcpy(&address->sin_port, in + 2, 2);
  memcpy(&address->sin_addr.s_addr, in + 4, 4);
  return 1;
}

// --- server address record --------------------------------------------------

// The relay servers' IPv6 socket address: length byte, family 30, port,
// flow info, address, scope id.
constexpr size_t kInet6BlockSize = 28;

void PutServerAddrRecord(uint8_t* out, const CServerAddrRecord& record) {
  memcpy(out, record.storage, 128);
  PutU32(out + 128, record.length);
  PutU32(out + 132, record.family);
}

void GetServerAddrRecord(const uint8_t* in, CServerAddrRecord* record) {
  memcpy(record->storage, in, 128);
  record->length = GetU32(in + 128);
  record->family = GetU32(in + 132);
}

int RecordFromSockaddr(const sockaddr* address, socklen_t length, CServerAddrRecord* record) {
  memset(record, 0, sizeof(*record));
  if (address->sa_family == AF_INET && length >= (socklen_t)sizeof(sockaddr_in)) {
    PutSockAddrBlock(record->storage, *(const sockaddr_in*)address);
    record->length = kSockAddrBlockSize;
    record->family = 2;
    return 1;
  }
  if (address->sa_family == AF_INET6 && length >= (socklen_t)sizeof(sockaddr_in6)) {
    const sockaddr_in6* a6 = (const sockaddr_in6*)address;
    uint8_t* s = record->storage;
    s[0] = kInet6BlockSize;
    s[1] = kRecordFamilyInet6;
    memcpy(s + 2, &a6->sin6_port, 2);
    memcpy(s + 4, &a6->sin6_flowinfo, 4);
    memcpy(s + 8, &a6->sin6_addr, 16);
    memcpy(s + 24, &a6->sin6_scope_id, 4);
    record->length = kInet6BlockSize;
    record->family = kRecordFamilyInet6;
    return 1;
  }
  return 0;
}

int RecordToSockaddr(const CServerAddrRecord& record, sockaddr_storage* address,
                     socklen_t* length) {
  memset(address, 0, sizeof(*address));
  const uint8_t* s = record.storage;
  if (record.family == 2 && record.length >= kSockAddrBlockSize && record.length <= 128) {
    sockaddr_in* a4 = (sockaddr_in*)address;
    a4->sin_family = AF_INET;
    memcpy(&a4->sin_port, s + 2, 2);
    memcpy(&a4->sin_addr.s_addr, s + 4, 4);
    *length = sizeof(sockaddr_in);
    return 1;
  }
  if (record.family == kRecordFamilyInet6 && record.length >= kInet6BlockSize &&
      record.length <= 128) {
    sockaddr_in6* a6 = (sockaddr_in6*)address;
    a6->sin6_family = AF_INET6;
    memcpy(&a6->sin6_port, s + 2, 2);
    memcpy(&a6->sin6_flowinfo, s + 4, 4);
    memcpy(&a6->sin6_addr, s + 8, 16);
    memcpy(&a6->sin6_scope_id, s + 24, 4);
    *length = sizeof(sockaddr_in6);
    return 1;
  }
  return 0;
}

// --- STUN server table ------------------------------------------------------

int ParseStunServerTable(const uint8_t* in, size_t length, CStunServerTable* table) {
  if (length < kStunServerTableSize) return 0;
  table->count = GetU32(in);
  table->activeIndex = GetU32(in + 4);
  for (size_t i = 0; i < kStunTableRecords; i++)
    GetServerAddrRecord(in + 8 + i * kServerAddrRecordSize, &table->records[i]);
  return 1;
}

void PutStunServerTable(uint8_t* out, const CStunServerTable& table) {
  PutU32(out, table.count);
  PutU32(out + 4, table.activeIndex);
  for (size_t i = 0; i < kStunTableRecords; i++)
    PutServerAddrRecord(out + 8 + i * kServerAddrRecordSize, table.records[i]);
}

int IsStunTableUsable(const CStunServerTable& table) {
  return table.count >= 1 && table.count <= 15;
}

// --- requests -----------------------------------------------------------------

void PutNameField(uint8_t* field, size_t fieldSize, const char* name, size_t maxBytes) {
  memset(field, 0, fieldSize);
  if (!name) return;
  size_t n = strnlen(name, maxBytes < fieldSize ? maxBytes : fieldSize);
  memcpy(field, name, n);
}

size_t BuildNameRequest(uint8_t* out, uint8_t type, const char* name) {
  out[0] = type;
  PutNameField(out + 1, kNameFieldSize, name, kNameFieldSize);
  return kNameRequestSize;
}

size_t BuildMappingQuery(uint8_t* out, uint32_t productId) {
  out[0] = RELAY_MAPPING_QUERY;
  PutU32(out + 1, productId);
  return 5;
}

size_t BuildListQuery(uint8_t* out, uint8_t type, uint8_t index, uint32_t productId) {
  out[0] = type;
  out[1] = index;
  if (index == 0) {
    PutU32(out + 2, productId);
    return 6;
  }
  PutU16(out + 2, (uint16_t)productId);
  return 4;
}

size_t BuildParams(uint8_t* out, const uint32_t params[kWindowParamCount]) {
  out[0] = RELAY_PARAMS;
  for (int i = 0; i < kWindowParamCount; i++) PutU32(out + 1 + 4 * i, params[i]);
  return kParamsPacketSize;
}

size_t BuildTunnelRequest(uint8_t* out, const char* name, const sockaddr_in& device) {
  out[0] = RELAY_TUNNEL_REQUEST;
  PutNameField(out + 1, kNameFieldSize, name, kNameFieldSize - 1);
  PutSockAddrBlock(out + 65, device);
  return kTunnelRequestSize;
}

size_t BuildRelayedDatagram(uint8_t* out, const uint8_t* receiverBlock, const uint8_t* payload,
                            size_t length) {
  if (length < 1) return 0;
  out[0] = RELAY_RELAYED_DATAGRAM;
  memcpy(out + 1, receiverBlock, kSockAddrBlockSize);
  memcpy(out + kRelayedHeaderSize, payload, length);
  return kRelayedHeaderSize + length;
}

size_t BuildNoop(uint8_t* out, const char* name, const uint8_t* message, size_t messageLength) {
  if (!name || strnlen(name, kNameFieldSize) >= kNameFieldSize) return 0;
  out[0] = RELAY_NOOP;
  PutNameField(out + 1, kNameFieldSize, name, kNameFieldSize - 1);
  out[65] = RELAY_NOOP;
  if (messageLength) memcpy(out + kNoopHeaderSize, message, messageLength);
  return kNoopHeaderSize + messageLength;
}

void PutSessionId(uint8_t* out, uint32_t sessionId) {
  PutU32(out, sessionId);
}

// --- answers --------------------------------------------------------------------

int ParseAddressAnswer(const uint8_t* in, size_t length, uint8_t type, sockaddr_in* address) {
  if (length < 1 + kSockAddrBlockSize || in[0] != type) return 0;
  return GetSockAddrBlock(in + 1, address);
}

int ParseRelaySession(const uint8_t* in, size_t length, uint32_t* sessionId, uint16_t* port) {
  if (length < 7 || in[0] != RELAY_RELAY_SESSION) return 0;
  *sessionId = GetU32(in + 1);
  *port = GetU16(in + 5);
  return 1;
}

int ParseMappingAnswer(const uint8_t* in, size_t length, sockaddr_in* address, uint32_t* checksum) {
  if (length < 21 || in[0] != RELAY_MAPPING_ANSWER) return 0;
  if (!GetSockAddrBlock(in + 1, address)) return 0;
  *checksum = GetU32(in + 17);
  return 1;
}

int ParseListCount(const uint8_t* in, size_t length, uint8_t type, uint32_t* count) {
  if (length < 9 || in[0] != type) return 0;
  uint32_t n = GetU32(in + 5);
  *count = n > 32 ? 32 : n;
  return 1;
}

// Copies a zero-padded field into a terminated text of at most textSize - 1
// bytes. 0 when the field is not terminated within that many bytes.
static int CopyTerminated(char* text, size_t textSize, const uint8_t* field, size_t fieldSize,
                          int forceTerminator) {
  size_t limit = fieldSize < textSize ? fieldSize : textSize;
  size_t n = strnlen((const char*)field, limit);
  if (n == limit) {
    if (!forceTerminator) return 0;
    n = limit - 1;
  }
  memcpy(text, field, n);
  memset(text + n, 0, textSize - n);
  return 1;
}

int ParseListEntry(const uint8_t* in, size_t length, int keyed, CListAnswerEntry* entry) {
  memset(entry, 0, sizeof(*entry));
  size_t need = keyed ? kKeyedListEntryAnswerSize : kListEntryAnswerSize;
  uint8_t type = keyed ? RELAY_KEYED_LIST_ANSWER : RELAY_LIST_ANSWER;
  if (length < need || in[0] != type) return 0;
  size_t off = 1;
  if (keyed) {
    CopyTerminated(entry->key, sizeof(entry->key), in + off, 32, 1);
    off += 32;
  }
  // The name's 64th byte is forced to zero, so a full field is cut to 63.
  CopyTerminated(entry->name, sizeof(entry->name), in + off, 64, 1);
  off += 64;
  if (!CopyTerminated(entry->host, sizeof(entry->host), in + off, 128, 0)) return 0;
  off += 128;
  entry->port = GetU16(in + off);
  return 1;
}

int ParseParams(const uint8_t* in, size_t length, uint32_t params[kWindowParamCount]) {
  if (length < kParamsPacketSize || in[0] != RELAY_PARAMS) return 0;
  for (int i = 0; i < kWindowParamCount; i++) params[i] = GetU32(in + 1 + 4 * i);
  return 1;
}

int ParseTunnelSession(const uint8_t* in, size_t length, uint32_t* sessionId, uint32_t* port) {
  if (length < 9 || in[0] != RELAY_TUNNEL_SESSION) return 0;
  *sessionId = GetU32(in + 1);
  *port = GetU32(in + 5);
  return 1;
}

int ParseStatusOnline(const uint8_t* in, size_t length, CStatusOnline* status) {
  if (length < 29 || in[0] != RELAY_STATUS_ONLINE) return 0;
  if (!GetSockAddrBlock(in + 1, &status->address)) return 0;
  status->natState = GetU32(in + 17);
  status->version = GetU32(in + 25);
  return 1;
}

int ParseRxAck(const uint8_t* in, size_t length, uint16_t* out, size_t capacity, int* count) {
  if (length < 1 || in[0] != RELAY_RX_ACK) return 0;
  size_t n = (length - 1) / 2;
  if (n > capacity) return 0;
  for (size_t i = 0; i < n; i++) out[i] = GetU16(in + 1 + 2 * i);
  *count = (int)n;
  return 1;
}

size_t BuildRxAck(uint8_t* out, const uint16_t* sequences, int count) {
  if (count < 1 || count > (int)kRxAckMaxEntries) return 0;
  out[0] = RELAY_RX_ACK;
  for (int i = 0; i < count; i++) PutU16(out + 1 + 2 * i, sequences[i]);
  return 1 + 2 * (size_t)count;
}

// --- names and texts ------------------------------------------------------------

const char* RelayPacketName(uint8_t type) {
  static const char* const kLow[] = {
      "ENROLL       ", "ENROLL ACK   ", "FIND         ", "FIND ACK     ", "FIND NACK    ",
      "SENDTO       ", "HELLO        ", "HELLO ACK    ", "BYE          ", "BYE ACK      ",
  };
  if (type <= 9) return kLow[type];
  switch (type) {
    case RELAY_NOOP:
      return "NO-OP        ";
    case RELAY_TX_PACKET:
      return "TX PACKET    ";
    case RELAY_TX_PACKET_ACK:
      return "TX PACKET+ACK";
    case RELAY_RX_ACK:
      return "RX ACK       ";
    default:
      return "Unknown";
  }
}

const char* NetworkStateName(int state) {
  static const char* const kNames[] = {
      "Initialize",    "Can't Resolve URL",       "UDP RX, OK Network Unknown",
      "UDP RX FAILED", "Asymm NAT Detected",      "Symm NAT Detected",
      "Server Error",  "Server Error, UDP RX OK", "Port Forwarded",
  };
  if (state < 0 || state > 8) return "-";
  return kNames[state];
}

static const char* FormatBlockInto(char* buf, size_t size, const uint8_t* block) {
  snprintf(buf, size, "%d.%d.%d.%d:%d", block[4], block[5], block[6], block[7],
           (block[2] << 8) | block[3]);
  return buf;
}

static char s_addrText[2][64];

const char* FormatSockAddr(const uint8_t* block) {
  return FormatBlockInto(s_addrText[0], sizeof(s_addrText[0]), block);
}
const char* FormatSockAddr2(const uint8_t* block) {
  return FormatBlockInto(s_addrText[1], sizeof(s_addrText[1]), block);
}

static const char* FormatRecordInto(char* buf, size_t size, const CServerAddrRecord& record) {
  if (record.family == 2) return FormatBlockInto(buf, size, record.storage);
  // The eight 16-bit words of the address as stored, in host order.
  const uint8_t* a = record.storage + 8;
  uint16_t w[8];
  memcpy(w, a, 16);
  snprintf(buf, size, "%04X:%04X:%04X:%04X:%04X:%04X:%04X:%04X", w[0], w[1], w[2], w[3], w[4], w[5],
           w[6], w[7]);
  return buf;
}

const char* FormatServerAddr(const CServerAddrRecord& record) {
  return FormatRecordInto(s_addrText[0], sizeof(s_addrText[0]), record);
}
const char* FormatServerAddr2(const CServerAddrRecord& record) {
  return FormatRecordInto(s_addrText[1], sizeof(s_addrText[1]), record);
}

// --- address pairs --------------------------------------------------------------

int IsRelayedPair(const uint8_t* pair) {
  return memcmp(pair, pair + kSockAddrBlockSize, kSockAddrBlockSize) != 0;
}

uint16_t GetSockAddrPort(const CServerAddrRecord& record) {
  if (record.family != 2 && record.family != kRecordFamilyInet6) return 0;
  uint16_t port;
  memcpy(&port, record.storage + 2, 2);
  return port;
}

static int SendToBlock(int sock, const uint8_t* data, size_t length, const uint8_t* block) {
  sockaddr_in to;
  if (!GetSockAddrBlock(block, &to)) return 0;
  ssize_t n = sendto(sock, data, length, MSG_NOSIGNAL, (const sockaddr*)&to, sizeof(to));
  return n == (ssize_t)length;
}

int IsFromPairs(const sockaddr_in& from, const uint8_t* peerPair, const uint8_t* ownPair) {
  const uint8_t* blocks[3] = {peerPair, peerPair + kSockAddrBlockSize,
                              IsRelayedPair(ownPair) ? ownPair : nullptr};
  for (const uint8_t* block : blocks) {
    sockaddr_in a;
    if (!block || !GetSockAddrBlock(block, &a)) continue;
    if (a.sin_addr.s_addr == from.sin_addr.s_addr && a.sin_port == from.sin_port) return 1;
  }
  return 0;
}

int SendRelayed(int sock, const uint8_t* payload, int length, uint8_t* scratch,
                const uint8_t* localPair, const uint8_t* remotePair) {
  if (length < 1) return 0;
  int localRelayed = IsRelayedPair(localPair);
  int remoteRelayed = IsRelayedPair(remotePair);
  if (!localRelayed && !remoteRelayed)
    return SendToBlock(sock, payload, (size_t)length, remotePair);
  size_t n =
      BuildRelayedDatagram(scratch, remotePair + kSockAddrBlockSize, payload, (size_t)length);
  // A direct peer is reached through our own relay, a relayed one through its.
  const uint8_t* via = remoteRelayed ? remotePair : localPair;
  return SendToBlock(sock, scratch, n, via);
}

// --- exchanges ----------------------------------------------------------------------

//                                     sends first further buffer checked rxErrEnds
const CExchangeSpec kExchangeFind = {5, 1000, 0, 2048, 1, 0};
const CExchangeSpec kExchangeMapping = {5, 1000, 0, 512, 1, 1};
const CExchangeSpec kExchangeList = {1, 2000, 250, 512, 1, 0};
const CExchangeSpec kExchangeHello = {10, 250, 250, 512, 1, 1};
const CExchangeSpec kExchangeParams = {5, 500, 500, 512, 0, 0};
const CExchangeSpec kExchangeTunnel = {5, 2000, 2000, 4096, 0, 0};
const CExchangeSpec kExchangeStatus = {5, 1000, 0, 2048, 1, 0};

CSocketExchangeIO::CSocketExchangeIO(int sock, const sockaddr* to, socklen_t toLength)
    : m_sock(sock), m_toLength(toLength) {
  memset(&m_to, 0, sizeof(m_to));
  if (toLength > (socklen_t)sizeof(m_to)) m_toLength = sizeof(m_to);
  memcpy(&m_to, to, m_toLength);
}

int CSocketExchangeIO::Send(const uint8_t* data, size_t length) {
  return (int)sendto(m_sock, data, length, MSG_NOSIGNAL, (const sockaddr*)&m_to, m_toLength);
}

int CSocketExchangeIO::WaitReadable(unsigned int ms) {
  return WaitSocketReadState(m_sock, ms);
}

int CSocketExchangeIO::Receive(uint8_t* buffer, size_t size, sockaddr_storage* from) {
  socklen_t fromLength = sizeof(*from);
  memset(from, 0, sizeof(*from));
  return (int)recvfrom(m_sock, buffer, size, 0, (sockaddr*)from, &fromLength);
}

int SameSockaddr(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family != b->sa_family) return 0;
  if (a->sa_family == AF_INET) {
    const sockaddr_in* x = (const sockaddr_in*)a;
    const sockaddr_in* y = (const sockaddr_in*)b;
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (a->sa_family == AF_INET6) {
    const sockaddr_in6* x = (const sockaddr_in6*)a;
    const sockaddr_in6* y = (const sockaddr_in6*)b;
    return x->sin6_port == y->sin6_port && memcmp(&x->sin6_addr, &y->sin6_addr, 16) == 0;
  }
  return 0;
}

int RelayExchange(CExchangeIO& io, const sockaddr* to, const CExchangeSpec& spec,
                  const uint8_t* request, size_t requestLength, const uint8_t* answers,
                  int answerCount, uint8_t* answer, size_t answerSize) {
  size_t size = answerSize < spec.bufferSize ? answerSize : spec.bufferSize;
  for (int attempt = 0; attempt < spec.sends; attempt++) {
    int sent = io.Send(request, requestLength);
    if (spec.sendChecked && sent != (int)requestLength) return 0;
    unsigned int wait = spec.firstWaitMs;
    while (io.WaitReadable(wait)) {
      wait = spec.furtherWaitMs;
      sockaddr_storage from;
      int n = io.Receive(answer, size, &from);
      if (n < 0) {
        if (spec.receiveErrorEndsAttempt) break;
        continue;
      }
      if (n < 1 || !SameSockaddr((const sockaddr*)&from, to)) continue;
      for (int i = 0; i < answerCount; i++)
        if (answer[0] == answers[i]) return n;
    }
  }
  return 0;
}

int ServerTransact(int sock, const sockaddr* server, socklen_t serverLength, uint8_t answerType,
                   const uint8_t* request, size_t requestLength, uint8_t* answer,
                   size_t answerSize) {
  if (sock < 0) return 0;
  CSocketExchangeIO io(sock, server, serverLength);
  return RelayExchange(io, server, kExchangeList, request, requestLength, &answerType, 1, answer,
                       answerSize);
}
