// CSurfText: a surface that shows one string (type codes 6, 24, 51, 55, and
// built directly by other widgets). The global font server lays the text
// out and renders it into a texture drawn as one quad. On top of that:
// alignment in the rectangle, wrapped-height measurement, a marquee for a
// line wider than the rectangle, a blinking caret that presses place
// (reported as 20185 sub-code 1), an extent report (sub-code 2), a badge
// (the text knocked out of a disc), and font-size groups whose members share
// the largest size at which all of them fit. Below a group root the text is
// drawn into the root's shared text atlas instead of a texture of its own.
//
// Threads: payloads and text changes only store values and mark the texture
// out of date; textures, quads, the marquee buffer and the caret are made,
// drawn and freed in Paint on the render thread. Everything runs under the
// scene's render-tree lock.
#pragma once

#include <stdint.h>

#include <vector>

#include "graphics/fontserver.h"
#include "surf/surf.h"
#include "util/qvstring.h"

class CFontServer;
class CGLDIB;
class CSurfRect;
class CVBO;

// The scrolling strip of a marquee: eight vertices of (x, y, z, u, v,
// fade), pairs top and bottom, with the fades faded out at both ends.
class CMarqueeVBO {
 public:
  static constexpr uint32_t kNoBuffer = 0xFFFFFFFF;
  static constexpr int kFloatsPerVertex = 6;
  static constexpr int kMaxVertices = 8;

  CMarqueeVBO() = default;
  CMarqueeVBO(const CMarqueeVBO&) = delete;
  CMarqueeVBO& operator=(const CMarqueeVBO&) = delete;
  // The buffer name is queued for deletion.
  virtual ~CMarqueeVBO();

  // Rebuilds the vertices when one of the five inputs changed (true then).
  // width, height: the rectangle; left, right: fade lengths; offset: the
  // scroll position; textWidth and the texture give u and v. A height of 0
  // builds nothing.
  bool Build(int32_t width, int32_t height, int32_t left, int32_t right, int32_t offset,
             int32_t textWidth, const CGLDIB* texture);
  // Render thread: uploads what Build made (creates the buffer once at full
  // size, then sub-data).
  void Upload();

  uint32_t m_buffer = kNoBuffer;
  int32_t m_inputs[5] = {-1, -1, -1, -1, -1};  // width, height, left, right, offset
  float m_vertices[kMaxVertices * kFloatsPerVertex] = {};
  uint32_t m_count = 0;
  uint32_t m_state = 0;  // 0 new, 1 wait forward, 2 forward, 3 back, 4 wait back
  int32_t m_offset = 0;  // scroll offset in pixels
  bool m_dirty = false;  // vertices not yet uploaded
};

class CSurfText : public CSurf {
 public:
  // Line heights from the wire are held to this: they size bitmaps and the
  // font server's work.
  static constexpr int32_t kMaxLineHeight = 2048;
  // 20185 report sub-codes.
  enum : uint32_t { kReportCaret = 1, kReportExtent = 2 };
  // Style bits this class reads.
  enum : uint32_t {
    STYLE_GROUP_MASK = 0x70000,
    STYLE_GROUP_CLEAR = 0x1000000,
    STYLE_GROUP_APPLY = 0x2000000,
    STYLE_BADGE = 0x4000000,
    STYLE_MASK_MARKS = 0x8000000,
    STYLE_TRIM = 0x10000000,
    STYLE_CARET = 0x20000000,
    STYLE_REPORT_EXTENT = 0x40000000,
    STYLE_OUTPUT_2 = 0x200000,
  };
  // Alignment bits (all are passed to the font server as well).
  enum : uint32_t {
    ALIGN_CENTRE = 0x02,
    ALIGN_RIGHT = 0x04,
    ALIGN_VCENTRE = 0x10,
    ALIGN_CENTRE2 = 0x40
  };
  // Layout modes.
  enum : uint32_t { LAYOUT_PLAIN = 0, LAYOUT_WRAP = 1, LAYOUT_EDIT = 3, LAYOUT_MARQUEE = 4 };
  // The state flag that marks the texture out of date.
  static constexpr uint32_t kFlagStale = SURF_FLAG_CONTENT;

