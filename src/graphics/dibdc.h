// CQVDibDC: the concrete drawing context, a 32-bit bitmap in the pixel format
// of qvdc.h (bytes R, G, B, A; rows top first; row length = width rounded up
// to a multiple of 4 pixels, at least 1; rows = height, at least 1).
//
// Coordinates: drawing operations take local coordinates and add the origin;
// GetPixelAddress and the members marked "pixel coordinates" do not. Every
// write is clipped to the bitmap and, where the operation takes local
// coordinates, to the current clip rectangle (GetClipRect). Reads outside a
// source bitmap count as transparent (0).
//
// Arithmetic: integer only; signed divisions truncate toward zero; products
// that can pass 32 bits for large bitmaps (resampling positions and weights,
// box-filter sums) are formed in 64 bits. Sizes computed as 0 are raised to 1.
//
// A bitmap has no lock: it is built on one thread and then handed over.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "graphics/qvdc.h"

class CAlphaDIB;
class CPointList;
class CColorMap;

class CQVDibDC : public CQVDC {
 public:
  // Bitmaps larger than this many pixels are not allocated (the bitmap then
  // has no pixels and every operation on it does nothing).
  static constexpr int64_t kMaxPixels = int64_t(1) << 29;

  // General constructor. flags bit QVDC_GUARD_BORDER adds one guard column
  // and row; mode 1 sets QVDC_MODE1, mode 2 clears QVDC_MIRRORED. The device
  // clip becomes (x, y, width, rows). Pixels are not cleared.
  CQVDibDC(int width, int height, int x, int y, int mode, uint32_t flags);
  // Plain bitmap without a device clip. Pixels are not cleared.
  CQVDibDC(int width, int height);
  CQVDibDC();
  // Views: a window onto the rectangle (x, y, w, h) of the parent's pixel
  // buffer, cut to (0, 0, parent row length, parent rows); *dx, *dy (when
  // not null) get how far the left and top edges moved, and the rectangle
  // form writes the cut rectangle back. The view's origin is its position in
  // the parent, so local (x, y) of a view is the parent's (x + origin x,
  // y + origin y); its size, row length and rows are the cut size. The
  // window stays where it was made: a later origin does not move it (so no
  // view can reach past its parent). A view owns no pixels and the parent
  // must outlive it.
  //
  // A view passes to its parent, cut to the view and to its clip rectangle:
  // FillRect(XY), BitBlt (and DrawDIB), FillColorMap, BlendDIB, DrawText,
  // SetColor, SetBkColor; GetPixelAddress, GetBits, GetStride address the
  // parent's pixels; FillGradientRect and FillColumn write through them.
  // A view read as a source (BitBlt and the other copies, Clone, Mirror,
  // the resampling) reads the parent's pixels under it. Every other drawing
  // operation on a view draws nothing.
  CQVDibDC(CQVDibDC* parent, int x, int y, int w, int h, int* dx, int* dy);
  CQVDibDC(CQVDibDC* parent, CQVRect& r, int* dx, int* dy);
  ~CQVDibDC() override;

