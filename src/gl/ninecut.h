// The nine patches of a rectangle with a border (or corner radius) b, as the
// nine-slice and the rounded shapes cut it: strips of b off the top and the
// bottom, then b off the left and the right of each strip and of the middle
// band. Patches may have zero or negative size when the rectangle is below
// 2b.
//
// Borders and caps come from the controller and may be any 32-bit value:
// HeldBorder and HeldCaps keep them as given while every patch still lies
// inside the rectangle and the image it shows (patches may then overlap or
// have a negative size), and hold them at the point past which a patch
// would leave it.
#pragma once

#include <stdint.h>

#include <algorithm>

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

// A border of 0 to the smaller side of a width x height rectangle (0 for an
// empty or inverted one). Up to that side every patch CutNine makes lies
// inside the rectangle: above half of it the corners overlap and the middle
// patches have zero or negative size, but each edge stays between the
// rectangle's own.
inline int HeldBorder(int64_t b, int64_t width, int64_t height) {
  const int64_t most = std::max<int64_t>(0, std::min(width, height));
  return (int)std::clamp<int64_t>(b, 0, most);
}

// The end caps of a horizontal three-slice `width` wide drawn from an image
// `imageWidth` wide: the start cap at most half the width, the end cap at
// most what is left but one pixel for the middle (the three-slice's own
// limits), and each at most the image's width, so that its texture edge lies
// on the image (caps that overlap in the image show the middle mirrored);
// none below 0.
struct HeldCapPair {
  int start, end;
};
inline HeldCapPair HeldCaps(int64_t startCap, int64_t endCap, int64_t width, int64_t imageWidth) {
  const int64_t start =
      std::clamp<int64_t>(startCap, 0, std::max<int64_t>(0, std::min(width / 2, imageWidth)));
  const int64_t end = std::clamp<int64_t>(
      endCap, 0, std::max<int64_t>(0, std::min(width - start - 1, imageWidth)));
  return HeldCapPair{(int)start, (int)end};
}
