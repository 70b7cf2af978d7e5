#include "media/sdp.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "media/mediatext.h"

namespace {

int IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

CQVString CMediaDescription::GetCodecName() const {
  std::string f = MediaText(m_fields[3]);
  size_t blank = f.find(' ');
  if (blank == std::string::npos) return CQVString("");
  size_t slash = f.find('/', blank + 1);
  if (slash == std::string::npos) return CQVString("");
  return CQVString(f.substr(blank + 1, slash - blank - 1).c_str());
}

uint32_t CMediaDescription::GetClockRate() const {
  std::string f = MediaText(m_fields[3]);
  size_t slash = f.rfind('/');
  if (slash == std::string::npos) return 0;
  return (uint32_t)strtoul(f.c_str() + slash + 1, nullptr, 10);
}

CSDPVar::CSDPVar(int kind, const CQVString& text, uint32_t value)
    : m_kind(kind), m_text(text), m_value(value) {}

int CSDPVar::IsEqual(const CSDPVar& other) const {
  return m_kind == other.m_kind && m_text.Compare(other.m_text) == 0;
}

CRTSP_SDP::CRTSP_SDP(const char* text) : m_text(text ? text : "") {
  size_t i = 0;
  const std::string& t = m_text;
  while (i < t.size()) {
    while (i < t.size() && IsBlank(t[i])) i++;
    size_t end = i;
    while (end < t.size() && t[end] != '\r' && t[end] != '\n') end++;
    static const char kKey[] = "Content-Base:";
    if (end - i >= sizeof(kKey) - 1 && t.compare(i, sizeof(kKey) - 1, kKey) == 0) {
      size_t v = i + sizeof(kKey) - 1;
      while (v < end && (t[v] == ' ' || t[v] == '\t')) v++;
      m_contentBase = t.substr(v, std::min(end - v, kMaxContentBase));
    }
    i = end;
  }
}

std::string CRTSP_SDP::TokenAfter(const std::string& text, size_t from, int n) {
  size_t i = from;
  for (int k = 0; i < text.size(); k++) {
    while (i < text.size() && IsBlank(text[i])) i++;
    size_t end = i;
    while (end < text.size() && !IsBlank(text[end])) end++;
    if (end == i) return "";
    if (k == n) return text.substr(i, end - i);
    i = end;
  }
  return "";
}

std::string CRTSP_SDP::GetMediaValue(const char* media, const char* key) const {
  if (!media || !key) return "";
  size_t m = m_text.find(std::string("m=") + media);
  if (m == std::string::npos) return "";
  size_t k = m_text.find(key, m);
  if (k == std::string::npos) return "";
  return TokenAfter(m_text, k + strlen(key), 0);
}

std::string CRTSP_SDP::GetToken(const char* key, int n) const {
  if (!key || n < 0) return "";
  size_t k = m_text.find(key);
  if (k == std::string::npos) return "";
  return TokenAfter(m_text, k + strlen(key), n);
}
