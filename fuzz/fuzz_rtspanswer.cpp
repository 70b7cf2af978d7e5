// RTSP answers, URLs and challenges from arbitrary bytes: every value is a
// bounded copy of bytes that were given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/rtspanswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  CRTSPAnswer answer(bytes.data(), bytes.size());
  if (answer.HeaderLength() > size) __builtin_trap();
  std::string value;
  for (const char* name : {"Session", "Transport", "Content-Base", "RTCP-Interval"}) {
    if (answer.GetHeader(name, &value) && value.size() > kMaxHeaderValue) __builtin_trap();
  }
  uint16_t port = 0;
  uint32_t channel = 0;
  ParseTransport(value, &port, &channel);
  SessionIdOf(value);
  CAuthChallenge c = ChooseChallenge(answer.GetHeaders("WWW-Authenticate"));
  if (c.realm.size() > kMaxHeaderValue || c.nonce.size() > kMaxHeaderValue) __builtin_trap();
  std::string text(data, data + size);
  CRTSPURL url;
  if (ParseRTSPURL(text, &url) && (url.port == 0 || url.host.empty())) __builtin_trap();
  StripUserInfo(text);
  return 0;
}
