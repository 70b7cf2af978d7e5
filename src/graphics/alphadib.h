// CAlphaDIB: a 32-bit bitmap whose alpha byte is meaningful. Producers write
// straight colour with alpha; Premultiply then scales the colour bytes by
// alpha once (alpha flag 2 records it) before the bitmap becomes a texture.
//
// Copies and resampled copies are again CAlphaDIBs; blending composites with
// alpha; without DC flag QVDC_ALPHA_BRIGHTEN the band-shading operations
// write a white highlight whose alpha carries the level.
//
// Every write is cut to the bitmap (and, for the operations that take local
// coordinates, to the clip rectangle). A bitmap has no lock: one thread uses
// it at a time.
#pragma once

#include <stdint.h>

#include "graphics/dibdc.h"

enum : uint32_t {
  ALPHADIB_PREMULTIPLIED = 2  // alpha flags: colour bytes are scaled by alpha
};

class CAlphaDIB : public CQVDibDC {
 public:
  // The mode argument is not used. Every pixel starts transparent (0), so a
  // producer that stops early never exposes stale heap bytes.
  CAlphaDIB(int width, int height, int x = 0, int y = 0, int mode = 0, uint32_t alphaFlags = 0);
  ~CAlphaDIB() override;

  uint32_t GetAlphaFlags() const { return m_alphaFlags; }
  void SetAlphaFlags(uint32_t flags) { m_alphaFlags = flags; }

  CAlphaDIB* GetAlphaDIB() override { return this; }

  // Copies keep the alpha flags; Resize (other than to the same size) and
  // Downsample start with flags 0. DC flags of every copy are 0.
  CAlphaDIB* Clone(uint32_t flags = 0) override;
  CAlphaDIB* Mirror(int horizontal, int vertical) override;
  CAlphaDIB* Resize(int newWidth, int newHeight, uint32_t flags = 0) override;
  // Bilinear in 1/128 steps over all four bytes, or AreaResize when an axis
  // shrinks by 2 or more.
  CAlphaDIB* ResizeSmooth(int newWidth, int newHeight, uint32_t flags = 0) override;
  CAlphaDIB* Downsample(int k) override;
  CAlphaDIB* AreaResize(int newWidth, int newHeight);

  // Composites the colour over the pixel; distance 0..1500 is the share kept
  // of the existing pixel.
  void BlendPixel(uint32_t rb, uint32_t g, uint32_t* pixel, int distance) override;
  // All four bytes move towards the colour (its top byte is the alpha).
  void BlendRect(const CQVRect& r, uint32_t colour, int alpha) override;

  void ShadeCornerArc(int y0, int n, int r, int start, int end, int xo, int bottom, int smoothLeft,
                      int smoothRight) override;
  void ShadeCornerRing(int y0, int yo, int xi, int outer, int n, int start, int end) override;
  void ShadeSideEdges(int y0, int n, int start, int end, int x) override;

  // Adds r to the old blue byte, g to green and b to the old red byte (the
  // two swap places) and clears alpha, over width x rows. The span list is
  // not used.
  virtual void BrightenAll(int r, int g, int b, CEdgeList* spans);

  // R, G, B = (channel * A) >> 8 over width x height; once only. Returns 1.
  int Premultiply();
  // Every pixel's alpha (row length x rows) = A * (percent * 255 / 100) / 256.
  void ScaleAlpha(int percent);
  // Soft border: n rings from the edge colour and alpha (outermost) towards
  // the inner ones; corners in the mask (1 bottom-left, 2 top-left,
  // 4 top-right, 8 bottom-right) rounded with radius R outside which they
  // fade to transparent. A non-zero fill first paints the edge colour opaque.
  void DrawEdgeGradient(int n, int R, uint32_t innerColour, uint32_t edgeColour, int corners,
                        int innerAlpha, int edgeAlpha, int fill);
  // Alpha 0 in the four corners outside a circle of radius r fitted into
  // each (distances in sixteenths of a pixel, as FillRoundRectAA measures
  // them); the radius is held to half of each side.
  void ClearCornerAlpha(int r);
  // Diagnostics: prints the six values and the context's device position
  // (when a context is given) to standard output, a line each.
  void PrintParams(int a, int b, int c, int d, int e, int f, const CQVDibDC* dc);

 private:
  // A new CAlphaDIB holding a copy of a plain bitmap's buffer.
  static CAlphaDIB* Adopt(CQVDibDC* plain, uint32_t alphaFlags);
  // White with alpha v at (x, y) when inside the clip rectangle K.
  void WhiteAt(const CQVRect& k, int64_t x, int64_t y, int v);
  void WhiteRun(const CQVRect& k, int64_t y, int64_t x0, int64_t x1, int v);

  uint32_t m_alphaFlags = 0;
};