  CSurfText(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1, uint32_t kind);
  ~CSurfText() override;

  // --- CSurf ----------------------------------------------------------------------
  int SetRect(int index, const CQVRect& rect, int noRedraw) override;
  int SetRectAt(const CQVRect& rect, int index) override { return SetRect(index, rect, 0); }
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerCancel(int index, SurfPoint p) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnAnimation(CSurfAnimation* animation) override;
  CSurfAnimation* OnAnimationEnd(CSurfAnimation* animation) override;
  void OnTimer() override;
  void GetSize(int index, int32_t* width, int32_t* height) override;
  // Wrap layout: the lines the text takes at that width.
  int32_t GetHeight(int index, int32_t width) override;
  void OnCustomMessage(CQVMSG* msg) override;
  void MeasureAtlasText(int index, int32_t x, int32_t y, SurfTextExtent& extent) override;
  void DrawAtlasText(int index, int32_t x, int32_t y, int alpha, CAlphaDIB* bitmap) override;

  // --- Added operations (edit text overrides them) ----------------------------------
  // Replaces the text and marks the texture out of date (no redraw).
  virtual void SetText(const CQVString& text);
  // The largest font-server size at which the text fits the rectangle width
  // of the orientation; 0 when none does.
  virtual int32_t FitFontSize(int index);
  // Last look at the rendering parameters before a texture build.
  virtual void AdjustTextParams(CTextParams* params, uint32_t flags, uint32_t style) {}
  // The text to render (here the text itself).
  virtual CQVString GetDisplayText();

  // --- Helpers shared with edit text ---------------------------------------------------
  // A wire line height held to 0..kMaxLineHeight.
  static int32_t ClampLineHeight(int64_t lineHeight);
  // The global font server, or null.
  static CFontServer* FontServer();
  // Widths of every prefix of the text measured as the caret measures them
  // (out[n] = first n characters, n = 0..length), in one pass of the font
  // server; empty without a font server.
  std::vector<int32_t> PrefixWidths(const CQVString& text, int32_t size, int32_t glyphSize,
                                    int mode, int flags);
  // The prefix boundary nearest x among widths[0..n]. With preferLonger a
  // tie goes to the longer prefix (the caret's rule: the end starts as the
  // best and only a strictly nearer one replaces it), else to the shorter
  // (the first smallest distance wins).
  static int NearestBoundary(const std::vector<int32_t>& widths, int64_t x, bool preferLonger);
  // Builds the texture now when it is out of date or was built for another
  // orientation (render thread); skipped without a font server.
  void BuildTextureIfDue(int index);
  // The format flags the text is measured and rendered with.
  uint32_t FormatFlags(bool forDC) const;
  // The line height of an orientation (0 or 1).
  int32_t GetLineHeight(int index) const { return m_lineHeight[Idx(index)]; }
  void SetLineHeight(int index, int32_t h) { m_lineHeight[Idx(index)] = ClampLineHeight(h); }
  // Sets the payload size and both line heights.
  void SetLineHeights(int32_t h);

