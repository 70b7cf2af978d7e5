// Storage, construction, assignment, appending, conversion, buffer access and
// formatting of CQVString.
#include "util/qvstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <random>
#include <string>

#include "qvstring_testutil.h"

namespace {

using T = CQVString;

using qvtest::Make;
using qvtest::N;
using qvtest::W;

TEST(QVString, DefaultIsPlatformTypeAndShared) {
  CQVString s;
  EXPECT_EQ(s.GetLength(), 0);
#if OVRA_TCHAR_WIDE
  EXPECT_EQ(s.Type(), T::TYPE_WCHAR);
  EXPECT_EQ(s.GetBuffer(0), CQVString::m_pWNULL);
#else
  EXPECT_EQ(s.Type(), T::TYPE_CHAR);
  EXPECT_EQ(s.GetBuffer(0), CQVString::m_pNULL);
#endif
  EXPECT_TRUE(CQVString::IsNULL(s.GetBuffer(0)));
  CQVString n(T::TYPE_CHAR), w(T::TYPE_WCHAR);
  EXPECT_EQ(n.GetBuffer(0), CQVString::m_pNULL);
  EXPECT_EQ(w.GetBuffer(0), CQVString::m_pWNULL);
}

TEST(QVString, NumberConstructorsAre8Bit) {
  struct {
    CQVString s;
    const char* text;
  } cases[] = {
      {CQVString(0), "0"},          {CQVString(-2147483647 - 1), "-2147483648"},
      {CQVString(1.5), "1.500000"}, {CQVString(-0.0000004), "-0.000000"},
      {CQVString(1e300), nullptr},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.s.Type(), T::TYPE_CHAR);
    if (c.text) {
      EXPECT_EQ(N(c.s), c.text);
    }
  }
  // 1e300 with six decimals is longer than the stack area.
  char ref[400];
  snprintf(ref, sizeof ref, "%f", 1e300);
  EXPECT_EQ(N(cases[4].s), ref);
}

TEST(QVString, TextConstructorsAndLimits) {
  const std::string n19999(19999, 'x'), n20000(20000, 'x');
  const std::wstring w4999(4999, L'y'), w5000(5000, L'y');
  struct {
    CQVString s;
    T::CQVSTRING_TYPE type;
    int length;
  } cases[] = {
      {CQVString(static_cast<const char*>(nullptr)), T::TYPE_CHAR, 0},
      {CQVString(static_cast<const wchar_t*>(nullptr)), T::TYPE_WCHAR, 0},
      {CQVString(n19999.c_str()), T::TYPE_CHAR, 19999},
      {CQVString(n20000.c_str()), T::TYPE_CHAR, 0},
      {CQVString(w4999.c_str()), T::TYPE_WCHAR, 4999},
      {CQVString(w5000.c_str()), T::TYPE_WCHAR, 0},
      {CQVString(n19999.c_str() + 1, "ab"), T::TYPE_CHAR, 0},
      {CQVString(n19999.c_str() + 1, "a"), T::TYPE_CHAR, 19999},
      {CQVString(w4999.c_str() + 1, L"ab"), T::TYPE_WCHAR, 0},
      {CQVString(w4999.c_str() + 1, L"a"), T::TYPE_WCHAR, 4999},
      {CQVString("ab", "cd"), T::TYPE_CHAR, 4},
      {CQVString(L"ab", L"cde"), T::TYPE_WCHAR, 5},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].s.Type(), cases[i].type);
    EXPECT_EQ(cases[i].s.GetLength(), cases[i].length);
  }
  EXPECT_EQ(N(cases[10].s), "abcd");
  EXPECT_EQ(W(cases[11].s), L"abcde");
}

