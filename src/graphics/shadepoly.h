// Span and point lists used to describe shapes for the drawing contexts.
//
// CEdgeList holds horizontal spans (x, y, length) in the order they were
// added; CPointList holds integer points (circle outlines and the like).
// Both are plain single-threaded containers owned by whoever builds them,
// usually on the stack for one drawing call. Neither has a lock.
#pragma once

#include <stdint.h>

#include "util/qvrect.h"

class CEdgeList {
 public:
  // capacity < 1 leaves the arrays absent until the first span.
  explicit CEdgeList(uint32_t kind = 0, int capacity = 0);
  CEdgeList(const CEdgeList& other);
  CEdgeList& operator=(const CEdgeList&) = delete;
  virtual ~CEdgeList();

  // Spans of length below 1 are ignored. Returns 0 when memory ran out.
  int AddSpan(int x, int y, int length);
  // Bounding rectangle of every span; 0, 0, 0, 0 for an empty list.
  CQVRect GetBounds() const;

  uint32_t GetKind() const { return m_kind; }
  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  int GetX(int i) const { return m_pX[i]; }
  int GetY(int i) const { return m_pY[i]; }
  int GetLength(int i) const { return m_pLen[i]; }

  // Index of the first span on row y; 0 when there is none.
  int FindRow(int y) const;
  void Offset(int dx, int dy);
  // True when a span on row y has start <= x <= start + length.
  bool Contains(int x, int y) const;
  // Vertically: row becomes height - 1 - row and the order is reversed;
  // horizontally: start becomes width - start - length.
  void Mirror(int width, int height, int horizontal, int vertical);

 private:
  uint32_t m_kind;
  int* m_pX = nullptr;
  int* m_pY = nullptr;
  int* m_pLen = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};

class CPointList {
 public:
  CPointList() {}
  CPointList(const CPointList&) = delete;
  CPointList& operator=(const CPointList&) = delete;
  virtual ~CPointList();

  int GetCount() const { return m_count; }
  // An index outside the list raises an assertion check; the getters then
  // return 0 and the setters store nothing.
  int GetX(int i) const;
  int GetY(int i) const;
  void SetX(int i, int v);
  void SetY(int i, int v);

  // Both return 0 when memory ran out (the point is then not stored).
  int Add(int x, int y);
  // Inserts before the first point whose y is smaller than the new y, so a
  // list built only this way stays ordered by y from largest to smallest.
  int InsertByY(int x, int y);
  void RemoveAt(int i);
  void RemoveLast();
  // Removes every point equal to the one before it.
  void RemoveRepeats();
  void Clear();

 private:
  bool Grow();

  int* m_pX = nullptr;
  int* m_pY = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};