  // --- Accessors -------------------------------------------------------------
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetRowLength() const { return m_rowLength; }
  int GetRowCount() const { return m_rows; }
  // Row length of the bitmap that owns the memory (the parent's for a view).
  int GetStride() const { return m_pParent != nullptr ? m_pParent->GetStride() : m_rowLength; }
  int GetByteStride() const { return GetStride() * 4; }
  // The first pixel (for a view, the parent's pixel under its top-left).
  uint32_t* GetBits() const;
  // Address of pixel (x, y) in pixel coordinates; callers keep
  // 0 <= x < row length and 0 <= y < rows (checked by assertion). Null when
  // the bitmap has no pixels.
  virtual uint32_t* GetPixelAddress(int x, int y);
  // The pixel at (x, y), or 0 outside the buffer (or outside a view).
  uint32_t GetPixel(int x, int y) const;
  bool IsView() const { return m_pParent != nullptr; }
  CQVDibDC* GetParent() const { return m_pParent; }
  // Where a view's window lies in its parent.
  void GetViewPosition(int& x, int& y) const {
    x = m_viewX;
    y = m_viewY;
  }
  // True when there are pixels to address (a view: when its parent has).
  bool HasPixels() const;
  int GetDeviceX() const { return m_deviceX; }
  // The bitmap that owns the pixels under (x, y) of `dib` (the root of a
  // chain of views), with (x, y) moved into its coordinates.
  static CQVDibDC* PixelOwner(CQVDibDC* dib, int64_t& x, int64_t& y);
  // True when a and b address the same pixel buffer (the same bitmap, or
  // views of one).
  static bool SharePixels(CQVDibDC* a, CQVDibDC* b);
  int GetDeviceY() const { return m_deviceY; }
  uint8_t* GetCoverageMask() const { return m_pCoverage; }
  // Allocates the zero-filled coverage mask that DrawAALine writes.
  bool AllocCoverageMask();
  const CRectList* GetDirtyList() const { return m_pDirty; }
  void ClearDirtyList();

  CQVDibDC* GetDibDC() override { return this; }
  virtual CAlphaDIB* GetAlphaDIB() { return nullptr; }
  void GetDeviceOrigin(int& x, int& y) const override;
  // The argument is a device-coordinate origin.
  void SetOrigin(int x, int y) override;
  void SetColor(uint32_t colour) override;
  virtual void SetBkColor(uint32_t colour);
  virtual void EndDraw() {}
  virtual void DrawHook() {}

  static uint32_t* AllocBits(int64_t bytes);
  static void FreeBits(uint32_t* bits);

  // --- New bitmaps (the caller owns the result) ------------------------------
  virtual CQVDibDC* Clone(uint32_t flags);
  virtual CQVDibDC* Mirror(int horizontal, int vertical);
  // Nearest neighbour. Sizes below 1 become 1.
  virtual CQVDibDC* Resize(int newWidth, int newHeight, uint32_t flags);
  // Bilinear, or the box filter when an axis shrinks by 2 or more.
  virtual CQVDibDC* ResizeSmooth(int newWidth, int newHeight, uint32_t flags);
  // Average of k x k blocks; k below 1 is taken as 1.
  virtual CQVDibDC* Downsample(int k);
  CQVDibDC* BoxFilterResize(int newWidth, int newHeight, uint32_t flags);
  // Area-weighted mean (8 fraction bits) of the source pixels that output
  // pixel (x, y) of an nw x nh result covers.
  static uint32_t BoxAverage(const CQVDibDC* source, int x, int y, int nw, int nh);

  // --- Lines, fills, blits ---------------------------------------------------
  void FillRect(uint32_t colour, const CQVRect& r) override;
  void FillRectXY(uint32_t colour, int x, int y, int w, int h) override;
  // Horizontal and vertical lines only.
  void DrawLine(uint32_t colour, int x1, int y1, int x2, int y2, int width) override;
  void FillColorMap(CGradient2D* gradient, int x, int y, int mapX, int mapY, int w, int h,
                    int percent) override;
  void DrawDIB(CQVDibDC* source, int x, int y) override;
  void BltSpans(CQVDibDC* source, int x, int y, int sx, int sy, CEdgeList* spans) override;
  // Rows are copied unchanged; source and destination may overlap.
  void BitBlt(int x, int y, CQVDC* source, int sx, int sy, int w, int h, int flag) override;
  virtual void DrawAALine(int x1, int y1, int x2, int y2, int unused);
  virtual void DrawAALineWidth(uint32_t colour, int x1, int y1, int x2, int y2, int unused);
  // Mixes the colour (split into its red-blue and green parts) into a pixel by
  // a distance in thousandths of a pixel (0: the colour; 1500 or more: none).
  virtual void BlendPixel(uint32_t rb, uint32_t g, uint32_t* pixel, int distance);
  virtual void FrameRoundRect(uint32_t colour, int x, int y, int w, int h, int radius);
  virtual void FillRectList(uint32_t colour, CRectList* list);
  // Corner mask: 1 bottom-left, 2 top-left, 4 top-right, 8 bottom-right, -1 all.
  virtual void FillRoundRectCorners(uint32_t colour, int x, int y, int w, int h, int radius,
                                    int style, int corners);
  virtual void FillRoundRectAA(uint32_t colour, int x, int y, int w, int h, int radius);
  virtual void FillOutsideCorners(uint32_t colour, int x, int y, int w, int h, int radius,
                                  int style);
  // Text is drawn by the font server; a bitmap draws nothing here.
  virtual void DrawText(const CQVString& text, const CQVRect& r, int value);
  // Translucent fill: 5-bit red and blue, 6-bit green blend levels.
  virtual void BlendRect(const CQVRect& r, uint32_t colour, int alpha);
  // The area drawing may write, in pixel coordinates.
  virtual CQVRect GetClipRect();

