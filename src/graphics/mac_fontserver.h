// CmacFontServer: the font server used whenever the controller supplied no
// usable font. It measures, wraps and renders text in the fixed face "Arial"
// through the platform's text services (src/platform/fonts: the face
// fontconfig chooses for "Arial", HarfBuzz shaping, ICU line breaks, FreeType
// grey coverage) and keeps the platform text layout's quantities:
// - ascent, descent and leading are the face's hhea values at the size;
// - a line's width is its advances without trailing spaces; the measure adds
//   the trailing spaces back, each as wide as "1 1" less twice "1";
// - the line break is the last line-break opportunity whose line fits, else
//   as many characters as fit, at least one.
// Characters are cut to 16 bits and read as UTF-16 (a surrogate pair is one
// character).
//
// Threads: the faces are loaded once per process and shared, under the
// platform layer's lock; the corrected-size table has atomic entries. Any
// number of short-lived instances may measure and render at once.
#pragma once

#include <stdint.h>

#include <vector>

#include "graphics/fontserver.h"

class CmacFontServer : public CFontServer {
 public:
  // Texture sides above this are refused (null), whatever the text asks.
  static constexpr int kMaxTextureSide = 8192;
  // Sizes (after scaling) above this measure 0: the controller chooses
  // sizes, and no text that large can be shown.
  static constexpr int kMaxSize = 1 << 16;

  CmacFontServer() {}
  ~CmacFontServer() override {}

  uint64_t GetTextExtent(int size, int lineSize, const CQVString& text, int mode, int flags,
                         int scale, int* halfHeight) override;
  uint64_t GetTextExtent(int size, int lineSize, const uint32_t* chars, int count, int mode,
                         int flags, int scale, int* halfHeight) override;
  // One shaping of the whole text.
  void GetPrefixWidths(int size, int lineSize, const uint32_t* chars, int count, int mode,
                       int flags, std::vector<int32_t>* out) override;
  // The pen positions of one shaping: a line's measure adds room after its
  // last glyph that lies between no two of them.
  void GetCaretPositions(int size, int lineSize, const uint32_t* chars, int count, int flags,
                         std::vector<int32_t>* out) override;
  int CharsThatFit(int size, const uint32_t* chars, int count, int width) override;
  void UnloadFonts() override {}
  bool LoadFonts(uint32_t check) override { return false; }
  CGLDIB* RenderTextTexture(const CQVString& text, CTextParams* params) override;
  // Draws the coverage that RenderTextTexture would upload: each covered
  // pixel becomes the colour's channels x coverage / 255 with alpha =
  // coverage; pixels outside the bitmap are dropped. 1 when drawn.
  int DrawTextToDC(const CQVString& text, CTextParams* params, int x, int y, CQVDibDC* dc,
                   uint32_t colour) override;

  // ascent + descent + 1.5 of "Arial" at the size, truncated.
  static int LineHeightForSize(int size);
  // The size handed to the face for a requested size (see the .cpp).
  static int CorrectedSize(int size);

  // The text laid out as RenderTextTexture draws it: wrapped (wrap mode 1)
  // or cut to one line with "...", lines joined with line feeds.
  std::vector<uint16_t> LayOut(const std::vector<uint16_t>& units, const CTextParams& params);

  // The 8-bit coverage bitmap of the text (rows of `stride` bytes); false
  // when nothing is drawn (empty text, empty extent, no face, too large).
  struct Coverage {
    std::vector<uint8_t> pixels;
    int stride = 0, rows = 0;   // the bitmap: the text's size (or its ink's) rounded up to 4
    int width = 0, height = 0;  // the text's extent (the used size)
    int inkWidth = 0;           // columns from 0 holding ink: at least the width
    int inkHeight = 0;          // rows from 0 down to the last holding ink
  };
  bool RenderCoverage(const CQVString& text, const CTextParams& params, Coverage* out);

  static std::vector<uint16_t> ToUnits(const uint32_t* chars, int count);
  static std::vector<uint16_t> ToUnits(const CQVString& text);
};
