// Integer rectangles, clip lists and the clip stack.
//
// A rectangle covers columns x to x + width - 1 and rows y to y + height - 1;
// "right" and "bottom" below are those last inclusive column and row. It is
// empty when width or height is below 1.
//
// Rectangles may come straight from controller messages, so every edge is
// computed in 64 bits: hostile values give odd (wrapped) rectangles, never
// undefined arithmetic.
//
// None of these classes is locked: each list or stack belongs to the bitmap
// or drawing pass that uses it.
#pragma once

#include <stdint.h>

class CQVRect {
 public:
  CQVRect() : x(0), y(0), width(0), height(0) {}
  CQVRect(int ax, int ay, int w, int h) : x(ax), y(ay), width(w), height(h) {}
  CQVRect(const CQVRect&) = default;
  CQVRect& operator=(const CQVRect&) = default;
  virtual ~CQVRect() {}

  bool operator==(const CQVRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const CQVRect& o) const { return !(*this == o); }

  bool IsEmpty() const { return width < 1 || height < 1; }
  int64_t GetRight() const { return (int64_t)x + width - 1; }
  int64_t GetBottom() const { return (int64_t)y + height - 1; }

  void Offset(int dx, int dy);
  void Deflate(int a, int b);
  void Inflate(int a, int b);
  // m holds the margins left, right, top, bottom.
  void DeflateMargins(const int m[4]);
  CQVRect Deflated(int a, int b) const;

  // Shrink (or grow) to the given size keeping the centre; halves truncate.
  void LimitSize(int w, int h);
  void LimitWidth(int w);
  void LimitHeight(int h);
  void MinSize(int w, int h);
  void CenterIn(const CQVRect& other);
  void CenterAt(int px, int py);
  // Exclusive right and bottom: x, y, x + width, y + height.
  void GetLTRB(int& left, int& top, int& right, int& bottom) const;

  CQVRect LeftPart(int n) const;
  CQVRect RightPart(int n) const;
  CQVRect TopPart(int n) const;
  CQVRect BottomPart(int n) const;

  // Strip of n less the gap on one side; with remove this rectangle loses n.
  CQVRect SplitLeft(int n, int gap, int remove);
  CQVRect SplitRight(int n, int gap, int remove);
  CQVRect SplitTop(int n, int gap, int remove);
  CQVRect SplitBottom(int n, int gap, int remove);
  // As the split forms with removal; a new heap rectangle the caller deletes,
  // or null when n < 1.
  CQVRect* CutLeft(int n, int gap);
  CQVRect* CutRight(int n, int gap);
  CQVRect* CutTop(int n, int gap);
  CQVRect* CutBottom(int n, int gap);

  // Largest rectangle of aspect aw:ah centred in this one; 0,0,0,0 when the
  // aspect or this rectangle's height is not positive.
  CQVRect FitAspect(int aw, int ah) const;
  // Centred rectangle of the given height (width) with this one's aspect.
  CQVRect FitHeight(int h) const;
  CQVRect FitWidth(int w) const;
  // Cell (col, row) of a cols x rows grid of equal cells separated by gap.
  CQVRect GridCell(int cols, int rows, int col, int row, int gap) const;
  CQVRect ColumnCell(int cols, int col, int gap) const;
  CQVRect RowCell(int rows, int row, int gap) const;
  CQVRect PercentPart(int p, int q, int offset, int gap) const;
  // t in thousandths from `from` (0) to `to` (1000).
  static CQVRect Interpolate(const CQVRect& from, const CQVRect& to, int t);

  bool Contains(int px, int py) const { return ContainsX(px) && ContainsY(py); }
  bool ContainsX(int px) const { return px >= x && px <= GetRight(); }
  bool ContainsY(int py) const { return py >= y && py <= GetBottom(); }
  bool Intersects(const CQVRect& other) const;
  // Every edge of this rectangle within the other's span (inclusive).
  bool IsInside(const CQVRect& other) const;
  CQVRect Intersection(const CQVRect& other) const;
  void Mirror(int mx, int my, int w, int h);

  bool SameRow(const CQVRect& o) const { return y == o.y && height == o.height; }
  bool SameColumn(const CQVRect& o) const { return x == o.x && width == o.width; }
  // This rectangle's column (row) span lies within the other's.
  bool WithinX(const CQVRect& o) const;
  bool WithinY(const CQVRect& o) const;
  // Unites o into this rectangle when both have the same row (column) span and
  // touch or overlap; true when merged.
  int MergeAdjacent(const CQVRect& o);

  int x;
  int y;
  int width;
  int height;
};

// Rectangle from a position and a size.
class CDXYRect : public CQVRect {
 public:
  CDXYRect() {}
  CDXYRect(int ax, int ay, int dx, int dy) : CQVRect(ax, ay, dx, dy) {}
};

