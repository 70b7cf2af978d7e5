#include "comm/serverpool.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "comm/connlistener.h"
#include "comm/httphelp.h"
#include "platform/atomicfile.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "util/qvdiag.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

// --- stored entry -------------------------------------------------------------

void PutServerEntry(uint8_t* out, const CServerEntry& e) {
  memcpy(out, e.host, 128);
  PutU32(out + 128, e.port);
  memcpy(out + 132, e.name, 64);
  PutServerAddrRecord(out + 196, e.address);
  memcpy(out + 332, e.key, 32);
  PutU32(out + 364, e.metric);
}

void GetServerEntry(const uint8_t* in, CServerEntry* e) {
  memcpy(e->host, in, 128);
  e->host[127] = 0;
  e->port = GetU32(in + 128);
  memcpy(e->name, in + 132, 64);
  e->name[63] = 0;
  GetServerAddrRecord(in + 196, &e->address);
  memcpy(e->key, in + 332, 32);
  e->key[31] = 0;
  e->metric = GetU32(in + 364);
}

// Copies up to `length` bytes of a field into a terminated text of `size`.
static void CopyField(char* dest, size_t size, const char* src, size_t length) {
  size_t n = length < size - 1 ? length : size - 1;
  memset(dest, 0, size);
  memcpy(dest, src, n);
}

// A field that would break the line format when written.
static int IsLineSafe(const char* text) {
  return strpbrk(text, ",\r\n") == nullptr;
}

// --- pool -------------------------------------------------------------------------

// A list of entries built outside the lock and swapped in under it.
struct CServerPool::List {
  CServerEntry entries[kMaxServers];
  int count = 0;
};

CServerPool::CServerPool(const char* path, uint32_t productId)
    : m_productId(productId),
      m_checksum(0),
      m_count(0),
      m_keyed(0),
      m_refCount(1),
      m_natTested(0),
      m_checksumRefreshes(0) {
  memset(m_path, 0, sizeof(m_path));
  if (path) CopyField(m_path, sizeof(m_path), path, strlen(path));
  memset(m_entries, 0, sizeof(m_entries));
  SetDefaults();
}

CServerPool::CServerPool(const uint8_t* entry, uint32_t productId)
    : m_productId(productId),
      m_checksum(0),
      m_count(1),
      m_keyed(0),
      m_refCount(1),
      m_natTested(0),
      m_checksumRefreshes(0) {
  memset(m_path, 0, sizeof(m_path));
  memset(m_entries, 0, sizeof(m_entries));
  GetServerEntry(entry, &m_entries[0]);
}

CServerPool::~CServerPool() {}

CServerPool* CServerPool::LoadList(const char* path, uint32_t productId) {
  CServerPool* pool = new CServerPool(path, productId);
  // A missing or empty list leaves the built-in default.
  if (!pool->Load()) pool->SetDefaults();
  pool->ComputeChecksum();
  pool->Dump();
  return pool;
}

std::string CServerPool::CacheFilePath(const char* name) {
  return JoinPath(CacheFolder(), name);
}

int CServerPool::AddRef() {
  return ++m_refCount;
}

int CServerPool::Release() {
  int n = --m_refCount;
  if (n == 0) delete this;
  return n;
}

void CServerPool::SetDefaults() {
  ApplyDefaults(CSettings::Get().RelayHost().c_str());
}

void CServerPool::ApplyDefaults(const char* relayHost) {
  std::lock_guard<std::mutex> hold(m_lock);
  ApplyDefaultsLocked(relayHost);
}

void CServerPool::ApplyDefaultsLocked(const char* relayHost) {
  // No maker's host is built in: products 3 and 4 have no setting of their
  // own, and without relay_host there is no default entry at all.
  if (m_productId == 3 || m_productId == 4 || !relayHost || !*relayHost) {
    m_count = 0;
    return;
  }
  CServerEntry& e = m_entries[0];
  CopyField(e.host, sizeof(e.host), relayHost, strlen(relayHost));
  CopyField(e.name, sizeof(e.name), "ZelConnect", 10);
  e.port = kDefaultPort;
  m_count = 1;
}

