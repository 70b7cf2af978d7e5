// Text operations of CQVString: search, substrings, trimming, replacing,
// case, comparison, URL decoding and UTF-8 (checked against Python).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "qvstring_testutil.h"
#include "util/qvstring.h"

namespace {

using T = CQVString;

using qvtest::Make;
using qvtest::N;
using qvtest::W;

TEST(QVStringOps, FindCharacter) {
  struct {
    CQVString s;
    int ch, start, expect;
  } cases[] = {
      {CQVString("hello"), 'l', 0, 2},
      {CQVString("hello"), 'l', 3, 3},
      {CQVString("hello"), 'l', 4, -1},
      {CQVString("hello"), 'h', -9, 0},
      {CQVString("hello"), 0, 0, 5},
      {CQVString("hello"), 0x100 + 'e', 0, 1},  // 8-bit: low byte only
      {CQVString(L"hello"), 0x100 + 'e', 0, -1},
      {CQVString(L"h\u20acy"), 0x20ac, 0, 1},
      {CQVString(T::TYPE_CHAR), 0, 0, -1},
      {CQVString("hello"), 'o', 5, -1},
      {CQVString("hello"), 0, 5, 5},
      {CQVString("hello"), 'h', 6, -1},  // beyond the length
      {CQVString("hello"), 'h', 1 << 30, -1},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    const T::CQVSTRING_TYPE type = cases[i].s.Type();
    EXPECT_EQ(cases[i].s.Find(cases[i].ch, cases[i].start), cases[i].expect);
    EXPECT_EQ(cases[i].s.Type(), type);
  }
}

TEST(QVStringOps, FindText) {
  struct {
    CQVString s;
    const char* text;
    int start, expect;
  } cases[] = {
      {CQVString(L"one two two"), "two", 0, 4},
      {CQVString("one two two"), "two", 5, 8},
      {CQVString("one two two"), "two", -3, 4},
      {CQVString("one two two"), "", 3, 3},
      {CQVString("one two two"), "three", 0, -1},
      {CQVString("one"), "one!", 0, -1},
      {CQVString("one"), "e", 9, -1},
      {CQVString(T::TYPE_CHAR), "", 0, -1},
      {CQVString(L"\u20ac two"), "two", 0, 2},  // stays wide, still found
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].s.Find(cases[i].text, cases[i].start), cases[i].expect);
  }
  EXPECT_EQ(cases[0].s.Type(), T::TYPE_CHAR);  // narrowed by the search
}

TEST(QVStringOps, ReverseFind) {
  CQVString p(L"C:\\dir\\sub/file.txt");
  EXPECT_EQ(p.ReverseFind('/'), 10);
  EXPECT_EQ(N(p), "C:/dir/sub/file.txt");
  EXPECT_EQ(p.ReverseFind('.'), 15);
  EXPECT_EQ(p.ReverseFind('#'), -1);
  CQVString w(L"a\u20acb\u20ac");
  EXPECT_EQ(w.ReverseFind(0x20ac), 3);
  EXPECT_EQ(w.Type(), T::TYPE_WCHAR);
  CQVString e(T::TYPE_WCHAR);
  EXPECT_EQ(e.ReverseFind('x'), -1);
}