  // Clips (x, y, w, h) to this bitmap and, with a source, (sx, sy, w, h) to
  // the source, moving the other side along. True when something remains.
  bool ClipToDib(int& x, int& y, int& w, int& h, int& sx, int& sy, const CQVDibDC* source) const;
  // Pixels x1..x2 of row y (pixel coordinates), cut to the buffer only.
  void HLine(uint32_t colour, int x1, int x2, int y);
  void AddDirtyRect(const CQVRect& r);
  // Quarter-circle outline from (0, r) towards (r, 0); with merge one point
  // per row, the widest.
  static void BuildCircle(CPointList& list, int r, int merge);
  static void ShrinkCircle(CPointList& list);
  static void BuildCornerOutline(CPointList& list, int r, int merge, int style);
  // Corner radius of a rounded w x h shape: at most half of each side, and
  // at most kMaxCornerRadius, so that the outline lists of hostile sizes stay
  // small (no interface shows a corner that large).
  static constexpr int kMaxCornerRadius = 65535;
  static int CornerRadius(int radius, int w, int h);
  // y on the line through (x0, y0) and (x1, y1) at x (thousandths slope).
  static int PointOnLine(int x, int x0, int y0, int x1, int y1);
  // The mask step of DrawAALine: the coverage mask byte of pixel (x, y)
  // becomes the larger of its value and 255 - min(255, |distance| * 255 /
  // 1500). Nothing without a mask or outside the bitmap.
  void SetCoverage(int x, int y, int distance);

  // --- Blends, ramps, spans --------------------------------------------------
  bool RectVisible(CQVRect& r) override;
  void ApplyClipRect(const CQVRect* r) override {}
  // Direction 0/1: alpha ramps down the rows (1 reversed); 2/3 across the
  // columns. The ramp spans the clipped area.
  virtual void AlphaRampRect(const CQVRect& r, uint32_t colour, int amount, int direction);
  virtual void FillSpans(uint32_t colour, int dx, int dy, CEdgeList* spans);
  // Spans in pixel coordinates (cut to the bitmap); null: the whole bitmap.
  virtual void ShadeSpans(int r, int g, int b, CEdgeList* spans);
  // Pixel coordinates; r becomes its intersection with the bitmap.
  virtual void AddColorRect(int r, int g, int b, CQVRect& rect);
  virtual void AddColorRect16(int r, int g, int b, const CQVRect& rect, int radius);
  virtual void BlendSpans(int dx, int dy, uint32_t colour, int percent, CEdgeList* spans);
  // Vertical gradient from colour 1 (top) towards colour 2 with a constant
  // alpha byte; pixel coordinates, cut to the bitmap. Direction and map are
  // not used: the only caller asks for top to bottom.
  // On a view the caller's rectangle is moved by the view's origin (into the
  // parent's coordinates) and the rows are cut to the view.
  void FillGradientRect(CQVRect& r, uint32_t colour1, uint32_t colour2, int direction,
                        CColorMap* map, int alpha);
  void FillAllPixels(uint32_t value);
  void FillColumn(uint32_t colour, int x, int y0, int y1);
  void PrintParam(int a, int b, int c, int d, int e, int f, int g, int h, int i) {}