  // --- Accessors ---------------------------------------------------------------------
  const CQVString& GetText() const { return m_text; }
  uint32_t GetColour() const { return m_colour; }
  void SetColour(uint32_t c) { m_colour = c; }
  int32_t GetPayloadSize() const { return m_payloadSize; }
  int32_t GetGlyphSize() const { return m_glyphSize; }
  void SetGlyphSize(int32_t s) { m_glyphSize = s; }
  uint32_t GetAlignment() const { return m_alignment; }
  void SetAlignment(uint32_t a) { m_alignment = a; }
  uint32_t GetLayoutMode() const { return m_layoutMode; }
  void SetLayoutMode(uint32_t m) { m_layoutMode = m; }
  uint32_t GetMaxLines() const { return m_maxLines; }
  void SetMaxLines(uint32_t m) { m_maxLines = m; }
  int32_t GetCaretIndex() const { return m_caretIndex; }
  void SetCaretIndex(int32_t i) { m_caretIndex = i; }
  CGLDIB* GetTexture() const { return m_texture; }
  CVBO* GetQuad() const { return m_quad; }
  CMarqueeVBO* GetMarquee() const { return m_marquee; }
  CSurfRect* GetCaret() const { return m_caret; }
  int32_t GetOutlineWidth() const { return m_outlineWidth; }
  uint32_t GetOutlineMode() const { return m_outlineMode; }
  uint32_t GetOutlineColour() const { return m_outlineColour; }
  int32_t GetLayoutWidth() const { return m_layoutWidth; }
  int32_t GetTextWidth() const { return m_textWidth; }
  int32_t GetTextHeight() const { return m_textHeight; }
  int32_t GetTextBaseline() const { return m_textBaseline; }
  int32_t GetReportedWidth() const { return m_reportedWidth; }
  int32_t GetReportedHeight() const { return m_reportedHeight; }
  // The orientation the texture was last built for (-1: none yet).
  int GetBuiltIndex() const { return m_builtIndex; }
  // Texture builds so far (tests count rebuilds).
  uint32_t GetBuildCount() const { return m_buildCount; }

 protected:
  // Draws the text's texture (or marquee, or caret) with the offset of
  // the alignment; Paint's body after the group-root check.
  void PaintText(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx);
  void PaintMarquee(int alpha, const float* matrix, RenderContext& ctx);
  void PaintCaret(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx);
  // The horizontal offset of the texture in the rectangle.
  int32_t AlignOffsetX(int index) const;
  int32_t AlignOffsetY(int index) const;
  // Fills the rendering record as a texture build does.
  void FillParams(CTextParams* p, int index, bool forDC);
  // Render thread: the texture of the badge (the text knocked out of a
  // disc); null when the render failed.
  CGLDIB* RenderBadge(CFontServer* server, const CQVString& text, CTextParams* params);
  void BuildTexture(int index);
  // Where the measured atlas text goes for a rectangle origin (x, y).
  void AtlasOrigin(int index, int32_t x, int32_t y, int64_t* ax, int64_t* ay) const;
  // Sends 20185 with the surface id, the sub-code and the words.
  void SendReport(uint32_t subCode, const int32_t* words, int count);
  void StartMarqueeTimer(uint32_t ms);
  // The stale bit plus a redraw when drawn before, and the parent's list
  // flag when asked.
  void MarkChanged();
  void DeleteTexture();

  CQVString m_text;
  uint32_t m_colour = 0;
  int32_t m_payloadSize = 0;
  int32_t m_lineHeight[2] = {0, 0};
  int32_t m_glyphSize = 0;
  uint32_t m_alignment = 0;
  uint32_t m_layoutMode = 0;
  uint32_t m_maxLines = 0;
  int32_t m_caretIndex = -1;
  CGLDIB* m_texture = nullptr;
  CVBO* m_quad = nullptr;
  uint32_t m_outlineMode = 0;
  int32_t m_outlineWidth = 0;
  uint32_t m_outlineColour = 0;
  int32_t m_layoutWidth = 0;
  int32_t m_textWidth = 0;
  int32_t m_textHeight = 0;
  int32_t m_textBaseline = 0;
  int32_t m_reportedWidth = 0;
  int32_t m_reportedHeight = 0;
  CMarqueeVBO* m_marquee = nullptr;
  CSurfRect* m_caret = nullptr;
  int m_builtIndex = -1;
  uint32_t m_buildCount = 0;
  // Atlas measure of the last MeasureAtlasText: width, height, baseline.
  int32_t m_atlasWidth = 0;
  int32_t m_atlasHeight = 0;
  int32_t m_atlasBaseline = 0;
};

// Type codes 6, 24, 51, 55.
CSurf* MakeSurfText(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                    uint32_t code);
