// Storage, construction, assignment, appending, conversion, direct buffer
// access and formatting of CQVString. The text operations live in
// qvstring_ops.cpp.
#include "util/qvstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>

#include "util/qvdiag.h"

namespace {

// The two shared empty cells. They are never written except with a zero.
char g_NULL[1];
wchar_t g_WNULL[1];

constexpr uint32_t kWide = sizeof(wchar_t);
static_assert(kWide == 4, "wide strings use 32-bit characters");

CQVString::CQVSTRING_TYPE NormType(CQVString::CQVSTRING_TYPE type) {
  if (type != CQVString::TYPE_CHAR && type != CQVString::TYPE_WCHAR) {
    QV_ASSERT(0);
    return CQVString::TYPE_CHAR;
  }
  return type;
}

uint32_t UnitSize(CQVString::CQVSTRING_TYPE type) {
  return type == CQVString::TYPE_CHAR ? 1 : kWide;
}

// strlen/wcslen that stop looking after `limit` characters, so an overlong
// text is recognised without reading all of it.
size_t BoundedLen(const char* s, size_t limit) {
  return strnlen(s, limit);
}
size_t BoundedLen(const wchar_t* s, size_t limit) {
  return wcsnlen(s, limit);
}

}  // namespace

char* CQVString::m_pNULL = g_NULL;
wchar_t* CQVString::m_pWNULL = g_WNULL;

// --- Storage helpers -----------------------------------------------------------

bool CQVString::IsNULL(const void* p) {
  return p == g_NULL || p == g_WNULL;
}

void* CQVString::Alloc(int n) {
  if (n < 1) n = 1;
  return malloc((static_cast<size_t>(n) + 15) & ~static_cast<size_t>(15));
}

wchar_t* CQVString::WAlloc(int n) {
  if (n < 1) n = 1;
  return static_cast<wchar_t*>(Alloc(n * static_cast<int>(kWide)));
}

void CQVString::Free(void* p) {
  if (p) free(p);
}

void CQVString::SetEmpty(CQVSTRING_TYPE type) {
  if (!IsNULL(m_pBuffer)) Free(m_pBuffer);
  m_type = type;
  if (type == TYPE_CHAR) {
    m_pBuffer = g_NULL;
    m_nSize = 1;
  } else {
    m_pBuffer = g_WNULL;
    m_nSize = kWide;
  }
  m_nAlloc = 0;
}

void CQVString::Adopt(CQVSTRING_TYPE type, void* buffer, uint32_t size) {
  if (!IsNULL(m_pBuffer)) Free(m_pBuffer);
  m_type = type;
  m_pBuffer = buffer;
  m_nSize = size;
  // Every buffer is allocated with at least its size rounded up to 16.
  m_nAlloc = (size + 15) & ~15u;
}

int CQVString::SetContents(CQVSTRING_TYPE type, uint32_t size, const void* src) {
  const uint32_t unit = UnitSize(type);
  // A wide size is whole characters; a size short of one character is the
  // empty string.
  size = (size + unit - 1) / unit * unit;
  if (size <= unit) {
    SetEmpty(type);
    return 1;
  }
  void* buf = Alloc(static_cast<int>(size));
  if (!buf) return 0;
  memcpy(buf, src, size);
  // The source must hold its terminator; never rely on it.
  memset(static_cast<char*>(buf) + size - unit, 0, unit);
  Adopt(type, buf, size);
  return 1;
}

int CQVString::CapacityChars() const {
  return static_cast<int>(m_type == TYPE_CHAR ? m_nSize : m_nSize / kWide);
}

int CQVString::GetLength() const {
  return CapacityChars() - 1;
}

// --- Construction ----------------------------------------------------------------

CQVString::CQVString() : m_type(TYPE_TCHAR), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(TYPE_TCHAR);
}

CQVString::CQVString(CQVSTRING_TYPE type) : m_type(TYPE_TCHAR), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(NormType(type));
}

