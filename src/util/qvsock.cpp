#include "util/qvsock.h"

#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "util/md5.h"
#include "util/qvdeadline.h"
#include "util/qvtime.h"

namespace {

std::atomic<SocketConnectFn> g_connector{nullptr};

const short kReadable = POLLIN | POLLHUP | POLLERR;
const short kWritable = POLLOUT | POLLHUP | POLLERR;

// poll with EINTR retried on the time left. poll, unlike select, has no limit
// on descriptor values.
int PollFor(pollfd* fds, nfds_t n, unsigned int ms) {
  const timespec deadline = MonotonicDeadline(ms);
  for (;;) {
    timespec left = MonotonicTimeLeft(deadline);
    int rc = ppoll(fds, n, &left, nullptr);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

int WaitOne(int fd, short events, short ready, unsigned int ms) {
  if (fd < 0) return 0;
  pollfd p = {fd, events, 0};
  return PollFor(&p, 1, ms) > 0 && (p.revents & ready);
}

}  // namespace

int ReadyToSend(int fd) {
  return WaitOne(fd, POLLOUT, kWritable, 0);
}
int ReadyToReceive(int fd) {
  return WaitOne(fd, POLLIN, kReadable, 0);
}
int WaitSocketReadState(int fd, unsigned int ms) {
  return WaitOne(fd, POLLIN, kReadable, ms);
}
int WaitSocketWriteState(int fd, unsigned int ms) {
  return WaitOne(fd, POLLOUT, kWritable, ms);
}

int WaitSocketReadState(int fd1, int fd2, unsigned int ms) {
  int fds[2] = {fd1, fd2};
  return WaitSocketReadState(fds, 2, ms);
}

int WaitSocketReadState(int* fds, unsigned int n, unsigned int ms) {
  if (!fds) return -1;
  std::vector<pollfd> set;
  for (unsigned int i = 0; i < n; i++)
    if (fds[i] >= 0) set.push_back({fds[i], POLLIN, 0});
  if (set.empty() || PollFor(set.data(), set.size(), ms) <= 0) return -1;
  for (const pollfd& p : set)
    if (p.revents & kReadable) return p.fd;
  return -1;
}

int WaitSocketReadWriteState(int rfd, int wfd, unsigned int ms) {
  if (rfd < 0 && wfd < 0) return -1;
  // A negative descriptor is ignored by poll.
  pollfd set[2] = {{rfd, POLLIN, 0}, {wfd, POLLOUT, 0}};
  if (PollFor(set, 2, ms) <= 0) return -1;
  if (rfd >= 0 && (set[0].revents & kReadable)) return rfd;
  if (wfd >= 0 && (set[1].revents & kWritable)) return wfd;
  return -1;
}

namespace {

// A connect in progress has ended once the socket is writable; SO_ERROR
// tells whether it succeeded.
int ConnectSucceeded(int fd) {
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return 0;
  if (error != 0) {
    errno = error;
    return 0;
  }
  sockaddr_in peer;
  len = sizeof peer;
  return getpeername(fd, (sockaddr*)&peer, &len) == 0;
}

}  // namespace

void SetSocketConnector(SocketConnectFn connector) {
  g_connector = connector;
}

int ConnectSocket(int fd, const sockaddr* to, socklen_t length) {
  SocketConnectFn fn = g_connector;
  return fn ? fn(fd, to, length) : connect(fd, to, length);
}

int AsyncConnect(int fd, const sockaddr_in* address, const std::atomic<int>* cancel,
                 unsigned int ms) {
  if (!address || fd < 0) return 0;
  if (!SetNonBlocking(fd)) return 0;
  if (ConnectSocket(fd, (const sockaddr*)address, sizeof *address) == 0)
    return !(cancel && *cancel);
  // An interrupted connect goes on in the background like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) return 0;
  uint32_t start = GetTickCount();
  for (;;) {
    if (cancel && *cancel) return 0;
    uint32_t elapsed = GetTickCount() - start;
    if (elapsed > ms) {
      errno = ETIMEDOUT;
      return 0;
    }
    unsigned int step = ms - elapsed < 50 ? ms - elapsed : 50;
    if (WaitSocketWriteState(fd, step)) return !(cancel && *cancel) && ConnectSucceeded(fd);
  }
}

int SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int SetBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int SetRecvTimeout(int fd, unsigned int ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

namespace {
int SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}
}  // namespace

int SetTCPNoDelay(int fd, int on) {
  return SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, on != 0);
}
int SetKeepAlive(int fd) {
  return SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
}
int SetReuseAddress(int fd) {
  return SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
}

void CloseSocket(int fd) {
  if (fd == -1) return;
  shutdown(fd, SHUT_RD);
  if (close(fd) != 0) {
#if !OVRA_TCHAR_WIDE
    // The 8-bit configuration is the finder library's, whose users see this;
    // its callers expect the text without a line end.
    printf("CloseSocket, errno = %d", errno);
#endif
  }
}

int QVRecvFromUpTo(int fd, void* buffer, int length, sockaddr_in* from) {
  if (fd < 0 || !buffer || length < 0) return -1;
  for (;;) {
    socklen_t len = sizeof(sockaddr_in);
    ssize_t n = recvfrom(fd, buffer, (size_t)length, 0, (sockaddr*)from, from ? &len : nullptr);
    if (n >= 0 || errno != EINTR) return (int)n;
  }
}

int QVRecvFrom(int fd, void* buffer, int length, sockaddr_in* from) {
  return QVRecvFromUpTo(fd, buffer, length, from) == length;
}

// --- Address records ---------------------------------------------------------

void SetAddress(sockaddr_in* sa, unsigned char a, unsigned char b, unsigned char c, unsigned char d,
                unsigned short port) {
  sa->sin_family = AF_INET;
  sa->sin_port = htons(port);
  SetIP(a, b, c, d, sa);
}

unsigned short GetAddress(const sockaddr_in* sa, unsigned char* a, unsigned char* b,
                          unsigned char* c, unsigned char* d, unsigned short* port) {
  GetIP(sa, a, b, c, d);
  unsigned short p = ntohs(sa->sin_port);
  if (port) *port = p;
  return p;
}

void SetIP(const unsigned char* bytes, sockaddr_in* sa) {
  memcpy(&sa->sin_addr.s_addr, bytes, 4);
}

void SetIP(unsigned char a, unsigned char b, unsigned char c, unsigned char d, sockaddr_in* sa) {
  SetIPV4(&sa->sin_addr, a, b, c, d);
}

int SetIP(sockaddr_in* sa, const hostent* host, int n) {
  if (!host || host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list ||
      !host->h_addr_list[0])
    return 0;
  SetIP((const unsigned char*)host->h_addr_list[0], sa);
  return 1;
}

void SetIP(unsigned int value, sockaddr_in* sa) {
  sa->sin_addr.s_addr = value;
}

void SetIPV4(in_addr* address, unsigned int value) {
  address->s_addr = value;
}

void SetIPV4(in_addr* address, unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  const unsigned char bytes[4] = {a, b, c, d};
  memcpy(&address->s_addr, bytes, 4);
}

unsigned int GetIP(const sockaddr_in* sa) {
  return sa->sin_addr.s_addr;
}

void GetIP(const sockaddr_in* sa, unsigned char* a, unsigned char* b, unsigned char* c,
           unsigned char* d) {
  unsigned char bytes[4];
  memcpy(bytes, &sa->sin_addr.s_addr, 4);
  if (a) *a = bytes[0];
  if (b) *b = bytes[1];
  if (c) *c = bytes[2];
  if (d) *d = bytes[3];
}

int ExtractAddress(unsigned int* address, const sockaddr* from) {
  if (!from) return 0;
  if (from->sa_family == AF_INET) {
    *address = ((const sockaddr_in*)from)->sin_addr.s_addr;
    return 1;
  }
  if (from->sa_family == AF_INET6) {
    const in6_addr& a6 = ((const sockaddr_in6*)from)->sin6_addr;
    if (!IN6_IS_ADDR_V4MAPPED(&a6)) return 0;
    memcpy(address, &a6.s6_addr[12], 4);
    return 1;
  }
  return 0;
}

int ExtractAddress(sockaddr_in* sa, const sockaddr* from) {
  unsigned int address;
  if (!ExtractAddress(&address, from)) return 0;
  SetIP(address, sa);
  return 1;
}

// --- Text and numbers --------------------------------------------------------

namespace {

unsigned int AddressFromBytes(const unsigned char bytes[4]) {
  unsigned int value;
  memcpy(&value, bytes, 4);
  return value;
}

// One decimal number of at most `max`; null when there is no digit or the
// value is larger. Leading zeros are allowed.
const char* ScanDecimal(const char* p, unsigned int max, unsigned int* out) {
  if (*p < '0' || *p > '9') return nullptr;
  unsigned long value = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (value <= max) value = value * 10 + (unsigned)(*p - '0');
  if (value > max) return nullptr;
  *out = (unsigned int)value;
  return p;
}

// "a.b.c.d"; returns the position after d, null when malformed.
const char* ScanQuad(const char* p, unsigned char bytes[4]) {
  for (int i = 0; i < 4; i++) {
    unsigned int part;
    if (!(p = ScanDecimal(p, 255, &part))) return nullptr;
    bytes[i] = (unsigned char)part;
    if (i < 3 && *p++ != '.') return nullptr;
  }
  return p;
}

// Only blanks remain before the end of the text or of its line.
bool AtLineEnd(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return *p == 0 || *p == '\n' || *p == '\r';
}

// ":port" up to the line end.
bool ScanPortToEnd(const char* p, unsigned int* port) {
  return *p == ':' && (p = ScanDecimal(p + 1, 65535, port)) && AtLineEnd(p);
}

// The first n characters (0 to 24) of a text, stopping at its end, as 8-bit
// text after `lead`; false for a null text or n out of range. A wide
// character above 255 ends the text: it is no digit.
template <class T>
bool PrefixText(char (&out)[32], const char* lead, const T* text, int n) {
  if (!text || n < 0 || n > 24) return false;
  char* p = out;
  while (*lead) *p++ = *lead++;
  for (int i = 0; i < n && text[i] && (unsigned long)text[i] <= 255; i++)
    *p++ = (char)(unsigned char)text[i];
  *p = 0;
  return true;
}

template <class T>
unsigned int HexPrefix(const T* text, int n) {
  char buf[32];
  // With "0x" in front, strtoul reads neither a sign nor blanks of the text.
  if (!PrefixText(buf, "0x", text, n)) return 0;
  return (unsigned int)strtoul(buf, nullptr, 16);
}

template <class T>
unsigned short DecPrefix(const T* text, int n) {
  char buf[32];
  if (!PrefixText(buf, "", text, n)) return 0;
  // atoi's reading, without its undefined result on overflow.
  return (unsigned short)strtol(buf, nullptr, 10);
}

template <class T>
int32_t DecSaturated(const T* text) {
  if (!text) return 0;
  size_t i = 0;
  while (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)) i++;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const int64_t limit = (int64_t)INT32_MAX + 1;
  int64_t v = 0;
  for (; text[i] >= '0' && text[i] <= '9'; i++)
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), limit);
  v = negative ? -v : v;
  return (int32_t)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v));
}

