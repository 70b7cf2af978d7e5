#include "util/qvrect.h"

#include <math.h>

#include "util/qvdiag.h"

namespace {

// Stores a 64-bit result in an i32 field; C++20 defines the wrap, so hostile
// coordinates give odd rectangles instead of undefined arithmetic.
inline int Wrap(int64_t v) {
  return (int)v;
}

inline int64_t Min64(int64_t a, int64_t b) {
  return a < b ? a : b;
}
inline int64_t Max64(int64_t a, int64_t b) {
  return a > b ? a : b;
}

// A double to int that never leaves the i32 range (NaN gives 0).
int ClampToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return (int)v;
}

CQVRect Edges(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return CQVRect(Wrap(x0), Wrap(y0), Wrap(x1 - x0 + 1), Wrap(y1 - y0 + 1));
}

bool SpanWithin(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return a0 >= b0 && a1 <= b1;
}

}  // namespace

// ---------------------------------------------------------------- CQVRect

void CQVRect::Offset(int dx, int dy) {
  x = Wrap((int64_t)x + dx);
  y = Wrap((int64_t)y + dy);
}

void CQVRect::Deflate(int a, int b) {
  x = Wrap((int64_t)x + a);
  y = Wrap((int64_t)y + b);
  width = Wrap((int64_t)width - 2 * (int64_t)a);
  height = Wrap((int64_t)height - 2 * (int64_t)b);
}

void CQVRect::Inflate(int a, int b) {
  Deflate(Wrap(-(int64_t)a), Wrap(-(int64_t)b));
}

void CQVRect::DeflateMargins(const int m[4]) {
  x = Wrap((int64_t)x + m[0]);
  y = Wrap((int64_t)y + m[2]);
  width = Wrap((int64_t)width - m[0] - m[1]);
  height = Wrap((int64_t)height - m[2] - m[3]);
}

CQVRect CQVRect::Deflated(int a, int b) const {
  CQVRect r(*this);
  r.Deflate(a, b);
  return r;
}

namespace {

// Sets one dimension to `size` keeping its centre: pos += old/2 - size/2.
void Recentre(int& pos, int& extent, int size) {
  pos = Wrap((int64_t)pos + extent / 2 - size / 2);
  extent = size;
}

}  // namespace

void CQVRect::LimitSize(int w, int h) {
  LimitWidth(w);
  LimitHeight(h);
}

void CQVRect::LimitWidth(int w) {
  if (width > w) Recentre(x, width, w);
}

void CQVRect::LimitHeight(int h) {
  if (height > h) Recentre(y, height, h);
}

void CQVRect::MinSize(int w, int h) {
  if (width < w) Recentre(x, width, w);
  if (height < h) Recentre(y, height, h);
}

void CQVRect::CenterIn(const CQVRect& o) {
  x = Wrap((int64_t)o.x + o.width / 2 - width / 2);
  y = Wrap((int64_t)o.y + o.height / 2 - height / 2);
}

void CQVRect::CenterAt(int px, int py) {
  x = Wrap((int64_t)px - width / 2);
  y = Wrap((int64_t)py - height / 2);
}

void CQVRect::GetLTRB(int& left, int& top, int& right, int& bottom) const {
  left = x;
  top = y;
  right = Wrap((int64_t)x + width);
  bottom = Wrap((int64_t)y + height);
}

CQVRect CQVRect::LeftPart(int n) const {
  int w = n < width ? n : width;
  if (w < 0) w = 0;
  return CQVRect(x, y, w, height);
}

CQVRect CQVRect::RightPart(int n) const {
  CQVRect r = LeftPart(n);
  r.x = Wrap((int64_t)x + width - r.width);
  return r;
}

CQVRect CQVRect::TopPart(int n) const {
  if (n < 0) n = 0;
  return CQVRect(x, y, width, n < height ? n : height);
}

CQVRect CQVRect::BottomPart(int n) const {
  CQVRect r = TopPart(n);
  r.y = Wrap((int64_t)y + height - r.height);
  return r;
}