TEST(QVString, AssignmentTypeRules) {
  CQVString w(L"wide"), n("narrow");
  CQVString d(T::TYPE_WCHAR);
  d = n;  // a string assignment copies the type
  EXPECT_EQ(N(d), "narrow");
  d = w;
  EXPECT_EQ(W(d), L"wide");
  d = d;
  EXPECT_EQ(W(d), L"wide");

  // A text assignment keeps the destination's type.
  CQVString dw(T::TYPE_WCHAR), dn(T::TYPE_CHAR);
  dw = "\xE9t\xE9";
  EXPECT_EQ(W(dw), std::wstring(L"\u00e9t\u00e9"));
  dn = L"caf\u00e9";
  EXPECT_EQ(N(dn), "caf\xE9");
  dn = L"1\u20ac";  // euro sign cannot be 8-bit
  EXPECT_EQ(dn.Type(), T::TYPE_CHAR);
  EXPECT_EQ(dn.GetLength(), 0);
  dn = L"\u00ff";  // 255 is refused too
  EXPECT_EQ(dn.GetLength(), 0);
  dn = "abc";
  dn = static_cast<const char*>(nullptr);
  EXPECT_EQ(dn.GetLength(), 0);
  EXPECT_EQ(dn.Type(), T::TYPE_CHAR);

  // Limits per destination type.
  const std::string n5000(5000, 'a');
  dw = n5000.c_str();
  EXPECT_EQ(dw.GetLength(), 0);
  dw = n5000.c_str() + 1;
  EXPECT_EQ(dw.GetLength(), 4999);
  EXPECT_EQ(dw.Type(), T::TYPE_WCHAR);

  // Assigning the string's own text.
  CQVString self("self text");
  self = static_cast<char*>(self) + 5;
  EXPECT_EQ(N(self), "text");
}

TEST(QVString, Appending) {
  CQVString s(L"ab");
  s += "cd";  // narrows
  EXPECT_EQ(N(s), "abcd");
  s += L"\u20ac";  // widens
  EXPECT_EQ(W(s), L"abcd\u20ac");
  s += 'x';  // cannot narrow: the text is appended widened
  EXPECT_EQ(W(s), L"abcd\u20acx");
  s += L'y';
  EXPECT_EQ(W(s), L"abcd\u20acxy");

  CQVString e(T::TYPE_WCHAR);
  e += "";  // nothing appended, narrowed all the same
  EXPECT_EQ(e.Type(), T::TYPE_CHAR);
  EXPECT_EQ(e.GetLength(), 0);

  // Limits: 19999 8-bit characters, 4999 wide.
  const std::string n19998(19998, 'n');
  CQVString big(n19998.c_str());
  big += "12";
  EXPECT_EQ(big.GetLength(), 19998);
  big += "1";
  EXPECT_EQ(big.GetLength(), 19999);
  big += '2';
  EXPECT_EQ(big.GetLength(), 19999);

  const std::wstring w4998(4998, L'w');
  CQVString wbig(w4998.c_str());
  wbig += L"12";
  EXPECT_EQ(wbig.GetLength(), 4998);
  wbig += L'1';
  EXPECT_EQ(wbig.GetLength(), 4999);

  CQVString self("ab");
  self += static_cast<char*>(self);
  EXPECT_EQ(N(self), "abab");
}

// Appends reuse room left by earlier growth. Random pieces, 8-bit and
// wide, interleaved with the operations that shrink a string in place or
// change its type, against a model; the sanitizer build catches any write
// past an allocation.
TEST(QVString, AppendsGrowingAndShrinkingMatchModel) {
  std::mt19937 rng(1217);
  for (int round = 0; round < 40; round++) {
    CQVString s(T::TYPE_CHAR);
    std::wstring model;  // characters 0..254 only, so both types hold them
    bool wide = false;
    for (int op = 0; op < 400; op++) {
      const int kind = (int)(rng() % 10);
      const size_t n = 1 + rng() % (kind == 0 ? 300 : 12);
      std::wstring piece;
      for (size_t i = 0; i < n; i++) piece += (wchar_t)(1 + rng() % 254);
      if (kind <= 5) {
        // 8-bit piece: the string narrows first.
        std::string narrow(piece.begin(), piece.end());
        s += narrow.c_str();
        wide = false;
        if (model.size() + n + 1 <= 20000) model += piece;
      } else if (kind <= 7) {
        s += piece.c_str();
        wide = true;
        if ((model.size() + n + 1) * sizeof(wchar_t) <= 20000) model += piece;
      } else if (kind == 8) {
        // Shrink in place: the allocation stays, the size drops.
        const int keep = (int)(rng() % (model.size() + 1));
        s.GetBuffer(0);
        s.ReleaseBuffer(keep);
        model.resize((size_t)keep);
      } else if (wide) {
        ASSERT_TRUE(s.ConvertTochar());
        wide = false;
      } else if ((model.size() + 1) * sizeof(wchar_t) <= 20000) {
        s.ConvertTowchar_t();
        wide = true;
      }
      ASSERT_EQ(s.Type(), wide ? T::TYPE_WCHAR : T::TYPE_CHAR) << round << " " << op;
      if (wide) {
        ASSERT_EQ(W(s), model) << round << " " << op;
      } else {
        ASSERT_EQ(N(s), std::string(model.begin(), model.end())) << round << " " << op;
      }
    }
  }
}

