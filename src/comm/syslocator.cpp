#include "comm/syslocator.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/settings.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

uint32_t DefaultClock() {
  return GetTickCount();
}

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The 40 bytes both records start with.
template <class Record>
void DecodeCommon(const uint8_t* p, Record* out) {
  out->m_type = Load32(p);
  memcpy(&out->m_address, p + 4, 4);  // stays in network byte order
  out->m_port = static_cast<uint16_t>(p[8] | (p[9] << 8));
  out->m_class = p[10];
  out->m_model = p[11];
  memcpy(out->m_cGatewayName, p + 12, CSysLocator::NAME_SIZE);
}

}  // namespace

CSysLocator::CSysLocator(uint32_t intervalMs)
    : CSysLocator(intervalMs, CSettings::Get().DiscoveryAddress(),
                  CSettings::Get().DiscoveryPort()) {}

CSysLocator::CSysLocator(uint32_t intervalMs, uint32_t address, uint16_t port)
    : m_socket(-1),
      m_lastBroadcast(0),
      m_failed(0),
      m_first(1),
      m_interval(intervalMs),
      m_address(address),
      m_port(port),
      m_clock(DefaultClock) {
  OpenSocket();
  m_lastBroadcast = m_clock();
}

CSysLocator::~CSysLocator() {
  CloseSocket(m_socket);
}

void CSysLocator::SetClock(TickSource clock) {
  m_clock = clock ? clock : DefaultClock;
}

void CSysLocator::OpenSocket() {
  CloseSocket(m_socket);
  m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return;
  int on = 1;
  setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

int CSysLocator::Broadcast(int requestType) {
  uint8_t request[8] = {0};
  uint32_t type = static_cast<uint32_t>(requestType);
  for (int i = 0; i < 4; i++) request[i] = static_cast<uint8_t>(type >> (8 * i));
  sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = m_address;
  to.sin_port = htons(m_port);
  m_lastBroadcast = m_clock();
  if (m_socket < 0) return 0;
  ssize_t n = sendto(m_socket, request, sizeof request, MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(sizeof request);
}

int CSysLocator::Collect(int requestType, uint8_t* reply, uint32_t size, uint32_t waitMs,
                         int sleepWithout) {
  if (m_first || m_clock() - m_lastBroadcast > m_interval) {
    m_first = 0;
    if (m_failed) OpenSocket();
    m_failed = 0;
    if (!Broadcast(requestType)) m_failed = 1;
  }
  if (m_socket < 0) {
    if (sleepWithout) Sleep(250);
    return 0;
  }
  if (!WaitSocketReadState(m_socket, waitMs)) return 0;
  uint8_t datagram[4096];
  ssize_t n;
  do {
    n = recv(m_socket, datagram, sizeof datagram, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(size)) return 0;
  memcpy(reply, datagram, size);
  return 1;
}

int CSysLocator::CollectNextSystem(QVT_PINGA* out, uint32_t waitMs) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  uint8_t reply[PINGA_SIZE];
  if (!Collect(REQUEST_PINGA, reply, sizeof reply, waitMs, 1)) return 0;
  return DecodePingA(reply, sizeof reply, out) && out->m_type == REPLY_PINGA;
}

int CSysLocator::CollectNextSystem(QVT_PING51A* out, unsigned int waitMs) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  uint8_t reply[PING51A_SIZE];
  if (!Collect(REQUEST_PING51A, reply, sizeof reply, waitMs, 0)) return 0;
  return DecodePing51A(reply, sizeof reply, out) && out->m_type == REPLY_PING51A;
}

int CSysLocator::DecodePingA(const uint8_t* data, uint32_t length, QVT_PINGA* out) {
  if (!data || !out || length != PINGA_SIZE) return 0;
  DecodeCommon(data, out);
  return 1;
}

int CSysLocator::DecodePing51A(const uint8_t* data, uint32_t length, QVT_PING51A* out) {
  if (!data || !out || length != PING51A_SIZE) return 0;
  DecodeCommon(data, out);
  memcpy(out->m_cGatewayMAC, data + 40, sizeof out->m_cGatewayMAC);
  memcpy(out->m_text, data + 52, sizeof out->m_text);
  return 1;
}

int CSysLocator::IsOVRAController(const QVT_PINGA* record, SYSLOCATOR_FILTER filter) {
  if (!record) return 0;
  switch (record->m_class) {
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
      break;
    default:
      return 0;
  }
  if (record->m_model & 0x10) return 0;
  if (filter == SYSLOCATOR_FILTER_LOW) return record->m_model <= 127;
  if (filter == SYSLOCATOR_FILTER_HIGH) return record->m_model >= 128;
  return 1;
}

CQVString CSysLocator::GatewayName(const char (&name)[NAME_SIZE]) {
  CQVString text(CQVString::TYPE_CHAR);
  size_t n = strnlen(name, NAME_SIZE);
  char* p = static_cast<char*>(text.GetBuffer(static_cast<int>(n)));
  if (p) {
    memcpy(p, name, n);
    text.ReleaseBuffer(static_cast<int>(n));
  }
  return text;
}

int CSysLocator::GatewayNameEquals(const char (&field)[NAME_SIZE], const CQVString& name) {
  CQVString copy(name);
  if (!copy.ConvertTo8Bit()) return 0;
  const char* text = copy;
  return strncmp(field, text, NAME_SIZE) == 0;
}