CQVRect CQVRect::SplitLeft(int n, int gap, int remove) {
  CQVRect r(x, y, Wrap((int64_t)n - gap), height);
  if (remove) {
    x = Wrap((int64_t)x + n);
    width = Wrap((int64_t)width - n);
  }
  return r;
}

CQVRect CQVRect::SplitRight(int n, int gap, int remove) {
  CQVRect r(Wrap((int64_t)x + width - n + gap), y, Wrap((int64_t)n - gap), height);
  if (remove) width = Wrap((int64_t)width - n);
  return r;
}

CQVRect CQVRect::SplitTop(int n, int gap, int remove) {
  CQVRect r(x, y, width, Wrap((int64_t)n - gap));
  if (remove) {
    y = Wrap((int64_t)y + n);
    height = Wrap((int64_t)height - n);
  }
  return r;
}

CQVRect CQVRect::SplitBottom(int n, int gap, int remove) {
  CQVRect r(x, Wrap((int64_t)y + height - n + gap), width, Wrap((int64_t)n - gap));
  if (remove) height = Wrap((int64_t)height - n);
  return r;
}

CQVRect* CQVRect::CutLeft(int n, int gap) {
  return n < 1 ? nullptr : new CQVRect(SplitLeft(n, gap, 1));
}

CQVRect* CQVRect::CutRight(int n, int gap) {
  return n < 1 ? nullptr : new CQVRect(SplitRight(n, gap, 1));
}

CQVRect* CQVRect::CutTop(int n, int gap) {
  return n < 1 ? nullptr : new CQVRect(SplitTop(n, gap, 1));
}

CQVRect* CQVRect::CutBottom(int n, int gap) {
  return n < 1 ? nullptr : new CQVRect(SplitBottom(n, gap, 1));
}

CQVRect CQVRect::FitAspect(int aw, int ah) const {
  // A zero or negative aspect or size would divide by zero below; callers
  // pass an image's pixel size, which may be 0 for a broken image.
  if (ah <= 0 || aw <= 0 || height <= 0) return CQVRect();
  CQVRect r(*this);
  int64_t rp = (int64_t)width * 100 / height;
  int64_t ap = (int64_t)aw * 100 / ah;
  if (ap >= rp) {
    int64_t nh = (int64_t)ah * width / aw;
    if (nh < height) Recentre(r.y, r.height, (int)nh);
  } else {
    int64_t nw = (int64_t)aw * height / ah;
    if (nw < width) Recentre(r.x, r.width, (int)nw);
  }
  return r;
}

CQVRect CQVRect::FitHeight(int h) const {
  if (height <= 0) return CQVRect();
  CQVRect r(*this);
  Recentre(r.x, r.width, ClampToInt((double)width * h / height));
  Recentre(r.y, r.height, h);
  return r;
}

CQVRect CQVRect::FitWidth(int w) const {
  if (width <= 0) return CQVRect();
  CQVRect r(*this);
  Recentre(r.y, r.height, ClampToInt((double)height * w / width));
  Recentre(r.x, r.width, w);
  return r;
}

namespace {

// Start and extent of cell i of n equal cells with gaps over [pos, pos + len).
void CellSpan(int pos, int len, int n, int i, int gap, int& start, int& extent) {
  double cell = ((double)len - (double)gap * (n - 1)) / n;
  double a = (double)i * (cell + gap);
  double s = round(a);
  start = ClampToInt(pos + s);
  extent = ClampToInt(round(a + cell) - s);
}

}  // namespace

CQVRect CQVRect::GridCell(int cols, int rows, int col, int row, int gap) const {
  if (cols < 1 || rows < 1) return CQVRect();
  CQVRect r;
  CellSpan(x, width, cols, col, gap, r.x, r.width);
  CellSpan(y, height, rows, row, gap, r.y, r.height);
  return r;
}

CQVRect CQVRect::ColumnCell(int cols, int col, int gap) const {
  return GridCell(cols, 1, col, 0, gap);
}

CQVRect CQVRect::RowCell(int rows, int row, int gap) const {
  return GridCell(1, rows, 0, row, gap);
}

