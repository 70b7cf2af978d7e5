#include "graphics/shadepoly.h"

#include <gtest/gtest.h>

namespace {

TEST(EdgeList, AddSpanGrowsAndKeepsOrder) {
  CEdgeList list(0, 0);
  EXPECT_EQ(list.GetCapacity(), 0);
  list.AddSpan(1, 1, 0);
  list.AddSpan(1, 1, -3);
  EXPECT_EQ(list.GetCount(), 0);
  for (int i = 0; i < 129; i++) list.AddSpan(i, 2 * i, i + 1);
  EXPECT_EQ(list.GetCount(), 129);
  EXPECT_EQ(list.GetCapacity(), 256);
  for (int i = 0; i < 129; i++) {
    EXPECT_EQ(list.GetX(i), i);
    EXPECT_EQ(list.GetY(i), 2 * i);
    EXPECT_EQ(list.GetLength(i), i + 1);
  }
  CEdgeList copy(list);
  EXPECT_EQ(copy.GetCount(), 129);
  EXPECT_EQ(copy.GetLength(128), 129);
}

TEST(EdgeList, BoundsFindAndContains) {
  CEdgeList list;
  EXPECT_EQ(list.GetBounds(), CQVRect(0, 0, 0, 0));
  list.AddSpan(5, 10, 3);
  list.AddSpan(2, 12, 1);
  EXPECT_EQ(list.GetBounds(), CQVRect(2, 10, 6, 3));
  EXPECT_EQ(list.FindRow(12), 1);
  EXPECT_EQ(list.FindRow(99), 0);
  EXPECT_TRUE(list.Contains(8, 10));
  EXPECT_FALSE(list.Contains(9, 10));
  list.Offset(1, -1);
  EXPECT_EQ(list.GetBounds(), CQVRect(3, 9, 6, 3));
}

TEST(PointList, InsertByYKeepsDescendingOrder) {
  CPointList list;
  const int ys[] = {5, 9, 5, 1};
  for (int i = 0; i < 4; i++) list.InsertByY(i, ys[i]);
  const int wantX[] = {1, 0, 2, 3}, wantY[] = {9, 5, 5, 1};
  ASSERT_EQ(list.GetCount(), 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(list.GetX(i), wantX[i]);
    EXPECT_EQ(list.GetY(i), wantY[i]);
  }
}

TEST(PointList, EditingAndBadIndexes) {
  CPointList list;
  list.Add(1, 1);
  list.Add(1, 1);
  list.Add(1, 1);
  list.Add(2, 1);
  list.RemoveRepeats();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetX(1), 2);
  EXPECT_EQ(list.GetX(5), 0);  // assertion, no read past the end
  list.SetX(-1, 7);
  list.RemoveAt(2);
  EXPECT_EQ(list.GetCount(), 2);
  list.RemoveAt(0);
  EXPECT_EQ(list.GetX(0), 2);
  list.RemoveLast();
  list.RemoveLast();
  EXPECT_EQ(list.GetCount(), 0);
  for (int i = 0; i < 300; i++) list.Add(i, -i);
  EXPECT_EQ(list.GetY(299), -299);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