int CServerPool::Load() {
  // Opened for reading and writing, so a read-only list is not used.
  int fd = open(m_path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string text;
  char buf[4096];
  while (text.size() < kMaxFileBytes) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, (size_t)n);
  }
  close(fd);
  if (text.size() > kMaxFileBytes) text.resize(kMaxFileBytes);
  return ParseList(text.data(), text.size()) > 0;
}

int CServerPool::ParseList(const char* text, size_t length) {
  // Drop every CR that directly precedes an LF.
  std::string t;
  t.reserve(length);
  for (size_t i = 0; i < length; i++) {
    if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
    t.push_back(text[i]);
  }
  int keyed = IsKeyed();
  List list;
  size_t pos = 0;
  while (pos < t.size() && list.count < kMaxServers) {
    size_t end = t.find('\n', pos);
    if (end == std::string::npos) end = t.size();
    const char* line = t.data() + pos;
    size_t lineLength = end - pos;
    pos = end + 1;

    CServerEntry& e = list.entries[list.count];
    memset(&e, 0, sizeof(e));
    size_t at = 0;
    auto nextField = [&](char* dest, size_t size) {
      const void* comma = memchr(line + at, ',', lineLength - at);
      if (!comma) return 0;
      size_t n = (size_t)((const char*)comma - (line + at));
      CopyField(dest, size, line + at, n);
      at += n + 1;
      return 1;
    };
    if (keyed && !nextField(e.key, sizeof(e.key))) continue;
    if (!nextField(e.name, sizeof(e.name)) || !nextField(e.host, sizeof(e.host))) continue;
    uint32_t port = 0;
    for (size_t i = at; i < lineLength && line[i] >= '0' && line[i] <= '9'; i++)
      port = port * 10 + (uint32_t)(line[i] - '0');
    e.port = port;
    list.count++;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  memcpy(m_entries, list.entries, sizeof(CServerEntry) * (size_t)list.count);
  m_count = list.count;
  return m_count;
}

std::string CServerPool::FormatList() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return FormatListLocked();
}

std::string CServerPool::FormatListLocked() const {
  std::string out;
  char line[512];
  for (int i = 0; i < m_count; i++) {
    const CServerEntry& e = m_entries[i];
    if (!IsLineSafe(e.name) || !IsLineSafe(e.host) || (m_keyed && !IsLineSafe(e.key))) continue;
    if (m_keyed)
      snprintf(line, sizeof(line), "%s,%s,%s,%u\n", e.key, e.name, e.host, (unsigned)e.port);
    else
      snprintf(line, sizeof(line), "%s,%s,%u\n", e.name, e.host, (unsigned)e.port);
    out += line;
  }
  return out;
}

int CServerPool::Save() {
  if (!m_path[0]) return 0;
  std::string text = FormatList();
  return WriteFileAtomic(m_path, text.data(), text.size(), 0600);
}

int CServerPool::GetCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_count;
}

int CServerPool::GetEntry(int index, CServerEntry* out) const {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!out || index < 0 || index >= m_count) return 0;
  *out = m_entries[index];
  return 1;
}

int CServerPool::SetEntry(int index, const CServerEntry& entry) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (index < 0 || index >= m_count) return 0;
  m_entries[index] = entry;
  return 1;
}

uint32_t CServerPool::GetChecksum() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_checksum;
}

int CServerPool::IsKeyed() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_keyed;
}

void CServerPool::SetKeyed(int keyed) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_keyed = keyed;
}

uint32_t CServerPool::ComputeChecksum() {
  std::lock_guard<std::mutex> hold(m_lock);
  return ComputeChecksumLocked();
}

uint32_t CServerPool::ComputeChecksumLocked() {
  uint32_t sum = 0;
  uint8_t stored[kServerEntrySize];
  for (int i = 0; i < m_count; i++) {
    PutServerEntry(stored, m_entries[i]);
    for (size_t b = 0; b < kServerEntryChecksumBytes; b++) sum += stored[b];
  }
  m_checksum = sum;
  return sum;
}

void CServerPool::Dump() {
  std::lock_guard<std::mutex> hold(m_lock);
  printf("Server Pool CS:0x%08X\r\n", m_checksum);
  for (int i = 0; i < m_count; i++)
    Trace("%d: %s %s:%u\n", i, m_entries[i].name, m_entries[i].host, m_entries[i].port);
}