CQVRect CQVRect::PercentPart(int p, int q, int offset, int gap) const {
  if (!(p > 0 && p < 99 - (int64_t)q)) return *this;
  float w = (float)((int64_t)width + gap) * (float)p / 100.0f - (float)gap;
  return CQVRect(Wrap((int64_t)x + offset), y, ClampToInt(w), height);
}

CQVRect CQVRect::Interpolate(const CQVRect& from, const CQVRect& to, int t) {
  auto mix = [t](int a, int b) {
    __int128 v = (__int128)a * (1000 - (int64_t)t) + (__int128)b * t;
    return Wrap((int64_t)(v / 1000));
  };
  return CQVRect(mix(from.x, to.x), mix(from.y, to.y), mix(from.width, to.width),
                 mix(from.height, to.height));
}

bool CQVRect::Intersects(const CQVRect& o) const {
  return y <= o.GetBottom() && GetBottom() >= o.y && x <= o.GetRight() && GetRight() >= o.x;
}

bool CQVRect::IsInside(const CQVRect& o) const {
  return WithinX(o) && WithinY(o);
}

bool CQVRect::WithinX(const CQVRect& o) const {
  return SpanWithin(x, GetRight(), o.x, o.GetRight());
}

bool CQVRect::WithinY(const CQVRect& o) const {
  return SpanWithin(y, GetBottom(), o.y, o.GetBottom());
}

namespace {

// One direction of the intersection: A = [a, a + alen), B = [b, b + blen).
void IntersectSpan(int a, int alen, int b, int blen, int& pos, int& len) {
  int64_t aEnd = (int64_t)a + alen - 1;
  int64_t start = Max64(a, Min64(b, aEnd));
  int64_t cand;
  if (b > aEnd) {
    cand = 0;
  } else {
    cand = blen;
    if (b < a) cand -= (int64_t)a - b;
  }
  pos = Wrap(start);
  len = Wrap(Min64(cand, aEnd - start + 1));
}

}  // namespace

CQVRect CQVRect::Intersection(const CQVRect& o) const {
  CQVRect r;
  IntersectSpan(x, width, o.x, o.width, r.x, r.width);
  IntersectSpan(y, height, o.y, o.height, r.y, r.height);
  return r;
}

void CQVRect::Mirror(int mx, int my, int w, int h) {
  if (mx) x = Wrap((int64_t)w - ((int64_t)x + width));
  if (my) y = Wrap((int64_t)h - ((int64_t)y + height));
}

namespace {

// Same-span merge test: [a0, a1] and [b0, b1] overlap or touch.
bool SpansTouch(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return (a1 >= b0 - 1 && a0 < b1) || (a0 <= b1 + 1 && a1 > b0);
}

}  // namespace

