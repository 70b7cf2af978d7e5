// Text operations of CQVString: searching, substrings, trimming, replacing,
// case, comparison, URL decoding and UTF-8.
//
// Operations that want 8-bit text narrow the string first. When that fails
// (a character above 254) they work on the wide contents instead, so no text
// is lost and nothing is silently truncated; GetBufferCHAR is the exception
// (it returns null).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>

#include "util/qvdiag.h"
#include "util/qvstring.h"

namespace {

template <class C>
size_t TextLen(const C* s) {
  return std::char_traits<C>::length(s);
}

// A character's code as an unsigned value: bytes are 0..255, wide
// characters their 32-bit pattern.
inline uint32_t Code(char c) {
  return static_cast<unsigned char>(c);
}
inline uint32_t Code(wchar_t c) {
  return static_cast<uint32_t>(c);
}

template <class C>
bool InSet(C c, const C* set) {
  for (; *set; set++)
    if (*set == c) return true;
  return false;
}

// First index >= start where `t` (tlen characters) occurs in `s` (len
// characters), or -1.
template <class C>
int FindText(const C* s, int len, const C* t, int tlen, int start) {
  if (start > len) return -1;
  for (int i = start; i + tlen <= len; i++) {
    if (std::char_traits<C>::compare(s + i, t, static_cast<size_t>(tlen)) == 0) return i;
  }
  return -1;
}

template <class C>
C AsciiLower(C c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<C>(c + ('a' - 'A')) : c;
}

// ASCII case-insensitive comparison in code order (as strcasecmp in the C
// locale, without depending on the locale).
template <class C>
int CompareNoCaseText(const C* a, const C* b) {
  for (;; a++, b++) {
    const uint32_t ca = Code(AsciiLower(*a)), cb = Code(AsciiLower(*b));
    if (ca != cb || !ca) return ca < cb ? -1 : (ca > cb ? 1 : 0);
  }
}

int HexValue(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Up to `count` hexadecimal digits; the first other character ends the
// number, no digits give 0.
template <class C>
wchar_t ParseHex(const C* p, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; i++) {
    const int d = HexValue(Code(p[i]));
    if (d < 0) break;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return static_cast<wchar_t>(v);
}

template <class C>
std::wstring DecodeURL(const C* s, int n, int mode) {
  std::wstring out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n;) {
    const C c = s[i];
    if (c == '%' && i < n - 1) {
      const bool u = s[i + 1] == 'u' || s[i + 1] == 'U';
      if (u && i < n - 5) {
        out += ParseHex(s + i + 2, 4);
        i += 6;
        continue;
      }
      if (!u && i < n - 2) {
        out += ParseHex(s + i + 1, 2);
        i += 3;
        continue;
      }
      out += L'%';
      i++;
    } else if (c == '+' && !(mode & 1)) {
      out += L' ';
      i++;
    } else {
      out += static_cast<wchar_t>(Code(c));
      i++;
    }
  }
  return out;
}

}  // namespace

// --- Searching -------------------------------------------------------------------

int CQVString::Find(int ch, int start) {
  const int len = GetLength();
  if (start < 0) start = 0;
  if (len <= 0 || start > len) return -1;
  // The terminator is searched too, so looking for 0 gives the length.
  if (m_type == TYPE_CHAR) {
    const char c = static_cast<char>(ch & 0xFF);
    const char* s = CharPtr();
    for (int i = start; i <= len; i++)
      if (s[i] == c) return i;
  } else {
    const wchar_t* s = WcharPtr();
    for (int i = start; i <= len; i++)
      if (s[i] == static_cast<wchar_t>(ch)) return i;
  }
  return -1;
}

int CQVString::Find(const char* text, int start) {
  QV_ASSERT(text);
  if (!text) return -1;
  const int narrowed = ConvertTochar();
  const int len = GetLength();
  if (start < 1) start = 0;
  if (len <= 0) return -1;
  const int tlen = static_cast<int>(strnlen(text, kMaxSize));
  if (narrowed) return FindText(CharPtr(), len, text, tlen, start);
  std::wstring wide;
  for (int i = 0; i < tlen; i++) wide += static_cast<wchar_t>(Code(text[i]));
  return FindText(WcharPtr(), len, wide.c_str(), tlen, start);
}

