// CShadeDIB: the shape of a primitive held as a per-pixel mask, coloured on
// demand into a target bitmap.
//
// Mask pixel bytes (memory order): 0 coverage (0 outside, 1..15 sixteenths,
// 16 or more full), 1 unused, 2 light (0 none), 3 strength (0 plain). The
// second layer of a primitive is a grey picture instead: byte 2 grey, byte 3
// its alpha (CopyLayer).
//
// The mask can be stretched vertically (SetVirtualHeight): the middle stored
// row repeats to fill the logical rows. The logical row count is kept apart
// from the stored rows, so the inherited operations, which address the
// buffer directly, never reach rows that are not stored; the mask
// operations below read it through GetPixelAddress.
//
// List mode (flag SHADEDIB_LIST_MODE): colouring works only inside the
// rectangles of the edge list (per pixel) and the solid list (plain
// gradient fills).
//
// No lock: one thread builds and renders a mask at a time.
#pragma once

#include <stdint.h>

#include "graphics/dibdc.h"
#include "util/qvrect.h"

enum : uint32_t {
  SHADEDIB_LIST_MODE = 0x1000,
  SHADEDIB_BLEND_EDGES = 2  // Colorize flag: blend partial coverage into the target
};

class CShadeDIB : public CQVDibDC {
 public:
  // Every pixel (row length x rows) starts 0.
  CShadeDIB(int width, int height, uint32_t flags);
  ~CShadeDIB() override;

  // Height > 0 sets the logical row count; 0 goes back to the stored rows.
  void SetVirtualHeight(int height);
  int GetRowCount() const { return m_logicalRows; }
  int GetStoredRows() const { return m_rows; }
  uint32_t GetShadeFlags() const { return m_shadeFlags; }
  CRectList& GetSolidList() { return m_solid; }
  CRectList& GetEdgeList() { return m_edge; }

  // Address of pixel x of the stored row that logical row y shows.
  uint32_t* GetPixelAddress(int x, int y) override;

  // Copies the block (srcX, srcY, w, h) to (x, y) in the target as a grey
  // picture: bytes (g, g | a, g | a, a) from source bytes 2 (g) and 3 (a).
  void CopyLayer(CQVDibDC* target, int x, int y, int srcX, int srcY, int w, int h);
  // Colours the mask into the target at (x, y) with a vertical ramp from
  // colourTop to colourBottom over the target's full height, at an overall
  // opacity of alpha (0..255). Flag SHADEDIB_BLEND_EDGES blends partly
  // covered pixels into what the target holds.
  void Colorize(CQVDibDC* target, int x, int y, int reserved, uint32_t colourTop,
                uint32_t colourBottom, uint32_t flags, int alpha);
  void ColorizeSolid(CQVDibDC* target, int x, int y, int reserved, uint32_t colour, uint32_t flags,
                     int alpha);
  // Brightens the target where the mask covers it: a ramp from startAmount
  // to endAmount over the top half with its lower edge rounded over at most
  // edgeRows rows, and a ramp up to bottomAmount over the target's lower half.
  void AddGloss(CQVDibDC* target, int x, int y, int startAmount, int endAmount, int bottomAmount,
                int edgeRows);

 private:
  // The block (sx, sy, w, h) of this mask at (x, y) of the target, clipped
  // on both sides; false when nothing remains.
  bool ClipBlock(const CQVDibDC* target, int64_t& x, int64_t& y, int64_t& sx, int64_t& sy,
                 int64_t& w, int64_t& h) const;
  void ColorizeBlock(CQVDibDC* target, int x, int y, int sx, int sy, int w, int h,
                     const class CColorRamp& ramp, uint32_t flags, int alpha);
  void GlossEdgeRun(CQVDibDC* target, int64_t cs, int64_t srow, int64_t cd, int64_t drow, int64_t n,
                    int amount, int64_t k, int64_t edge);

  uint32_t m_shadeFlags = 0;
  int m_logicalRows = 0;
  CRectList m_solid;
  CRectList m_edge;
};
