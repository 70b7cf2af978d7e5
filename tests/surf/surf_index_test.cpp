// The scene's id index: every lookup answers what a walk over the tree
// answers, for trees built, cut and rearranged the ways the dispatcher and
// the widgets do; and the index stays sound while one thread links and
// unlinks and another looks up and draws.
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "surf/idset.h"
#include "surf/surfindex.h"
#include "surfgltest.h"
#include "surftest.h"

namespace {

// The lookup as the tree walk does it: pre-order from top.
CSurf* WalkFind(CSurf* top, uint32_t id) {
  for (CSurf* s = top; s; s = SurfNextInSubtree(s, top))
    if (s->GetId() == id) return s;
  return nullptr;
}

struct IndexCase {
  const char* name;
  // Builds and changes the tree; returns the tops of subtrees it holds
  // outside the tree (detached, in the garbage), which must stay out of
  // the index.
  std::function<std::vector<CSurf*>(surftest::CSceneRunner&)> run;
};

std::string Rec(int id, const std::string& children = "") {
  return "Record(" + std::to_string(id) + ", 0, (0, 0, 10, 10)" +
         (children.empty() ? "" : ", children=[" + children + "]") + ")";
}

// A tree under the root: 1 {2 {3, 4}, 5 {6}}, 7.
void Base(surftest::CSceneRunner& r) {
  r.FeedExpr("tree(APPEND_TREE, [(0, " + Rec(1, Rec(2, Rec(3) + "," + Rec(4)) + "," + Rec(5, Rec(6))) +
             "), (0, " + Rec(7) + ")])");
}

const IndexCase kIndexCases[] = {
    {"UniqueIds", [](surftest::CSceneRunner& r) {
       Base(r);
       return std::vector<CSurf*>{};
     }},
    {"RepeatedIdsInPreOrder", [](surftest::CSceneRunner& r) {
       Base(r);
       // 3 again under 7 (after the first 3), 6 again at the head of the
       // root (before the first 6), and 4 twice as siblings under 5.
       r.FeedExpr("tree(APPEND_TREE, [(7, " + Rec(3) + ")])");
       r.FeedExpr("tree(INSERT_TREE, [(0, " + Rec(6, Rec(4)) + ")])");
       r.FeedExpr("tree(APPEND_TREE, [(5, " + Rec(4) + "), (5, " + Rec(4) + ")])");
       return std::vector<CSurf*>{};
     }},
    {"RepeatedIdsReorderedBySortAndSwap", [](surftest::CSceneRunner& r) {
       // Two 9s: the one inside the other comes later after a sort.
       r.FeedExpr("tree(APPEND_TREE, [(0, Record(9, 0, (5, 5, 2, 2), children=[" + Rec(11) +
                  "])), (0, Record(9, 0, (0, 0, 50, 50), children=[" + Rec(11) + "]))])");
       r.FeedExpr("message(SORT_CHILDREN, u32(0, 0))");
       CSurf* root = r.Root();
       root->SwapChildren(root->GetFirstChild(), root->GetLastChild());
       return std::vector<CSurf*>{};
     }},
    {"RemovedSubtreeInTheGarbage", [](surftest::CSceneRunner& r) {
       Base(r);
       CSurf* gone = r.Find(2);
       r.FeedExpr("repeated(REMOVE_CHILD, [remove_child(1, 2)])");
       return std::vector<CSurf*>{gone};
     }},
    {"DeletedChildrenInTheGarbage", [](surftest::CSceneRunner& r) {
       Base(r);
       CSurf* a = r.Find(2);
       CSurf* b = r.Find(5);
       r.FeedExpr("repeated(DELETE_CHILDREN, [u32(1)])");
       return std::vector<CSurf*>{a, b};
     }},
    {"RemovedThenBuiltAgainWithTheSameIds", [](surftest::CSceneRunner& r) {
       Base(r);
       CSurf* gone = r.Find(1);
       r.FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 1)])");
       r.FeedExpr("tree(APPEND_TREE, [(7, " + Rec(1, Rec(3)) + ")])");
       return std::vector<CSurf*>{gone};
     }},
    {"ReparentedInsideTheTree", [](surftest::CSceneRunner& r) {
       Base(r);
       CSurf* two = r.Find(2);
       CSurfHold hold(r.Scene()->GetRenderLock());
       r.Find(1)->RemoveChild(two);
       r.Find(7)->AddChild(two);
       return std::vector<CSurf*>{};
     }},
    {"ReparentedIntoADetachedSurfaceAndBack", [](surftest::CSceneRunner& r) {
       Base(r);
       CSurfHold hold(r.Scene()->GetRenderLock());
       // A page built aside, as widgets build theirs, holding a subtree
       // taken from the tree; then another one linked with its subtree.
       CQVRect q(0, 0, 5, 5);
       CSurf* aside = new CSurf(nullptr, 20, q, q, 0);
       CSurf* five = r.Find(5);
       r.Find(1)->RemoveChild(five);
       aside->AddChild(five);
       CSurf* linked = new CSurf(nullptr, 21, q, q, 0);
       linked->AddChild(new CSurf(linked, 22, q, q, 0));
       linked->AddChild(new CSurf(linked, 3, q, q, 0));
       r.Root()->InsertChildAtHead(linked);
       // Garbage frees it with the scene's next frame or the runner.
       r.Scene()->AddToGarbage(aside);
       return std::vector<CSurf*>{aside};
     }},
    {"MarkedChildrenPurged", [](surftest::CSceneRunner& r) {
       Base(r);
       CSurf* two = r.Find(2);
       two->SetFlags2(two->GetFlags2() | 1);
       CSurfHold hold(r.Scene()->GetRenderLock());
       r.Root()->PurgeDeletedChildren();
       return std::vector<CSurf*>{};
     }},
    {"DeepChain", [](surftest::CSceneRunner& r) {
       r.FeedExpr("tree(APPEND_TREE, [(0, chain(40, first_id=100))])");
       r.FeedExpr("tree(APPEND_TREE, [(120, " + Rec(139) + ")])");
       return std::vector<CSurf*>{};
     }},
};