CQVString::CQVString(const CQVString& other)
    : m_type(other.m_type), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(other.m_type);
  *this = other;
}

CQVString::CQVString(const char* text) : m_type(TYPE_CHAR), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(TYPE_CHAR);
  *this = text;
}

CQVString::CQVString(const wchar_t* text) : m_type(TYPE_WCHAR), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(TYPE_WCHAR);
  *this = text;
}

CQVString::CQVString(const char* a, const char* b)
    : m_type(TYPE_CHAR), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(TYPE_CHAR);
  QV_ASSERT(a && b);
  if (!a) a = "";
  if (!b) b = "";
  const size_t la = BoundedLen(a, kMaxChars + 1);
  const size_t lb = BoundedLen(b, kMaxChars + 1);
  if (la + lb > static_cast<size_t>(kMaxChars) || la + lb == 0) return;
  char* buf = static_cast<char*>(Alloc(static_cast<int>(la + lb + 1)));
  if (!buf) return;
  memcpy(buf, a, la);
  memcpy(buf + la, b, lb);
  buf[la + lb] = 0;
  Adopt(TYPE_CHAR, buf, static_cast<uint32_t>(la + lb + 1));
}

CQVString::CQVString(const wchar_t* a, const wchar_t* b)
    : m_type(TYPE_WCHAR), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(TYPE_WCHAR);
  QV_ASSERT(a && b);
  if (!a) a = L"";
  if (!b) b = L"";
  const size_t la = BoundedLen(a, kMaxWChars + 1);
  const size_t lb = BoundedLen(b, kMaxWChars + 1);
  if ((la + lb + 1) * kWide > static_cast<size_t>(kMaxSize) || la + lb == 0) return;
  wchar_t* buf = WAlloc(static_cast<int>(la + lb + 1));
  if (!buf) return;
  wmemcpy(buf, a, la);
  wmemcpy(buf + la, b, lb);
  buf[la + lb] = 0;
  Adopt(TYPE_WCHAR, buf, static_cast<uint32_t>((la + lb + 1) * kWide));
}

CQVString::CQVString(int value) : m_type(TYPE_CHAR), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(TYPE_CHAR);
  Format("%d", value);
}

CQVString::CQVString(double value) : m_type(TYPE_CHAR), m_pBuffer(nullptr), m_nSize(0) {
  SetEmpty(TYPE_CHAR);
  Format("%f", value);
}

CQVString::~CQVString() {
  if (!IsNULL(m_pBuffer)) Free(m_pBuffer);
}

CQVXString::CQVXString(const char* text, const char* group) : CQVString(text) {}

// --- Assignment and appending --------------------------------------------------

CQVString& CQVString::operator=(const CQVString& other) {
  if (this == &other) return *this;
  if (IsNULL(other.m_pBuffer) || other.GetLength() <= 0) {
    SetEmpty(other.m_type);
  } else if (!SetContents(other.m_type, other.m_nSize, other.m_pBuffer)) {
    SetEmpty(other.m_type);
  }
  return *this;
}

CQVString& CQVString::operator=(const char* text) {
  const CQVSTRING_TYPE type = m_type;
  if (!text) {
    SetEmpty(type);
    return *this;
  }
  const size_t len = BoundedLen(text, kMaxSize);
  const size_t limit = type == TYPE_CHAR ? kMaxChars : kMaxWChars;
  if (len > limit || len == 0) {
    SetEmpty(type);
    return *this;
  }
  if (type == TYPE_CHAR) {
    if (!SetContents(TYPE_CHAR, static_cast<uint32_t>(len + 1), text)) SetEmpty(type);
    return *this;
  }
  wchar_t* buf = WAlloc(static_cast<int>(len + 1));
  if (!buf) {
    SetEmpty(type);
    return *this;
  }
  for (size_t i = 0; i < len; i++) buf[i] = static_cast<unsigned char>(text[i]);
  buf[len] = 0;
  Adopt(TYPE_WCHAR, buf, static_cast<uint32_t>((len + 1) * kWide));
  return *this;
}

