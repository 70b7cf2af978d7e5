// Drawing-context base and the colour functions shared by every bitmap.
//
// Pixel format of every bitmap: 32 bits, the bytes red, green, blue, alpha in
// memory (0xAABBGGRR as a little-endian word); rows top first with no gap;
// the row length is the width rounded up to a multiple of 4 pixels. Colours
// are passed as 0x00BBGGRR; an operation that stores a colour stores the whole
// word, so its top byte becomes the pixel's alpha.
//
// Coordinates: callers pass local coordinates; every drawing operation adds
// the origin first (pixel coordinates). The clip stack holds rectangles in
// pixel coordinates; a null level means "no clip rectangle" at that level.
//
// A drawing context has no lock: one thread draws into it at a time.
#pragma once

#include <stdint.h>

#include "util/qvarray.h"
#include "util/qvrect.h"
#include "util/qvstring.h"

class CQVDibDC;
class CGradient2D;

struct CQVPoint {
  int x;
  int y;
};
class CEdgeList;
class CRectList;

// Flag bits of the flags word (the bitmap classes give them meaning).
enum : uint32_t {
  QVDC_ALPHA_BRIGHTEN = 0x200,    // alpha bitmaps: band shading adds brightness
  QVDC_MIRRORED = 0x400,          // set on mirrored copies
  QVDC_DITHER = 0x800,            // dithered gradient round rectangles
  QVDC_RECORD_DIRTY = 0x20000,    // copies and span operations record dirty areas
  QVDC_MODE1 = 0x400000,          // set by construction mode 1, kept by SetFlags
  QVDC_GUARD_BORDER = 0x80000000  // construction: one guard column and row
};

class CQVDC {
 public:
  CQVDC();
  CQVDC(const CQVDC&) = delete;
  CQVDC& operator=(const CQVDC&) = delete;
  virtual ~CQVDC();

  virtual void GetOrigin(int& x, int& y) const;
  virtual void GetDeviceOrigin(int& x, int& y) const;
  virtual void SetOrigin(int x, int y);
  virtual CQVDibDC* GetDibDC();
  virtual void FillRect(uint32_t colour, const CQVRect& r);
  virtual void FillRectXY(uint32_t colour, int x, int y, int w, int h);
  // Rounded rectangle through a temporary bitmap, so that pixels outside the
  // rounded shape come back unchanged.
  virtual void FillRoundRect(uint32_t colour, int x, int y, int w, int h, int radius, int style);
  virtual void SetColor(uint32_t colour);
  virtual void DrawLine(uint32_t colour, int x1, int y1, int x2, int y2, int width);
  virtual void FillColorMap(CGradient2D* gradient, int x, int y, int mapX, int mapY, int w, int h,
                            int percent);
  virtual void BltRectList(CQVDC* source, int dx, int dy, CRectList* list);
  virtual void DrawDIB(CQVDibDC* source, int x, int y);
  virtual void BltSpans(CQVDibDC* source, int x, int y, int sx, int sy, CEdgeList* spans);
  // A context that is not a bitmap copies nothing; a view source is passed
  // on as its parent with the view's origin added to the source position.
  virtual void BitBlt(int x, int y, CQVDC* source, int sx, int sy, int w, int h, int flag);
  // True when there is no device clip; otherwise moves r by the origin (the
  // caller's rectangle changes) and tests it against the device clip.
  virtual bool RectVisible(CQVRect& r);
  // Stores a copy of r moved into pixel coordinates (or a null level).
  virtual void PushClipRect(const CQVRect* r);
  virtual void PopClipRect();
  // Hook called with the new current clip rectangle.
  virtual void ApplyClipRect(const CQVRect* r);

  // Stores the flags but keeps the current QVDC_MODE1 bit.
  void SetFlags(uint32_t flags);
  uint32_t GetFlags() const { return m_flags; }
  uint32_t GetColor() const { return m_colour; }
  uint32_t GetBkColor() const { return m_bkColour; }
  // Replaces the device clip with a copy of r (none when r is null).
  void SetDeviceClip(const CQVRect* r);
  const CQVRect* GetDeviceClip() const { return m_pDeviceClip; }
  // No operation queues deferred records, so there is never anything to flush;
  // kept so that the operations that read another bitmap mark the point.
  void FlushDeferred() {}
  // Current clip rectangle in local coordinates, limited by the device clip;
  // false when the clip stack is empty or its head level has no rectangle.
  bool GetCurrentClip(CQVRect& out);
  int GetClipDepth() const { return (int)m_clipStack.GetCount(); }

