// The nine patches of a rectangle with a border (or corner radius) b, as the
// nine-slice and the rounded shapes cut it: strips of b off the top and the
// bottom, then b off the left and the right of each strip and of the middle
// band. Patches may have zero or negative size when the rectangle is below
// 2b.
#pragma once

#include "util/qvrect.h"

struct NinePatches {
  CQVRect topLeft, topRight, top, bottomLeft, bottomRight, bottom, left, right, centre;
};

inline NinePatches CutNine(CQVRect r, int b) {
  NinePatches p;
  CQVRect top = r.SplitTop(b, 0, 1);
  CQVRect bottom = r.SplitBottom(b, 0, 1);
  p.topLeft = top.SplitLeft(b, 0, 1);
  p.topRight = top.SplitRight(b, 0, 1);
  p.top = top;
  p.bottomLeft = bottom.SplitLeft(b, 0, 1);
  p.bottomRight = bottom.SplitRight(b, 0, 1);
  p.bottom = bottom;
  p.left = r.SplitLeft(b, 0, 1);
  p.right = r.SplitRight(b, 0, 1);
  p.centre = r;
  return p;
}
