#include "media/rtspanswer.h"

#include <string.h>
#include <strings.h>

#include "util/base64.h"
#include "util/md5.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int a = HexValue(s[i + 1]), b = HexValue(s[i + 2]);
      if (a >= 0 && b >= 0) {
        out += (char)(a * 16 + b);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Where the authority (after the scheme) starts.
size_t AuthorityStart(const std::string& url) {
  return strncasecmp(url.c_str(), "rtsp://", 7) == 0 ? 7 : 0;
}

// Decimal digits at p (at most 10); -1 when none.
long ReadNumber(const char* p, const char* end) {
  long v = 0;
  int digits = 0;
  while (p < end && *p >= '0' && *p <= '9' && digits < 10) {
    v = v * 10 + (*p - '0');
    p++;
    digits++;
  }
  return digits ? v : -1;
}

// The quoted (or bare) value after `key=` in a challenge, bounded.
std::string ChallengeParam(const std::string& value, const char* key) {
  size_t klen = strlen(key);
  for (size_t i = 0; i + klen < value.size(); i++) {
    if (strncasecmp(value.c_str() + i, key, klen) != 0) continue;
    // The key must start a parameter: after the scheme's blank or a comma.
    if (i > 0 && value[i - 1] != ' ' && value[i - 1] != ',' && value[i - 1] != '\t') continue;
    size_t j = i + klen;
    while (j < value.size() && value[j] == ' ') j++;
    if (j >= value.size() || value[j] != '=') continue;
    j++;
    while (j < value.size() && value[j] == ' ') j++;
    std::string out;
    if (j < value.size() && value[j] == '"') {
      j++;
      while (j < value.size() && value[j] != '"' && out.size() < kMaxHeaderValue) out += value[j++];
    } else {
      while (j < value.size() && value[j] != ',' && value[j] != ' ' && out.size() < kMaxHeaderValue)
        out += value[j++];
    }
    return out;
  }
  return "";
}

int StartsWithNoCase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

}  // namespace

int ParseRTSPURL(const std::string& url, CRTSPURL* out) {
  CRTSPURL u;
  u.port = 554;
  size_t start = AuthorityStart(url);
  size_t slash = url.find('/', start);
  if (slash == std::string::npos) return 0;
  std::string authority = url.substr(start, slash - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t colon = info.find(':');
    u.user = PercentDecode(info.substr(0, colon));
    if (colon != std::string::npos) u.password = PercentDecode(info.substr(colon + 1));
  }
  size_t colon = authority.find(':');
  u.host = authority.substr(0, colon);
  if (u.host.empty()) return 0;
  if (colon != std::string::npos) {
    std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return 0;
    long v = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return 0;
    u.port = (uint16_t)v;
  }
  u.request = StripUserInfo(url);
  if (out) *out = u;
  return 1;
}

