// CSurfRect: the plain coloured rectangle of the tree (type codes 1, 39, 41,
// 47, 58, 69): filled, rounded, a ring, two colour stops, additive or
// darkening blends, one colour per orientation. The root (id 0) is one; its
// colour becomes the screen's clear colour. With style 0x10000 or 0x20000
// it is a level or progress bar that follows the audio level source.
#pragma once

#include "surf/surf.h"

class CRoundRectVBO;

// Where level and progress bars read their values: the client audio player
// and the local camera server (the media work implements it).
class CSurfLevelSource {
 public:
  virtual ~CSurfLevelSource() {}
  virtual int IsPlayerActive() = 0;
  virtual int IsServerActive() = 0;
  // Level 0..100; the server answers 0 (and leaves level) when it has none.
  virtual int GetServerLevel(int32_t* level) = 0;
  virtual int GetPlayerLevel(int32_t* level) = 0;
  virtual int32_t GetPlayerProgress() = 0;
};

CSurfLevelSource* GetSurfLevelSource();
void SetSurfLevelSource(CSurfLevelSource* source);

enum : uint32_t {
  SURF_RECT_LEVEL_BAR = 0x10000,
  SURF_RECT_PROGRESS_BAR = 0x20000,
  SURF_RECT_ADDITIVE = 0x40000,
  SURF_RECT_RING = 0x80000,
  SURF_RECT_DARKEN = 0x200000,
};

class CSurfRect : public CSurf {
 public:
  CSurfRect(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1, uint32_t colour,
            uint32_t kind);
  ~CSurfRect() override;

  void SetStyle(uint32_t style) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void OnTimer() override;

  uint32_t GetColor(int index) const { return m_color[Idx(index)]; }
  void SetColor(uint32_t colour) { m_color[0] = m_color[1] = colour; }
  int32_t GetRadius() const { return m_radius; }
  int32_t GetBorder() const { return m_border; }
  int32_t GetRingOffset() const { return m_ringOffset; }
  int32_t GetShapeParam() const { return m_shapeParam; }
  // Shape values for rectangles the client builds itself (the launcher):
  // what a payload would carry, without one.
  void SetRadius(int32_t radius) { m_radius = radius; }
  void SetBorder(int32_t border) { m_border = border; }
  void SetRingOffset(int32_t offset) { m_ringOffset = offset; }
  void SetShapeParam(int32_t param) { m_shapeParam = param; }
  uint32_t GetStopAlpha(int i) const { return i ? m_alpha1 : m_alpha0; }
  // The corner radius drawn for a w x h rectangle; below 2 the square path.
  static int32_t FitRadius(int32_t radius, int32_t w, int32_t h);
  // The rows of pixels in from its straight edges that a ring (kind 58)
  // paints on a w x h rectangle: it fades in over its border, holds for its
  // ring offset and fades out over its border again. 0 for the other kinds.
  int32_t RingReach(int32_t w, int32_t h) const;

 protected:
  // Moves the bar to its new rectangle (a move animation).
  virtual void AnimateBar(int index, const CQVRect& from, const CQVRect& target, uint32_t ms);
  // The border drawn with corner radius r on a w x h rectangle.
  int32_t DrawnBorder(int32_t r, int32_t w, int32_t h) const;

  uint32_t m_color[2];
  int32_t m_radius;
  int32_t m_border;
  int32_t m_ringOffset;
  CRoundRectVBO* m_shape;
  int32_t m_shapeParam;
  uint32_t m_alpha0, m_alpha1;
};