static void Report(CConnectionListener* listener, const char* format, const char* text, int n) {
  if (!listener) return;
  char line[160];
  if (text)
    snprintf(line, sizeof(line), format, text);
  else
    snprintf(line, sizeof(line), format, n);
  listener->OnStatus(line, 0);
}

int CServerPool::Refresh(int sock, const sockaddr* server, socklen_t serverLength,
                         uint32_t productId, CConnectionListener* listener) {
  if (sock < 0 || !server) return 0;
  // The exchange can take seconds: it fills a list of its own, and lookups
  // go on with the old entries until it is swapped in.
  List list;
  int r = FetchEntries(sock, server, serverLength, productId, IsKeyed(), listener, &list);
  if (r < 0) return 0;  // no first answer: the pool is kept
  if (r == 0) {
    SetDefaults();
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(m_lock);
    memcpy(m_entries, list.entries, sizeof(CServerEntry) * (size_t)list.count);
    m_count = list.count;
    ComputeChecksumLocked();
  }
  Save();
  return 1;
}

// -1 without a first answer, 0 when a later request failed, 1 when done.
int CServerPool::FetchEntries(int sock, const sockaddr* server, socklen_t serverLength,
                              uint32_t productId, int keyed, CConnectionListener* listener,
                              List* out) {
  uint8_t query = keyed ? RELAY_KEYED_LIST_QUERY : RELAY_LIST_QUERY;
  uint8_t answerType = (uint8_t)(query + 1);
  uint8_t request[8], answer[512];
  size_t n = BuildListQuery(request, query, 0, productId);
  int got =
      ServerTransact(sock, server, serverLength, answerType, request, n, answer, sizeof(answer));
  uint32_t total = 0;
  if (!got || !ParseListCount(answer, (size_t)got, answerType, &total)) return -1;
  out->count = 0;
  Report(listener, "Found %d Servers", nullptr, (int)total);
  for (uint32_t i = 1; i <= total; i++) {
    n = BuildListQuery(request, query, (uint8_t)i, productId);
    got =
        ServerTransact(sock, server, serverLength, answerType, request, n, answer, sizeof(answer));
    CListAnswerEntry a;
    if (!got || !ParseListEntry(answer, (size_t)got, keyed, &a)) return 0;
    // A field that would split or add a line of the list file is refused.
    if (!IsLineSafe(a.name) || !IsLineSafe(a.host) || !IsLineSafe(a.key)) continue;
    CServerEntry& e = out->entries[out->count];
    memset(&e, 0, sizeof(e));
    if (keyed) CopyField(e.key, sizeof(e.key), a.key, strlen(a.key));
    CopyField(e.name, sizeof(e.name), a.name, strlen(a.name));
    CopyField(e.host, sizeof(e.host), a.host, strlen(a.host));
    e.port = a.port;
    out->count++;
    Report(listener, "Found %s", e.name, 0);
  }
  return 1;
}

int CServerPool::RefreshForChecksum(uint32_t reportedChecksum, int sock, const sockaddr* server,
                                    socklen_t serverLength, CConnectionListener* listener) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (reportedChecksum == m_checksum || m_checksumRefreshes >= kMaxChecksumRefreshes) return 0;
    m_checksumRefreshes++;
  }
  return Refresh(sock, server, serverLength, m_productId, listener);
}

// Sum of the bytes taken as signed values, wrapping in 32 bits.
static uint32_t NameSum(const char* name) {
  uint32_t sum = 0;
  for (const char* p = name; *p; p++) sum += (uint32_t)(int32_t)(signed char)*p;
  return sum;
}

static int SameServer(const CServerEntry& a, const CServerEntry& b) {
  return a.port == b.port && strcmp(a.host, b.host) == 0;
}

int CServerPool::ResolveAt(int index, CServerEntry* out) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (index < 0 || index >= m_count) return 0;
    *out = m_entries[index];
  }
  if (out->address.length != 0) return 1;
  // A host lookup can take seconds; the pool stays usable meanwhile.
  if (!Resolve(out)) return 0;
  std::lock_guard<std::mutex> hold(m_lock);
  // A refresh may have replaced the entry meanwhile: the address is kept
  // only for the server it belongs to.
  if (index < m_count && SameServer(m_entries[index], *out) && m_entries[index].address.length == 0)
    m_entries[index].address = out->address;
  return 1;
}