TEST(QVString, InitForms) {
  CQVString s;
  EXPECT_EQ(s.Init(T::TYPE_CHAR, 4, "abc"), 1);
  EXPECT_EQ(N(s), "abc");
  EXPECT_EQ(s.Init(T::TYPE_WCHAR, 4, L""), 1);
  EXPECT_EQ(s.GetBuffer(0), CQVString::m_pWNULL);
  EXPECT_EQ(s.Init(T::TYPE_CHAR, 1, ""), 1);
  EXPECT_EQ(s.GetBuffer(0), CQVString::m_pNULL);
  struct {
    T::CQVSTRING_TYPE type;
    int size;
    const void* src;
  } refused[] = {
      {T::TYPE_WCHAR, 0, L"x"},
      {T::TYPE_CHAR, 20001, "x"},
      {T::TYPE_WCHAR, 8, nullptr},
      {T::TYPE_CHAR, -5, "x"},
  };
  for (auto& r : refused) {
    s = "filled";
    EXPECT_EQ(s.Init(r.type, r.size, r.src), 0);
    EXPECT_EQ(s.Type(), r.type);
    EXPECT_EQ(s.GetLength(), 0);
  }
  // A source without its terminator is still read only for `size` bytes.
  const char noTerm[3] = {'x', 'y', 'z'};
  EXPECT_EQ(s.Init(T::TYPE_CHAR, 3, noTerm), 1);
  EXPECT_EQ(N(s), "xy");

  // Allocation form, filled through the buffer.
  EXPECT_EQ(s.Init(T::TYPE_CHAR, 6), 1);
  char* b = s.GetBufferCHAR(5);
  ASSERT_NE(b, nullptr);
  memcpy(b, "hello", 5);
  s.ReleaseBuffer(5);
  EXPECT_EQ(N(s), "hello");
  EXPECT_EQ(s.Init(T::TYPE_WCHAR, 20004), 0);
  EXPECT_EQ(s.Type(), T::TYPE_WCHAR);
  EXPECT_EQ(s.GetLength(), 0);
}

TEST(QVString, Conversions) {
  // Narrowing then widening restores characters 0 to 254.
  wchar_t all[255];
  for (int i = 1; i < 255; i++) all[i - 1] = static_cast<wchar_t>(i);
  all[254] = 0;
  CQVString s(all);
  EXPECT_EQ(s.ConvertTochar(), 1);
  EXPECT_EQ(s.GetLength(), 254);
  EXPECT_EQ(static_cast<unsigned char>(N(s)[253]), 254);
  EXPECT_EQ(s.ConvertTowchar_t(), 1);
  EXPECT_EQ(W(s), std::wstring(all));

  CQVString y(L"a\u00ff");
  EXPECT_EQ(y.ConvertTochar(), 0);
  EXPECT_EQ(W(y), L"a\u00ff");
  EXPECT_EQ(y.ConvertTo8Bit(), 1);
  EXPECT_EQ(N(y), "a\xFF");

  CQVString euro(L"\u20ac");
  EXPECT_STREQ(static_cast<char*>(euro), "");
  EXPECT_EQ(euro.Type(), T::TYPE_WCHAR);
  EXPECT_EQ(euro.ConvertTo8Bit(), 0);
  EXPECT_EQ(wcscmp(static_cast<wchar_t*>(euro), L"\u20ac"), 0);

  CQVString e(T::TYPE_WCHAR);
  EXPECT_EQ(e.ConvertTochar(), 1);
  EXPECT_EQ(e.Type(), T::TYPE_CHAR);
  EXPECT_EQ(e.GetLength(), 0);

  // Widening has no limit.
  CQVString six(std::string(6000, 'q').c_str());
  EXPECT_EQ(six.ConvertTowchar_t(), 1);
  EXPECT_EQ(six.GetLength(), 6000);
  CQVString copy(six);  // a copy keeps it whole
  EXPECT_EQ(copy.GetLength(), 6000);
  EXPECT_EQ(W(copy), std::wstring(6000, L'q'));

  CQVString t("tc");
  EXPECT_EQ(t.ConvertToTCHAR(), 1);
  EXPECT_EQ(t.Type(), T::TYPE_TCHAR);

  CQVString idx(L"ab");
  EXPECT_EQ(idx[1], L'b');
  EXPECT_EQ(idx[2], 0);
  idx[0] = L'z';
  EXPECT_EQ(W(idx), L"zb");
  idx[7] = L'q';  // outside: nothing written into the string
  EXPECT_EQ(W(idx), L"zb");
  EXPECT_EQ(idx[-1], 0);
}

