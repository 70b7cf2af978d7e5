// CLauncherScrollSurf: the launcher's scrolling list: a scroll container
// set up as the desktop container is (clipped, presses to the rows only,
// plain bars) with a white rounded vertical thumb S(16) wide. The pages
// add its rows.
#pragma once

#include <stdint.h>

#include "surf/surf_scroll.h"

class CRoundRectVBO;

class CLauncherScrollSurf : public CSurfScroll {
 public:
  // Type code 5, fixed id 1, both rectangles {0, 0, 0, 0}.
  explicit CLauncherScrollSurf(CSurf* parent);
  ~CLauncherScrollSurf() override;

  // A new size marks the children changed (the content is measured
  // again); the move animates inside the bracket only from a non-empty
  // rectangle.
  virtual int SetRectAnimated(const CQVRect& rect, int index);
  // Nothing at bar alpha 0; else the thumb, S(16) wide, radius S(6), white.
  void DrawVertBar(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

 private:
  CRoundRectVBO* m_barShape = nullptr;
};