int CQVString::ReverseFind(int ch) {
  if (ch == '/') Replace('\\', '/');
  const int len = GetLength();
  if (m_type == TYPE_CHAR) {
    const char c = static_cast<char>(ch & 0xFF);
    const char* s = CharPtr();
    for (int i = len; i >= 0; i--)
      if (s[i] == c) return i;
  } else {
    const wchar_t* s = WcharPtr();
    for (int i = len; i >= 0; i--)
      if (s[i] == static_cast<wchar_t>(ch)) return i;
  }
  return -1;
}

// --- Substrings --------------------------------------------------------------------

CQVString CQVString::Left(int n) const {
  const int len = GetLength();
  if (n < 0) n = 0;
  if (n > len) n = len;
  CQVString r(m_type);
  // Reads n characters and the one after them, which lies inside the buffer.
  if (n > 0)
    r.Init(m_type, (n + 1) * static_cast<int>(m_type == TYPE_CHAR ? 1 : sizeof(wchar_t)),
           m_pBuffer);
  return r;
}

CQVString CQVString::Right(int n) const {
  const int len = GetLength();
  if (n < 0) n = 0;
  if (n > len) n = len;
  CQVString r(m_type);
  if (n > 0) {
    if (m_type == TYPE_CHAR)
      r.Init(m_type, n + 1, CharPtr() + (len - n));
    else
      r.Init(m_type, (n + 1) * static_cast<int>(sizeof(wchar_t)), WcharPtr() + (len - n));
  }
  return r;
}

CQVString CQVString::Mid(int start, int count) const {
  const int len = GetLength();
  // A negative count takes nothing, like a zero count.
  if (count <= 0 || start < 0 || start >= len) return CQVString(TYPE_WCHAR);
  if (count > len - start) count = len - start;
  CQVString r(m_type);
  if (m_type == TYPE_CHAR)
    r.Init(m_type, count + 1, CharPtr() + start);
  else
    r.Init(m_type, (count + 1) * static_cast<int>(sizeof(wchar_t)), WcharPtr() + start);
  return r;
}

// --- Trimming ------------------------------------------------------------------------

namespace {

template <class C>
int LeadingInSet(const C* s, int len, const C* set) {
  int i = 0;
  while (i < len && s[i] && InSet(s[i], set)) i++;
  return i;
}

template <class C>
int TrailingKept(const C* s, int len, const C* set) {
  while (len > 0 && s[len - 1] && InSet(s[len - 1], set)) len--;
  return len;
}

}  // namespace

void CQVString::KeepRange(int from, int count) {
  const int len = GetLength();
  if (from == 0 && count == len) return;
  if (count <= 0) {
    Empty();
    return;
  }
  const uint32_t unit = m_type == TYPE_CHAR ? 1 : sizeof(wchar_t);
  char* s = CharPtr();
  memmove(s, s + static_cast<size_t>(from) * unit, static_cast<size_t>(count) * unit);
  memset(s + static_cast<size_t>(count) * unit, 0, unit);
  m_nSize = (static_cast<uint32_t>(count) + 1) * unit;
}

void CQVString::TrimLeft(const char* set) {
  QV_ASSERT(set);
  if (!set || !ConvertTochar()) return;
  const int len = GetLength();
  const int cut = LeadingInSet(CharPtr(), len, set);
  KeepRange(cut, len - cut);
}

void CQVString::TrimLeft(const wchar_t* set) {
  QV_ASSERT(set);
  if (m_type == TYPE_CHAR) {
    ConvertTowchar_t();
    return;
  }
  if (!set) return;
  const int len = GetLength();
  const int cut = LeadingInSet(WcharPtr(), len, set);
  KeepRange(cut, len - cut);
}