TEST(QVStringOps, Substrings) {
  CQVString n("abcdef"), w(L"abcdef");
  struct {
    CQVString r;
    T::CQVSTRING_TYPE type;
    const char* text;
  } cases[] = {
      {n.Left(2), T::TYPE_CHAR, "ab"},
      {n.Left(0), T::TYPE_CHAR, ""},
      {n.Left(-4), T::TYPE_CHAR, ""},
      {n.Left(99), T::TYPE_CHAR, "abcdef"},
      {w.Left(3), T::TYPE_WCHAR, "abc"},
      {w.Left(0), T::TYPE_WCHAR, ""},
      {n.Right(2), T::TYPE_CHAR, "ef"},
      {n.Right(99), T::TYPE_CHAR, "abcdef"},
      {w.Right(-1), T::TYPE_WCHAR, ""},
      {w.Right(1), T::TYPE_WCHAR, "f"},
      {n.Mid(2, 2), T::TYPE_CHAR, "cd"},
      {n.Mid(4, 99), T::TYPE_CHAR, "ef"},
      {w.Mid(1, 1), T::TYPE_WCHAR, "b"},
      {n.Mid(2, 0), T::TYPE_WCHAR, ""},
      {n.Mid(6, 1), T::TYPE_WCHAR, ""},
      {n.Mid(-1, 3), T::TYPE_WCHAR, ""},
      {n.Mid(2, -1), T::TYPE_WCHAR, ""},
      {n.Mid(1 << 30, 1 << 30), T::TYPE_WCHAR, ""},
      {CQVString(T::TYPE_CHAR).Mid(0, 1), T::TYPE_WCHAR, ""},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].r.Type(), cases[i].type);
    EXPECT_EQ(cases[i].r.Compare(cases[i].text), 0);
  }
  EXPECT_EQ(N(n), "abcdef");
  EXPECT_EQ(W(w), L"abcdef");
}

TEST(QVStringOps, Trimming) {
  CQVString a("  ab ");
  a.TrimLeft(" ");
  EXPECT_EQ(N(a), "ab ");
  a.TrimRight(" ");
  EXPECT_EQ(N(a), "ab");

  CQVString w(L"ab ");
  w.TrimRight(" ");  // 8-bit set on a wide string: only narrows
  EXPECT_EQ(N(w), "ab ");
  w.TrimRight(L" ");  // wide set on an 8-bit string: only widens
  EXPECT_EQ(W(w), L"ab ");
  w.TrimRight(L" ");
  EXPECT_EQ(W(w), L"ab");
  w.TrimLeft(L"xa");
  EXPECT_EQ(W(w), L"b");
  w.TrimLeft("b");
  EXPECT_EQ(w.Type(), T::TYPE_CHAR);
  EXPECT_EQ(w.GetLength(), 0);

  CQVString n("xyx");
  n.TrimLeft(L"x");
  EXPECT_EQ(W(n), L"xyx");
  n.TrimLeft(L"yx");
  EXPECT_EQ(n.GetLength(), 0);

  CQVString euro(L" \u20ac ");
  euro.TrimLeft(" ");  // cannot narrow: unchanged
  EXPECT_EQ(W(euro), L" \u20ac ");

  CQVString tail(L"ab\u00e9\u00e9");
  tail.TrimRight(L"\u00e9b");
  EXPECT_EQ(W(tail), L"a");
  tail.TrimRight(L"a");
  EXPECT_EQ(tail.GetLength(), 0);
}

TEST(QVStringOps, ReplaceAndStrip) {
  CQVString s(L"--a-b--");
  s.Strip('-');
  EXPECT_EQ(N(s), "ab");
  CQVString t("xxy");
  t.Strip('x');
  EXPECT_EQ(N(t), "y");
  t.Strip('y');
  EXPECT_EQ(t.GetLength(), 0);

  CQVString r(L"a.b.c");
  r.Replace('.', '/');
  EXPECT_EQ(N(r), "a/b/c");
  CQVString e(L"\u20ac.\u00e9");
  e.Replace('.', '\xE9');  // cannot narrow: replaced in the wide text
  EXPECT_EQ(W(e), L"\u20ac\u00e9\u00e9");
  e.Strip('\xE9');
  EXPECT_EQ(W(e), L"\u20ac");
}

