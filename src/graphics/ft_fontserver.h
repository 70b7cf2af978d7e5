// CFT_FontServer: renders the TrueType file the controller supplies with
// FreeType 2 and its cache (one face, four sizes, 1 MiB). It measures, wraps
// and cuts text, and renders it into GL alpha textures, memory bitmaps,
// caller buffers, outlined RGBA textures and 32-bit bitmaps.
//
// Glyphs are hinted for the light target. Glyph images come from the
// small-bitmap cache at the pixel size of the size table's line height; from
// a glyph size of 128 on, outlines from the image cache are rasterised
// instead (the small-bitmap cache holds glyphs up to 255 pixels only).
//
// Threads: the render thread and the dispatching thread measure at once, and
// FreeType is not thread-safe: every public operation holds m_lock, which
// guards the library, the caches, the size table and the mask disc. It is
// taken after the render lock and no other lock is taken under it.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "graphics/fontserver.h"

struct FT_MemoryRec_;
struct FT_LibraryRec_;
struct FTC_ManagerRec_;
struct FTC_CMapCacheRec_;
struct FTC_SBitCacheRec_;
struct FTC_ImageCacheRec_;

class CFT_FontServer : public CFontServer {
 public:
  // The font path is a 512-byte field with its terminator: longer paths are
  // refused rather than cut.
  static constexpr int kPathSize = 512;
  static constexpr int kSizeTableEntries = 1024;
  // Bitmap sides above this are refused (null): no surface shows more.
  static constexpr int kMaxSide = 16384;
  // From this glyph size on, outlines are rasterised instead of cached bitmaps.
  static constexpr int kOutlineSize = 128;

  enum GlyphKind : uint32_t {
    GLYPH_ORDINARY = 0,
    GLYPH_SPACE = 1,
    GLYPH_BREAK = 2,
    GLYPH_MASK = 4
  };
  struct Glyph {
    uint32_t index = 0;
    uint32_t advance = 0;
    uint32_t kind = GLYPH_ORDINARY;
  };
  struct Metrics {
    int lineHeight = 0;
    int ascent = 0;
    int descent = 0;
  };

  CFT_FontServer();
  ~CFT_FontServer() override;

  bool IsFont(const CQVString& path) override;
  bool IsFont2(const CQVString& path) override { return IsFont(path); }
  bool SetFontFile(const CQVString& path) override;
  int AdjustLineHeight(int lineHeight, int lineSize) override;
  int CountLines(int size, int lineSize, int width, int maxLines, const CQVString& text) override;
  using CFontServer::GetTextExtent;
  uint64_t GetTextExtent(int size, int lineSize, const uint32_t* chars, int count, int mode,
                         int flags, int scale, int* halfHeight) override;
  // One pass over the advances.
  void GetPrefixWidths(int size, int lineSize, const uint32_t* chars, int count, int mode,
                       int flags, std::vector<int32_t>* out) override;
  int CharsThatFit(int size, const uint32_t* chars, int count, int width) override;
  void UnloadFonts() override {}
  bool LoadFonts(uint32_t check) override { return false; }
  CGLDIB* RenderTextTexture(const CQVString& text, CTextParams* params) override;
  int DrawTextToDC(const CQVString& text, CTextParams* params, int x, int y, CQVDibDC* dc,
                   uint32_t colour) override;

  virtual uint64_t MeasureChars(int size, int lineSize, const uint32_t* chars, int count, int mode,
                                int flags);
  virtual int CountWrappedLines(int size, int lineSize, int width, int maxLines,
                                const uint32_t* chars, int count);
  virtual CGLDIB* RenderCharsTexture(const uint32_t* chars, int count, CTextParams* params);

  // The size table entry of a pixel size (made on first use); false for
  // sizes below 1 and when the face cannot be opened.
  bool GetSizeMetrics(int size, Metrics* out);
  // The metrics of a line size in 1/64 units (not cached).
  bool GetLineMetrics(int lineSize, Metrics* out);
  const char* GetFontPath() const { return m_fontPath; }
  // Blocks FreeType has allocated for this server so far. Every glyph the
  // cache loads (a miss) allocates; text drawn or measured again from a
  // warm cache allocates nothing.
  uint64_t CountFreeTypeAllocations() const;

  // Coverage of the laid-out text: what the memory and texture outputs hold.
  struct Coverage {
    std::vector<uint8_t> pixels;
    int stride = 0, rows = 0;
    int usedWidth = 0, usedHeight = 0;
    int centre = 0;
  };

  // Where coverage goes (defined with the server).
  class Sink;

 private:
  struct Layout;

  // The advances of the characters summed into *width (prefix sums into
  // (*prefix)[1..count] when given); the line height, or 0 when the size
  // has no metrics or a character other than a space or line break has no
  // glyph.
  int SumAdvances(int size, int lineSize, const uint32_t* chars, int count, int flags,
                  uint64_t* width, std::vector<int32_t>* prefix);
  bool Lookup(uint32_t ch, int pixelSize, uint32_t loadFlags, uint32_t* glyph, uint32_t* advance);
  bool MakeLayout(const uint32_t* chars, int count, CTextParams* params, bool forDC, Layout* out);
  // Draws one line with its top at row `top`: cached glyph bitmaps, or the
  // glyph outlines when the layout asks for them.
  void DrawLine(const Layout& lay, int line, int penX, int top, Sink* sink);
  const uint8_t* MaskDisc(int diameter);
  CGLDIB* RenderOutlined(const Layout& lay, CTextParams* params);

  std::recursive_mutex m_lock;
  char m_fontPath[kPathSize] = {};
  std::atomic<uint64_t> m_allocations{0};
  FT_MemoryRec_* m_memory = nullptr;  // the library's; outlives it
  FT_LibraryRec_* m_library = nullptr;
  FTC_ManagerRec_* m_manager = nullptr;
  FTC_CMapCacheRec_* m_cmapCache = nullptr;
  FTC_SBitCacheRec_* m_sbitCache = nullptr;
  FTC_ImageCacheRec_* m_imageCache = nullptr;
  Metrics m_sizeTable[kSizeTableEntries] = {};
  std::vector<uint8_t> m_disc;
  int m_discDiameter = 0;
};
