// CQVFont and CQVFontServer: pre-rendered bitmap fonts, one per pixel height,
// from the controller's file "ZELVIEWER.FONT". Text is measured and rendered
// with the font of the nearest available height.
//
// File (little-endian): string record name, u32, u32, u32 font count,
// i32 uncompressed size (1..40,000,000), i32 compressed size
// (1..20,000,000), then one zlib stream holding the font records: u32
// record length (bytes after this field), u32 height, u32 mode (1:
// run-length coded, else 2 bits per pixel), u32 stride, u32 rows, 65535 u32
// glyph entries (bits 0-7 advance, bits 8-31 byte offset of the glyph), then
// stride x rows bitmap bytes.
//
// Threads: the font list changes only in LoadFonts and UnloadFonts, which
// the dispatcher runs under the render lock while no text is rendered.
#pragma once

#include <stdint.h>

#include <vector>

#include "graphics/fontserver.h"
#include "util/qvarray.h"
#include "util/qvstring.h"

class CQVFile;

class CQVFont : public CQVNode {
 public:
  static constexpr uint32_t kGlyphs = 65535;
  static constexpr uint32_t kMaxHeight = 1024;
  static constexpr uint32_t kHeaderSize = 16;  // height, mode, stride, rows
  static constexpr uint32_t kModeRunLength = 1;

  // A font from one record (after its length field) of `length` bytes; null
  // when the record cannot hold what its header says.
  static CQVFont* FromRecord(const uint8_t* record, uint32_t length);
  ~CQVFont() override {}

  uint32_t GetHeight() const { return m_height; }
  uint32_t GetMode() const { return m_mode; }
  // Low byte of the glyph entry; 0 from 65535 on.
  uint32_t Advance(uint32_t ch) const { return ch < kGlyphs ? m_table[ch] & 0xFF : 0; }
  // Widest line's advances (lines split at line feeds) and lines x height.
  void Measure(const uint32_t* chars, int count, int* width, int* height) const;
  // Where a line of at most `width` ends; see the .cpp.
  int FindBreak(const uint32_t* chars, int count, int width, int lookBack,
                bool stopAtLineEnds) const;
  // Draws one line with its top left at (x, y) into an 8-bit bitmap; pixels
  // outside it are dropped, and glyph reads stay inside the font's bitmap.
  void DrawLine(const uint32_t* chars, int count, int x, int y, uint8_t* bits, int stride,
                int rows) const;

 private:
  CQVFont() {}
  uint32_t m_height = 0;
  uint32_t m_mode = 0;
  uint32_t m_stride = 0;
  uint32_t m_rows = 0;
  std::vector<uint32_t> m_table;
  std::vector<uint8_t> m_bitmap;
};

class CQVFontServer : public CFontServer {
 public:
  static constexpr int32_t kMaxUncompressed = 40000000;
  static constexpr int32_t kMaxCompressed = 20000000;
  // Text bitmaps larger than this are refused (null).
  static constexpr int kMaxSide = 16384;

  CQVFontServer() : m_expectedName("Arial") {}
  ~CQVFontServer() override { m_fonts.DeleteAll(); }

  int FontIndexForSize(int size) override;
  int SizeOfFontIndex(int index) override;
  int NearestFontSize(int size) override;
  using CFontServer::GetTextExtent;
  uint64_t GetTextExtent(int size, int lineSize, const CQVString& text, int mode, int flags,
                         int scale, int* halfHeight) override;
  void UnloadFonts() override { m_fonts.DeleteAll(); }
  // Loads "ZELVIEWER.FONT" from the cache folder.
  bool LoadFonts(uint32_t check) override;
  CGLDIB* RenderTextTexture(const CQVString& text, CTextParams* params) override;

  // The loading itself, from any open file; `fileSize` is checked against the
  // expected size when `check` is non-zero. The list changes only on success.
  bool LoadFontsFrom(CQVFile* file, uint32_t check, uint32_t fileSize);
  int GetFontCount() const { return m_fonts.GetCount(); }
  const CQVFont* GetFont(int index) const;

  // The text as the bitmap is drawn from it: unchanged when it fits,
  // else wrapped into lines or cut with "...".
  std::vector<uint32_t> LayOut(const CQVFont& font, const std::vector<uint32_t>& text,
                               const CTextParams& params) const;

 private:
  const CQVFont* FontOfSize(int size);

  CQVLinkList m_fonts;
  CQVString m_expectedName;
  uint32_t m_expectedSize = 0;
};
