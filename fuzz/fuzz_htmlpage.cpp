// The HTTP response buffer over arbitrary bytes, arriving in two pieces: the
// decoded body never grows past what was received and a redirect's parts
// stay within their bound.
#include <cstdint>
#include <string>

#include "comm/htmlpage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t split = size ? data[0] % (size + 1) : 0;
  CHTMLPage page(1 << 20);
  page.Append(data, split);
  int state = page.ParseHeader();
  page.Append(data + split, size - split);
  state = page.ParseHeader();
  if (state < -1 || state > 1) __builtin_trap();
  if (page.GetLength() > size || page.GetBodyLength() > page.GetLength()) __builtin_trap();
  if (page.GetContentType().size() > CHTMLPage::kMaxContentType) __builtin_trap();
  std::string host, path;
  int https;
  if (page.GetRedirect(&host, &path, &https) && host.size() + path.size() > 2048) __builtin_trap();
  return 0;
}