TEST(QVString, GetBufferAndRelease) {
  CQVString s("abc");
  char* b = static_cast<char*>(s.GetBuffer(10));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(memcmp(b, "abc\0\0\0\0\0\0\0\0", 11), 0);
  memcpy(b, "abcdef", 6);
  s.ReleaseBuffer(-1);
  EXPECT_EQ(N(s), "abcdef");
  EXPECT_EQ(s.GetBuffer(3), s.GetBuffer(6));  // room already: same buffer
  s.ReleaseBuffer(0);
  EXPECT_EQ(s.GetBuffer(0), CQVString::m_pNULL);

  s = "keep";
  EXPECT_EQ(s.GetBuffer(20000), nullptr);
  EXPECT_EQ(N(s), "keep");
  EXPECT_NE(s.GetBuffer(19999), nullptr);
  s.ReleaseBuffer(-1);
  EXPECT_EQ(N(s), "keep");

  // Lengths past the writable area are cut to it; an area without a
  // terminator keeps all but its last cell.
  s = "xyz";
  b = s.GetBufferCHAR(8);
  memset(b, 'k', 9);
  s.ReleaseBuffer(-1);
  EXPECT_EQ(N(s), std::string(8, 'k'));
  b = s.GetBufferCHAR(8);
  s.ReleaseBuffer(1000);
  EXPECT_EQ(s.GetLength(), 8);
  s.ReleaseBuffer(-7);  // treated as -1
  EXPECT_EQ(s.GetLength(), 8);

  CQVString w(L"wi");
  wchar_t* wb = w.GetBufferWCHAR(4);
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wmemcmp(wb, L"wi\0\0", 5), 0);
  wmemcpy(wb, L"wxyz", 5);
  w.ReleaseBuffer(-1);
  EXPECT_EQ(W(w), L"wxyz");
  EXPECT_EQ(w.GetBuffer(5000), nullptr);
  EXPECT_NE(w.GetBuffer(4999), nullptr);
  w.ReleaseBufferCHAR(2);
  EXPECT_EQ(W(w), L"wx");

  // GetBufferCHAR narrows; a string that cannot be narrowed gets no buffer.
  CQVString n(L"to narrow");
  EXPECT_STREQ(n.GetBufferCHAR(n.GetLength()), "to narrow");
  CQVString euro(L"\u20ac");
  EXPECT_EQ(euro.GetBufferCHAR(1), nullptr);
  EXPECT_EQ(euro.Type(), T::TYPE_WCHAR);

  CQVString t("t");
  QVTCHAR* tb = t.GetBufferTCHAR(1);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb[0], QVT('t'));
  EXPECT_EQ(t.Type(), T::TYPE_TCHAR);

  CQVString neg("neg");
  EXPECT_EQ(neg.GetBuffer(-3), neg.GetBuffer(0));
  EXPECT_EQ(N(neg), "neg");
}