TEST(QVStringOps, ReplaceString) {
  const std::string big(19990, 'b');
  struct {
    std::string in;
    const char* from;
    const char* to;
    std::string out;
  } cases[] = {
      {"one two one", "one", "1", "1 two 1"},
      {"abb", "ab", "a", "a"},  // repeated: "abb" -> "ab" -> "a"
      {"aaab", "ab", "b", "b"},
      {"ab", "b", "ab", "aab"},  // new text holds the old one: one pass
      {"aXa", "a", "aa", "aaXaa"},
      {"none", "x", "y", "none"},
      {"same", "", "y", "same"},  // empty pattern: nothing to replace
      {"abc", "abc", "", ""},
      {big, "b", "bb", ""},  // result above the limit: empty
      {big, "bbbbbbbbbb", "cc", std::string(3998, 'c')},
      {"bbbbbbbbbbbbbbbbbbb", "bb", "b", "b"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    // Widened first: the 8-bit form narrows it back.
    CQVString s = Make(cases[i].in);
    s.ConvertTowchar_t();
    s.ReplaceString(cases[i].from, cases[i].to);
    EXPECT_EQ(N(s), cases[i].out);
  }
  // Growth of the repeated form stops at the limit too.
  CQVString g("ab");
  g.ReplaceString("ab", "ba");
  EXPECT_EQ(N(g), "ba");
  CQVString grow(std::string(5000, 'a').c_str());
  grow.ReplaceString("a", "bcde");
  EXPECT_EQ(N(grow), "");

  // Wide forms count the wide limit.
  CQVString w("x\xE9x");
  w.ReplaceString(L"\u00e9", L"\u20ac\u20ac");
  EXPECT_EQ(W(w), L"x\u20ac\u20acx");
  w.ReplaceString(L"x", L"xx");
  EXPECT_EQ(W(w), L"xx\u20ac\u20acxx");
  CQVString wl(std::wstring(2500, L'q').c_str());
  wl.ReplaceString(L"q", L"qq");
  EXPECT_EQ(wl.GetLength(), 0);
  EXPECT_EQ(wl.Type(), T::TYPE_WCHAR);

  // 8-bit texts on a string that cannot be narrowed work on the wide text.
  CQVString e(L"\u20ac-\u20ac");
  e.ReplaceString("-", "+=");
  EXPECT_EQ(W(e), L"\u20ac+=\u20ac");

  // A widened string above the wide limit is left as it is when nothing
  // is replaced.
  CQVString wide6000(std::string(6000, 'z').c_str());
  wide6000.ReplaceString(L"y", L"q");
  EXPECT_EQ(wide6000.GetLength(), 6000);
  EXPECT_EQ(wide6000.Type(), T::TYPE_WCHAR);
}

TEST(QVStringOps, ReplaceStringEndsOnCyclingInput) {
  // Bubble-like rule on a long text: many steps, still bounded and exact.
  std::string in;
  for (int i = 0; i < 400; i++) in += "ab";
  CQVString s(in.c_str());
  s.ReplaceString("ba", "ab");
  EXPECT_EQ(N(s), std::string(400, 'a') + std::string(400, 'b'));
}

TEST(QVStringOps, CopyFrom) {
  const char text[] = "0123456789";
  CQVString s(L"old");
  s.CopyFrom(text + 2, text + 5);
  EXPECT_EQ(N(s), "234");
  s.CopyFrom(text + 5, text + 2);
  EXPECT_EQ(N(s), "234");
  s.CopyFrom(nullptr, text);
  EXPECT_EQ(N(s), "234");
  s.CopyFrom(static_cast<char*>(s) + 1, static_cast<char*>(s) + 3);
  EXPECT_EQ(N(s), "34");
  s.CopyFrom(text, text);
  EXPECT_EQ(s.GetBuffer(0), CQVString::m_pNULL);
  const std::string big(20000, 'g');
  s = "kept";
  s.CopyFrom(big.data(), big.data() + big.size());
  EXPECT_EQ(N(s), "kept");
  s.CopyFrom(big.data(), big.data() + 19999);
  EXPECT_EQ(s.GetLength(), 19999);

  const wchar_t wtext[] = L"\u20acabc";
  s.CopyFrom(wtext, wtext + 2);
  EXPECT_EQ(W(s), L"\u20aca");
  const std::wstring wbig(5000, L'h');
  s.CopyFrom(wbig.data(), wbig.data() + 5000);
  EXPECT_EQ(W(s), L"\u20aca");
  s.CopyFrom(wbig.data(), wbig.data() + 4999);
  EXPECT_EQ(s.GetLength(), 4999);

  CQVString src("copied");
  s.CopyFrom(&src);
  EXPECT_EQ(N(s), "copied");
  s.Reverse();
  EXPECT_EQ(N(s), "deipoc");

  // Reversing works on 8-bit text: a wide string is narrowed first, and one
  // that cannot be narrowed is reversed as it is.
  CQVString w(L"ab\u00e9d");
  w.Reverse();
  EXPECT_EQ(N(w),
            "d\xe9"
            "ba");
  CQVString euro(L"x\u20acy");
  euro.Reverse();
  EXPECT_EQ(W(euro), L"y\u20acx");
  CQVString one(L"z");
  one.Reverse();
  EXPECT_EQ(N(one), "z");
}

TEST(QVStringOps, CaseAndFilters) {
  CQVString w(L"a\u00e9\u00df\u00f7\u00ff\u00e0z1");
  w.MakeUpper();
  EXPECT_EQ(W(w), L"A\u00c9\u00df\u00f7\u00ff\u00c0Z1");
  CQVString n("a\xE9z");
  n.MakeUpper();
  EXPECT_EQ(N(n), "A\xE9Z");
  CQVString f("%s x %d");
  f.MakeUpperFormat();
  EXPECT_EQ(N(f), "%s X %d");
  f.MakeLower();
  EXPECT_EQ(N(f), "%s x %d");
  CQVString lw(L"AB\u00c9");
  lw.MakeLower();
  EXPECT_EQ(W(lw), L"ab\u00c9");

  CQVString an("a-1 b\xE9_2");
  an.MakeAlphaNumeric();
  EXPECT_EQ(N(an), "a1b2");
  CQVString anw(L"x y!");
  anw.MakeAlphaNumeric();
  EXPECT_EQ(W(anw), L"xy");
  CQVString none("-- ");
  none.MakeAlphaNumeric();
  EXPECT_EQ(none.GetLength(), 0);
  EXPECT_EQ(none.Type(), T::TYPE_CHAR);

  // Right-to-left: whole order reversed, Latin runs kept readable.
  CQVString rtl(L"\u05d0\u05d1 12 \u05d2");
  rtl.ConvertRTL();
  EXPECT_EQ(W(rtl), L"\u05d2 12 \u05d1\u05d0");
  CQVString rtl8("abc");
  rtl8.ConvertRTL();
  EXPECT_EQ(N(rtl8), "abc");

  EXPECT_EQ(CQVString(L"-12.5%").IsNumeric(), 1);
  EXPECT_EQ(CQVString(L"20\u00b0F").IsNumeric(), 1);
  EXPECT_EQ(CQVString("20\xB0").IsNumeric(), 0);  // 8-bit bytes are signed
  EXPECT_EQ(CQVString("12kHz").IsNumeric(), 1);
  EXPECT_EQ(CQVString("12 kHz").IsNumeric(), 0);
  EXPECT_EQ(CQVString("x").IsNumeric(), 0);
  EXPECT_EQ(CQVString(T::TYPE_CHAR).IsNumeric(), 1);
  EXPECT_EQ(CQVString::IsNumeric(L'G'), 0);
}

TEST(QVStringOps, Compare) {
  CQVString n("abc"), w(L"abc"), wd(L"abd"), e(L"\u20ac");
  EXPECT_EQ(n.Compare(w), 0);
  EXPECT_EQ(w.Compare(n), 0);
  EXPECT_LT(n.Compare(wd), 0);
  EXPECT_GT(wd.Compare(n), 0);
  EXPECT_NE(n.Compare(e), 0);
  EXPECT_NE(e.Compare(n), 0);
  EXPECT_EQ(n.Type(), T::TYPE_CHAR);
  EXPECT_EQ(w.Type(), T::TYPE_WCHAR);
  EXPECT_EQ(e.Type(), T::TYPE_WCHAR);

  EXPECT_EQ(w.Compare("abc"), 0);
  EXPECT_EQ(e.Compare("\xFF"), -1);  // cannot narrow
  EXPECT_EQ(e.Compare(""), -1);
  EXPECT_EQ(n.Compare(L"abc"), 0);
  EXPECT_GT(CQVString("\xE9").Compare("e"), 0);  // bytes unsigned
  EXPECT_EQ(w.Type(), T::TYPE_WCHAR);
  EXPECT_EQ(n.Type(), T::TYPE_CHAR);
  EXPECT_EQ(n.IsEqualTo(w), 1);
  EXPECT_EQ(n.IsEqualTo(wd), 0);

  CQVString m(L"HeLLo");
  EXPECT_EQ(m.CompareNoCase("hello"), 0);
  EXPECT_EQ(m.Type(), T::TYPE_CHAR);
  CQVString m2(L"HeLLo");
  EXPECT_EQ(m2.CompareNoCase(L"HELLO"), 0);
  EXPECT_EQ(m2.Type(), T::TYPE_CHAR);
  CQVString m3(L"abc");
  EXPECT_LT(m3.CompareNoCase(CQVString(L"ABD")), 0);
  EXPECT_EQ(m3.Type(), T::TYPE_CHAR);
  EXPECT_GT(m3.CompareNoCase("AB"), 0);
  EXPECT_NE(m3.CompareNoCase(L"abc\u20ac"), 0);
  CQVString m4(L"x\u20ac");
  EXPECT_EQ(m4.CompareNoCase(L"X\u20ac"), 0);
  EXPECT_EQ(m4.Type(), T::TYPE_WCHAR);
  // ASCII only: 233 and 201 differ.
  CQVString m5("\xE9");
  EXPECT_NE(m5.CompareNoCase("\xC9"), 0);
}

TEST(QVStringOps, URLDecode) {
  struct {
    std::string in;
    int mode;
    std::wstring out;  // empty: the string stays empty and 8-bit
  } cases[] = {
      {"a+b%20c%u0041", 0, L"a b cA"},
      {"a+b%20c%u0041", 1, L"a+b cA"},
      {"ab%4", 0, L"ab%4"},
      {"ab%", 0, L"ab%"},
      {"%zz", 0, std::wstring(1, L'\0')},
      {"x%00y", 0, std::wstring(L"x\0y", 3)},
      {"%C3%A9", 0, L"\u00c3\u00a9"},
      {"%u12", 0, L"%u12"},
      {"%u123", 0, L"%u123"},
      {"%U00e9x", 0, L"\u00e9x"},
      {"%uD83D", 0, std::wstring(1, static_cast<wchar_t>(0xD83D))},
      {"%4g%g4", 0, L"\u0004\u0000"},
      {"%ug", 2, L"%ug"},
      {"\xFF+", 2, L"\u00ff "},
      {"", 0, L""},
  };
  cases[11].out = std::wstring(L"\x04\0", 2);
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    CQVString s = Make(cases[i].in);
    s.URLDecode(cases[i].mode);
    if (cases[i].out.empty()) {
      EXPECT_EQ(s.Type(), T::TYPE_CHAR);
      EXPECT_EQ(s.GetLength(), 0);
    } else {
      EXPECT_EQ(W(s), cases[i].out);
    }
  }
  // Results beyond the wide limit leave the string empty.
  CQVString big(std::string(5000, 'u').c_str());
  big.URLDecode(0);
  EXPECT_EQ(big.GetLength(), 0);
  CQVString fits(std::string(4999, 'u').c_str());
  fits.URLDecode(0);
  EXPECT_EQ(W(fits), std::wstring(4999, L'u'));
  // A wide string that cannot be narrowed is decoded as it stands.
  CQVString e(L"\u20ac%41");
  e.URLDecode(0);
  EXPECT_EQ(W(e), L"\u20acA");
}

