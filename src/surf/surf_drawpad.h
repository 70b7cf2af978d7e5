// CSurfDraw (type code 17): a free-hand drawing pad. Strokes are drawn at
// once into an 8-bit alpha map on the processor (soft lines about three
// pixels wide), uploaded as an alpha texture and drawn in the surface's
// colour; at the end of each stroke its points go to the controller as
// message 20216 in units of 1/2000 of the surface.
//
// CAlphaMAP is the one-byte-per-pixel map; the text surface also fills one
// as a round badge.
#pragma once

#include <stdint.h>

#include <vector>

#include "surf/surf.h"

class CVBO;

class CAlphaMAP {
 public:
  // Sizes round up to a multiple of 4; 0 or below give 0. The bytes are not
  // cleared. When they cannot be had the map is 0 x 0 without bits.
  CAlphaMAP(int32_t width, int32_t height);
  virtual ~CAlphaMAP();
  CAlphaMAP(const CAlphaMAP&) = delete;
  CAlphaMAP& operator=(const CAlphaMAP&) = delete;

  void Clear();
  // Null outside the map.
  uint8_t* GetPixelAddress(int32_t x, int32_t y);
  // The whole map as a rectangle with corners of radius r, soft over a pixel.
  void FillRoundRect(int32_t r);

  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  const uint8_t* GetBits() const { return m_bits; }

 private:
  uint32_t m_width;
  uint32_t m_height;
  uint8_t* m_bits;
};

// One soft line from a to b into the map, end points kept `margin` pixels
// inside; every byte written lies inside the map whatever the margin.
void SurfDrawSegment(CAlphaMAP* map, int32_t margin, int32_t ax, int32_t ay, int32_t bx,
                     int32_t by);

class CSurfDraw : public CSurf {
 public:
  // Points one message 20216 can carry.
  static constexpr uint32_t kMaxStrokePoints = 249997;
  // Largest side of the map (the decoders' bound on a picture side).
  static constexpr int32_t kMaxMapSide = 8192;

  CSurfDraw(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfDraw() override;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;

  // A press inside the visible part that no child takes starts a stroke
  // and leaves a dot; each move adds a segment; a release or a cancel sends
  // the stroke. Moves and releases answer 2 so that the surfaces after the
  // pad still see them.
  int HitTest(int index, SurfPoint p, CRectStack& clip) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerCancel(int index, SurfPoint p) override;
  // The stroke steps behind them (points in the surface's coordinates).
  void BeginStroke(int index, int32_t x, int32_t y);
  void ExtendStroke(int index, int32_t x, int32_t y);
  void EndStroke(int index);

  const CAlphaMAP* GetMap() const { return m_map; }
  uint32_t GetPointCount() const { return m_count; }
  uint32_t GetPointCapacity() const { return (uint32_t)m_points.size(); }
  uint32_t GetColour() const { return m_colour; }
  uint32_t GetPenWidth() const { return m_penWidth; }
  const CVBO* GetQuad() const { return m_quad; }

 private:
  struct Point {
    int32_t x, y;
  };
  void AddPoint(int index, int32_t x, int32_t y);
  void DrawSegment(const Point& a, const Point& b);
  void SendStroke(int index);

  uint32_t m_colour = 0x00FFFFFF;
  uint32_t m_penWidth = 3;
  CAlphaMAP* m_map = nullptr;
  std::vector<Point> m_points;  // capacity in blocks of 256
  uint32_t m_count = 0;
  uint32_t m_texture = 0xFFFFFFFFu;
  CVBO* m_quad = nullptr;
  int32_t m_textureSize[2] = {0, 0};
  uint32_t m_dirty = 0;
};
