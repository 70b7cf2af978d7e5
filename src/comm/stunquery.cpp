#include "comm/stunquery.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "comm/httphelp.h"
#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "comm/serverpool.h"
#include "platform/settings.h"
#include "util/qvsock.h"

namespace {

const uint32_t kHeader = 8;
const size_t kMaxDiscoveryAnswer = 4096;
const unsigned int kDiscoveryWaitMs = 250;
const int kDiscoveryWaits = 10;
const unsigned int kDiscoveryConnectMs = 5000;

// Room for n more payload bytes, checked without wrapping.
int Fits(size_t capacity, uint32_t length, size_t n) {
  return capacity >= kHeader && (size_t)length <= capacity - kHeader &&
         n <= capacity - kHeader - length;
}

int Readable(uint32_t payloadLength, uint32_t cursor, uint64_t n) {
  return (uint64_t)cursor + n <= payloadLength;
}

// Counts whether a send failed, which the exchange itself does not report.
class CCheckedIO : public CSocketExchangeIO {
 public:
  using CSocketExchangeIO::CSocketExchangeIO;
  int Send(const uint8_t* data, size_t length) override {
    int n = CSocketExchangeIO::Send(data, length);
    if (n != (int)length) m_sendFailed = 1;
    return n;
  }
  int m_sendFailed = 0;
};

}  // namespace

// --- discovery-server messages ---------------------------------------------------------

int PacketAddString(uint8_t* msg, size_t capacity, uint32_t* length, const char* text) {
  size_t n = text ? strlen(text) : 0;
  size_t padded = (n + 3) & ~(size_t)3;
  if (n > 0xFFFF || !Fits(capacity, *length, 4 + padded)) return 0;
  uint8_t* p = msg + kHeader + *length;
  PutU32(p, (uint32_t)n);
  memcpy(p + 4, text, n);
  memset(p + 4 + n, 0, padded - n);
  *length += (uint32_t)(4 + padded);
  return 1;
}

int PacketAddDWord(uint8_t* msg, size_t capacity, uint32_t* length, uint32_t value) {
  if (!Fits(capacity, *length, 4)) return 0;
  PutU32(msg + kHeader + *length, value);
  *length += 4;
  return 1;
}

int PacketGetByte(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor, uint8_t* out) {
  if (!Readable(payloadLength, *cursor, 1)) return 0;
  *out = msg[kHeader + *cursor];
  *cursor += 1;
  return 1;
}

int PacketGetWord(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor, uint16_t* out) {
  if (!Readable(payloadLength, *cursor, 2)) return 0;
  *out = GetU16(msg + kHeader + *cursor);
  *cursor += 2;
  return 1;
}

int PacketGetDWord(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor, uint32_t* out) {
  if (!Readable(payloadLength, *cursor, 4)) return 0;
  *out = GetU32(msg + kHeader + *cursor);
  *cursor += 4;
  return 1;
}

int PacketSkipQWord(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor) {
  if (!Readable(payloadLength, *cursor, 8)) return 0;
  *cursor += 8;
  return 1;
}

int PacketGetString(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor, char* out,
                    size_t size) {
  if (!Readable(payloadLength, *cursor, 4) || size == 0) return 0;
  int32_t n = (int32_t)GetU32(msg + kHeader + *cursor);
  if (n < 0 || (size_t)n >= size) return 0;
  uint64_t padded = ((uint64_t)n + 3) & ~(uint64_t)3;
  if (!Readable(payloadLength, *cursor + 4, (uint64_t)n)) return 0;
  memcpy(out, msg + kHeader + *cursor + 4, (size_t)n);
  out[n] = 0;
  // The padding may be cut off at the very end of the payload.
  uint64_t next = (uint64_t)*cursor + 4 + padded;
  *cursor = next > payloadLength ? payloadLength : (uint32_t)next;
  return 1;
}