// Rectangle from two inclusive corners.
class CX12Rect : public CQVRect {
 public:
  CX12Rect(int x1, int y1, int x2, int y2)
      : CQVRect(x1, y1, (int)((int64_t)x2 - x1 + 1), (int)((int64_t)y2 - y1 + 1)) {}
};

// A set of at most 256 areas. Entries are never empty; AddRect and Exclude
// keep entries apart where they cut, but entries added raw may overlap. The
// order is significant (every scan starts at index 0). A full list drops what
// it cannot store.
class CRectList {
 public:
  enum { MAX_RECTS = 256 };

  CRectList() : m_count(0) {}
  virtual ~CRectList() {}

  void RemoveAll() { m_count = 0; }
  int GetCount() const { return m_count; }

  // Adds the area, cutting and merging; r may be trimmed in place.
  void AddRect(CQVRect* r);
  void AddRaw(const CQVRect& r);
  // As AddRaw; the new entry's index, or the count when nothing was added.
  int Add(int x, int y, int w, int h);
  // Cuts r out of every entry.
  void Exclude(const CQVRect& r);
  // Cuts every entry of this list, in order, out of `other`.
  void ExcludeList(CRectList& other) const;
  void Optimize();

  // Entry i; 0,0,0,0 for an index outside the list.
  CQVRect GetRect(int i) const;
  void RemoveAt(int i);

  bool IsCoveredBy(int i, const CQVRect& r) const;  // r within entry i
  bool Covers(int i, const CQVRect& r) const;       // entry i within r
  bool EntryIntersects(int i, const CQVRect& r) const;
  bool EntryContainsX(int i, int px) const;
  bool EntryContainsY(int i, int py) const;
  bool EntryWithinX(int i, const CQVRect& r) const;
  bool EntryWithinY(int i, const CQVRect& r) const;
  int MergeInto(int i, const CQVRect& r);

  // Moves n rows (columns) of entry i's edge into a new entry when there is
  // room; entry i loses them in any case. Only 0 < n < the entry's extent acts.
  void SplitOffTop(int i, int n);
  void SplitOffBottom(int i, int n);
  void SplitOffLeft(int i, int n);
  void SplitOffRight(int i, int n);
  void JoinX(int i, int j);
  void JoinY(int i, int j);

  // New heap list (the caller deletes it) holding the non-empty entries.
  CRectList* Clone() const;
  void CopyFrom(const CRectList& other);
  // Appends this list's entries to dest while dest has room.
  void Append(CRectList& dest) const;
  void Offset(int dx, int dy);
  // Negative order ascending, positive descending, 0 leaves that key alone.
  void Sort(int xOrder, int yOrder);
  int64_t GetArea() const;
  CQVRect GetBounds() const;

 private:
  void Set(int i, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
  void AppendEdges(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
  void RemoveLaterWithin(int i, const CQVRect& r);
  void SwapEntries(int i, int j);
  bool Valid(int i) const;
  int64_t Right(int i) const { return (int64_t)m_x[i] + m_width[i] - 1; }
  int64_t Bottom(int i) const { return (int64_t)m_y[i] + m_height[i] - 1; }

  int m_x[MAX_RECTS];
  int m_y[MAX_RECTS];
  int m_width[MAX_RECTS];
  int m_height[MAX_RECTS];
  int m_count;
};

// The clip stack of a drawing pass: each level is the intersection of a new
// rectangle with the level below. Level 0 is the base and is never popped.
// It also carries the reflection a mirror surface sets for its subtree.
class CRectStack {
 public:
  enum { MAX_DEPTH = 256 };

  explicit CRectStack(const CQVRect& base);

  void Push(const CQVRect& r);
  void PushUnclipped(const CQVRect& r);
  CQVRect GetTop() const { return m_levels[m_depth - 1]; }
  void Pop();
  int GetDepth() const { return m_depth; }

  void SetOrigin(int x, int y) {
    m_originX = x;
    m_originY = y;
  }
  int GetOriginX() const { return m_originX; }
  int GetOriginY() const { return m_originY; }
  // Saves the top moved by (dx, dy); returns the saved count.
  int PushOrigin(int dx, int dy);
  // Drops the last saved origin; returns the saved count.
  int PopOrigin();
  // Saved origin i; 0,0,0,0 for an index outside the saved ones.
  CQVRect GetSavedOrigin(int i) const;

  void SetReflection(int alpha, int line) {
    m_reflectAlpha = alpha;
    m_reflectLine = line;
  }
  int GetReflectionAlpha() const { return m_reflectAlpha; }
  int GetReflectionLine() const { return m_reflectLine; }

 private:
  CQVRect m_levels[MAX_DEPTH];
  int m_depth;
  int m_originX;
  int m_originY;
  CQVRect m_saved[MAX_DEPTH];
  int m_savedCount;
  int m_reflectAlpha;
  int m_reflectLine;
};