int CQVRect::MergeAdjacent(const CQVRect& o) {
  if (SameRow(o) && SpansTouch(x, GetRight(), o.x, o.GetRight())) {
    int64_t r = Max64(GetRight(), o.GetRight());
    x = x < o.x ? x : o.x;
    width = Wrap(r - x + 1);
    return 1;
  }
  if (SameColumn(o) && SpansTouch(y, GetBottom(), o.y, o.GetBottom())) {
    int64_t b = Max64(GetBottom(), o.GetBottom());
    y = y < o.y ? y : o.y;
    height = Wrap(b - y + 1);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- CRectList

bool CRectList::Valid(int i) const {
  if (i >= 0 && i < m_count) return true;
  QV_ASSERT(0);
  return false;
}

void CRectList::Set(int i, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  m_x[i] = Wrap(x0);
  m_y[i] = Wrap(y0);
  m_width[i] = Wrap(x1 - x0 + 1);
  m_height[i] = Wrap(y1 - y0 + 1);
}

// Appends the inclusive edges as an entry when they are not empty and there
// is room; a full list drops the strip.
void CRectList::AppendEdges(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x1 < x0 || y1 < y0 || m_count >= MAX_RECTS) return;
  Set(m_count++, x0, y0, x1, y1);
}

void CRectList::AddRaw(const CQVRect& r) {
  if (r.IsEmpty() || m_count >= MAX_RECTS) return;
  m_x[m_count] = r.x;
  m_y[m_count] = r.y;
  m_width[m_count] = r.width;
  m_height[m_count] = r.height;
  m_count++;
}

int CRectList::Add(int x, int y, int w, int h) {
  int before = m_count;
  AddRaw(CQVRect(x, y, w, h));
  return m_count > before ? before : m_count;
}

CQVRect CRectList::GetRect(int i) const {
  if (i < 0 || i >= m_count) return CQVRect();
  return CQVRect(m_x[i], m_y[i], m_width[i], m_height[i]);
}

void CRectList::RemoveAt(int i) {
  if (!Valid(i)) return;
  for (int k = i + 1; k < m_count; k++) {
    m_x[k - 1] = m_x[k];
    m_y[k - 1] = m_y[k];
    m_width[k - 1] = m_width[k];
    m_height[k - 1] = m_height[k];
  }
  m_count--;
}

bool CRectList::IsCoveredBy(int i, const CQVRect& r) const {
  return Valid(i) && r.IsInside(GetRect(i));
}

bool CRectList::Covers(int i, const CQVRect& r) const {
  return Valid(i) && GetRect(i).IsInside(r);
}

bool CRectList::EntryIntersects(int i, const CQVRect& r) const {
  return Valid(i) && GetRect(i).Intersects(r);
}

bool CRectList::EntryContainsX(int i, int px) const {
  return Valid(i) && GetRect(i).ContainsX(px);
}

bool CRectList::EntryContainsY(int i, int py) const {
  return Valid(i) && GetRect(i).ContainsY(py);
}

bool CRectList::EntryWithinX(int i, const CQVRect& r) const {
  return Valid(i) && GetRect(i).WithinX(r);
}

bool CRectList::EntryWithinY(int i, const CQVRect& r) const {
  return Valid(i) && GetRect(i).WithinY(r);
}

int CRectList::MergeInto(int i, const CQVRect& r) {
  if (!Valid(i)) return 0;
  CQVRect e = GetRect(i);
  if (!e.MergeAdjacent(r)) return 0;
  m_x[i] = e.x;
  m_y[i] = e.y;
  m_width[i] = e.width;
  m_height[i] = e.height;
  return 1;
}

void CRectList::RemoveLaterWithin(int i, const CQVRect& r) {
  for (int j = i + 1; j < m_count;) {
    if (GetRect(j).IsInside(r)) {
      RemoveAt(j);
    } else {
      j++;
    }
  }
}

void CRectList::SplitOffTop(int i, int n) {
  if (!Valid(i) || n <= 0 || n >= m_height[i]) return;
  AppendEdges(m_x[i], m_y[i], Right(i), (int64_t)m_y[i] + n - 1);
  Set(i, m_x[i], (int64_t)m_y[i] + n, Right(i), Bottom(i));
}

void CRectList::SplitOffBottom(int i, int n) {
  if (!Valid(i) || n <= 0 || n >= m_height[i]) return;
  AppendEdges(m_x[i], Bottom(i) - n + 1, Right(i), Bottom(i));
  Set(i, m_x[i], m_y[i], Right(i), Bottom(i) - n);
}

void CRectList::SplitOffLeft(int i, int n) {
  if (!Valid(i) || n <= 0 || n >= m_width[i]) return;
  AppendEdges(m_x[i], m_y[i], (int64_t)m_x[i] + n - 1, Bottom(i));
  Set(i, (int64_t)m_x[i] + n, m_y[i], Right(i), Bottom(i));
}

void CRectList::SplitOffRight(int i, int n) {
  if (!Valid(i) || n <= 0 || n >= m_width[i]) return;
  AppendEdges(Right(i) - n + 1, m_y[i], Right(i), Bottom(i));
  Set(i, m_x[i], m_y[i], Right(i) - n, Bottom(i));
}

void CRectList::JoinX(int i, int j) {
  if (!Valid(i) || !Valid(j) || i == j) return;
  Set(i, Min64(m_x[i], m_x[j]), m_y[i], Max64(Right(i), Right(j)), Bottom(i));
  RemoveAt(j);
}

void CRectList::JoinY(int i, int j) {
  if (!Valid(i) || !Valid(j) || i == j) return;
  Set(i, m_x[i], Min64(m_y[i], m_y[j]), Right(i), Max64(Bottom(i), Bottom(j)));
  RemoveAt(j);
}

namespace {

// One direction of AddRect's overlap trim, for the spans [r0, r1] of the new
// rectangle and [e0, e1] of an entry: the start edge, then the end edge, of
// one side is moved past the other when that side's other extent lies within
// the other's (rIn, eIn), so the part trimmed stays covered.
void TrimPair(int64_t& r0, int64_t& r1, int64_t& e0, int64_t& e1, bool rIn, bool eIn) {
  if (r0 >= e0 && r0 <= e1 && rIn) {
    r0 = e1 + 1;
  } else if (e0 >= r0 && e0 <= r1 && eIn) {
    e0 = r1 + 1;
  }
  if (r1 >= e0 && r1 <= e1 && rIn) {
    r1 = e0 - 1;
  } else if (e1 >= r0 && e1 <= r1 && eIn) {
    e1 = r0 - 1;
  }
}

}  // namespace

void CRectList::AddRect(CQVRect* r) {
  if (r == nullptr || r->IsEmpty()) return;
  // Once r is cut out of every entry, later entries no longer overlap it and
  // cutting again changes nothing, until a trim below changes r or an entry.
  bool cut = false;
  for (int i = 0; i < m_count; i++) {
    if (IsCoveredBy(i, *r)) return;
    if (Covers(i, *r)) {
      m_x[i] = r->x;
      m_y[i] = r->y;
      m_width[i] = r->width;
      m_height[i] = r->height;
      RemoveLaterWithin(i, *r);
      return;
    }
    if (!cut) {
      Exclude(*r);
      cut = true;
      if (i >= m_count) break;
    }
    if (MergeInto(i, *r)) {
      RemoveLaterWithin(i, *r);
      return;
    }
    if (!EntryIntersects(i, *r)) continue;

    // Overlap that Exclude could not cut (a full list): trim one side of the
    // pair per edge, keeping the trimmed part covered by the other.
    int64_t ex0 = m_x[i], ey0 = m_y[i], ex1 = Right(i), ey1 = Bottom(i);
    int64_t rx0 = r->x, ry0 = r->y, rx1 = r->GetRight(), ry1 = r->GetBottom();
    TrimPair(rx0, rx1, ex0, ex1, SpanWithin(ry0, ry1, ey0, ey1), SpanWithin(ey0, ey1, ry0, ry1));
    TrimPair(ry0, ry1, ey0, ey1, SpanWithin(rx0, rx1, ex0, ex1), SpanWithin(ex0, ex1, rx0, rx1));
    *r = Edges(rx0, ry0, rx1, ry1);
    cut = false;
    if (ex1 < ex0 || ey1 < ey0) {
      RemoveAt(i--);
    } else {
      Set(i, ex0, ey0, ex1, ey1);
    }
    if (r->IsEmpty()) return;
  }
  AddRaw(*r);
}

void CRectList::Exclude(const CQVRect& r) {
  if (r.IsEmpty()) return;
  int64_t rx0 = r.x, ry0 = r.y, rx1 = r.GetRight(), ry1 = r.GetBottom();

  // Entries that hold all of r are split around it; entries inside r go.
  // Every entry is visited: entries added raw may overlap, so more than one
  // may hold r.
  for (int i = 0; i < m_count;) {
    if (IsCoveredBy(i, r)) {
      int64_t ex0 = m_x[i], ey0 = m_y[i], ex1 = Right(i), ey1 = Bottom(i);
      AppendEdges(ex0, ey0, ex1, ry0 - 1);
      AppendEdges(ex0, ry1 + 1, ex1, ey1);
      AppendEdges(rx1 + 1, ry0, ex1, ry1);
      if (rx0 <= ex0) {
        RemoveAt(i);
        continue;
      }
      Set(i, ex0, ry0, rx0 - 1, ry1);
    } else if (Covers(i, r)) {
      RemoveAt(i);
      continue;
    }
    i++;
  }

  // Partial overlaps. Strips appended here lie outside r, so the scan stops
  // at the entries present when it began.
  int end = m_count;
  for (int i = 0; i < end;) {
    if (!EntryIntersects(i, r)) {
      i++;
      continue;
    }
    int64_t ex0 = m_x[i], ey0 = m_y[i], ex1 = Right(i), ey1 = Bottom(i);
    bool leftIn = ex0 >= rx0 && ex0 <= rx1, rightIn = ex1 >= rx0 && ex1 <= rx1;
    if (rx0 <= ex0 && ex1 <= rx1) {
      // r spans the entry's columns: the rows above and below remain.
      if (ey0 < ry0) {
        AppendEdges(ex0, ry1 + 1, ex1, ey1);
        ey1 = ry0 - 1;
      } else {
        ey0 = ry1 + 1;
      }
    } else if (ry0 <= ey0 && ey1 <= ry1) {
      // r spans the entry's rows: the columns left and right remain.
      if (ex0 < rx0) {
        AppendEdges(rx1 + 1, ey0, ex1, ey1);
        ex1 = rx0 - 1;
      } else {
        ex0 = rx1 + 1;
      }
    } else if (!leftIn && !rightIn) {
      // The entry spans r's columns and one of its top and bottom edges.
      AppendEdges(ex0, ey0, rx0 - 1, ey1);
      AppendEdges(rx1 + 1, ey0, ex1, ey1);
      ex0 = rx0;
      ex1 = rx1;
      if (ey1 > ry1) {
        ey0 = ry1 + 1;
      } else {
        ey1 = ry0 - 1;
      }
    } else {
      // One of the entry's left and right edges lies within r's columns.
      AppendEdges(ex0, ey0, ex1, ry0 - 1);
      AppendEdges(ex0, ry1 + 1, ex1, ey1);
      ey0 = Max64(ey0, ry0);
      ey1 = Min64(ey1, ry1);
      if (ex1 > rx1) {
        ex0 = rx1 + 1;
      } else {
        ex1 = rx0 - 1;
      }
    }
    if (ex1 < ex0 || ey1 < ey0) {
      RemoveAt(i);
      end--;
      continue;
    }
    Set(i, ex0, ey0, ex1, ey1);
    i++;
  }
}

void CRectList::ExcludeList(CRectList& other) const {
  if (&other == this) {
    other.RemoveAll();
    return;
  }
  for (int i = 0; i < m_count; i++) other.Exclude(GetRect(i));
}

void CRectList::Optimize() {
  for (int i = 0; i < m_count;) {
    // Touch tests use entry i as it was when its scan began; the span test
    // uses it as it is now, since a join in one direction changes the span of
    // the other and joining across it would cover area never added.
    int64_t ix0 = m_x[i], iy0 = m_y[i], ix1 = Right(i), iy1 = Bottom(i);
    bool joined = false;
    for (int j = i + 1; j < m_count; j++) {
      if (m_y[j] == m_y[i] && m_height[j] == m_height[i]) {
        if ((Right(j) >= ix0 - 1 && Right(j) <= ix0 + 1) ||
            (m_x[j] >= ix1 - 1 && m_x[j] <= ix1 + 1)) {
          JoinX(i, j);
          joined = true;
        }
      } else if (m_x[j] == m_x[i] && m_width[j] == m_width[i]) {
        if ((Bottom(j) >= iy0 - 1 && Bottom(j) <= iy0 + 1) ||
            (m_y[j] >= iy1 - 1 && m_y[j] <= iy1 + 1)) {
          JoinY(i, j);
          joined = true;
        }
      }
    }
    if (!joined) i++;
  }
}

CRectList* CRectList::Clone() const {
  CRectList* l = new CRectList;
  l->CopyFrom(*this);
  return l;
}

void CRectList::CopyFrom(const CRectList& other) {
  if (&other == this) return;
  RemoveAll();
  other.Append(*this);
}

void CRectList::Append(CRectList& dest) const {
  int n = m_count;  // dest may be this list
  for (int i = 0; i < n && dest.m_count < MAX_RECTS; i++) dest.AddRaw(GetRect(i));
}

void CRectList::Offset(int dx, int dy) {
  for (int i = 0; i < m_count; i++) {
    m_x[i] = Wrap((int64_t)m_x[i] + dx);
    m_y[i] = Wrap((int64_t)m_y[i] + dy);
  }
}

void CRectList::SwapEntries(int i, int j) {
  CQVRect a = GetRect(i);
  m_x[i] = m_x[j];
  m_y[i] = m_y[j];
  m_width[i] = m_width[j];
  m_height[i] = m_height[j];
  m_x[j] = a.x;
  m_y[j] = a.y;
  m_width[j] = a.width;
  m_height[j] = a.height;
}

void CRectList::Sort(int xOrder, int yOrder) {
  const int* keys[2] = {m_x, m_y};
  int orders[2] = {xOrder, yOrder};
  for (int k = 0; k < 2; k++) {
    if (orders[k] == 0) continue;
    for (int i = 0; i < m_count; i++) {
      for (int j = i + 1; j < m_count; j++) {
        bool swap = orders[k] < 0 ? keys[k][j] < keys[k][i] : keys[k][j] > keys[k][i];
        if (swap) SwapEntries(i, j);
      }
    }
  }
}

int64_t CRectList::GetArea() const {
  int64_t a = 0;
  for (int i = 0; i < m_count; i++) a += (int64_t)m_width[i] * m_height[i];
  return a;
}

CQVRect CRectList::GetBounds() const {
  if (m_count == 0) return CQVRect();
  int64_t x0 = m_x[0], y0 = m_y[0], x1 = Right(0), y1 = Bottom(0);
  for (int i = 1; i < m_count; i++) {
    x0 = Min64(x0, m_x[i]);
    y0 = Min64(y0, m_y[i]);
    x1 = Max64(x1, Right(i));
    y1 = Max64(y1, Bottom(i));
  }
  return Edges(x0, y0, x1, y1);
}

// ---------------------------------------------------------------- CRectStack

CRectStack::CRectStack(const CQVRect& base)
    : m_depth(1), m_originX(0), m_originY(0), m_savedCount(0), m_reflectAlpha(0), m_reflectLine(0) {
  m_levels[0] = base;
}

void CRectStack::Push(const CQVRect& r) {
  if (m_depth >= MAX_DEPTH) {
    QV_ASSERT(0);
    return;
  }
  m_levels[m_depth] = m_levels[m_depth - 1].Intersection(r);
  m_depth++;
}

void CRectStack::PushUnclipped(const CQVRect& r) {
  if (m_depth >= MAX_DEPTH) {
    QV_ASSERT(0);
    return;
  }
  CQVRect in = m_levels[m_depth - 1].Intersection(r);
  m_levels[m_depth] = (in.width < 1 && in.height < 1) ? CQVRect() : r;
  m_depth++;
}

void CRectStack::Pop() {
  if (m_depth <= 1) {
    QV_ASSERT(0);
    return;
  }
  m_depth--;
}

int CRectStack::PushOrigin(int dx, int dy) {
  if (m_savedCount >= MAX_DEPTH) {
    QV_ASSERT(0);
    return m_savedCount;
  }
  CQVRect r = GetTop();
  r.Offset(dx, dy);
  m_saved[m_savedCount++] = r;
  return m_savedCount;
}

int CRectStack::PopOrigin() {
  if (m_savedCount > 0) m_savedCount--;
  return m_savedCount;
}

CQVRect CRectStack::GetSavedOrigin(int i) const {
  if (i < 0 || i >= m_savedCount) return CQVRect();
  return m_saved[i];
}