int ParseDiscoveryAnswer(const uint8_t* msg, size_t length, char* address, size_t size) {
  if (length < kHeader) return 0;
  uint16_t id = GetU16(msg + 2);
  uint32_t payload = GetU32(msg + 4);
  if (id != CSTUN_Query::kDiscoveryAnswer || payload > length - kHeader) return 0;
  uint32_t cursor = 0;
  uint8_t found, flag;
  char text[64];
  uint16_t port;
  if (!PacketGetByte(msg, payload, &cursor, &found) ||
      !PacketGetByte(msg, payload, &cursor, &flag) ||
      !PacketGetString(msg, payload, &cursor, text, sizeof text) ||
      !PacketGetWord(msg, payload, &cursor, &port))
    return 0;
  if (!found || !IsAddress(text) || strchr(text, ':')) return 0;
  unsigned char b[4];
  if (!ParseAddress(text, nullptr, b, b + 1, b + 2, b + 3, nullptr)) return 0;
  if ((b[0] | b[1] | b[2] | b[3]) == 0 || (b[0] & b[1] & b[2] & b[3]) == 255) return 0;
  if (address && size) snprintf(address, size, "%s", text);
  return 1;
}

// --- query -------------------------------------------------------------------------------

CSTUN_Query::CSTUN_Query(const char* listPath, uint32_t productId)
    : m_productId(productId),
      m_pool(new CServerPool(listPath, productId)),
      m_sessionId(0),
      m_sessionPort(0),
      m_discoveryServer(CSettings::Get().DiscoveryServer()) {
  memset(&m_status, 0, sizeof m_status);
  memset(m_statusBytes, 0, sizeof m_statusBytes);
  memset(m_serverName, 0, sizeof m_serverName);
  memset(m_relayAddress, 0, sizeof m_relayAddress);
  if (!m_pool->Load() || m_pool->GetCount() == 0) m_pool->SetDefaults();
  m_pool->ComputeChecksum();
  // Its result is not kept; the test refreshes a list that the relays
  // report as changed.
  GetNATState(m_pool, nullptr);
}

CSTUN_Query::~CSTUN_Query() {
  m_pool->Release();
}