CQVString& CQVString::operator=(const wchar_t* text) {
  const CQVSTRING_TYPE type = m_type;
  if (!text) {
    SetEmpty(type);
    return *this;
  }
  // Both destinations take the text through a wide string first, so a text
  // beyond the wide limit leaves either one empty.
  const size_t len = BoundedLen(text, kMaxWChars + 1);
  if (len > static_cast<size_t>(kMaxWChars) || len == 0) {
    SetEmpty(type);
    return *this;
  }
  if (type == TYPE_WCHAR) {
    if (!SetContents(TYPE_WCHAR, static_cast<uint32_t>((len + 1) * kWide), text)) SetEmpty(type);
    return *this;
  }
  for (size_t i = 0; i < len; i++) {
    if (text[i] > 254) {
      SetEmpty(type);
      return *this;
    }
  }
  char* buf = static_cast<char*>(Alloc(static_cast<int>(len + 1)));
  if (!buf) {
    SetEmpty(type);
    return *this;
  }
  for (size_t i = 0; i < len; i++) buf[i] = static_cast<char>(text[i]);
  buf[len] = 0;
  Adopt(TYPE_CHAR, buf, static_cast<uint32_t>(len + 1));
  return *this;
}

CQVString& CQVString::operator+=(const char* text) {
  QV_ASSERT(text);
  if (!text || !*text) {
    ConvertTochar();
    return *this;
  }
  if (!ConvertTochar()) {
    // The contents cannot be 8-bit: append the text widened rather than
    // dropping it.
    const size_t len = BoundedLen(text, kMaxSize);
    if (static_cast<uint64_t>(m_nSize) + len * kWide > static_cast<uint64_t>(kMaxSize))
      return *this;
    wchar_t wide[kMaxSize / 4];
    for (size_t i = 0; i < len; i++) wide[i] = static_cast<unsigned char>(text[i]);
    wide[len] = 0;
    return *this += wide;
  }
  AppendUnits(TYPE_CHAR, text, BoundedLen(text, kMaxSize));
  return *this;
}

CQVString& CQVString::operator+=(const wchar_t* text) {
  QV_ASSERT(text);
  ConvertTowchar_t();
  if (!text || !*text) return *this;
  AppendUnits(TYPE_WCHAR, text, BoundedLen(text, kMaxSize / kWide));
  return *this;
}

int CQVString::AppendUnits(CQVSTRING_TYPE type, const void* text, size_t len) {
  const uint32_t unit = UnitSize(type);
  const uint64_t oldSize = m_nSize ? m_nSize : unit;
  const uint64_t newSize = oldSize + len * unit;
  if (newSize > static_cast<uint64_t>(kMaxSize)) return 0;
  const size_t keep = oldSize - unit;
  const char* old = CharPtr();
  const char* t = static_cast<const char*>(text);
  const bool aliased =
      std::less_equal<const char*>()(old, t) && std::less<const char*>()(t, old + m_nSize);
  char* buf;
  if (!IsNULL(old) && !aliased) {
    buf = static_cast<char*>(m_pBuffer);
    if (newSize > m_nAlloc) {
      // Double the allocation (within the size limit) so that a text built
      // piece by piece is reallocated a few times, not for every piece.
      uint64_t grow = std::max<uint64_t>(newSize, 2 * static_cast<uint64_t>(m_nAlloc));
      grow = (std::min<uint64_t>(grow, kMaxSize) + 15) & ~static_cast<uint64_t>(15);
      buf = static_cast<char*>(realloc(m_pBuffer, grow));
      if (!buf) return 0;
      m_pBuffer = buf;
      m_nAlloc = static_cast<uint32_t>(grow);
    }
  } else {
    buf = static_cast<char*>(Alloc(static_cast<int>(newSize)));
    if (!buf) return 0;
    memcpy(buf, old, keep);
  }
  memcpy(buf + keep, text, len * unit);
  memset(buf + newSize - unit, 0, unit);
  if (buf != m_pBuffer) Adopt(type, buf, static_cast<uint32_t>(newSize));
  m_nSize = static_cast<uint32_t>(newSize);
  return 1;
}