// Code points as a Python list literal.
std::string PyList(const std::wstring& s) {
  std::ostringstream o;
  o << "[";
  for (wchar_t c : s) o << static_cast<uint32_t>(c) << ",";
  o << "]";
  return o.str();
}

TEST(QVStringOps, UTF8AgainstPython) {
  const std::vector<std::wstring> texts = {
      L"a\u00e9\u2019",          L"\u007f\u0080\u00ff\u0100\u07ff\u0800\uffff",
      L"x\U0001F600y\U0010FFFF",  // above U+FFFF: dropped when encoding
      L"\u65e5\u672c\u8a9e",     std::wstring(1, static_cast<wchar_t>(0xD800)), L"plain ascii",
  };
  std::string script =
      "import sys\n"
      "def enc(cps):\n"
      "  s = ''.join(chr(c) for c in cps if 0 < c <= 0xFFFF)\n"
      "  return s.encode('utf-8', 'surrogatepass')\n"
      "def dec(b):\n"
      "  out = [ord(c) for c in b.decode('utf-8', 'surrogatepass')]\n"
      "  return [39 if c == 8217 else c for c in out if c]\n"
      "for cps in [";
  for (const auto& t : texts) script += PyList(t) + ",";
  script +=
      "]:\n"
      "  b = enc(cps)\n"
      "  print(b.hex(), ','.join(str(c) for c in dec(b)))\n"
      "print(bytes(range(1, 256)).decode('latin-1').encode('utf-8').hex())\n";
  std::istringstream lines(testref::RunPython(script));

  for (const auto& t : texts) {
    SCOPED_TRACE(PyList(t));
    std::string hex, decoded;
    lines >> hex >> decoded;
    CQVString s = Make(t);
    s.ASCIIToUTF8();
    if (t == L"plain ascii") {
      EXPECT_EQ(W(s), t);  // nothing to encode: stays wide
      continue;
    }
    const std::string utf8 = N(s);
    EXPECT_EQ(testref::ToHex(utf8.data(), utf8.size()), hex);
    s.UTF8ToASCII();
    // Pure ASCII (the characters above U+FFFF were dropped) stays 8-bit.
    const bool high = std::any_of(utf8.begin(), utf8.end(), [](char c) { return c & 0x80; });
    EXPECT_EQ(s.Type(), high ? T::TYPE_WCHAR : T::TYPE_CHAR);
    std::string got;
    CQVString wide(s);
    wide.ConvertTowchar_t();
    for (wchar_t c : W(wide))
      got += (got.empty() ? "" : ",") + std::to_string(static_cast<uint32_t>(c));
    EXPECT_EQ(got, decoded);
  }
  std::string latin;
  lines >> latin;
  std::string all;
  for (int i = 1; i < 256; i++) all += static_cast<char>(i);
  CQVString n = Make(all);
  n.ASCIIToUTF8();
  const std::string utf8 = N(n);
  EXPECT_EQ(testref::ToHex(utf8.data(), utf8.size()), latin);
}