std::string StripUserInfo(const std::string& url) {
  size_t start = AuthorityStart(url);
  size_t slash = url.find('/', start);
  size_t end = slash == std::string::npos ? url.size() : slash;
  size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

CRTSPAnswer::CRTSPAnswer(const char* text, size_t n)
    : m_text(text), m_length(text ? n : 0), m_headerEnd(0), m_status(0), m_contentLength(0) {
  for (size_t i = 0; i + 4 <= m_length; i++) {
    if (memcmp(m_text + i, "\r\n\r\n", 4) == 0) {
      m_headerEnd = i + 4;
      break;
    }
  }
  if (m_length >= 12 && memcmp(m_text, "RTSP/1.0 ", 9) == 0) {
    long code = ReadNumber(m_text + 9, m_text + 12);
    if (code >= 100 && code <= 999) m_status = (int)code;
  }
  std::string v;
  if (GetHeader("Content-Length", &v)) {
    long n = ReadNumber(v.c_str(), v.c_str() + v.size());
    if (n > 0) m_contentLength = (size_t)(n > 0x7fffffffL ? 0x7fffffffL : n);
  }
}

int CRTSPAnswer::GetHeader(const char* name, std::string* value) const {
  std::vector<std::string> all = GetHeaders(name);
  if (all.empty()) return 0;
  if (value) *value = all[0];
  return 1;
}

std::vector<std::string> CRTSPAnswer::GetHeaders(const char* name) const {
  std::vector<std::string> out;
  size_t nlen = strlen(name);
  size_t end = m_headerEnd ? m_headerEnd : m_length;
  size_t line = 0;
  while (line < end) {
    const char* p = m_text + line;
    const void* eol = memchr(p, '\n', end - line);
    size_t lineLength = eol ? (size_t)((const char*)eol - p) : end - line;
    if (line > 0 && lineLength > nlen && strncasecmp(p, name, nlen) == 0 && p[nlen] == ':') {
      size_t i = nlen + 1;
      while (i < lineLength && (p[i] == ' ' || p[i] == '\t')) i++;
      size_t stop = i;
      while (stop < lineLength && p[stop] != '\r') stop++;
      if (stop - i > kMaxHeaderValue) stop = i + kMaxHeaderValue;
      out.emplace_back(p + i, stop - i);
    }
    line += lineLength + 1;
  }
  return out;
}

void ParseTransport(const std::string& value, uint16_t* serverPort, uint32_t* interleaved) {
  const char* b = value.c_str();
  const char* e = b + value.size();
  const char* p = strstr(b, "server_port=");
  if (p) {
    long v = ReadNumber(p + 12, e);
    if (v >= 1 && v <= 65535 && serverPort) *serverPort = (uint16_t)v;
  }
  p = strstr(b, "interleaved=");
  if (p) {
    long v = ReadNumber(p + 12, e);
    if (v >= 0 && v <= 254 && interleaved) *interleaved = (uint32_t)v;
  }
}

std::string SessionIdOf(const std::string& value) {
  size_t n = 0;
  while (n < value.size() && n < kMaxHeaderValue && value[n] != ';' && value[n] != ' ' &&
         value[n] != '\t')
    n++;
  return value.substr(0, n);
}

CAuthChallenge ChooseChallenge(const std::vector<std::string>& values) {
  CAuthChallenge basic = {AUTH_NONE, "", ""};
  for (const std::string& v : values) {
    if (StartsWithNoCase(v, "Digest")) {
      CAuthChallenge c = {AUTH_DIGEST, ChallengeParam(v, "realm"), ChallengeParam(v, "nonce")};
      if (!c.nonce.empty()) return c;
    } else if (StartsWithNoCase(v, "Basic") && basic.mode == AUTH_NONE) {
      basic = {AUTH_BASIC, ChallengeParam(v, "realm"), ""};
    }
  }
  return basic;
}

std::string MD5Hex(const std::string& text) {
  CMD5 md5;
  md5.update((const uint8_t*)text.data(), text.size());
  md5.finalize();
  return md5.hex_digest();
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
  std::string pair = user + ":" + password;
  Base64Coder coder;
  coder.Encode((const uint8_t*)pair.data(), (uint32_t)pair.size());
  return std::string("Basic ") + coder.GetEncoded();
}

std::string DigestAuthorization(const std::string& user, const std::string& password,
                                const std::string& realm, const std::string& nonce,
                                const std::string& method, const std::string& uri) {
  std::string ha1 = MD5Hex(user + ":" + realm + ":" + password);
  std::string ha2 = MD5Hex(method + ":" + uri);
  std::string response = MD5Hex(ha1 + ":" + nonce + ":" + ha2);
  return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
         "\", uri=\"" + uri + "\", response=\"" + response + "\"";
}

int SplitStream(const uint8_t* bytes, size_t n, uint32_t knownChannels, int resync,
                CStreamItem* out) {
  CStreamItem item = {STREAM_NEED_MORE, 0, 0};
  if (!bytes || n == 0) {
    if (out) *out = item;
    return item.kind;
  }
  if (bytes[0] == '$') {
    if (n < 2) {
      if (out) *out = item;
      return item.kind;
    }
    uint8_t channel = bytes[1];
    int known = channel < 32 && ((knownChannels >> channel) & 1);
    if (!resync || known) {
      if (n < 4) {
        if (out) *out = item;
        return item.kind;
      }
      item.kind = STREAM_FRAME;
      item.channel = channel;
      item.length = (size_t)((bytes[2] << 8) | bytes[3]);
      if (out) *out = item;
      return item.kind;
    }
    // An unknown channel while resynchronising: the "$" is noise.
  } else if (n >= 5 && memcmp(bytes, "RTSP/", 5) == 0) {
    CRTSPAnswer answer((const char*)bytes, n);
    if (!answer.Complete()) {
      // A header that never ends within the body bound is noise.
      if (n < kMaxBody) {
        if (out) *out = item;
        return item.kind;
      }
    } else if (answer.ContentLength() <= kMaxBody) {
      size_t total = answer.HeaderLength() + answer.ContentLength();
      if (n < total) {
        if (out) *out = item;
        return item.kind;
      }
      item.kind = STREAM_ANSWER;
      item.length = total;
      if (out) *out = item;
      return item.kind;
    }
  } else if (n < 5 && memcmp(bytes, "RTSP/", n) == 0) {
    if (out) *out = item;
    return item.kind;
  }
  // Garbage up to the next possible start of a frame or an answer.
  size_t i = 1;
  while (i < n && bytes[i] != '$' && bytes[i] != 'R') i++;
  item.kind = STREAM_GARBAGE;
  item.length = i;
  if (out) *out = item;
  return item.kind;
}
