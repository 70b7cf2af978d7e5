#include "comm/httphelp.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "comm/htmlpage.h"
#include "util/base64.h"
#include "util/qvsock.h"
#include "util/qvstring.h"
#include "util/qvtime.h"

namespace {

std::atomic<HostLookupFn> g_lookup{nullptr};
const size_t kMaxHostText = 255;
const int kMaxRequests = 5;
const int kMax408Retries = 2;
const size_t kProbeLimit = 16000;

// The first IPv4 address of a lookup result.
int FirstIPv4(const std::vector<sockaddr_storage>& list, sockaddr_in* out) {
  for (const sockaddr_storage& a : list)
    if (ExtractAddress(out, (const sockaddr*)&a) && a.ss_family == AF_INET) return 1;
  return 0;
}

void FillAddress(sockaddr_in* out, uint32_t address, int port) {
  memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  out->sin_port = htons((uint16_t)port);
  out->sin_addr.s_addr = address;
}

int HasLineBreak(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Decimal port 1..65535 from the whole of `text`; 0 otherwise.
int ParsePortText(const char* text) {
  if (!*text) return 0;
  long v = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9' || p - text > 5) return 0;
    v = v * 10 + (*p - '0');
  }
  return v >= 1 && v <= 65535 ? (int)v : 0;
}

// Reads into the page until it is complete, the peer closes, or the
// deadline passes. 1 when complete (an answer without a length is complete
// when the peer closes).
int ReadAnswer(int sock, CHTMLPage* page, uint32_t start, unsigned int timeoutMs) {
  char buf[16384];
  for (;;) {
    uint32_t spent = CQVTimer::ElapsedTicks(start, GetTickCount());
    if (spent >= timeoutMs) return 0;
    if (!WaitSocketReadState(sock, timeoutMs - spent)) return 0;
    ssize_t n = recv(sock, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int state = page->ParseHeader();
      if (state != 0) return state > 0;
      // A body without length or chunks ends with the connection.
      return page->GetStatus() != 0 && !page->IsChunked() && page->GetContentLength() < 0;
    }
    if (!page->Append(buf, (size_t)n)) return 0;
    int state = page->ParseHeader();
    if (state != 0) return state > 0;
  }
}

}  // namespace

// --- host names -----------------------------------------------------------------------

int PlatformHostLookup(const char* host, int ipv4Stream, std::vector<sockaddr_storage>* out) {
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, ipv4Stream ? &hints : nullptr, &list) != 0) return 0;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage s;
    memset(&s, 0, sizeof s);
    memcpy(&s, a->ai_addr, a->ai_addrlen);
    out->push_back(s);
  }
  freeaddrinfo(list);
  return 1;
}

void SetHostLookup(HostLookupFn lookup) {
  g_lookup = lookup;
}

int LookupHost(const char* host, int ipv4Stream, std::vector<sockaddr_storage>* out) {
  HostLookupFn fn = g_lookup;
  return (fn ? fn : PlatformHostLookup)(host, ipv4Stream, out);
}

int ResolveHostAddress(const CQVString& host, sockaddr_in* address, int defaultPort) {
  CQVString text(host);
  return ResolveHostAddress((const char*)(char*)text, address, defaultPort);
}

int ResolveHostAddress(const char* host, sockaddr_in* address, int defaultPort) {
  if (!host || !*host || strnlen(host, kMaxHostText + 1) > kMaxHostText) return 0;
  const char* colon = strchr(host, ':');
  if (IsAddress(host)) {
    unsigned char b[4];
    unsigned int port = (unsigned int)defaultPort;
    // "a.b.c.d" has at least seven characters, so a port starts at the eighth.
    if (colon && colon - host >= 7) {
      // Port 0 is refused here as on the name path.
      if (!ParseAddress(host, nullptr, b, b + 1, b + 2, b + 3, &port) || port == 0) return 0;
    } else if (!ParseAddress(host, nullptr, b, b + 1, b + 2, b + 3, nullptr)) {
      return 0;
    }
    uint32_t a;
    memcpy(&a, b, 4);
    FillAddress(address, a, (int)port);
    return 1;
  }
  std::vector<sockaddr_storage> list;
  sockaddr_in found;
  if (LookupHost(host, 0, &list)) {
    if (!FirstIPv4(list, &found)) return 0;
    FillAddress(address, found.sin_addr.s_addr, defaultPort);
    return 1;
  }
  if (!colon || colon - host < 6) return 0;
  int port = ParsePortText(colon + 1);
  if (!port) return 0;
  std::string name(host, (size_t)(colon - host));
  list.clear();
  if (!LookupHost(name.c_str(), 1, &list) || !FirstIPv4(list, &found)) return 0;
  FillAddress(address, found.sin_addr.s_addr, port);
  return 1;
}

// --- connecting -------------------------------------------------------------------------