CQVString& CQVString::operator+=(char c) {
  const char text[2] = {c, 0};
  return *this += text;
}

CQVString& CQVString::operator+=(wchar_t c) {
  const wchar_t text[2] = {c, 0};
  return *this += text;
}

int CQVString::Init(CQVSTRING_TYPE type, int size, const void* src) {
  type = NormType(type);
  if (size <= 0 || size > kMaxSize || !src) {
    SetEmpty(type);
    return 0;
  }
  if (!SetContents(type, static_cast<uint32_t>(size), src)) {
    SetEmpty(type);
    return 0;
  }
  return 1;
}

int CQVString::Init(CQVSTRING_TYPE type, int size) {
  type = NormType(type);
  SetEmpty(type);
  if (size <= 0 || size > kMaxSize) return 0;
  const uint32_t unit = UnitSize(type);
  const uint32_t bytes = (static_cast<uint32_t>(size) + unit - 1) / unit * unit;
  // Zero-filled, so the area is terminated and defined before the caller
  // writes into it.
  void* buf = calloc(1, (bytes + 15) & ~15u);
  if (!buf) return 0;
  Adopt(type, buf, bytes);
  return 1;
}

void CQVString::Empty() {
  SetEmpty(m_type);
}

// --- Conversion ------------------------------------------------------------------

int CQVString::Narrow(int maxChar) {
  if (m_type == TYPE_CHAR) return 1;
  const int chars = CapacityChars();
  const wchar_t* w = WcharPtr();
  for (int i = 0; i < chars; i++) {
    if (w[i] > maxChar) return 0;
  }
  if (chars <= 1) {
    SetEmpty(TYPE_CHAR);
    return 1;
  }
  char* buf = static_cast<char*>(Alloc(chars));
  if (!buf) return 0;
  for (int i = 0; i < chars; i++) buf[i] = static_cast<char>(w[i]);
  Adopt(TYPE_CHAR, buf, static_cast<uint32_t>(chars));
  return 1;
}

// The signed comparison lets 254 through and refuses 255 (and passes
// negative values on as their low byte).
int CQVString::ConvertTochar() {
  return Narrow(254);
}

int CQVString::ConvertTo8Bit() {
  return Narrow(255);
}

int CQVString::ConvertTowchar_t() {
  if (m_type == TYPE_WCHAR) return 1;
  const int chars = CapacityChars();
  if (chars <= 1) {
    SetEmpty(TYPE_WCHAR);
    return 1;
  }
  // No size limit here: an 8-bit string of 5000 or more characters widens
  // beyond 20000 bytes.
  wchar_t* buf = WAlloc(chars);
  if (!buf) return 0;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(CharPtr());
  for (int i = 0; i < chars; i++) buf[i] = c[i];
  Adopt(TYPE_WCHAR, buf, static_cast<uint32_t>(chars) * kWide);
  return 1;
}

int CQVString::ConvertToTCHAR() {
#if OVRA_TCHAR_WIDE
  return ConvertTowchar_t();
#else
  return ConvertTochar();
#endif
}

CQVString::operator char*() {
  if (!ConvertTochar()) return g_NULL;
  return CharPtr();
}

CQVString::operator wchar_t*() {
  ConvertTowchar_t();
  return WcharPtr();
}

wchar_t& CQVString::operator[](int index) {
  if (m_type == TYPE_WCHAR && index >= 0 && index <= GetLength()) return WcharPtr()[index];
  QV_ASSERT(0);
  // Outside the contents: a scratch cell, reset on every such call.
  static thread_local wchar_t scratch;
  scratch = 0;
  return scratch;
}

// --- Direct buffer access --------------------------------------------------------