template <class T>
uint32_t HexSaturated(const T* text) {
  if (!text) return 0;
  uint64_t v = 0;
  for (size_t i = 0;; i++) {
    const T c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = (int)(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = (int)(c - 'a') + 10;
    else if (c >= 'A' && c <= 'F')
      d = (int)(c - 'A') + 10;
    else
      break;
    v = std::min<uint64_t>(v * 16 + (uint64_t)d, 0xFFFFFFFFu);
  }
  return (uint32_t)v;
}

}  // namespace

int32_t AtoiSaturated(const char* text) {
  return DecSaturated(text);
}
int32_t AtoiSaturated(const wchar_t* text) {
  return DecSaturated(text);
}
uint32_t HexToIntSaturated(const char* text) {
  return HexSaturated(text);
}
uint32_t HexToIntSaturated(const wchar_t* text) {
  return HexSaturated(text);
}

CQVString QVFormatAddress(const sockaddr_in* sa) {
  return QVFormatAddress(GetIP(sa));
}

CQVString QVFormatAddress(unsigned int address) {
  unsigned char b[4];
  memcpy(b, &address, 4);
  CQVString text;
  text.Format(L"%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

CQVString QVFormatMAC(const unsigned char* mac) {
  CQVString text;
  text.Format("%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

unsigned int MakeUDPSubnet(const unsigned char* mac) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; i++) {
    unsigned char b = mac[5 - i];
    bytes[i] = (b == 0 || b == 255) ? (unsigned char)(i + 1) : b;
  }
  return AddressFromBytes(bytes);
}

int IsAddress(const char* text) {
  if (!text) return 0;
  unsigned char bytes[4];
  unsigned int port;
  const char* p = ScanQuad(text, bytes);
  return p && (*p == ':' ? ScanPortToEnd(p, &port) : AtLineEnd(p));
}

int ParseAddress(const char* text, const char* prefix, unsigned char* a, unsigned char* b,
                 unsigned char* c, unsigned char* d, unsigned int* port) {
  if (!text) return 0;
  const char* p = text;
  if (prefix && *prefix) {
    if (!(p = strstr(text, prefix))) return 0;
    p += strlen(prefix);
  }
  unsigned char bytes[4];
  unsigned int portValue = 0;
  if (!(p = ScanQuad(p, bytes))) return 0;
  if (port ? !ScanPortToEnd(p, &portValue) : (*p != ':' && !AtLineEnd(p))) return 0;
  if (a) *a = bytes[0];
  if (b) *b = bytes[1];
  if (c) *c = bytes[2];
  if (d) *d = bytes[3];
  if (port) *port = portValue;
  return 1;
}

int ParseIP(const char* text, unsigned int* address, unsigned short* port) {
  if (!text) return 0;
  char buf[64];
  strncpy(buf, text, sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  unsigned int portValue = 80;
  if (char* colon = strchr(buf, ':')) {
    if (!ScanPortToEnd(colon, &portValue)) return 0;
    *colon = 0;
  }
  unsigned char bytes[4];
  const char* p = ScanQuad(buf, bytes);
  if (!p || !AtLineEnd(p)) return 0;
  unsigned int value = AddressFromBytes(bytes);
  if (value == 0) return 0;
  if (address) *address = value;
  if (port) *port = (unsigned short)portValue;
  return 1;
}

unsigned int StringToIP(const char* text) {
  if (!text) return 0;
  char buf[17];
  strncpy(buf, text, sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  unsigned char bytes[4];
  int count = 0;
  for (const char* p = buf; count < 4;) {
    bytes[count++] = (unsigned char)strtol(p, nullptr, 10);
    if (!(p = strchr(p, '.'))) break;
    p++;
  }
  for (int i = count; i < 4; i++) bytes[i] = bytes[count - 1];
  return AddressFromBytes(bytes);
}

unsigned int HexToInt(const char* text, int n) {
  return HexPrefix(text, n);
}
unsigned int HexToInt(const wchar_t* text, int n) {
  return HexPrefix(text, n);
}
unsigned short DecToInt(const char* text, int n) {
  return DecPrefix(text, n);
}
unsigned short DecToInt(const wchar_t* text, int n) {
  return DecPrefix(text, n);
}

CQVString CreateVRXDirectSSID(const char* name) {
  CQVString filled;
  filled.Format("VRX_%s:1", name ? name : "");
  int length = filled.GetLength();
  CMD5 md5;
  md5.update((const uint8_t*)(char*)filled, (size_t)length);
  md5.finalize();
  char ssid[9];
  memcpy(ssid, md5.hex_digest(), 8);
  ssid[8] = 0;
  return CQVString(ssid);
}

// --- Interface settings ------------------------------------------------------

CNetConfig::CNetConfig(const char* interfaceName)
    : m_valid(0), m_netmask(0), m_address(0), m_mac(), m_up(0) {
  std::string sessionName;
  if (!interfaceName || !*interfaceName) {
    sessionName = CSettings::Get().NetworkInterface();
    interfaceName = sessionName.c_str();
  }
  if (!*interfaceName) return;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  bool found = false, haveAddress = false, haveMask = false, haveMAC = false;
  for (ifaddrs* e = list; e; e = e->ifa_next) {
    if (!e->ifa_name || strcmp(e->ifa_name, interfaceName) != 0) continue;
    found = true;
    if ((e->ifa_flags & IFF_BROADCAST) && (e->ifa_flags & IFF_RUNNING)) m_up = 1;
    if (!e->ifa_addr) continue;
    // The first IPv4 entry is the interface's primary address.
    if (e->ifa_addr->sa_family == AF_INET && !haveAddress) {
      m_address = ((const sockaddr_in*)e->ifa_addr)->sin_addr.s_addr;
      haveAddress = true;
      if (e->ifa_netmask) {
        m_netmask = ((const sockaddr_in*)e->ifa_netmask)->sin_addr.s_addr;
        haveMask = true;
      }
    } else if (e->ifa_addr->sa_family == AF_PACKET) {
      const sockaddr_ll* link = (const sockaddr_ll*)e->ifa_addr;
      if (link->sll_halen == 6) {
        memcpy(m_mac, link->sll_addr, 6);
        haveMAC = true;
      }
    }
  }
  freeifaddrs(list);
  m_valid = found && haveAddress && haveMask && haveMAC;
}

namespace {

// The next line of a listing as a line reader hands it out: up to and with
// its line feed, at most 1023 characters.
const char* NextListingLine(const char* p, std::string* line) {
  const size_t kLineMax = 1023;
  line->clear();
  if (!*p) return nullptr;
  while (*p && line->size() < kLineMax) {
    line->push_back(*p);
    if (*p++ == '\n') break;
  }
  return p;
}

// The dotted address right after `label` in the line; 0 when there is none.
int AddressAfter(const std::string& line, const char* label, unsigned int* out) {
  size_t at = line.find(label);
  if (at == std::string::npos) return 0;
  at += strlen(label);
  size_t end = line.find_first_of(" \t\r\n", at);
  std::string token = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  unsigned short port;
  return ParseIP(token.c_str(), out, &port);
}

}  // namespace

CNetConfig::CNetConfig(const char* response, const char* interfaceName)
    : m_valid(0), m_netmask(0), m_address(0), m_mac(), m_up(0) {
  if (!response || !interfaceName || !*interfaceName) return;
  const size_t nameLength = strlen(interfaceName);
  std::string line;
  const char* p = response;
  // The block's first line.
  for (;;) {
    if (!(p = NextListingLine(p, &line))) return;
    if (line.compare(0, nameLength, interfaceName) != 0) continue;
    char after = line.size() > nameLength ? line[nameLength] : 0;
    if (after == 0 || after == ' ' || after == '\t' || after == ':' || after == '\n') break;
  }
  m_valid = 1;
  bool haveAddress = false, haveMask = false, haveMAC = false;
  do {
    if (line.size() < 2 || line[0] == '\n') break;
    if (AddressAfter(line, "inet addr:", &m_address)) haveAddress = true;
    if (AddressAfter(line, "Mask:", &m_netmask)) haveMask = true;
    if (const char* hw = strcasestr(line.c_str(), "HWaddr")) {
      hw += 6;
      while (*hw == ' ') hw++;
      // Six pairs of hexadecimal digits, three characters apart.
      if (strlen(hw) >= 17) {
        for (int i = 0; i < 6; i++) m_mac[i] = (unsigned char)HexToInt(hw + 3 * i, 2);
        haveMAC = true;
      }
    }
    if (line.find("BROADCAST RUNNING") != std::string::npos) m_up = 1;
  } while ((p = NextListingLine(p, &line)));
  if (!haveAddress || !haveMask || !haveMAC) m_valid = 0;
}

void CNetConfig::CopyMAC(unsigned char* dest) const {
  memcpy(dest, m_mac, 6);
}
