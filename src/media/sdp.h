// SDP records kept beside the RTSP sessions. No session decision depends on
// them: the sessions construct a `CMediaDescription` and never fill it, and
// nothing constructs `CSDPVar` or `CRTSP_SDP`. Their reads are bounded by
// the text they hold.
#pragma once

#include <stdint.h>

#include <string>

#include "util/qvstring.h"

class CMediaDescription {
 public:
  virtual ~CMediaDescription() {}
  // The text between the first blank and the following "/" of the fourth
  // field (an rtpmap value "96 H264/90000"); "" without one.
  CQVString GetCodecName() const;
  // The number after the last "/" of the fourth field; 0 without one.
  uint32_t GetClockRate() const;

  CQVString m_fields[4];
};

class CSDPVar {
 public:
  CSDPVar(int kind, const CQVString& text, uint32_t value);
  virtual ~CSDPVar() {}
  // Same kind and same text.
  int IsEqual(const CSDPVar& other) const;

  int m_kind;
  CQVString m_text;
  uint32_t m_value;
};

class CRTSP_SDP {
 public:
  static constexpr size_t kMaxContentBase = 256;

  // Keeps a copy of the text and the value of a "Content-Base:" line.
  explicit CRTSP_SDP(const char* text);
  virtual ~CRTSP_SDP() {}
  // After "m=<media>", the first blank-delimited token after `key`; "".
  std::string GetMediaValue(const char* media, const char* key) const;
  // The n-th (from 0) blank-delimited token after `key`; "".
  std::string GetToken(const char* key, int n) const;
  const std::string& GetContentBase() const { return m_contentBase; }

 private:
  static std::string TokenAfter(const std::string& text, size_t from, int n);

  std::string m_text;
  std::string m_contentBase;
};
