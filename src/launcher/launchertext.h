// CLauncherText: a label of the launcher pages, a text surface filling the
// widget whose size and colour follow a style: 0 (and any other value)
// S(16) white, 1 S(20) white, 2 S(14) blue, 3 S(14) green.
// CHzSeparator: a white horizontal band fading to alpha 0x30 at both ends
// (0x5A between 10 % and 90 % of its width).
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"

class CSurfText;
class CSurfVBO;
struct SurfVertexRecord;

class CLauncherText : public CLauncherSurf {
 public:
  CLauncherText(CSurf* parent, const CQVString& text, uint32_t style, uint32_t alignment);

  // Replaces the text and marks it changed.
  void SetText(const CQVString& text);
  CQVString GetText() const;
  // Orientation 0's font size.
  int32_t GetFontSize() const;
  // One size for both orientations.
  void SetFontSize(int32_t size);
  void SetTextColor(uint32_t colour);
  // Word-wrapped with at most lines lines.
  void SetWrapped(uint32_t lines);

  // The extent of the text at its font size (an empty text's for an empty
  // text), not the rectangle, so pages can size rows to their labels.
  void GetSize(int index, int32_t* width, int32_t* height) override;
  int Layout(const CQVRect& rect, int index) override;

  CSurfText* GetTextSurface() const { return m_text; }

 private:
  CSurfText* m_text;
};

class CHzSeparator : public CLauncherSurf {
 public:
  static constexpr int kVertices = 8;
  explicit CHzSeparator(CSurf* parent);

  // The strip's eight vertex records (x and y in thousandths of the strip).
  static void MakeVertices(SurfVertexRecord out[kVertices]);
  int Layout(const CQVRect& rect, int index) override;

  CSurfVBO* GetStrip() const { return m_strip; }

 private:
  CSurfVBO* m_strip;
};
