// The 8-bit text of a string, for the protocol code of the media paths,
// which works on bytes.
#pragma once

#include <string>

#include "util/qvstring.h"

inline std::string MediaText(const CQVString& s) {
  // Reading the characters may convert a string in place: use a copy.
  CQVString copy(s);
  const char* p = (char*)copy;
  return p ? std::string(p) : std::string();
}