void CQVString::TrimRight(const char* set) {
  QV_ASSERT(set);
  if (m_type == TYPE_WCHAR) {
    ConvertTochar();
    return;
  }
  if (set) KeepRange(0, TrailingKept(CharPtr(), GetLength(), set));
}

void CQVString::TrimRight(const wchar_t* set) {
  QV_ASSERT(set);
  if (m_type == TYPE_CHAR) {
    ConvertTowchar_t();
    return;
  }
  if (set) KeepRange(0, TrailingKept(WcharPtr(), GetLength(), set));
}

// --- Replacing and removing ----------------------------------------------------------

namespace {

template <class C>
void ReplaceChars(C* s, int len, C oldCh, C newCh) {
  for (int i = 0; i < len; i++)
    if (s[i] == oldCh) s[i] = newCh;
}

template <class C>
int StripChars(C* s, int len, C ch) {
  int o = 0;
  for (int i = 0; i < len; i++)
    if (s[i] != ch) s[o++] = s[i];
  return o;
}

// Replacing the first occurrence again and again cannot end when the new
// text contains the old one; those texts get a single left-to-right pass.
// Otherwise the repeated replacement is kept, resuming where a new
// occurrence can first appear: one ending before the replaced text would
// have been found earlier. Returns 0 when nothing was replaced, 1 when the
// text changed, -1 when the result would be longer than maxChars (or, as a
// last guard against a rule that cycles, took an absurd number of steps).
template <class C>
int ReplaceAll(std::basic_string<C>& work, const std::basic_string<C>& from,
               const std::basic_string<C>& to, size_t maxChars) {
  using Str = std::basic_string<C>;
  size_t hit = from.empty() ? Str::npos : work.find(from);
  if (hit == Str::npos) return 0;
  if (to.find(from) != Str::npos) {
    Str out;
    size_t pos = 0;
    for (; hit != Str::npos; pos = hit + from.size(), hit = work.find(from, pos)) {
      out.append(work, pos, hit - pos);
      out += to;
      if (out.size() > maxChars) return -1;  // it only grows from here
    }
    out.append(work, pos, Str::npos);
    if (out.size() > maxChars) return -1;
    work.swap(out);
    return 1;
  }
  constexpr long kMaxSteps = 20000000;
  for (long steps = 0; hit != Str::npos; steps++) {
    // Each step grows the text when the new text is longer.
    if (to.size() > from.size() && work.size() - from.size() + to.size() > maxChars) return -1;
    if (steps >= kMaxSteps) return -1;
    work.replace(hit, from.size(), to);
    hit = work.find(from, hit >= from.size() - 1 ? hit - (from.size() - 1) : 0);
  }
  return work.size() > maxChars ? -1 : 1;
}

}  // namespace

void CQVString::Replace(char oldCh, char newCh) {
  const int len = GetLength();
  if (ConvertTochar())
    ReplaceChars(CharPtr(), len, oldCh, newCh);
  else
    ReplaceChars(WcharPtr(), len, static_cast<wchar_t>(Code(oldCh)),
                 static_cast<wchar_t>(Code(newCh)));
}

void CQVString::Strip(char ch) {
  const int narrowed = ConvertTochar();
  const int len = GetLength();
  if (len <= 0) return;
  KeepRange(0, narrowed ? StripChars(CharPtr(), len, ch)
                        : StripChars(WcharPtr(), len, static_cast<wchar_t>(Code(ch))));
}

void CQVString::ReplaceString(const char* oldText, const char* newText) {
  QV_ASSERT(oldText && newText);
  if (!oldText || !newText) return;
  if (!ConvertTochar()) {
    CQVString o(TYPE_WCHAR), n(TYPE_WCHAR);
    o = oldText;
    n = newText;
    ReplaceString(static_cast<wchar_t*>(o), static_cast<wchar_t*>(n));
    return;
  }
  std::string work(CharPtr(), static_cast<size_t>(GetLength()));
  const int r = ReplaceAll(work, std::string(oldText), std::string(newText), kMaxChars);
  if (r < 0 || (r > 0 && work.empty()))
    Empty();
  else if (r > 0)
    Init(TYPE_CHAR, static_cast<int>(work.size()) + 1, work.c_str());
}

