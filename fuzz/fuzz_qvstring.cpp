// Feeds arbitrary bytes to the string decoders and conversions: URL
// decoding, UTF-8 decoding and encoding, narrowing and widening, and the
// index-taking operations with hostile indexes.
//
// Input: byte 0 selects the URL mode and the path, bytes 1-8 give two
// indexes, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "util/qvstring.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every string keeps its terminator and a length within its size.
void CheckInvariants(CQVString& s) {
  const int len = s.GetLength();
  Check(len >= 0);
  if (s.Type() == CQVString::TYPE_CHAR)
    Check(static_cast<char*>(s.GetBuffer(0))[len] == 0);
  else
    Check(static_cast<wchar_t*>(s.GetBuffer(0))[len] == 0);
}

int32_t ReadInt(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const int mode = data[0];
  const int a = ReadInt(data + 1), b = ReadInt(data + 5);
  const char* text = reinterpret_cast<const char*>(data + 9);
  const size_t n = size - 9;
  if (n > 20000) return 0;

  // 8-bit contents taken as they come, embedded zeros included.
  std::string bytes(text, n);
  CQVString s;
  s.Init(CQVString::TYPE_CHAR, static_cast<int>(n) + 1, bytes.c_str());
  CheckInvariants(s);

  CQVString url(s);
  url.URLDecode(mode);
  CheckInvariants(url);
  Check(url.GetLength() <= static_cast<int>(n));

  CQVString utf(s);
  utf.UTF8ToASCII();
  CheckInvariants(utf);
  utf.ASCIIToUTF8();
  CheckInvariants(utf);

  // Latin-1 text without zeros survives encoding and decoding.
  std::string noZero;
  for (char c : bytes)
    if (c) noZero += c;
  if (noZero.size() <= 4999) {
    CQVString round(noZero.c_str());
    round.ASCIIToUTF8();
    round.UTF8ToASCII();
    Check(round.ConvertTochar() || noZero.find('\xFF') != std::string::npos);
    if (round.ConvertTo8Bit()) Check(round.Compare(noZero.c_str()) == 0);
  }

  // Wide contents from the same bytes, four at a time.
  const size_t wn = n / sizeof(wchar_t);
  std::wstring wide(wn, L'\0');
  memcpy(wide.data(), text, wn * sizeof(wchar_t));
  CQVString w;
  w.Init(CQVString::TYPE_WCHAR, static_cast<int>((wn + 1) * sizeof(wchar_t)), wide.c_str());
  CheckInvariants(w);
  // Narrowing then widening restores characters 0 to 254.
  CQVString wn8(w);
  bool negative = false;
  for (wchar_t c : wide) negative |= c < 0;
  if (wn8.ConvertTochar() && !negative) {
    wn8.ConvertTowchar_t();
    Check(wn8.Compare(w) == 0);
  }
  w.ASCIIToUTF8();
  CheckInvariants(w);
  w.UTF8ToASCII();
  CheckInvariants(w);

  // Hostile indexes and counts.
  CQVString x(mode & 2 ? static_cast<const CQVString&>(s) : CQVString(url));
  x.Find(a, b);
  x.Find("%", b);
  CQVString l = x.Left(a), r = x.Right(b), m = x.Mid(a, b);
  CheckInvariants(l);
  CheckInvariants(r);
  CheckInvariants(m);
  if (a >= -1 && a < 30000) {
    void* buf = x.GetBuffer(a < 0 ? 0 : a % 20001);
    if (buf) x.ReleaseBuffer(b);
    CheckInvariants(x);
  }
  if ((mode & 4) && n <= 512 && n >= 2) {
    const std::string from = bytes.substr(0, static_cast<size_t>(data[0]) % 3 + 1);
    const std::string to = bytes.substr(1, static_cast<size_t>(data[1]) % 4);
    CQVString rep(s);
    rep.ReplaceString(from.c_str(), to.c_str());
    CheckInvariants(rep);
  }
  CQVString fmt;
  fmt.Format(L"%5s|%-3s", static_cast<wchar_t*>(w), static_cast<wchar_t*>(url));
  CheckInvariants(fmt);
  return 0;
}
