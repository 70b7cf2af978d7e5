#include "util/qvdiag.h"
#include "util/utf8.h"

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>
#include <wchar.h>

#include <string>
#include <vector>

void AssertFailed(const char*, int, int) {}

void Trace(const char*, ...) {}

void TraceEx(const char*, ...) {}

void AppendUtf8(std::string& out, wchar_t wc) {
  unsigned c = (unsigned)wc;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | (c >> 6));
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | (c >> 12));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | (c >> 18));
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}

void PrintW(const wchar_t* format, ...) {
  if (format == nullptr) return;
  // vswprintf fails (rather than truncating) when the area is too small, so
  // grow until it fits, within a sane bound.
  std::vector<wchar_t> buf(256);
  int n = -1;
  while (buf.size() <= (1u << 20)) {
    va_list ap;
    va_start(ap, format);
    n = vswprintf(buf.data(), buf.size(), format, ap);
    va_end(ap);
    if (n >= 0) break;
    buf.resize(buf.size() * 4);
  }
  if (n < 0) return;
  std::string out;
  out.reserve((size_t)n);
  for (int i = 0; i < n; i++) AppendUtf8(out, buf[(size_t)i]);
  fflush(stdout);
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);
}