void PrintTo(const IndexCase& c, std::ostream* os) {
  *os << c.name;
}

class SurfIndexTest : public SurfTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(SurfIndexTest, LookupsAnswerAsTheWalkDoes) {
  std::vector<CSurf*> outside = GetParam().run(runner);
  CSurfHold hold(runner.Scene()->GetRenderLock());
  CSurf* root = runner.Root();
  std::set<uint32_t> ids = {0, 99, 12345};
  std::vector<CSurf*> tops;
  for (CSurf* s = root; s; s = SurfNextInSubtree(s, root)) {
    ids.insert(s->GetId());
    tops.push_back(s);
    EXPECT_NE(s->GetIdIndex(), nullptr) << "linked surface " << s->GetId() << " not indexed";
  }
  ASSERT_NE(root->GetIdIndex(), nullptr);
  EXPECT_EQ(root->GetIdIndex()->Size(), tops.size());
  for (CSurf* top : outside) {
    for (CSurf* s = top; s; s = SurfNextInSubtree(s, top)) {
      ids.insert(s->GetId());
      tops.push_back(s);
      EXPECT_EQ(s->GetIdIndex(), nullptr) << "surface " << s->GetId() << " outside the tree";
    }
  }
  for (CSurf* top : tops)
    for (uint32_t id : ids)
      EXPECT_EQ(top->FindById(id), WalkFind(top, id))
          << "id " << id << " from surface " << top->GetId();
}

INSTANTIATE_TEST_SUITE_P(Trees, SurfIndexTest, ::testing::ValuesIn(kIndexCases),
                         [](const ::testing::TestParamInfo<IndexCase>& info) {
                           return std::string(info.param.name);
                         });

