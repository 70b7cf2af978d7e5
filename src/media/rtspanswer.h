// The text side of RTSP/1.0 (RFC 2326) as the client meets it: request URLs,
// answers (status line, header lines, body length), the Transport and
// Session values, authentication challenges (RFC 2617), and the splitting
// of the TCP stream into answers and interleaved frames.
//
// Everything here works on the bytes it is given and never past them;
// values are bounded copies. No state, no locks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// --- URLs -------------------------------------------------------------------------

struct CRTSPURL {
  std::string host;      // without userinfo and port
  uint16_t port;         // 554 unless the URL names one
  std::string user;      // userinfo before ":" (percent-decoded), may be empty
  std::string password;  // userinfo after ":" (percent-decoded)
  std::string request;   // the URL as requests carry it: without userinfo
};

// "rtsp://[user[:password]@]host[:port]/path". The scheme is removed as a
// whole when present (any case). 0 when no "/" follows the host, the host is
// empty, or the port is not a number from 1 to 65535.
int ParseRTSPURL(const std::string& url, CRTSPURL* out);
// The URL without its userinfo (the text unchanged when it has none).
std::string StripUserInfo(const std::string& url);

// --- answers ----------------------------------------------------------------------

constexpr size_t kMaxHeaderValue = 255;
constexpr size_t kMaxBody = 64 * 1024;

class CRTSPAnswer {
 public:
  // Looks at the first n bytes. Complete() once "\r\n\r\n" is inside them.
  CRTSPAnswer(const char* text, size_t n);

  int Complete() const { return m_headerEnd != 0; }
  // Bytes up to and including the blank line; 0 before that is present.
  size_t HeaderLength() const { return m_headerEnd; }
  // The status code of "RTSP/1.0 NNN ..."; 0 when the first line is not one.
  int Status() const { return m_status; }
  // Content-Length, 0 when absent or not a number; capped at 2^31.
  size_t ContentLength() const { return m_contentLength; }

  // The value of the first header line with this name (case-insensitive),
  // leading blanks skipped, up to the line end, at most kMaxHeaderValue
  // bytes. 0 when there is no such line.
  int GetHeader(const char* name, std::string* value) const;
  // Every value of a header that may repeat (WWW-Authenticate).
  std::vector<std::string> GetHeaders(const char* name) const;

 private:
  const char* m_text;
  size_t m_length;
  size_t m_headerEnd;
  int m_status;
  size_t m_contentLength;
};

// "server_port=" and "interleaved=" of a Transport value (first numbers);
// each left alone when absent or out of range.
void ParseTransport(const std::string& value, uint16_t* serverPort, uint32_t* interleaved);
// The Session value cut at ";" (and at blanks), at most kMaxHeaderValue bytes.
std::string SessionIdOf(const std::string& value);

// --- authentication ---------------------------------------------------------------

enum { AUTH_NONE = 0, AUTH_BASIC = 1, AUTH_DIGEST = 2 };

struct CAuthChallenge {
  int mode;  // AUTH_NONE when no usable challenge was offered
  std::string realm;
  std::string nonce;
};

// Picks from the WWW-Authenticate values: Digest (with a nonce) when offered,
// else Basic when offered; realm and nonce are the quoted values, at most
// kMaxHeaderValue bytes each.
CAuthChallenge ChooseChallenge(const std::vector<std::string>& values);

// The Authorization header value: "Basic <base64 user:password>", or the
// Digest fields without qop (RFC 2617 3.2.2).
std::string BasicAuthorization(const std::string& user, const std::string& password);
std::string DigestAuthorization(const std::string& user, const std::string& password,
                                const std::string& realm, const std::string& nonce,
                                const std::string& method, const std::string& uri);
// 32 lower-case hexadecimal digits of the MD5 of the text.
std::string MD5Hex(const std::string& text);

// --- the TCP stream ---------------------------------------------------------------

// What lies at the front of the bytes read from an RTSP connection.
enum {
  STREAM_NEED_MORE = 0,  // not enough bytes to tell
  STREAM_FRAME = 1,      // an interleaved frame: channel, frame bytes after the header
  STREAM_ANSWER = 2,     // an RTSP message with its body: `length` bytes
  STREAM_GARBAGE = 3,    // `length` bytes that belong to nothing
};

struct CStreamItem {
  int kind;
  uint8_t channel;
  size_t length;  // frame: payload bytes; answer, garbage: bytes to drop
};

// Splits the front of the stream. `knownChannels` is a bit mask of the
// channels the session set up; while `resync` is set (bytes were dropped
// before), a "$" with any other channel is taken for garbage. Garbage runs
// up to the next "$" or "RTSP/"; an answer whose body passes kMaxBody is
// garbage as far as it is present.
int SplitStream(const uint8_t* bytes, size_t n, uint32_t knownChannels, int resync,
                CStreamItem* out);