void* CQVString::GetBuffer(int n) {
  if (n < 0) {
    QV_ASSERT(0);
    return m_pBuffer;
  }
  if (CapacityChars() > n) return m_pBuffer;
  const uint32_t unit = UnitSize(m_type);
  const uint64_t bytes = (static_cast<uint64_t>(n) + 1) * unit;
  if (bytes > static_cast<uint64_t>(kMaxSize)) return nullptr;
  char* buf = static_cast<char*>(Alloc(static_cast<int>(bytes)));
  if (!buf) return nullptr;
  memcpy(buf, m_pBuffer, m_nSize);
  memset(buf + m_nSize, 0, bytes - m_nSize);
  Adopt(m_type, buf, static_cast<uint32_t>(bytes));
  return m_pBuffer;
}

char* CQVString::GetBufferCHAR(int n) {
  if (!ConvertTochar()) return nullptr;
  return static_cast<char*>(GetBuffer(n));
}

wchar_t* CQVString::GetBufferWCHAR(int n) {
  if (!ConvertTowchar_t()) return nullptr;
  return static_cast<wchar_t*>(GetBuffer(n));
}

QVTCHAR* CQVString::GetBufferTCHAR(int n) {
#if OVRA_TCHAR_WIDE
  return GetBufferWCHAR(n);
#else
  return GetBufferCHAR(n);
#endif
}

void CQVString::ReleaseBuffer(int length) {
  const int cap = CapacityChars();
  if (length < -1) {
    QV_ASSERT(0);
    length = -1;
  }
  if (length == -1) {
    // Up to the first terminator inside the writable area; an area without
    // one keeps all of it but its last cell, which becomes the terminator.
    length = 0;
    if (m_type == TYPE_CHAR) {
      const char* c = CharPtr();
      while (length < cap - 1 && c[length]) length++;
    } else {
      const wchar_t* w = WcharPtr();
      while (length < cap - 1 && w[length]) length++;
    }
  }
  if (length >= cap) length = cap - 1;
  if (length <= 0) {
    SetEmpty(m_type);
    return;
  }
  if (m_type == TYPE_CHAR) {
    CharPtr()[length] = 0;
    m_nSize = static_cast<uint32_t>(length) + 1;
  } else {
    WcharPtr()[length] = 0;
    m_nSize = (static_cast<uint32_t>(length) + 1) * kWide;
  }
}

void CQVString::ReleaseBufferCHAR(int length) {
  ReleaseBuffer(length);
}

// --- Formatting ------------------------------------------------------------------

namespace {

// Holds a string's previous buffer until formatting is over, so arguments
// that point into the string being formatted stay readable.
struct CKeepOld {
  void* p = nullptr;
  ~CKeepOld() {
    if (p && !CQVString::IsNULL(p)) CQVString::Free(p);
  }
};

// Narrow formatter: n characters or -1 (also when the output was cut).
int TryFormat(char* buf, int room, const char* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  const int n = vsnprintf(buf, static_cast<size_t>(room), format, ap);
  va_end(ap);
  return n;
}

int TryFormat(wchar_t* buf, int room, const wchar_t* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  const int n = vswprintf(buf, static_cast<size_t>(room), format, ap);
  va_end(ap);
  return n;
}

// Wide printf reads "%s" as an 8-bit text; the callers pass wide texts.
// Every s conversion without a length modifier, flags, width and precision
// included, becomes "ls"; "%%" is a literal percent sign. Returns null when
// the format needs no rewriting, else a heap copy the caller frees.
wchar_t* RewriteWideFormat(const wchar_t* format) {
  const size_t len = wcslen(format);
  if (len < 2) return nullptr;
  wchar_t* out = nullptr;
  size_t o = 0;
  for (size_t i = 0; i < len;) {
    if (format[i] != L'%') {
      if (out) out[o++] = format[i];
      i++;
      continue;
    }
    size_t j = i + 1;
    if (j < len && format[j] == L'%') {
      if (out) {
        out[o++] = L'%';
        out[o++] = L'%';
      }
      i = j + 1;
      continue;
    }
    while (j < len && wcschr(L"-+ #0'", format[j])) j++;
    while (j < len && (format[j] == L'*' || (format[j] >= L'0' && format[j] <= L'9'))) j++;
    if (j < len && format[j] == L'.') {
      j++;
      while (j < len && (format[j] == L'*' || (format[j] >= L'0' && format[j] <= L'9'))) j++;
    }
    const bool isS = j < len && format[j] == L's';
    if (isS && !out) {
      // Worst case every conversion grows by one character.
      out = static_cast<wchar_t*>(malloc((len + len / 2 + 2) * sizeof(wchar_t)));
      if (!out) return nullptr;
      wmemcpy(out, format, i);
      o = i;
    }
    if (out) {
      wmemcpy(out + o, format + i, j - i);
      o += j - i;
      if (isS) out[o++] = L'l';
    }
    i = j;
  }
  if (out) out[o] = 0;
  return out;
}

}  // namespace

