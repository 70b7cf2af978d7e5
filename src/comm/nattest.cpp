#include "comm/nattest.h"

#include <string.h>
#include <unistd.h>

#include <mutex>

#include "comm/connlistener.h"
#include "comm/serverpool.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

std::atomic<int> s_natState{NAT_STATE_UNTESTED};
std::atomic<unsigned int> s_waitScale{100};

struct StunTableStore {
  std::mutex lock;
  CStunServerTable table;
};
StunTableStore& Store() {
  static StunTableStore store;  // zero until a table arrives
  return store;
}

const unsigned int kCancelSliceMs = 50;
const size_t kMappingAnswerBuffer = 512;

uint16_t BlockPort(const uint8_t* block) {
  return (uint16_t)((block[2] << 8) | block[3]);
}

// The NAT state from two public addresses.
int CompareMappings(const uint8_t a[kSockAddrBlockSize], const uint8_t b[kSockAddrBlockSize]) {
  return BlockPort(a) == BlockPort(b) ? NAT_STATE_ASYMMETRIC : NAT_STATE_SYMMETRIC;
}

int OpenUdp(int family) {
  return socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

int RecordFamily(const CServerAddrRecord& record) {
  return record.family == kRecordFamilyInet6 ? AF_INET6 : AF_INET;
}

// One MAPPING QUERY to `to`. MAPPING_OK with the public block and the
// reported checksum, MAPPING_NO_ENTRY when the send failed, else
// MAPPING_NO_ANSWER.
int AskMapping(int sock, const sockaddr* to, socklen_t toLength, uint32_t productId,
               uint8_t result[kSockAddrBlockSize], uint32_t* checksum,
               const std::atomic<int>* cancel) {
  uint8_t request[8];
  size_t n = BuildMappingQuery(request, productId);
  CUdpExchange io(sock, to, toLength, cancel);
  uint8_t answer[kMappingAnswerBuffer];
  const uint8_t type = RELAY_MAPPING_ANSWER;
  int got = RelayExchange(io, to, kExchangeMapping, request, n, &type, 1, answer, sizeof answer);
  if (io.SendFailed()) return MAPPING_NO_ENTRY;
  sockaddr_in address;
  if (got <= 0 || !ParseMappingAnswer(answer, (size_t)got, &address, checksum))
    return MAPPING_NO_ANSWER;
  memcpy(result, answer + 1, kSockAddrBlockSize);
  return MAPPING_OK;
}

}  // namespace

void SetRelayWaitScale(unsigned int percent) {
  s_waitScale = percent ? percent : 100;
}

unsigned int ScaledRelayWait(unsigned int ms) {
  return (unsigned int)((uint64_t)ms * s_waitScale.load() / 100);
}

int GetClientNATState() {
  return s_natState.load();
}

void SetClientNATState(int state) {
  s_natState = state;
}

void SetStunServerTable(const uint8_t* table) {
  if (!table) return;
  CStunServerTable parsed;
  ParseStunServerTable(table, kStunServerTableSize, &parsed);
  StunTableStore& s = Store();
  std::lock_guard<std::mutex> hold(s.lock);
  s.table = parsed;
}

void ClearStunServerTable() {
  StunTableStore& s = Store();
  std::lock_guard<std::mutex> hold(s.lock);
  memset(&s.table, 0, sizeof s.table);
}

void GetStunServerTable(CStunServerTable* out) {
  StunTableStore& s = Store();
  std::lock_guard<std::mutex> hold(s.lock);
  *out = s.table;
}

// --- exchange over a socket -------------------------------------------------

CUdpExchange::CUdpExchange(int sock, const sockaddr* to, socklen_t toLength,
                           const std::atomic<int>* cancel)
    : m_io(sock, to, toLength), m_sock(sock), m_cancel(cancel), m_sendFailed(0) {}

int CUdpExchange::Send(const uint8_t* data, size_t length) {
  if (Cancelled()) {
    m_sendFailed = 1;
    return -1;
  }
  int n = m_io.Send(data, length);
  if (n != (int)length) m_sendFailed = 1;
  return n;
}

int CUdpExchange::WaitReadable(unsigned int ms) {
  ms = ScaledRelayWait(ms);
  if (!m_cancel) return WaitSocketReadState(m_sock, ms);
  CQVTimer timer;
  for (;;) {
    if (Cancelled()) return 0;
    uint32_t spent = timer.QVTickCount();
    uint32_t left = spent >= ms ? 0 : ms - spent;
    if (WaitSocketReadState(m_sock, left < kCancelSliceMs ? left : kCancelSliceMs)) return 1;
    if (left <= kCancelSliceMs) return 0;
  }
}

int CUdpExchange::Receive(uint8_t* buffer, size_t size, sockaddr_storage* from) {
  return m_io.Receive(buffer, size, from);
}

// --- NAT test with the pool -----------------------------------------------------