int SendAll(int sock, const void* data, size_t n) {
  const char* p = (const char*)data;
  while (n > 0) {
    ssize_t k = send(sock, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return 0;
    p += k;
    n -= (size_t)k;
  }
  return 1;
}

int ConnectWithTimeout(const sockaddr_in* address, unsigned int timeoutMs) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  if (timeoutMs == 0) {
    int r;
    do {
      r = ConnectSocket(sock, (const sockaddr*)address, sizeof(*address));
    } while (r < 0 && errno == EINTR);
    if (r == 0) return sock;
    close(sock);
    return -1;
  }
  if (!AsyncConnect(sock, address, nullptr, timeoutMs)) {
    if (errno != ETIMEDOUT && errno != ECONNREFUSED && errno != EINPROGRESS)
      printf("Non blocking socket connect error. errno = %d.\n", errno);
    close(sock);
    return -1;
  }
  SetBlocking(sock);
  return sock;
}

// --- requests ---------------------------------------------------------------------------

std::string BuildHTTPRequest(const std::string& path, const std::string& host, int http11,
                             const std::string& authorization) {
  if (HasLineBreak(path) || HasLineBreak(host) || HasLineBreak(authorization)) return "";
  std::string r = "GET " + (path.empty() ? std::string("/") : path) +
                  (http11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
  r += "Accept: */*\r\n";
  r += "Content-Type: application/x-www-form-urlencoded\r\n";
  r += "User-Agent: OVRA Controller\r\n";
  r += "Host: " + host + "\r\n";
  r += "Connection: Keep-Alive\r\n";
  if (!authorization.empty()) r += "Authorization: " + authorization + "\r\n";
  r += "\r\n";
  return r;
}

int HTTPGetFollow(const sockaddr_in* address, const std::string& host, const std::string& path,
                  unsigned int timeoutMs, CHTMLPage* page) {
  uint32_t start = GetTickCount();
  sockaddr_in to = *address;
  std::string curHost = host, curPath = path;
  int retries408 = 0;
  for (int request = 0; request < kMaxRequests; request++) {
    uint32_t spent = CQVTimer::ElapsedTicks(start, GetTickCount());
    if (spent >= timeoutMs) return 0;
    std::string text = BuildHTTPRequest(curPath, curHost, 1, "");
    if (text.empty()) return 0;
    int sock = ConnectWithTimeout(&to, timeoutMs - spent);
    if (sock < 0) return 0;
    page->Clear();
    int ok = SendAll(sock, text.data(), text.size()) && ReadAnswer(sock, page, start, timeoutMs);
    close(sock);
    if (!ok) return 0;
    int status = page->GetStatus();
    if (status == 408 && retries408 < kMax408Retries) {
      retries408++;
      continue;
    }
    std::string newHost, newPath;
    int https = 0;
    if (page->GetRedirect(&newHost, &newPath, &https)) {
      // Without TLS an https location cannot be followed.
      if (https || !ResolveHostAddress(newHost.c_str(), &to, 80)) return 0;
      curHost = newHost;
      curPath = newPath;
      continue;
    }
    return status != 400 && status != 404 && status != 408 && status != 502 && status != 503 &&
           status != 0;
  }
  return 0;
}

int HTTPGet(const char* host, int defaultPort, const std::string& path, unsigned int timeoutMs,
            CHTMLPage* page) {
  sockaddr_in address;
  if (!ResolveHostAddress(host, &address, defaultPort)) return 0;
  return HTTPGetFollow(&address, host, path, timeoutMs, page);
}

int HTTPDownload(const sockaddr_in* address, const std::string& host, const std::string& path,
                 unsigned int timeoutMs, CHTMLPage* page) {
  if (HasLineBreak(path) || HasLineBreak(host)) return 0;
  std::string r = "GET " + (path.empty() ? std::string("/") : path) + " HTTP/1.0\r\n";
  r += "Accept: */*\r\n";
  r += "Accept-Language: en-us\r\n";
  r += "Accept-Encoding: gzip, deflate\r\n";
  r += "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n";
  r += "Host: " + host + "\r\n";
  r += "Connection: Close\r\n\r\n";
  uint32_t start = GetTickCount();
  int sock = ConnectWithTimeout(address, timeoutMs);
  if (sock < 0) return 0;
  page->Clear();
  int ok = SendAll(sock, r.data(), r.size()) && ReadAnswer(sock, page, start, timeoutMs);
  close(sock);
  return ok && page->GetStatus() >= 200 && page->GetStatus() < 300;
}

int HTTPGetPage(const sockaddr_in* address, const char* user, const char* password) {
  int sock = ConnectWithTimeout(address, 5000);
  if (sock < 0) return 3;
  std::string auth;
  if (user && *user) {
    std::string pair = std::string(user) + ":" + (password ? password : "");
    Base64Coder coder;
    coder.Encode((const uint8_t*)pair.data(), (uint32_t)pair.size());
    auth = std::string("Basic ") + coder.GetEncoded();
  }
  char host[32];
  snprintf(host, sizeof host, "%s", (const char*)(char*)QVFormatAddress(address));
  std::string request = BuildHTTPRequest("/", host, 0, auth);
  if (request.empty() || !SendAll(sock, request.data(), request.size())) {
    close(sock);
    return 3;
  }
  std::string answer;
  char buf[4096];
  while (answer.size() < kProbeLimit && WaitSocketReadState(sock, 1000)) {
    size_t room = kProbeLimit - answer.size();
    ssize_t n = recv(sock, buf, room < sizeof buf ? room : sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, (size_t)n);
  }
  close(sock);
  if (answer.empty()) return 3;
  for (const char* ok : {" 200 OK", " 200 Ok", " 204 NOT", " 404 Not"})
    if (answer.find(ok) != std::string::npos) return 0;
  return 6;
}

// --- connections ------------------------------------------------------------------------

CHTTPConnectionTCP::~CHTTPConnectionTCP() {
  if (m_socket >= 0) close(m_socket);
}

int CHTTPConnectionTCP::Send(const void* data, size_t n) {
  if (m_socket < 0) return -1;
  return SendAll(m_socket, data, n) ? (int)n : -1;
}

int CHTTPConnectionTCP::Receive(void* buffer, size_t n, unsigned int timeoutMs) {
  if (m_socket < 0) return -2;
  if (!WaitSocketReadState(m_socket, timeoutMs)) return -1;
  ssize_t k;
  do {
    k = recv(m_socket, buffer, n, 0);
  } while (k < 0 && errno == EINTR);
  return k < 0 ? -2 : (int)k;
}

int CHTTPConnectionTCP::Connect(const char* host, int port) {
  sockaddr_in address;
  if (!ResolveHostAddress(host, &address, port)) return 0;
  if (m_socket >= 0) close(m_socket);
  m_socket = ConnectWithTimeout(&address, 5000);
  return m_socket >= 0;
}

// --- text utilities ---------------------------------------------------------------------

namespace {
const struct {
  char c;
  const char* entity;
} kEntities[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};
}  // namespace

std::string XMLEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    const char* e = nullptr;
    for (auto& k : kEntities)
      if (k.c == c) e = k.entity;
    if (e)
      out += e;
    else
      out += c;
  }
  return out;
}

