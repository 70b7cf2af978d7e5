#include "comm/htmlpage.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

const size_t kMaxLocation = 2048;
const size_t kMaxField = 4096;

// The first occurrence of `needle` in [p, p + n).
const uint8_t* FindBytes(const uint8_t* p, size_t n, const char* needle) {
  size_t k = strlen(needle);
  if (k == 0 || n < k) return nullptr;
  for (size_t i = 0; i + k <= n; i++)
    if (p[i] == (uint8_t)needle[0] && memcmp(p + i, needle, k) == 0) return p + i;
  return nullptr;
}

}  // namespace

CHTMLPage::CHTMLPage(size_t limit) : m_limit(limit), m_buffer(nullptr), m_capacity(0), m_fill(0) {
  Clear();
}

CHTMLPage::~CHTMLPage() {
  free(m_buffer);
}

void CHTMLPage::Clear() {
  m_fill = 0;
  m_headerEnd = 0;
  m_status = 0;
  m_chunked = 0;
  m_decoded = 0;
  m_contentLength = -1;
  m_contentType.clear();
}

int CHTMLPage::Reserve(size_t n) {
  if (n > m_limit) return 0;
  if (n <= m_capacity) return 1;
  size_t cap = (n + kGrowStep - 1) / kGrowStep * kGrowStep;
  if (cap > m_limit) cap = m_limit;
  uint8_t* p = (uint8_t*)realloc(m_buffer, cap + 1);
  if (!p) return 0;
  m_buffer = p;
  m_capacity = cap;
  return 1;
}

int CHTMLPage::Append(const void* data, size_t n) {
  if (n == 0) return 1;
  if (n > m_limit - m_fill || !Reserve(m_fill + n)) {
    printf("Buffer not large enough\n");
    return 0;
  }
  memcpy(m_buffer + m_fill, data, n);
  m_fill += n;
  m_buffer[m_fill] = 0;  // keeps text searches inside the buffer
  return 1;
}

std::string CHTMLPage::GetField(const char* name) const {
  size_t end = m_headerEnd ? m_headerEnd : m_fill;
  size_t k = strlen(name);
  const char* p = (const char*)m_buffer;
  size_t line = 0;
  while (p && line < end) {
    const uint8_t* nl = FindBytes(m_buffer + line, end - line, "\r\n");
    size_t lineEnd = nl ? (size_t)(nl - m_buffer) : end;
    if (line > 0 && lineEnd - line > k && p[line + k] == ':' &&
        strncasecmp(p + line, name, k) == 0) {
      size_t v = line + k + 1;
      while (v < lineEnd && (p[v] == ' ' || p[v] == '\t')) v++;
      size_t len = lineEnd - v;
      return std::string(p + v, len < kMaxField ? len : kMaxField);
    }
    line = lineEnd + 2;
  }
  return "";
}

int CHTMLPage::ParseHeader() {
  if (!m_headerEnd) {
    if (!m_buffer) return 0;
    const uint8_t* e = FindBytes(m_buffer, m_fill, "\r\n\r\n");
    if (!e) return 0;
    m_headerEnd = (size_t)(e - m_buffer) + 4;
    const char* p = (const char*)m_buffer;
    if (m_headerEnd >= 12 && strncmp(p, "HTTP/1.", 7) == 0 && p[8] == ' ') {
      int code = 0;
      for (int i = 9; i < 12 && p[i] >= '0' && p[i] <= '9'; i++) code = code * 10 + (p[i] - '0');
      m_status = code;
    }
    std::string type = GetField("Content-Type");
    m_contentType = type.substr(0, kMaxContentType);
    std::string length = GetField("Content-Length");
    if (!length.empty()) {
      char* end;
      unsigned long long v = strtoull(length.c_str(), &end, 10);
      if (length[0] < '0' || length[0] > '9' || v > m_limit) return -1;
      m_contentLength = (int64_t)v;
    }
    std::string te = GetField("Transfer-Encoding");
    m_chunked = strcasestr(te.c_str(), "chunked") != nullptr;
  }
  if (m_status == 204 || m_status == 304 || (m_status >= 100 && m_status < 200)) return 1;
  if (m_chunked) return m_decoded ? 1 : DecodeChunks();
  if (m_contentLength >= 0) return GetBodyLength() >= (uint64_t)m_contentLength ? 1 : 0;
  return 0;  // the body ends with the connection
}

// Chunks are "<hex size>[;ext]\r\n<data>\r\n", ended by a zero size and the
// trailer's empty line. The data moves to the front of the body only once
// the whole body has arrived, so a partial body is left as received.
int CHTMLPage::DecodeChunks() {
  const uint8_t* body = m_buffer + m_headerEnd;
  size_t n = m_fill - m_headerEnd;
  size_t pos = 0, out = 0;
  for (int pass = 0; pass < 2; pass++) {
    pos = 0;
    out = 0;
    for (;;) {
      const uint8_t* nl = FindBytes(body + pos, n - pos, "\r\n");
      if (!nl) return 0;
      size_t lineEnd = (size_t)(nl - body);
      uint64_t size = 0;
      size_t digits = 0;
      for (size_t i = pos; i < lineEnd; i++) {
        int c = body[i], v;
        if (c >= '0' && c <= '9')
          v = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
          v = (c | 0x20) - 'a' + 10;
        else
          break;
        if (size > (uint64_t)m_limit) return -1;
        size = size * 16 + (uint64_t)v;
        digits++;
      }
      if (digits == 0) return -1;
      if (size > m_limit) return -1;
      pos = lineEnd + 2;
      if (size == 0) {
        // Trailer fields up to the empty line.
        for (;;) {
          const uint8_t* t = FindBytes(body + pos, n - pos, "\r\n");
          if (!t) return 0;
          size_t tEnd = (size_t)(t - body);
          int empty = tEnd == pos;
          pos = tEnd + 2;
          if (empty) break;
        }
        break;
      }
      if (size + 2 > n - pos) return 0;
      if (body[pos + size] != '\r' || body[pos + size + 1] != '\n') return -1;
      if (pass == 1) memmove((uint8_t*)body + out, body + pos, (size_t)size);
      out += (size_t)size;
      pos += (size_t)size + 2;
    }
  }
  m_fill = m_headerEnd + out;
  m_buffer[m_fill] = 0;
  m_contentLength = (int64_t)out;
  m_decoded = 1;
  return 1;
}

int CHTMLPage::Contains(const char* text) const {
  return m_buffer && FindBytes(m_buffer, m_fill, text) != nullptr;
}

int CHTMLPage::GetRedirect(std::string* host, std::string* path, int* https) const {
  if (m_status != 301 && m_status != 302 && m_status != 307) return 0;
  std::string loc = GetField("Location");
  if (loc.empty() || loc.size() > kMaxLocation) return 0;
  size_t start;
  if (strncasecmp(loc.c_str(), "http://", 7) == 0) {
    start = 7;
    if (https) *https = 0;
  } else if (strncasecmp(loc.c_str(), "https://", 8) == 0) {
    start = 8;
    if (https) *https = 1;
  } else {
    return 0;
  }
  size_t slash = loc.find('/', start);
  *host = loc.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  *path = slash == std::string::npos ? "/" : loc.substr(slash);
  return !host->empty();
}