  // --- Composition and tone operations --------------------------------------
  // Arithmetic chosen here: levels are 0..255 and mix a colour c into a pixel
  // p per channel as (p * (255 - level) + c * level) / 255; percentages mix
  // as (a * p + b * (100 - p)) / 100, except where a 1/32 step is named.
  // Destinations are in local coordinates and every write is cut to
  // GetClipRect; source pixels outside their bitmap are not read (the
  // destination pixel is left as it was). Source and destination may be the
  // same bitmap.
  //
  // Every byte (R, G, B, A) becomes (dst * (32 - a) + src * a) / 32 with
  // a = percent * 32 / 100; percent >= 100 is a BitBlt, <= 0 does nothing.
  void BlendDIB(CQVDibDC* source, int sx, int sy, int w, int h, int dx, int dy, int percent);
  void BlendDIBAll(CQVDibDC* source, int dx, int dy, int percent);
  // Writes the mix of two equal areas; percent is the first source's share.
  void CrossFadeDIB(CQVDibDC* first, int sx1, int sy1, CQVDibDC* second, int sx2, int sy2, int w,
                    int h, int dx, int dy, int percent);
  // The blend level runs from `start` at the left column to `end` at the
  // right one (level = start + (end - start) * i / (w - 1)); alpha is kept.
  void BlendGradientRect(const CQVRect& r, uint32_t colour, int start, int end);
  // Level start at the first row of the bitmap to end at its last row
  // (start + (end - start) * y / rows), per span row; alpha is kept.
  void BlendGradientSpans(CEdgeList* spans, int dx, int dy, uint32_t colour, int start, int end);
  // A source area blended in with a level that runs from start (first row)
  // to end (last row); pixels equal to the source pixel are skipped.
  void BlendSourceRows(CQVDibDC* source, int sx, int sy, int w, int h, int dx, int dy, int start,
                       int end);
  // FillGradientRect with the colours swapped for directions 0 and 2.
  void GradientByDirection(CQVRect& r, uint32_t colour1, uint32_t colour2, int direction);
  // Each pixel's red, green and blue become their mean (sum / 3); alpha kept.
  void MakeGrey();
  // Each channel becomes channel(colour) * mean / 255; alpha kept.
  void TintGrey(uint32_t colour);
  // One level off every colour byte, never below 0; alpha kept.
  void SubtractColor();
  // Saturating addition of a source area scaled by percent (100 or more: as
  // it is); alpha is kept. The short form adds a whole source at (0, 0).
  void AddDIB(CQVDibDC* source, int sx, int sy, int w, int h, int dx, int dy, int percent);
  void AddDIB(CQVDibDC* source);
  // Saturating addition of (first * a + second * (32 - a)) / 32 with
  // a = percent * 32 / 100.
  void AddWeightedDIB(CQVDibDC* first, int sx1, int sy1, CQVDibDC* second, int sx2, int sy2, int w,
                      int h, int dx, int dy, int percent);
  // AddColorRect with the amounts taken from the colour's bytes.
  void AddColorRectPacked(uint32_t colour, CQVRect& rect);
  // Fills spans moved by the origin and (dx, dy), cut to the bitmap only.
  void FillSpansPacked(uint32_t colour, int dx, int dy, CEdgeList* spans);
  // Appends the runs of each row of r (pixel coordinates, cut to the bitmap)
  // whose pixels differ from `colour` (all 32 bits compared).
  void SpansOfOtherColor(CEdgeList* spans, const CQVRect& r, uint32_t colour);
  // Adds mask[row * stride + column] to the colour bytes of the area at
  // local (x, y), saturating; alpha kept.
  void AddGreyMask(const uint8_t* mask, int stride, int x, int y, int w, int h);
  void PrintIfLarge(int value) {}
  // Cuts a start and a signed length (a negative length runs leftwards) to
  // lo..hi inclusive; returns the remaining count (0 when nothing remains).
  static int ClampSpan(int& start, int& length, int lo, int hi);
  // Fills r (in the target's local coordinates) with box-filtered samples of
  // the whole source scaled to r's size.
  static void ResampleRect(CQVDibDC* target, const CQVRect& r, const CQVDibDC* source);
  // Nearest-pixel copy of a source area into a destination area of another
  // size (a BitBlt when the sizes agree).
  void StretchBlt(const CQVRect& dst, CQVDibDC* source, const CQVRect& src);
  // The stretched copy mixed with a colour by a level (0..255); colour 0
  // darkens.
  void StretchBlend(const CQVRect& dst, CQVDibDC* source, const CQVRect& src, uint32_t colour,
                    int level);
  // Trims src to the source's bounds and dst to this bitmap's, cutting the
  // other rectangle in proportion; false when nothing remains.
  bool ClampRectPair(CQVRect& src, const CQVDibDC* source, CQVRect& dst) const;
  // Clips a local destination area and its source offsets to GetClipRect and
  // then to the source; the area comes back in pixel coordinates.
  bool ClipBlitRects(int& x, int& y, int& w, int& h, int& sx, int& sy, const CQVDibDC* source);
  bool IsRectOnBitmap(const CQVRect& r) const;
  bool IsRectOnBitmap(int x, int y, int w, int h) const;
  // Every pixel equal to `from` (all 32 bits) becomes `to`: the whole buffer,
  // or a rectangle (local coordinates) cut to the clip rectangle.
  void ReplaceColor(uint32_t from, uint32_t to);
  void ReplaceColorRect(const CQVRect& r, uint32_t from, uint32_t to);
  // Swaps the rows of a rectangle (local coordinates) top for bottom.
  void FlipRectVertical(const CQVRect& r);
  // Vertical level ramp (start at the top row to end at the bottom row,
  // level = start + (end - start) * i / (h - 1)) over a rectangle whose top
  // and bottom corners are rounded with their own radii; colour 0 darkens.
  // The dither flag (QVDC_DITHER) is not used: the levels are exact.
  void BlendGradientRoundRect(const CQVRect& r, uint32_t colour, int start, int end, int radiusTop,
                              int radiusBottom);
  // A vertical gradient from colour 1 to colour 2 (through a middle colour,
  // BlendColor(BlendColor(colour1, colour2, 50), mixColour, mixPercent), when
  // mixPercent > 0) blended by percent over the destination, inside a
  // rectangle with corners of the radius.
  void GradientRoundRect(const CQVRect& r, uint32_t colour1, uint32_t colour2, uint32_t mixColour,
                         int mixPercent, int percent, int radius);
  // For each span (vertical runs when the list's kind is 1) moved by
  // (x, y), with the source read at the span's own position plus (sx, sy):
  // grey g = (source blue * percent + destination blue * (100 - percent))
  // / 100 in all three colour bytes; alpha kept.
  void BltSpansGrey(CQVDibDC* source, int x, int y, int sx, int sy, CEdgeList* spans, int percent);
  // Darkens a rectangle (local coordinates): each colour byte >> shift
  // (shift 1 to 3 halves, quarters, eighths); alpha kept.
  void DarkenRect16(const CQVRect& r, int shift);
  // Adds the colour weighted by the coverage mask over the whole bitmap:
  // byte + colour byte * coverage * strength / (255 * 255), saturating;
  // strength 0..255. Nothing without a coverage mask.
  void ApplyCoverage16(uint32_t colour, int strength);
  // Nearest-pixel scaling copy (StretchBlt's mapping).
  void StretchCopy(CQVDibDC* source, const CQVRect& src, const CQVRect& dst);
  // Rows first..last (inclusive, cut to 0..h - 1) of the filled rounded
  // rectangle w x h at 0, 0 with corners of the radius, appended as spans.
  static void RoundRectSpans(CEdgeList& spans, int w, int h, int radius, int first = 0,
                             int last = INT32_MAX);