TEST(QVStringOps, UTF8DecodingOfMalformedBytes) {
  struct {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"\xF0\x9F\x98\x80!", L"\u00f0!"},  // 4-byte form: lead kept, rest skipped
      {"a\xC3", L"a"},                    // continuation missing at the end
      {"a\xE2\x82", L"a"},
      {"\x80\xBF"
       "b",
       L"b"},                   // stray continuation bytes
      {"\xC3\x41", L"\u00c1"},  // the byte after a lead is taken as is
      {"\xFF\xFEz", L"\u00ff\u00fez"},
      {"\xE2\x80\x99s", L"'s"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    CQVString s = Make(cases[i].in);
    s.UTF8ToASCII();
    EXPECT_EQ(W(s), cases[i].out);
  }
  // Only a decoded zero: empty wide string.
  CQVString z = Make(std::string("\xC0\x80"));
  z.UTF8ToASCII();
  EXPECT_EQ(z.Type(), T::TYPE_WCHAR);
  EXPECT_EQ(z.GetLength(), 0);
  // Nothing to do for ASCII or wide strings.
  CQVString a("ascii");
  a.UTF8ToASCII();
  EXPECT_EQ(N(a), "ascii");
  CQVString w(L"\u00e9");
  w.UTF8ToASCII();
  EXPECT_EQ(W(w), L"\u00e9");
  // Encoding that would pass 19999 bytes ends empty.
  CQVString big = Make(std::string(10000, '\xE9'));
  big.ASCIIToUTF8();
  EXPECT_EQ(big.GetLength(), 0);
  EXPECT_EQ(big.Type(), T::TYPE_CHAR);
}

}  // namespace