int CSTUN_Query::Ask(const char* name, uint8_t type, const CExchangeSpec& spec,
                     const uint8_t* answers, int count, uint8_t* answer, size_t size,
                     sockaddr_storage* server) {
  CServerEntry entry;
  if (!name || !m_pool->FindServerForName(name, &entry)) return -1;
  snprintf(m_serverName, sizeof m_serverName, "%s", entry.name);
  socklen_t length;
  if (!RecordToSockaddr(entry.address, server, &length)) return -1;
  int sock = socket(server->ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  uint8_t request[kNameRequestSize];
  size_t n = BuildNameRequest(request, type, name);
  CCheckedIO io(sock, (const sockaddr*)server, length);
  int got =
      RelayExchange(io, (const sockaddr*)server, spec, request, n, answers, count, answer, size);
  close(sock);
  if (got == 0 && io.m_sendFailed) return -1;
  return got;
}

int CSTUN_Query::QueryStatus(const char* systemName) {
  memset(&m_status, 0, sizeof m_status);
  memset(m_statusBytes, 0, sizeof m_statusBytes);
  static const uint8_t kAnswers[] = {RELAY_STATUS_ONLINE, RELAY_STATUS_OFFLINE};
  uint8_t answer[2048];
  sockaddr_storage server;
  int n = Ask(systemName, RELAY_STATUS_QUERY, kExchangeStatus, kAnswers, 2, answer, sizeof answer,
              &server);
  if (n < 0) return 0;
  if (n > 0 && answer[0] == RELAY_STATUS_ONLINE &&
      ParseStatusOnline(answer, (size_t)n, &m_status)) {
    memcpy(m_statusBytes, answer + 1, sizeof m_statusBytes);
    return 1;
  }
  if (m_productId != 0) return 2;
  return QueryDiscoveryServer(systemName) ? 1 : 2;
}

int CSTUN_Query::QueryDiscoveryServer(const char* systemName) {
  if (!systemName || m_discoveryServer.empty()) return 0;
  sockaddr_in address;
  if (!ResolveHostAddress(m_discoveryServer.c_str(), &address, kDiscoveryPort)) return 0;
  uint8_t request[1024];
  uint32_t length = 0;
  if (!PacketAddString(request, sizeof request, &length, systemName) ||
      !PacketAddString(request, sizeof request, &length, systemName))
    return 0;
  PutU16(request, 0);
  PutU16(request + 2, kDiscoveryRequest);
  PutU32(request + 4, length);
  // A bounded connect: an unreachable server must not hold the caller for
  // the system's whole TCP time-out.
  int sock = ConnectWithTimeout(&address, kDiscoveryConnectMs);
  if (sock < 0) return 0;
  int result = 0;
  if (send(sock, request, kHeader + length, MSG_NOSIGNAL) == (ssize_t)(kHeader + length)) {
    uint8_t answer[kMaxDiscoveryAnswer];
    size_t fill = 0;
    int idle = 0;
    while (idle < kDiscoveryWaits) {
      if (!WaitSocketReadState(sock, kDiscoveryWaitMs)) {
        idle++;
        continue;
      }
      ssize_t n = recv(sock, answer + fill, sizeof answer - fill, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      fill += (size_t)n;
      if (fill >= kHeader) {
        uint64_t need = kHeader + (uint64_t)GetU32(answer + 4);
        if (need > sizeof answer) break;
        if (fill >= need) {
          result = ParseDiscoveryAnswer(answer, fill, nullptr, 0);
          break;
        }
      }
    }
  }
  close(sock);
  return result;
}

int CSTUN_Query::QueryPort(const wchar_t* systemName) {
  if (!systemName) return 0;
  char name[256];
  size_t i = 0;
  for (; systemName[i] && i < sizeof name - 1; i++)
    name[i] = systemName[i] < 256 ? (char)systemName[i] : '?';
  name[i] = 0;
  static const uint8_t kAnswers[] = {RELAY_RELAY_SESSION, RELAY_FIND_NACK, RELAY_FIND_ACK,
                                     RELAY_DIRECT_ADDRESS};
  uint8_t answer[2048];
  sockaddr_storage server;
  int n = Ask(name, RELAY_SESSION_FIND, kExchangeFind, kAnswers, 4, answer, sizeof answer, &server);
  uint32_t sessionId;
  uint16_t port;
  if (n <= 0 || answer[0] != RELAY_RELAY_SESSION ||
      !ParseRelaySession(answer, (size_t)n, &sessionId, &port))
    return 0;
  m_sessionId = sessionId;
  m_sessionPort = port;
  sockaddr_in v4;
  if (ExtractAddress(&v4, (const sockaddr*)&server))
    inet_ntop(AF_INET, &v4.sin_addr, m_relayAddress, sizeof m_relayAddress);
  return 1;
}

void CSTUN_Query::FormatVersion(char* out, size_t size) const {
  uint32_t v = m_status.version;
  snprintf(out, size, "%d.%d.%d", (int)(v >> 24), (int)((v >> 16) & 0xFF), (int)(v & 0xFFFF));
}

void CSTUN_Query::FormatAddress(char* out, size_t size) const {
  const uint8_t* b = (const uint8_t*)&m_status.address.sin_addr.s_addr;
  snprintf(out, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

void CSTUN_Query::GetNATText(char* out, size_t size) const {
  const char* text = nullptr;
  switch (m_status.natState) {
    case 4:
      text = "ASYM-NAT";
      break;
    case 5:
      text = "SYM-NAT";
      break;
    case 8:
      text = "PORT FORWARD";
      break;
  }
  if (text && size) snprintf(out, size, "%s", text);
}

uint16_t CSTUN_Query::GetPort() const {
  return ntohs(m_status.address.sin_port);
}

// --- the relay's pool and messages through it ----------------------------------------------

CServerPool* OpenServerPool(uint32_t productId) {
  CServerPool* pool = new CServerPool(CServerPool::CacheFilePath("servers.txt").c_str(), productId);
  pool->Load();
  int state = GetNATState(pool, nullptr);
  if (state == NAT_STATE_ASYMMETRIC || state == NAT_STATE_SYMMETRIC) return pool;
  pool->Release();
  return nullptr;
}

int SendViaRelay(uint32_t productId, const char* systemName, CQVMSG* msg) {
  if (!systemName || !msg || strlen(systemName) >= kNameFieldSize) return 0;
  CServerPool* pool = OpenServerPool(productId);
  if (!pool) return 0;
  int sent = 0;
  CServerEntry entry;
  sockaddr_storage to;
  socklen_t length;
  if (pool->FindServerForName(systemName, &entry) &&
      RecordToSockaddr(entry.address, &to, &length)) {
    uint32_t wire = msg->GetWireSize();
    std::vector<uint8_t> datagram(kNoopHeaderSize + wire);
    size_t n = BuildNoop(datagram.data(), systemName, msg->GetWire(), wire);
    int sock = n ? socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    if (sock >= 0) {
      sent = sendto(sock, datagram.data(), n, MSG_NOSIGNAL, (const sockaddr*)&to, length) ==
             (ssize_t)n;
      close(sock);
    }
  }
  pool->Release();
  return sent;
}