  // Copies the area at local (x, y) of this context into the target from its
  // top-left corner (only when this context is a bitmap).
  void CopyToDIB(CQVDibDC* target, int x, int y);
  void FrameRectXY(uint32_t colour, int x, int y, int w, int h);
  void FrameRect(uint32_t colour, const CQVRect& r);
  void Polyline(uint32_t colour, const int* xs, const int* ys, int count);
  void Polyline(uint32_t colour, const CQVPoint* points, int count);
  void SetOriginPoint(int x, int y) { SetOrigin(x, y); }
  void OffsetOrigin(int dx, int dy);
  // Origin stack: PushOrigin appends (x, y) and makes it the origin;
  // PopOrigin removes the last entry (an assertion when there is none) and,
  // when an entry remains, makes that the origin again; otherwise the
  // origin stays where it is.
  void PushOrigin(int x, int y);
  void PopOrigin();
  int GetOriginDepth() const { return (int)m_originStack.GetCount(); }
  void PushClipRectXY(int x, int y, int w, int h);
  void PushClipRectX12(int x1, int y1, int x2, int y2);
  // r intersected with the current clip, or r itself when there is none.
  CQVRect ClipToCurrent(const CQVRect& r);
  static bool IsEmptyBlit(const CQVRect& a, const CQVRect& b);
  // Trims r to the source's (0, 0, width, rows); with an offset, r is read at
  // (r.x + sx, r.y + sy) and trimmed so that the area read stays inside.
  // False when nothing remains.
  static bool ClipSourceRect(CQVRect& r, const CQVDibDC* source);
  static bool ClipSourceRect(CQVRect& r, int sx, int sy, const CQVDibDC* source);
  // Copies the area (x, y, w, h) at local coordinates of this context's
  // bitmap to (tx, ty) of the target, through the target's BitBlt.
  void CopyTo(CQVDC* target, int tx, int ty, int x, int y, int w, int h);
  // Nested one-pixel rings, light (colour * 1.207) at the top and left and
  // dark (colour * 0.5) at the bottom and right when raised, else reversed.
  void Draw3DFrame(const CQVRect& r, int thickness, uint32_t colour, int raised);
  // Fills the inclusive rectangle, then draws `bevel` nested light and dark
  // edges from the bevel colour (light: * (1 + 0.207 * strength), mid-grey
  // for black; dark: * (1 - 0.5 * strength)), light at top and left when
  // raised.
  void FillBevelRect(uint32_t fill, uint32_t bevelColour, int raised, int x1, int y1, int x2,
                     int y2, int bevel, double strength);
  void FillBevelRect(uint32_t fill, uint32_t bevelColour, int raised, int x1, int y1, int x2,
                     int y2, int bevel);
  void FillBevelRect(uint32_t colour, int raised, int x1, int y1, int x2, int y2, int bevel);

  // Text helpers on the global font server (fontserver.h). `font` is the
  // font size. Without a font server the text comes back unchanged.
  //
  // FitTextEllipsis: the text when its width fits, else the prefix that fits
  // within the maximum less the width of "..." followed by "...".
  static CQVString FitTextEllipsis(int font, const CQVString& text, int maxWidth);
  // The same in place on a terminated character buffer of `capacity`
  // characters; the result is cut to fit the buffer.
  static void FitTextEllipsis(int font, wchar_t* buffer, int capacity, int maxWidth);
  // WrapText: lines of at most CharsThatFit characters joined by line feeds.
  // A line also ends at a line feed in the text; blanks at the start of a new
  // line are dropped; at least one character goes on each line so that an
  // over-narrow width cannot stall the wrap. maxLines below 1 means no limit;
  // text past the last allowed line is dropped. *lineCount gets the lines.
  static CQVString WrapText(int font, const CQVString& text, int width, int maxLines,
                            int* lineCount);
  // How many leading characters fit in the width (0 without a font server).
  static int FitTextChars(int font, const CQVString& text, int width);

 protected:
  // The clip level at the head of the stack, in pixel coordinates, or null.
  const CQVRect* ClipHead() const;

  uint32_t m_colour = 0;
  uint32_t m_ownsPixels = 0;
  int m_originX = 0;
  int m_originY = 0;
  uint32_t m_bkColour = 0;
  CQVObList m_clipStack;    // owned CQVRect*, head first; entries may be null
  CQVObList m_originStack;  // owned CQVPoint*, last pushed at the tail
  CQVRect* m_pDeviceClip = nullptr;
  uint32_t m_flags = 0;
};

// Colour functions. All take and return 0x00BBGGRR colours; red, green and
// blue are computed independently; the top byte of the result is 0.
//
// channel * f in double precision, truncated toward zero, clamped to 0..255.
uint32_t ScaleColor(uint32_t colour, double f);
// a * (1 - t) + b * t per channel (single-precision channels, double sum,
// rounded to single precision, truncated); not clamped.
uint32_t MixColor(uint32_t a, uint32_t b, double t);
// (b * p + a * (100 - p)) / 100 per channel for a percentage p 0..100.
uint32_t BlendColor(uint32_t a, uint32_t b, int p);
// min(a + b, 255) per channel.
uint32_t AddColor(uint32_t a, uint32_t b);
// channel * p / 100 clamped to 0..255.
uint32_t ScaleColorPercent(int p, uint32_t colour);
// max(a - b, 0) per channel.
uint32_t SubColor(uint32_t a, uint32_t b);
// Splits channel c into a pair around c + delta that stays within 0..255.
uint32_t ShiftColorPair(uint32_t colour, int delta, uint32_t* first, uint32_t* second);
