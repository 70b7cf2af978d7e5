// The bitmap-font file through CQVFontServer::LoadFontsFrom, then every
// loaded font lays out, measures and draws a text chosen by the input's
// first bytes: glyph entries that point anywhere must read only inside the
// font's bitmap and write only inside the text bitmap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/qvfont.h"
#include "util/qvmemfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryFile file;
  if (!file.Open(CQVFile::MODE_WRITE)) return 0;
  file.Write(data, (uint32_t)size);
  file.Seek(0, 0);
  CQVFontServer server;
  if (!server.LoadFontsFrom(&file, 0, 0)) return 0;
  std::vector<uint32_t> text;
  for (size_t i = 0; i < size && i < 24; i++) text.push_back(data[i] % 4 == 0 ? '\n' : data[i]);
  for (int i = 0; i < server.GetFontCount(); i++) {
    const CQVFont* font = server.GetFont(i);
    CTextParams p;
    p.width = 60;
    p.wrapMode = 1;
    p.maxLines = 3;
    std::vector<uint32_t> laid = server.LayOut(*font, text, p);
    int w = 0, h = 0;
    font->Measure(laid.data(), (int)laid.size(), &w, &h);
    const int stride = 64, rows = 48;
    std::vector<uint8_t> bits(stride * rows);
    font->DrawLine(laid.data(), (int)laid.size(), -3, 2, bits.data(), stride, rows);
  }
  return 0;
}
