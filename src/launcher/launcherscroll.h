// CLauncherScrollSurf: the launcher's scrolling list: a scroll container
// set up as the desktop container is (clipped, presses to the rows only,
// plain bars) with a white rounded vertical thumb S(16) wide. The pages
// add its rows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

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
  // Sizes the content for `count` rows of rowHeight shown in `list` and
  // answers the rows' width: the list's, less scrollRoom once they
  // overflow it.
  int32_t SizeForRows(size_t count, const CQVRect& list, int32_t rowHeight, int32_t scrollRoom,
                      int index);
  // Stacks the rows from the top of the content, as wide as SizeForRows
  // answers.
  template <typename Row>
  void LayoutRows(const std::vector<Row*>& rows, const CQVRect& list, int32_t rowHeight,
                  int32_t scrollRoom, int index) {
    const int32_t width = SizeForRows(rows.size(), list, rowHeight, scrollRoom, index);
    int32_t y = 0;
    for (Row* row : rows) {
      row->SetRectAnimated(CQVRect(0, y, width, rowHeight), index);
      y += rowHeight;
    }
  }
  // Nothing at bar alpha 0; else the thumb, S(16) wide, radius S(6), white.
  void DrawVertBar(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

 private:
  CRoundRectVBO* m_barShape = nullptr;
};
