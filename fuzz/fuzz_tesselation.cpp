// Ear clipping of arbitrary point lists (self-crossing, repeated, collinear):
// every triangle turns the right way, and the fast scan gives exactly the
// plain scan's triangles.
#include <cstdint>
#include <cstring>
#include <vector>

#include "plan/tesselation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool clockwise = data[0] & 1;
  // Small coordinates make coinciding points and collinear runs likely; wide
  // ones reach the extremes of the integer range.
  const bool wide = data[0] & 2;
  std::vector<PlanPoint> pts;
  const size_t step = wide ? 8 : 2;
  for (size_t i = 1; i + step <= size && pts.size() < 2047; i += step) {
    if (wide) {
      int32_t x, y;
      memcpy(&x, data + i, 4);
      memcpy(&y, data + i + 4, 4);
      pts.push_back({x, y});
    } else {
      pts.push_back({(int8_t)data[i], (int8_t)data[i + 1]});
    }
  }
  CTesselation fast, plain;
  const bool ok = fast.Tesselate(pts.data(), (uint32_t)pts.size(), clockwise);
  for (uint32_t i = 0; i < fast.GetCount(); i++) {
    const PlanTriangle& t = fast.GetTriangles()[i];
    const __int128 turn =
        (__int128)((int64_t)t.p[1].x - t.p[0].x) * ((int64_t)t.p[2].y - t.p[0].y) -
        (__int128)((int64_t)t.p[1].y - t.p[0].y) * ((int64_t)t.p[2].x - t.p[0].x);
    if (clockwise ? turn >= 0 : turn <= 0) __builtin_trap();
  }
  if (pts.size() <= 200) {
    const bool ok2 = plain.TesselatePlain(pts.data(), (uint32_t)pts.size(), clockwise);
    if (ok != ok2 || fast.GetCount() != plain.GetCount() ||
        (fast.GetCount() > 0 &&
         memcmp(fast.GetTriangles(), plain.GetTriangles(), sizeof(PlanTriangle) * fast.GetCount())))
      __builtin_trap();
  }
  return 0;
}