void CQVString::ReplaceString(const wchar_t* oldText, const wchar_t* newText) {
  QV_ASSERT(oldText && newText);
  if (!oldText || !newText) return;
  ConvertTowchar_t();
  std::wstring work(WcharPtr(), static_cast<size_t>(GetLength()));
  const int r = ReplaceAll(work, std::wstring(oldText), std::wstring(newText), kMaxWChars);
  if (r < 0 || (r > 0 && work.empty()))
    Empty();
  else if (r > 0)
    Init(TYPE_WCHAR, static_cast<int>((work.size() + 1) * sizeof(wchar_t)), work.c_str());
}

void CQVString::CopyFrom(const char* begin, const char* end) {
  ConvertTochar();
  if (!begin || !end || end < begin) return;
  const std::ptrdiff_t n = end - begin;
  if (n > kMaxChars) return;
  if (n == 0) {
    SetEmpty(TYPE_CHAR);
    return;
  }
  // Copy before releasing: the range may lie in this string's buffer.
  char* buf = static_cast<char*>(Alloc(static_cast<int>(n) + 1));
  if (!buf) return;
  memcpy(buf, begin, static_cast<size_t>(n));
  buf[n] = 0;
  Adopt(TYPE_CHAR, buf, static_cast<uint32_t>(n) + 1);
}

void CQVString::CopyFrom(const wchar_t* begin, const wchar_t* end) {
  ConvertTowchar_t();
  if (!begin || !end || end < begin) return;
  const std::ptrdiff_t n = end - begin;
  if (n > kMaxWChars) return;
  if (n == 0) {
    SetEmpty(TYPE_WCHAR);
    return;
  }
  wchar_t* buf = WAlloc(static_cast<int>(n) + 1);
  if (!buf) return;
  wmemcpy(buf, begin, static_cast<size_t>(n));
  buf[n] = 0;
  Adopt(TYPE_WCHAR, buf, (static_cast<uint32_t>(n) + 1) * sizeof(wchar_t));
}

void CQVString::CopyFrom(CQVString* other) {
  QV_ASSERT(other);
  if (other) *this = *other;
}

void CQVString::Reverse() {
  const int narrowed = ConvertTochar();
  const int len = GetLength();
  if (len < 2) return;
  if (narrowed) {
    char* s = CharPtr();
    for (int i = 0, j = len - 1; i < j; i++, j--) std::swap(s[i], s[j]);
  } else {
    wchar_t* s = WcharPtr();
    for (int i = 0, j = len - 1; i < j; i++, j--) std::swap(s[i], s[j]);
  }
}

// --- Case and filtering ------------------------------------------------------------

namespace {

// Capital of an ASCII letter, and in wide text of an ISO 8859-1 small letter
// (224 to 254 except the division sign 247).
template <class C>
C Upper(C c) {
  const uint32_t v = Code(c);
  if (v >= 'a' && v <= 'z') return static_cast<C>(v - 32);
  if (sizeof(C) > 1 && v >= 224 && v <= 254 && v != 247) return static_cast<C>(v - 32);
  return c;
}

template <class C>
void MakeUpperText(C* s, int len, bool keepAfterPercent) {
  for (int i = 0; i < len; i++) {
    if (keepAfterPercent && s[i] == '%') {
      i++;  // the conversion character stays as it is
      continue;
    }
    s[i] = Upper(s[i]);
  }
}

}  // namespace

void CQVString::MakeUpper() {
  if (m_type == TYPE_CHAR)
    MakeUpperText(CharPtr(), GetLength(), false);
  else
    MakeUpperText(WcharPtr(), GetLength(), false);
}

void CQVString::MakeUpperFormat() {
  if (m_type == TYPE_CHAR)
    MakeUpperText(CharPtr(), GetLength(), true);
  else
    MakeUpperText(WcharPtr(), GetLength(), true);
}