int CServerPool::GetResolvedEntry(int index, CServerEntry* out) {
  return out ? ResolveAt(index, out) : 0;
}

int CServerPool::FindServerForName(const char* name, CServerEntry* out) {
  if (!name || !out) return 0;
  int index;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_count <= 0) return 0;
    index = (int)(NameSum(name) % (uint32_t)m_count);
  }
  return ResolveAt(index, out);
}

int CServerPool::FindServerForID(const uint8_t* id, CServerEntry* out) {
  if (!id || !out) return 0;
  uint32_t sum = 0;
  for (int i = 0; i < 16; i++) sum += id[i];
  int index;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_count <= 0) return 0;
    index = (int)(sum % (uint32_t)m_count);
  }
  return ResolveAt(index, out);
}

int CServerPool::FindServerByKey(const char* name, const char* key, CServerEntry* out) {
  if (!name || !key || !out) return 0;
  int index;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    int matching[kMaxServers];
    int n = 0;
    for (int i = 0; i < m_count; i++)
      if (strcmp(m_entries[i].key, key) == 0) matching[n++] = i;
    if (n == 0) return 0;
    index = matching[NameSum(name) % (uint32_t)n];
  }
  return ResolveAt(index, out);
}

int CServerPool::FindBestServer(const char* keyPrefix, const char* preferredName,
                                CServerEntry* out) {
  if (!keyPrefix || !out) return 0;
  size_t prefixLength = strlen(keyPrefix);
  int best = -1;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (int i = 0; i < m_count; i++) {
      const CServerEntry& e = m_entries[i];
      if (strncmp(e.key, keyPrefix, prefixLength) != 0 || e.metric == kUnusableMetric) continue;
      if (preferredName && strcmp(e.name, preferredName) == 0) {
        *out = e;
        return 1;
      }
      if (e.metric != 0 && (best < 0 || e.metric < m_entries[best].metric)) best = i;
    }
  }
  return best >= 0 ? ResolveAt(best, out) : 0;
}

int CServerPool::Resolve(CServerEntry* e) {
  if (!e) return 0;
  if (e->address.length != 0) return 1;
  sockaddr_in a4;
  memset(&a4, 0, sizeof(a4));
  if (inet_pton(AF_INET, e->host, &a4.sin_addr) == 1) {
    a4.sin_family = AF_INET;
    a4.sin_port = htons((uint16_t)e->port);
    return RecordFromSockaddr((const sockaddr*)&a4, sizeof(a4), &e->address);
  }
  // The first address in resolver order, as the system's resolver gives it.
  std::vector<sockaddr_storage> found;
  if (!LookupHost(e->host, 0, &found) || found.empty()) return 0;
  sockaddr_storage& first = found.front();
  const uint16_t port = htons((uint16_t)e->port);
  if (first.ss_family == AF_INET) {
    ((sockaddr_in*)&first)->sin_port = port;
    return RecordFromSockaddr((const sockaddr*)&first, sizeof(sockaddr_in), &e->address);
  }
  if (first.ss_family == AF_INET6) {
    ((sockaddr_in6*)&first)->sin6_port = port;
    return RecordFromSockaddr((const sockaddr*)&first, sizeof(sockaddr_in6), &e->address);
  }
  return 0;
}

void CServerPool::ResetAddresses() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < m_count; i++) memset(&m_entries[i].address, 0, sizeof(CServerAddrRecord));
}

int CServerPool::ConnectTCP(const CServerEntry* entry, unsigned int timeoutMs) {
  if (!entry || timeoutMs == 0) return -1;
  sockaddr_storage to;
  socklen_t toLength;
  if (!RecordToSockaddr(entry->address, &to, &toLength)) return -1;
  int fd = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  SetNonBlocking(fd);
  if (ConnectSocket(fd, (const sockaddr*)&to, toLength) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  CQVTimer timer;
  for (;;) {
    uint32_t spent = timer.QVTickCount();
    if (spent >= timeoutMs) break;
    uint32_t left = timeoutMs - spent;
    if (WaitSocketWriteState(fd, left < 1000 ? left : 1000)) {
      // Broken-pipe signals are suppressed per send (MSG_NOSIGNAL).
      SetBlocking(fd);
      return fd;
    }
  }
  close(fd);
  return -1;
}