int CQVString::Format(const char* format, ...) {
  CKeepOld old;
  if (!IsNULL(m_pBuffer)) old.p = m_pBuffer;
  m_pBuffer = g_NULL;  // detached: `old` releases it after formatting
  SetEmpty(TYPE_CHAR);
  QV_ASSERT(format);
  if (!format) return 0;

  va_list args;
  va_start(args, format);
  char area[255];
  int n = TryFormat(area, sizeof(area), format, args);
  int result = 0;
  if (n >= 0 && n < static_cast<int>(sizeof(area))) {
    Init(TYPE_CHAR, n + 1, area);
    result = n;
  } else if (n >= static_cast<int>(sizeof(area))) {
    if (n <= kMaxChars) {
      char* buf = static_cast<char*>(Alloc(n + 1));
      if (buf && TryFormat(buf, n + 1, format, args) == n) {
        buf[n] = 0;
        Adopt(TYPE_CHAR, buf, static_cast<uint32_t>(n) + 1);
        result = n;
      } else {
        Free(buf);
      }
    }
  } else {
    // The formatter failed outright: try growing buffers up to the limit.
    for (int size = 512; size <= kMaxSize; size += 256) {
      char* buf = static_cast<char*>(Alloc(size));
      if (!buf) break;
      n = TryFormat(buf, size - 1, format, args);
      if (n >= 0 && n < size - 1) {
        buf[n] = 0;
        Adopt(TYPE_CHAR, buf, static_cast<uint32_t>(n) + 1);
        result = n;
        break;
      }
      Free(buf);
    }
  }
  va_end(args);
  return result;
}

int CQVString::Format(const wchar_t* format, ...) {
  CKeepOld old;
  if (!IsNULL(m_pBuffer)) old.p = m_pBuffer;
  m_pBuffer = g_WNULL;
  SetEmpty(TYPE_WCHAR);
  QV_ASSERT(format);
  if (!format) return 0;
  wchar_t* rewritten = RewriteWideFormat(format);
  const wchar_t* fmt = rewritten ? rewritten : format;

  va_list args;
  va_start(args, format);
  wchar_t area[255];
  int n = TryFormat(area, 255, fmt, args);
  int result = 0;
  if (n >= 0) {
    Init(TYPE_WCHAR, (n + 1) * static_cast<int>(kWide), area);
    result = n;
  } else {
    // The wide formatter also fails when the area is too small: grow by
    // 1024 bytes per attempt up to the limit.
    for (int size = 2048; size <= kMaxSize; size += 1024) {
      const int room = size / static_cast<int>(kWide) - 1;
      wchar_t* buf = static_cast<wchar_t*>(Alloc(size));
      if (!buf) break;
      n = TryFormat(buf, room, fmt, args);
      if (n >= 0 && n < room) {
        buf[n] = 0;
        Adopt(TYPE_WCHAR, buf, (static_cast<uint32_t>(n) + 1) * kWide);
        result = n;
        break;
      }
      Free(buf);
    }
  }
  va_end(args);
  free(rewritten);
  return result;
}
