#include "graphics/fontserver.h"

#include <wchar.h>

namespace {

CFontServer* g_pFontServer = nullptr;

}  // namespace

CFontServer* GetFontServer() {
  return g_pFontServer;
}

void SetFontServer(CFontServer* server) {
  g_pFontServer = server;
}

std::vector<uint32_t> CFontServer::ToChars(const CQVString& text) {
  // Reading a string may change its type, so the caller's string is copied.
  CQVString wide(text);
  std::vector<uint32_t> chars;
  if (!wide.ConvertTowchar_t()) return chars;
  const wchar_t* p = wide;
  int n = wide.GetLength();
  for (int i = 0; i < n && p[i] != 0; i++) chars.push_back((uint32_t)p[i]);
  return chars;
}

uint64_t CFontServer::GetTextExtent(int size, int lineSize, const CQVString& text, int mode,
                                    int flags, int scale, int* halfHeight) {
  std::vector<uint32_t> chars = ToChars(text);
  return GetTextExtent(size, lineSize, chars.data(), (int)chars.size(), mode, flags, scale,
                       halfHeight);
}
