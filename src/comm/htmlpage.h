// A buffered HTTP/1.x response: bytes are appended as they arrive, the header
// is parsed once complete, and a chunked body is decoded in place.
//
// Every size is bounded: the buffer grows in 128,000-byte steps up to its
// limit (128,000,000 bytes unless a smaller one is given), a stated length
// beyond the limit makes the response fail rather than wait for ever, and the
// chunk decoder never reads past the received bytes.
//
// Locking: none; a page belongs to the thread that fills it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

class CHTMLPage {
 public:
  static constexpr size_t kGrowStep = 128000;
  static constexpr size_t kDefaultLimit = 128000000;
  static constexpr size_t kMaxContentType = 255;

  explicit CHTMLPage(size_t limit = kDefaultLimit);
  virtual ~CHTMLPage();
  CHTMLPage(const CHTMLPage&) = delete;
  CHTMLPage& operator=(const CHTMLPage&) = delete;

  // Appends received bytes; 0 (nothing appended, "Buffer not large enough"
  // printed) when they would pass the limit.
  int Append(const void* data, size_t n);
  void Clear();

  // 1 when the response is complete (header and whole body; a chunked body
  // is then decoded), 0 while more bytes are needed, -1 for a response that
  // can never complete (malformed header or chunk, length beyond the limit).
  int ParseHeader();

  // After ParseHeader: the status code (0 when the status line is not HTTP),
  // the header fields, the body.
  int GetStatus() const { return m_status; }
  const std::string& GetContentType() const { return m_contentType; }
  int IsChunked() const { return m_chunked; }
  // The stated length, or -1 when none was given.
  int64_t GetContentLength() const { return m_contentLength; }
  const uint8_t* GetBody() const { return m_buffer + m_headerEnd; }
  size_t GetBodyLength() const { return m_headerEnd ? m_fill - m_headerEnd : 0; }
  const char* GetData() const { return (const char*)m_buffer; }
  size_t GetLength() const { return m_fill; }

  // The value of a header field (case-insensitive name), cut at 4096 bytes;
  // "" when absent.
  std::string GetField(const char* name) const;
  // The target of a 301, 302 or 307 answer split into host (with ":port"
  // when given) and path ("/" when empty); 0 without one, for a scheme other
  // than http, or a location over 2048 bytes. `https` tells the scheme.
  int GetRedirect(std::string* host, std::string* path, int* https) const;
  // True when the received text holds `text` (the body is not decoded).
  int Contains(const char* text) const;

 private:
  int Reserve(size_t n);
  int DecodeChunks();

  size_t m_limit;
  uint8_t* m_buffer;
  size_t m_capacity;
  size_t m_fill;
  size_t m_headerEnd;  // 0 until the header is complete
  int m_status;
  int m_chunked;
  int m_decoded;
  int64_t m_contentLength;
  std::string m_contentType;
};