  // --- Band shading (pixel coordinates; writes cut to the clip rectangle) ----
  virtual void ShadeCornerArc(int y0, int n, int r, int start, int end, int xo, int bottom,
                              int smoothLeft, int smoothRight);
  virtual void ShadeCornerRing(int y0, int yo, int xi, int outer, int n, int start, int end);
  virtual void ShadeSideEdges(int y0, int n, int start, int end, int x);
  void ShadePill(int y0, int height, int rt, int rb, int start, int end, int xo, int flags);

 protected:
  // Adds `level` to the colour bytes of row y from x0 to x1 inclusive through
  // a dither pattern, cut to the clip rectangle K.
  void AddLevelRun(const CQVRect& k, int64_t y, int64_t x0, int64_t x1, int64_t level);
  void AddLevelAt(const CQVRect& k, int64_t x, int64_t y, int64_t level);

  int m_width = 0;
  int m_height = 0;
  int m_rowLength = 0;
  int m_rows = 0;
  uint32_t* m_pBits = nullptr;
  uint8_t* m_pCoverage = nullptr;
  int m_deviceX = 0;
  int m_deviceY = 0;
  CRectList* m_pDirty = nullptr;
  CQVDibDC* m_pParent = nullptr;
  int m_viewX = 0;  // a view's window in its parent, fixed at construction
  int m_viewY = 0;

