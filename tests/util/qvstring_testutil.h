// Reading a CQVString's contents in tests without converting it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "util/qvstring.h"

namespace qvtest {

// Contents of a wide string; fails the test when the string is 8-bit.
inline std::wstring W(CQVString& s) {
  EXPECT_EQ(s.Type(), CQVString::TYPE_WCHAR);
  if (s.Type() != CQVString::TYPE_WCHAR) return L"<8-bit>";
  return std::wstring(static_cast<const wchar_t*>(s.GetBuffer(0)), s.GetLength());
}

// Contents of an 8-bit string; fails the test when the string is wide.
inline std::string N(CQVString& s) {
  EXPECT_EQ(s.Type(), CQVString::TYPE_CHAR);
  if (s.Type() != CQVString::TYPE_CHAR) return "<wide>";
  return std::string(static_cast<const char*>(s.GetBuffer(0)), s.GetLength());
}

// Strings holding exactly these characters, embedded zeros included.
inline CQVString Make(const std::string& bytes) {
  CQVString s;
  s.Init(CQVString::TYPE_CHAR, static_cast<int>(bytes.size()) + 1, bytes.c_str());
  return s;
}

inline CQVString Make(const std::wstring& chars) {
  CQVString s;
  s.Init(CQVString::TYPE_WCHAR, static_cast<int>((chars.size() + 1) * sizeof(wchar_t)),
         chars.c_str());
  return s;
}

}  // namespace qvtest