TEST(QVString, NarrowFormat) {
  CQVString s(L"wide before");
  EXPECT_EQ(s.Format("%d-%s", 42, "x"), 4);
  EXPECT_EQ(N(s), "42-x");

  const std::string t300(300, 'p'), t19999(19999, 'q'), t25000(25000, 'r');
  EXPECT_EQ(s.Format("%s", t300.c_str()), 300);
  EXPECT_EQ(N(s), t300);
  EXPECT_EQ(s.Format("%s", t19999.c_str()), 19999);
  EXPECT_EQ(N(s), t19999);
  EXPECT_EQ(s.Format("%s!", t19999.c_str()), 0);
  EXPECT_EQ(s.Format("%s", t25000.c_str()), 0);
  EXPECT_EQ(s.Type(), T::TYPE_CHAR);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.Format("%s", ""), 0);
  EXPECT_EQ(s.GetBuffer(0), CQVString::m_pNULL);

  // The formatter failing outright (a wide argument that the C locale
  // cannot encode) walks the growing buffers and ends empty.
  s = "x";
  EXPECT_EQ(s.Format("%ls", L"\u20ac"), 0);
  EXPECT_EQ(s.Type(), T::TYPE_CHAR);
  EXPECT_EQ(s.GetLength(), 0);

  // Arguments may point into the string being formatted.
  CQVString path("dir");
  EXPECT_EQ(path.Format("%s/%s", static_cast<char*>(path), "file"), 8);
  EXPECT_EQ(N(path), "dir/file");
  const std::string long400(400, 'l');
  path = long400.c_str();
  EXPECT_EQ(path.Format("%s+", static_cast<char*>(path)), 401);
  EXPECT_EQ(N(path), long400 + "+");
}

TEST(QVString, WideFormat) {
  CQVString s("narrow before");
  EXPECT_EQ(s.Format(L"%s", L"w\u20ac"), 2);
  EXPECT_EQ(W(s), L"w\u20ac");

  struct {
    const wchar_t* format;
    const wchar_t* arg;
    const wchar_t* out;
  } cases[] = {
      {L"%-8s|", L"ab", L"ab      |"},
      {L"%5s|", L"ab", L"   ab|"},
      {L"%.1s|", L"ab", L"a|"},
      {L"%*s|", nullptr, L"   xy|"},
      {L"%ls|", L"ab", L"ab|"},
      {L"100%%s %s", L"ab", L"100%s ab"},
      {L"%", nullptr, L""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.format));
    int n;
    if (wcscmp(c.format, L"%*s|") == 0)
      n = s.Format(c.format, 5, L"xy");
    else if (c.arg)
      n = s.Format(c.format, c.arg);
    else
      n = s.Format(c.format);
    EXPECT_EQ(W(s), c.out);
    EXPECT_EQ(n, static_cast<int>(wcslen(c.out)));
  }

  EXPECT_EQ(s.Format(L"%d:%c", 7, L'z'), 3);
  EXPECT_EQ(W(s), L"7:z");

  // Retry paths: 300 characters need the first grown buffer; the longest
  // result is 4862 characters; beyond that the string ends empty and wide.
  const std::wstring w300(300, L'v'), w4862(4862, L'v'), w4863(4863, L'v'), w5000(5000, L'v');
  EXPECT_EQ(s.Format(L"%s", w300.c_str()), 300);
  EXPECT_EQ(W(s), w300);
  EXPECT_EQ(s.Format(L"%s", w4862.c_str()), 4862);
  EXPECT_EQ(W(s), w4862);
  for (auto* w : {&w4863, &w5000}) {
    s = "x";
    EXPECT_EQ(s.Format(L"%s", w->c_str()), 0);
    EXPECT_EQ(s.Type(), T::TYPE_WCHAR);
    EXPECT_EQ(s.GetLength(), 0);
  }

  CQVString self(L"me");
  EXPECT_EQ(self.Format(L"%s%s", static_cast<wchar_t*>(self), static_cast<wchar_t*>(self)), 4);
  EXPECT_EQ(W(self), L"meme");
}

TEST(QVString, XStringIs8Bit) {
  CQVXString x("days", "Time");
  EXPECT_EQ(x.Type(), T::TYPE_CHAR);
  EXPECT_EQ(N(x), "days");
  CQVString* base = &x;
  EXPECT_STREQ(base->GetBufferCHAR(4), "days");
}

}  // namespace