void CQVString::MakeLower() {
  const int len = GetLength();
  if (m_type == TYPE_CHAR) {
    for (int i = 0; i < len; i++) CharPtr()[i] = AsciiLower(CharPtr()[i]);
  } else {
    for (int i = 0; i < len; i++) WcharPtr()[i] = AsciiLower(WcharPtr()[i]);
  }
}

void CQVString::MakeAlphaNumeric() {
  const int len = GetLength();
  int o = 0;
  if (m_type == TYPE_CHAR) {
    char* s = CharPtr();
    for (int i = 0; i < len; i++) {
      const uint32_t c = Code(s[i]);
      if (c < 128 && iswalnum(static_cast<wint_t>(c))) s[o++] = s[i];
    }
  } else {
    wchar_t* s = WcharPtr();
    for (int i = 0; i < len; i++)
      if (s[i] >= 0 && iswalnum(static_cast<wint_t>(s[i]))) s[o++] = s[i];
  }
  KeepRange(0, o);
}

void CQVString::ConvertRTL() {
  if (m_type != TYPE_WCHAR) return;
  const int len = GetLength();
  wchar_t* s = WcharPtr();
  // Reverse everything, then put each run of characters below 256 (Latin
  // text and digits) back into reading order.
  for (int i = 0, j = len - 1; i < j; i++, j--) std::swap(s[i], s[j]);
  for (int i = 0; i < len;) {
    if (Code(s[i]) >= 256) {
      i++;
      continue;
    }
    int j = i;
    while (j < len && Code(s[j]) < 256) j++;
    for (int a = i, b = j - 1; a < b; a++, b--) std::swap(s[a], s[b]);
    i = j;
  }
}

int CQVString::IsNumeric(wchar_t c) {
  if (c >= L'0' && c <= L'9') return 1;
  if (c == 176) return 1;  // degree sign
  return c > 0 && c < 128 && strchr("%-.AFHKMZafhkmz", static_cast<int>(c)) ? 1 : 0;
}

int CQVString::IsNumeric() const {
  const int len = GetLength();
  for (int i = 0; i < len; i++) {
    // 8-bit bytes are taken as signed, so the byte 176 does not pass.
    const wchar_t c = m_type == TYPE_CHAR
                          ? static_cast<wchar_t>(static_cast<signed char>(CharPtr()[i]))
                          : WcharPtr()[i];
    if (!IsNumeric(c)) return 0;
  }
  return 1;
}

// --- Comparison ----------------------------------------------------------------------

int CQVString::Compare(const CQVString& other) const {
  if (m_type == other.m_type) {
    if (m_type == TYPE_CHAR) return strcmp(CharPtr(), other.CharPtr());
    return wcscmp(WcharPtr(), other.WcharPtr());
  }
  CQVString copy(other);
  if (m_type == TYPE_WCHAR) {
    copy.ConvertTowchar_t();
    return wcscmp(WcharPtr(), copy.WcharPtr());
  }
  if (copy.ConvertTochar()) return strcmp(CharPtr(), copy.CharPtr());
  // The other side holds characters an 8-bit text cannot: compare wide.
  CQVString self(*this);
  self.ConvertTowchar_t();
  return wcscmp(self.WcharPtr(), other.WcharPtr());
}

int CQVString::Compare(const char* text) const {
  QV_ASSERT(text);
  if (!text) text = "";
  if (m_type == TYPE_CHAR) return strcmp(CharPtr(), text);
  CQVString copy(*this);
  if (!copy.ConvertTochar()) return -1;
  return strcmp(copy.CharPtr(), text);
}

int CQVString::Compare(const wchar_t* text) const {
  QV_ASSERT(text);
  if (!text) text = L"";
  if (m_type == TYPE_WCHAR) return wcscmp(WcharPtr(), text);
  CQVString copy(*this);
  copy.ConvertTowchar_t();
  return wcscmp(copy.WcharPtr(), text);
}

int CQVString::IsEqualTo(const CQVString& other) const {
  return Compare(other) == 0 ? 1 : 0;
}

