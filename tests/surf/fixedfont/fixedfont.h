// A font server for tests whose every glyph is a solid cell: each character
// advances by the same width at a size (size x advancePercent / 100, at
// least 1) and is `size` pixels tall; a space advances but leaves its cell
// empty. Widths, caret positions and pixels are then plain arithmetic in the
// test. It counts its calls, so tests can tell a one-pass measure from a
// measure per prefix, and how many characters it measured.
//
// Rendering makes 8-bit coverage (255 in a glyph's cell, 0 elsewhere) as a
// GL alpha texture through the installed CGLServices (a handed-over texture
// is reused or queued as the real servers do), as a memory bitmap for
// output option bit 0, or into a 32-bit bitmap for DrawTextToDC. Wrap mode
// 1 breaks lines at the cells that fit the box width; other modes give one
// line.
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "graphics/fontserver.h"

namespace surftest {

class CFixedFontServer : public CFontServer {
 public:
  explicit CFixedFontServer(int advancePercent = 50) : m_percent(advancePercent) {}

  // The advance of every glyph at a size.
  int Advance(int size) const;
  // Width of n glyphs at a size.
  int Width(int size, int n) const { return Advance(size) * n; }

  int CountLines(int size, int lineSize, int width, int maxLines, const CQVString& text) override;
  using CFontServer::GetTextExtent;
  uint64_t GetTextExtent(int size, int lineSize, const uint32_t* chars, int count, int mode,
                         int flags, int scale, int* halfHeight) override;
  void GetPrefixWidths(int size, int lineSize, const uint32_t* chars, int count, int mode,
                       int flags, std::vector<int32_t>* out) override;
  int CharsThatFit(int size, const uint32_t* chars, int count, int width) override;
  CGLDIB* RenderTextTexture(const CQVString& text, CTextParams* params) override;
  int DrawTextToDC(const CQVString& text, CTextParams* params, int x, int y, CQVDibDC* dc,
                   uint32_t colour) override;

  // The coverage RenderTextTexture uploads: rows of `stride` bytes.
  struct Coverage {
    std::vector<uint8_t> pixels;
    int stride = 0, rows = 0, width = 0, height = 0;
  };
  // False for an empty text, a size below 1 or a box too large.
  bool Lay(const std::vector<uint32_t>& chars, const CTextParams& params, Coverage* out) const;

  // When set, RenderTextTexture and the extents answer nothing (a server
  // that cannot render), to exercise the fallback.
  bool refuse = false;
  std::atomic<int> extents{0}, prefixCalls{0}, renders{0}, draws{0};
  // Characters handed to the extents, the prefix widths and CharsThatFit:
  // the measuring work a caller asked for.
  std::atomic<int64_t> measured{0};
  CTextParams lastParams;

 private:
  int m_percent;
};

// Points fontconfig at the DejaVu folder alone (a file in a temporary
// folder), once per process and before the first fontconfig call: the
// platform server that text falls back to then finds the same face on every
// machine, and the distribution's configuration, which leaves a block
// unfreed at exit, is never read.
void UseDejaVuFontConfig();

}  // namespace surftest
