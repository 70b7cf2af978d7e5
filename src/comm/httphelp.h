// A small HTTP client: host resolution, connecting with a time-out, request
// text, GET with bounded redirects and retries, a web-server probe, a
// connection interface and text utilities for HTML and XML answers.
//
// Nothing here logs a request's Authorization value or a password. Request
// parts that come from outside (host, path, credentials) are refused when
// they hold a line end, so they cannot add header lines.
//
// Locking: the functions hold no state except the installed host lookup,
// which tests replace before any lookup runs.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

class CQVString;
class CHTMLPage;

// --- host names -----------------------------------------------------------------
// Looks a host name up: every address in resolver order (IPv4 and IPv6), or
// with `ipv4Stream` only IPv4 addresses for stream sockets. 1 when the name
// resolved (the list may hold no IPv4 address), 0 when it did not.
typedef int (*HostLookupFn)(const char* host, int ipv4Stream, std::vector<sockaddr_storage>* out);
// The platform resolver (getaddrinfo).
int PlatformHostLookup(const char* host, int ipv4Stream, std::vector<sockaddr_storage>* out);
// Installs a lookup (null: the platform resolver again); tests answer from a
// table so that no name ever reaches a name server.
void SetHostLookup(HostLookupFn lookup);
// A lookup through the installed one; every host name the client resolves
// goes through here.
int LookupHost(const char* host, int ipv4Stream, std::vector<sockaddr_storage>* out);

// A host text ("a.b.c.d", "a.b.c.d:port", a name, or "name:port" when the
// whole text does not resolve) as an IPv4 address and port. 0 when none is
// found, for a text of more than 255 characters, or a port of 0.
int ResolveHostAddress(const CQVString& host, sockaddr_in* address, int defaultPort);
int ResolveHostAddress(const char* host, sockaddr_in* address, int defaultPort);

// --- connecting --------------------------------------------------------------------
// Sends every byte on a stream socket (MSG_NOSIGNAL, resuming after short
// sends and EINTR); 1 when all went out.
int SendAll(int sock, const void* data, size_t n);

// A connected blocking TCP socket, or -1. With a time-out above 0 the
// connect may take at most that long; a refused or failed connect is a
// failure (the socket is not returned half-dead).
int ConnectWithTimeout(const sockaddr_in* address, unsigned int timeoutMs);

// --- requests ------------------------------------------------------------------------
// "GET <path> HTTP/1.x" with the client's headers and, when `authorization`
// is not empty, an Authorization line. "" when a part holds CR, LF or NUL.
std::string BuildHTTPRequest(const std::string& path, const std::string& host, int http11,
                             const std::string& authorization);

// GET of host:port/path into `page`, following at most 5 requests in all
// (redirects to http locations; a 408 answer is retried at most twice) within
// timeoutMs for the whole exchange. 1 with a complete answer whose status is
// not an error page (400, 404, 502, 503, or 408 after the retries); 0
// otherwise.
int HTTPGetFollow(const sockaddr_in* address, const std::string& host, const std::string& path,
                  unsigned int timeoutMs, CHTMLPage* page);
// Resolves `host` (defaultPort when it names none) and runs HTTPGetFollow.
int HTTPGet(const char* host, int defaultPort, const std::string& path, unsigned int timeoutMs,
            CHTMLPage* page);

// HTTP/1.0 GET that reads the body by its stated length (Connection: Close),
// with the headers of a browser. 1 with a complete 2xx answer in `page`.
int HTTPDownload(const sockaddr_in* address, const std::string& host, const std::string& path,
                 unsigned int timeoutMs, CHTMLPage* page);

// Probe of a web server: GET "/" over HTTP/1.0, with Basic authorization when
// a user is given; reads at most 16,000 bytes with 1000-ms waits. 0 for an
// answer holding " 200 OK", " 200 Ok", " 204 NOT" or " 404 Not"; 6 for any
// other answer; 3 when nothing came or the connection failed; 2 without a
// socket.
int HTTPGetPage(const sockaddr_in* address, const char* user, const char* password);

// --- connections ---------------------------------------------------------------------
class CHTTPConnection {
 public:
  virtual ~CHTTPConnection() {}
  // Bytes sent (all of them) or -1.
  virtual int Send(const void* data, size_t n) = 0;
  // Bytes received (0 at end of stream), -1 on a time-out, -2 on an error or
  // without a socket.
  virtual int Receive(void* buffer, size_t n, unsigned int timeoutMs) = 0;
  int Recv(void* buffer, size_t n, unsigned int timeoutMs) { return Receive(buffer, n, timeoutMs); }
  virtual int GetSocket() const = 0;
  virtual int Connect(const char* host, int port) = 0;
};

class CHTTPConnectionTCP : public CHTTPConnection {
 public:
  CHTTPConnectionTCP() : m_socket(-1) {}
  ~CHTTPConnectionTCP() override;
  int Send(const void* data, size_t n) override;
  int Receive(void* buffer, size_t n, unsigned int timeoutMs) override;
  int GetSocket() const override { return m_socket; }
  // Resolves with ResolveHostAddress and connects within 5000 ms.
  int Connect(const char* host, int port) override;

 private:
  int m_socket;
};

// --- text utilities ------------------------------------------------------------------
// The five XML special characters as entities, and back.
std::string XMLEscape(const std::string& text);
std::string XMLUnescape(const std::string& text);
// Every tag ("<...>") replaced by one blank.
std::string RemoveMarkup(const std::string& text);
// The quoted value of attribute `name` ("name=\"value\""), "" when absent.
std::string GetAttribute(const std::string& text, const std::string& name);
// The text between the first `begin` and the next `end` after it.
int TextBetween(const std::string& text, const std::string& begin, const std::string& end,
                std::string* out);
int TextBefore(const std::string& text, const std::string& marker, std::string* out);
int TextAfter(const std::string& text, const std::string& marker, std::string* out);
// The text between "<tag>" and "</tag>".
int TagText(const std::string& text, const std::string& tag, std::string* out);
std::string RemoveLeadingTabs(const std::string& text);
std::string RemoveLeadingNonDigits(const std::string& text);
// "http://host/path" into host and path ("/" when empty); 0 without the
// http scheme.
int SplitURL(const std::string& url, std::string* host, std::string* path);