int CQVString::CompareNoCase(const CQVString& other) {
  CQVString copy(other);
  if (ConvertTochar() && copy.ConvertTochar()) return CompareNoCaseText(CharPtr(), copy.CharPtr());
  // One side cannot be 8-bit: compare both wide, this string unchanged.
  CQVString self(*this);
  self.ConvertTowchar_t();
  copy.ConvertTowchar_t();
  return CompareNoCaseText(self.WcharPtr(), copy.WcharPtr());
}

int CQVString::CompareNoCase(const char* text) {
  QV_ASSERT(text);
  if (!text) text = "";
  if (ConvertTochar()) return CompareNoCaseText(CharPtr(), text);
  CQVString other(text);
  return CompareNoCase(other);
}

int CQVString::CompareNoCase(const wchar_t* text) {
  QV_ASSERT(text);
  if (!text) text = L"";
  // The text goes through a wide string, as every wide text does.
  CQVString other(text);
  return CompareNoCase(other);
}

// --- Decoding and UTF-8 --------------------------------------------------------------

void CQVString::URLDecode(int mode) {
  const int narrowed = ConvertTochar();
  const int n = GetLength();
  const std::wstring out =
      narrowed ? DecodeURL(CharPtr(), n, mode) : DecodeURL(WcharPtr(), n, mode);
  if (out.empty() || out.size() > static_cast<size_t>(kMaxWChars)) {
    SetEmpty(narrowed ? TYPE_CHAR : TYPE_WCHAR);
    return;
  }
  // Decoded zeros stay inside the contents.
  Init(TYPE_WCHAR, static_cast<int>((out.size() + 1) * sizeof(wchar_t)), out.c_str());
}

void CQVString::ASCIIToUTF8() {
  const int len = GetLength();
  bool high = false;
  for (int i = 0; i < len && !high; i++)
    high = (m_type == TYPE_CHAR ? Code(CharPtr()[i]) : Code(WcharPtr()[i])) >= 128;
  if (!high) return;
  std::string out;
  out.reserve(static_cast<size_t>(len) * 2);
  for (int i = 0; i < len; i++) {
    const uint32_t c = m_type == TYPE_CHAR ? Code(CharPtr()[i]) : Code(WcharPtr()[i]);
    if (m_type == TYPE_CHAR && c < 128) {
      out += static_cast<char>(c);
    } else if (c < 128) {
      if (c) out += static_cast<char>(c);
    } else if (c < 2048) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    // Characters above U+FFFF are dropped.
  }
  // Too long for an 8-bit string: empty, as other results over the limit.
  if (out.empty() || out.size() > static_cast<size_t>(kMaxChars))
    SetEmpty(TYPE_CHAR);
  else
    Init(TYPE_CHAR, static_cast<int>(out.size()) + 1, out.c_str());
}

void CQVString::UTF8ToASCII() {
  if (m_type != TYPE_CHAR) return;
  const int n = GetLength();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(CharPtr());
  bool high = false;
  for (int i = 0; i < n && !high; i++) high = s[i] >= 128;
  if (!high) return;
  std::wstring out;
  for (int i = 0; i < n;) {
    const unsigned b = s[i];
    uint32_t c;
    if (b < 0x80) {
      c = b;
      i++;
    } else if ((b & 0xE0) == 0xC0) {
      if (i + 1 >= n) break;  // continuation missing at the end
      c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      i += 2;
    } else if ((b & 0xF0) == 0xE0) {
      if (i + 2 >= n) break;
      c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      i += 3;
    } else if ((b & 0xC0) == 0x80) {
      i++;  // stray continuation byte
      continue;
    } else {
      c = b;  // 0xF0 to 0xFF stand for themselves
      i++;
    }
    if (c == 0) continue;
    if (c == 8217) c = '\'';  // right single quotation mark
    out += static_cast<wchar_t>(c);
  }
  if (out.empty() || out.size() > static_cast<size_t>(kMaxWChars))
    SetEmpty(TYPE_WCHAR);
  else
    Init(TYPE_WCHAR, static_cast<int>((out.size() + 1) * sizeof(wchar_t)), out.c_str());
}