std::string XMLUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    int done = 0;
    if (text[i] == '&') {
      for (auto& k : kEntities) {
        size_t n = strlen(k.entity);
        if (text.compare(i, n, k.entity) == 0) {
          out += k.c;
          i += n;
          done = 1;
          break;
        }
      }
    }
    if (!done) out += text[i++];
  }
  return out;
}

std::string RemoveMarkup(const std::string& text) {
  std::string out;
  int inTag = 0;
  for (char c : text) {
    if (c == '<') {
      inTag = 1;
    } else if (c == '>' && inTag) {
      inTag = 0;
      out += ' ';
    } else if (!inTag) {
      out += c;
    }
  }
  return out;
}

std::string GetAttribute(const std::string& text, const std::string& name) {
  std::string key = name + "=\"";
  size_t p = text.find(key);
  if (p == std::string::npos) return "";
  p += key.size();
  size_t e = text.find('"', p);
  if (e == std::string::npos) return "";
  return text.substr(p, e - p);
}

int TextBetween(const std::string& text, const std::string& begin, const std::string& end,
                std::string* out) {
  size_t p = text.find(begin);
  if (p == std::string::npos) return 0;
  p += begin.size();
  size_t e = text.find(end, p);
  if (e == std::string::npos) return 0;
  *out = text.substr(p, e - p);
  return 1;
}

int TextBefore(const std::string& text, const std::string& marker, std::string* out) {
  size_t p = text.find(marker);
  if (p == std::string::npos) return 0;
  *out = text.substr(0, p);
  return 1;
}

int TextAfter(const std::string& text, const std::string& marker, std::string* out) {
  size_t p = text.find(marker);
  if (p == std::string::npos) return 0;
  *out = text.substr(p + marker.size());
  return 1;
}

int TagText(const std::string& text, const std::string& tag, std::string* out) {
  return TextBetween(text, "<" + tag + ">", "</" + tag + ">", out);
}

std::string RemoveLeadingTabs(const std::string& text) {
  size_t p = text.find_first_not_of('\t');
  return p == std::string::npos ? "" : text.substr(p);
}

std::string RemoveLeadingNonDigits(const std::string& text) {
  size_t p = text.find_first_of("0123456789");
  return p == std::string::npos ? "" : text.substr(p);
}

int SplitURL(const std::string& url, std::string* host, std::string* path) {
  if (strncasecmp(url.c_str(), "http://", 7) != 0) return 0;
  size_t slash = url.find('/', 7);
  *host = url.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
  *path = slash == std::string::npos ? "/" : url.substr(slash);
  return 1;
}