int QueryServerMapping(uint32_t productId, int sock, CServerPool* pool, int index,
                       uint8_t result[kSockAddrBlockSize], CConnectionListener* listener,
                       const std::atomic<int>* cancel) {
  CServerEntry entry;
  if (!pool || !pool->GetResolvedEntry(index, &entry)) return MAPPING_NO_ENTRY;
  sockaddr_storage to;
  socklen_t toLength;
  if (!RecordToSockaddr(entry.address, &to, &toLength)) return MAPPING_NO_ENTRY;
  uint32_t checksum = 0;
  uint8_t seen[kSockAddrBlockSize];
  int r = AskMapping(sock, (const sockaddr*)&to, toLength, productId, seen, &checksum, cancel);
  if (r != MAPPING_OK) return r;
  memcpy(result, seen, kSockAddrBlockSize);
  if (checksum != pool->GetChecksum()) {
    if (listener) listener->OnStatus("Loading Server List", 0);
    // The address seen is right whatever list the server holds; only a
    // refresh that changed the list makes the caller start over.
    if (pool->RefreshForChecksum(checksum, sock, (const sockaddr*)&to, toLength, listener))
      return MAPPING_LIST_REFRESHED;
  }
  return MAPPING_OK;
}

int GetNATState(CServerPool* pool, CConnectionListener* listener, const std::atomic<int>* cancel) {
  if (!pool) return NAT_STATE_UNTESTED;
  int family = AF_INET;
  CServerEntry first;
  if (pool->GetResolvedEntry(0, &first)) family = RecordFamily(first.address);
  int sock = OpenUdp(family);
  if (sock < 0) return NAT_STATE_UNTESTED;
  uint8_t seen[2][kSockAddrBlockSize];
  int answers = 0;
  for (int i = 0; answers < 2 && i < pool->GetCount(); i++) {
    if (cancel && cancel->load()) break;
    int r =
        QueryServerMapping(pool->GetProductId(), sock, pool, i, seen[answers], listener, cancel);
    if (r == MAPPING_OK) {
      answers++;
    } else if (r == MAPPING_LIST_REFRESHED) {
      answers = 0;
      i = -1;
    }
  }
  close(sock);
  if (answers < 2) return NAT_STATE_SERVER_ERROR;
  return CompareMappings(seen[0], seen[1]);
}

// --- NAT test with the STUN server table ----------------------------------------

int QueryStunMapping(int sock, const CServerAddrRecord& record, uint8_t result[kSockAddrBlockSize],
                     const std::atomic<int>* cancel) {
  sockaddr_storage to;
  socklen_t toLength;
  if (!RecordToSockaddr(record, &to, &toLength)) return MAPPING_NO_ENTRY;
  uint32_t checksum;
  return AskMapping(sock, (const sockaddr*)&to, toLength, 0, result, &checksum, cancel);
}

static uint32_t RecordCount(const CStunServerTable& table) {
  return table.count < kStunTableRecords ? table.count : (uint32_t)kStunTableRecords;
}

int GetNATStateFromTable(const CStunServerTable& table, const std::atomic<int>* cancel) {
  uint32_t count = RecordCount(table);
  int sock = OpenUdp(count ? RecordFamily(table.records[0]) : AF_INET);
  if (sock < 0) return NAT_STATE_UNTESTED;
  uint8_t seen[2][kSockAddrBlockSize];
  int answers = 0;
  for (uint32_t i = 0; answers < 2 && i < count; i++) {
    if (cancel && cancel->load()) break;
    if (QueryStunMapping(sock, table.records[i], seen[answers], cancel) == MAPPING_OK) answers++;
  }
  close(sock);
  if (answers < 2) return NAT_STATE_SERVER_ERROR;
  return CompareMappings(seen[0], seen[1]);
}

// --- media sockets ---------------------------------------------------------------

int CreateMediaSocket(uint8_t pair[kAddressPairSize], const std::atomic<int>* cancel) {
  CStunServerTable table;
  GetStunServerTable(&table);
  if (!IsStunTableUsable(table)) return -1;
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  if (GetClientNATState() == NAT_STATE_UNTESTED) {
    // A test cut short proves nothing about the NAT.
    const int state = GetNATStateFromTable(table, cancel);
    if (cancelled()) return -1;
    SetClientNATState(state);
  }
  int sock = OpenUdp(AF_INET);
  if (sock < 0) return -1;
  uint8_t seen[kSockAddrBlockSize];
  uint32_t active = table.activeIndex;

  if (GetClientNATState() != NAT_STATE_ASYMMETRIC) {
    // Relayed: the active record forwards for us, so it must be an IPv4
    // server whose address can go into the pair's first half.
    sockaddr_storage relay;
    socklen_t relayLength;
    if (active >= table.count || !RecordToSockaddr(table.records[active], &relay, &relayLength) ||
        relay.ss_family != AF_INET ||
        QueryStunMapping(sock, table.records[active], seen, cancel) != MAPPING_OK) {
      close(sock);
      return -1;
    }
    PutSockAddrBlock(pair, *(const sockaddr_in*)&relay);
    memcpy(pair + kSockAddrBlockSize, seen, kSockAddrBlockSize);
    return sock;
  }

  int found = active < table.count &&
              QueryStunMapping(sock, table.records[active], seen, cancel) == MAPPING_OK;
  for (uint32_t i = 0; !found && !cancelled() && i < table.count; i++)
    found = QueryStunMapping(sock, table.records[i], seen, cancel) == MAPPING_OK;
  if (!found) {
    close(sock);
    return -1;
  }
  memcpy(pair, seen, kSockAddrBlockSize);
  memcpy(pair + kSockAddrBlockSize, seen, kSockAddrBlockSize);
  return sock;
}
