// Address and number texts as they arrive from users, files and peers, and
// interface listings as a command prints them.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "util/qvsock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size);  // stops at an embedded NUL like callers do
  const char* t = text.c_str();
  unsigned char a, b, c, d;
  unsigned int port32;
  IsAddress(t);
  ParseAddress(t, "", &a, &b, &c, &d, &port32);
  ParseAddress(t, nullptr, &a, &b, &c, &d, nullptr);
  if (size > 2) ParseAddress(t + 2, text.substr(0, 2).c_str(), &a, &b, &c, &d, &port32);
  StringToIP(t);
  int n = size ? data[0] % 30 : 0;
  HexToInt(t, n);
  DecToInt(t, n);
  std::wstring wide(text.begin(), text.end());
  HexToInt(wide.c_str(), n);
  DecToInt(wide.c_str(), n);

  // What ParseIP accepts, written back out, is an address again.
  unsigned int address;
  unsigned short port;
  if (ParseIP(t, &address, &port)) {
    unsigned char bytes[4];
    memcpy(bytes, &address, 4);
    char again[32];
    snprintf(again, sizeof again, "%u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3], port);
    unsigned int address2;
    unsigned short port2;
    if (!IsAddress(again) || !ParseIP(again, &address2, &port2) || address2 != address ||
        port2 != port)
      abort();
  }
  // The text as an interface listing: the block of whatever name its first
  // word gives, read only within the text.
  std::string name = text.substr(0, text.find_first_of(" \t:\n"));
  CNetConfig config(t, name.c_str());
  if (config.m_valid > 1 || config.m_up > 1 || (config.m_valid && !config.m_address)) abort();
  return 0;
}