  // A view's area that drawing may write: the view's bounds (0, 0, width,
  // rows) intersected with its current clip rectangle, in the view's local
  // coordinates.
  CQVRect ViewArea();
  // Moves a view's local (x, y) into the parent's local coordinates.
  void ToParent(int64_t& x, int64_t& y) const;
  // A copy with pixels of its own for the operations that read a view's
  // rows directly (the caller deletes it).
  CQVDibDC* Flatten();

 private:
  void Allocate();
  // New nw x nh bitmap for a resampled copy; *dst gets its pixels, or null
  // when there is nothing to compute (no pixels, or a source without pixels,
  // in which case the result is cleared to transparent).
  CQVDibDC* NewResampleTarget(int nw, int nh, uint32_t flags, uint32_t** dst);
  // (x, y, w, h) in pixel coordinates intersected with GetClipRect; false
  // when nothing remains.
  bool ClipToClipRect(int64_t x, int64_t y, int64_t w, int64_t h, CQVRect& out);
  // Sets every pixel of an area that is already clipped.
  void FillArea(uint32_t colour, const CQVRect& area);
  // Pixels x1..x2 of row y cut to K.
  void HLineClipped(uint32_t colour, int64_t x1, int64_t x2, int64_t y, const CQVRect& k);
  // The two rows of one point of a corner outline.
  void CornerRows(uint32_t colour, const CQVRect& k, int64_t x0, int64_t y0, int w, int h, int r,
                  int a, int b, int corners);
  void AALine(uint32_t colour, int x1, int y1, int x2, int y2, bool toMask);
  template <typename Fn>
  void ForEachSpan(const CQVRect& k, CEdgeList* spans, int64_t dx, int64_t dy, Fn fn);
  // Calls fn(dst, src, count, row) for each row of a source area copied to a
  // local destination, after clipping; rows go bottom-up when a source above
  // the destination is this bitmap, and each source row is read into a
  // buffer first so that overlapping areas read the original pixels.
  template <typename Fn>
  void ForEachBlitRow(CQVDibDC* source, int sx, int sy, int w, int h, int dx, int dy, Fn fn);
  void BlendAt(const CQVRect& k, int x, int y, uint32_t rb, uint32_t g, int distance);
  void InitView(CQVDibDC* parent, CQVRect& r, int* dx, int* dy);
  void FillGradientRows(const CQVRect& r, uint32_t colour1, uint32_t colour2, int alpha);
};