// The reader's set of ids met: answers as std::set does over runs of ids
// that make it grow many times, collide in its table, and include the ids
// at both ends of the range (the last is the table's empty mark).
TEST(SurfIdSet, AnswersAsASetDoes) {
  const struct {
    const char* name;
    uint32_t (*id)(uint32_t i);
  } rows[] = {
      {"counting", [](uint32_t i) { return i; }},
      {"strided", [](uint32_t i) { return i * 65536u; }},
      {"repeating", [](uint32_t i) { return i % 97; }},
      {"ends of the range", [](uint32_t i) { return i % 2 ? 0xFFFFFFFFu - i % 5 : i % 5; }},
      {"mixed", [](uint32_t i) { return i * 2654435761u >> (i % 7); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CIdSet ids;
    std::set<uint32_t> want;
    for (uint32_t i = 0; i < 5000; ++i) {
      const uint32_t id = row.id(i);
      EXPECT_EQ(ids.Contains(id), want.count(id) == 1);
      ASSERT_EQ(ids.Insert(id), want.insert(id).second) << id;
      EXPECT_TRUE(ids.Contains(id));
    }
    EXPECT_EQ(ids.Size(), want.size());
    EXPECT_EQ(ids.Contains(0xFFFFFFFFu), want.count(0xFFFFFFFFu) == 1);
  }
}

// Ids that share their low bits (pages numbered in steps, a kind packed
// into the low byte, ids that differ only high up) spread over the table as
// counting ones do: no run of filled slots, which every probe that lands in
// it walks, grows with the number of ids. Crowded into a fraction of the
// slots, 2000 ids in steps of 256 make runs of 125 and in steps of 4096 one
// run of all 2000. Steps of a Fibonacci number are what a slot taken from
// the high bits of a product by the golden ratio crowds.
TEST(SurfIdSet, IdsThatShareTheirLowBitsSpreadOverTheTable) {
  const struct {
    const char* name;
    uint32_t (*id)(uint32_t i);
  } rows[] = {
      {"counting", [](uint32_t i) { return 100 + i; }},
      {"steps of 256", [](uint32_t i) { return (i + 1) * 256u; }},
      {"steps of 4096", [](uint32_t i) { return (i + 1) * 4096u; }},
      {"a kind in the low byte", [](uint32_t i) { return i << 8 | 7u; }},
      {"high bits only", [](uint32_t i) { return (i + 1) << 20; }},
      {"steps of 196418", [](uint32_t i) { return (i + 1) * 196418u; }},
      {"scattered", [](uint32_t i) { return (i + 1) * 2654435761u ^ 0x5bd1e995u; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CIdSet ids;
    for (uint32_t i = 0; i < 2000; ++i) ASSERT_TRUE(ids.Insert(row.id(i)));
    EXPECT_LE(ids.LongestRun(), 64u);
  }
}

TEST_F(SurfTest, IndexLeavesWithTheSceneAndDeletedSurfaces) {
  Base(runner);
  CSurfIdIndex* index = runner.Root()->GetIdIndex();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->Size(), 8u);
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 1)])");
  EXPECT_EQ(index->Size(), 2u);
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(runner.Scene()->GarbageCount(), 0u);
  EXPECT_EQ(index->Size(), 2u);
  EXPECT_EQ(Find(3), nullptr);
}

// One thread builds, commands, cuts and rebuilds through the dispatcher
// while this one draws and looks every id up under the render-tree lock.
class SurfSceneIndexThreads : public SurfGLTest {};

TEST_F(SurfSceneIndexThreads, LinksAndUnlinksWhileLookupsAndFramesRun) {
  Build("(0, " + Rec(1) + ")");
  std::vector<std::string> ops;
  for (int i = 0; i < 30; ++i) {
    const std::string id = std::to_string(100 + i), child = std::to_string(200 + i);
    ops.push_back("tree(APPEND_TREE, [(1, Record(" + id + ", 1, (1, 1, 4, 4), children=[" +
                  Rec(200 + i) + "]))])");
    ops.push_back("repeated(COMMAND, [command(" + child + ", 1024, 1)])");
    if (i % 3 == 0) ops.push_back("repeated(REMOVE_CHILD, [remove_child(1, " + id + ")])");
  }
  ops.push_back("repeated(DELETE_CHILDREN, [u32(1)])");
  std::vector<std::vector<uint8_t>> frames = surftest::Wire(ops);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int round = 0; round < 4; ++round)
      for (const auto& f : frames) runner->Feed(f);
    done = true;
  });
  int drawn = 0, found = 0;
  while (!done || drawn < 5) {
    runner->Frame();
    ++drawn;
    CSurfHold hold(runner->Scene()->GetRenderLock());
    CSurf* root = runner->Root();
    for (uint32_t id = 100; id < 230; ++id) {
      CSurf* s = root->FindById(id);
      ASSERT_EQ(s, WalkFind(root, id));
      if (s) ++found;
    }
  }
  feeder.join();
  runner->Frame();
  CSurfHold hold(runner->Scene()->GetRenderLock());
  EXPECT_EQ(runner->Root()->GetIdIndex()->Size(), 2u);  // the root and 1
  EXPECT_EQ(runner->Root()->FindById(200), nullptr);
}

}  // namespace
