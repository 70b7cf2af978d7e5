// The surface rows of the dispatcher, fed with messages from surfwire.py.
#include "surf/surfdispatch.h"

#include <functional>
#include <string>

#include "comm/qvmsg.h"
#include "surftest.h"

namespace {

// Records what the controller's operations reached.
struct Probe : CSurf {
  Probe(CSurf* p, uint32_t id, const CQVRect& a, const CQVRect& b, uint32_t code)
      : CSurf(p, id, a, b, code) {}
  std::vector<std::vector<uint32_t>> calls;
  void ReadPayload(CQVMSG* msg, uint32_t bits) override {
    if (msg->GetMsgId() == 20117) calls.push_back({1, msg->GetDWord()});  // no payload when built
  }
  void SetProperty(uint32_t code, uint32_t v1, uint32_t v2, uint32_t ms) override {
    calls.push_back({2, code, v1, v2, ms});
  }
  void SetImageRect(uint32_t a, uint32_t b, const CQVRect& r, uint32_t c) override {
    calls.push_back({3, a, b, (uint32_t)r.x, (uint32_t)r.height, c});
  }
  void OnImageData(uint32_t flags, CQVMSG* msg) override { calls.push_back({4, flags}); }
  void OnCustomMessage(CQVMSG* msg) override { calls.push_back({5, msg->GetDWord()}); }
  void ScrollPage(int index, int32_t dir) override {
    calls.push_back({6, (uint32_t)index, (uint32_t)dir});
  }
  void StopAnimation(uint32_t type, int index) override {
    calls.push_back({7, type, (uint32_t)index});
  }
  void SlideToEdge(int index, int32_t direction, int32_t rowHeight, const CQVRect& r) override {
    calls.push_back({8, (uint32_t)direction, (uint32_t)rowHeight});
  }
  void AnimateRotation(int index, int32_t degrees, uint32_t ms, uint32_t flags) override {
    calls.push_back({9, (uint32_t)index, (uint32_t)degrees});
  }
  void Jog(const uint32_t* block) override { calls.push_back({10, block[1], block[5]}); }
  void ReadZoomLimits(CQVMSG* msg) override {
    calls.push_back({11});
    CSurf::ReadZoomLimits(msg);
  }
  // Whether a call of this kind was recorded.
  bool Called(uint32_t kind) const {
    for (const auto& c : calls)
      if (c[0] == kind) return true;
    return false;
  }
};

class SurfDispatchTest : public SurfTest {
 protected:
  void SetUp() override { Build(); }
  // Probes 1 and 2 at the top, plain 3 under 1 (the tree replaced).
  void Build() {
    runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner.Frame();
    RegisterSurfType(201,
                     [](CSurf* p, uint32_t id, const CQVRect& a, const CQVRect& b,
                        uint32_t code) -> CSurf* { return new Probe(p, id, a, b, code); });
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(1, 201, (0, 0, 100, 100), children=[Record(3, 0, (0, 0, 10, "
        "10))])),"
        " (0, Record(2, 201, (0, 0, 50, 50)))])");
    RegisterSurfType(201, nullptr);
    p1 = dynamic_cast<Probe*>(Find(1));
    p2 = dynamic_cast<Probe*>(Find(2));
    ASSERT_TRUE(p1 && p2);
  }
  Probe* p1 = nullptr;
  Probe* p2 = nullptr;
};

TEST_F(SurfDispatchTest, OnlySurfaceRowsAreTaken) {
  EXPECT_EQ(runner.FeedExpr("message(20110, u32(1))"), 0);
  EXPECT_EQ(runner.FeedExpr("message(20126, u32(1))"), 0);
  EXPECT_EQ(runner.FeedExpr("message(INVALIDATE, u32(1))"), 1);
}

TEST_F(SurfDispatchTest, RectRowsSkipMissingSurfaces) {
  // Handle 2: three records, the middle one names nobody.
  runner.FeedExpr(
      "repeated(RECT0, [set_rect(1, (1, 2, 3, 4)), set_rect(77, (9, 9, 9, 9)), set_rect(2, (-5, 6, "
      "7, 8))])");
  EXPECT_EQ(p1->GetRect(0), CQVRect(1, 2, 3, 4));
  EXPECT_EQ(p2->GetRect(0), CQVRect(-5, 6, 7, 8));
  EXPECT_EQ(p1->calls.front(), (std::vector<uint32_t>{7, 6, 0}));  // move animations stop first
  runner.FeedExpr("repeated(RECT1, [set_rect(2, (1, 1, 1, 1))])");
  EXPECT_EQ(p2->GetRect(1), CQVRect(1, 1, 1, 1));
}

TEST_F(SurfDispatchTest, PayloadRowGoesOnAtTheCurrentPosition) {
  // The missing surface's payload is not consumed: its word becomes the next
  // record's id.
  runner.FeedExpr("repeated(PAYLOAD, [u32(1, 111), u32(99), u32(2, 222)])");
  EXPECT_EQ(p1->calls.back(), (std::vector<uint32_t>{1, 111}));
  EXPECT_EQ(p2->calls.back(), (std::vector<uint32_t>{1, 222}));
}

TEST_F(SurfDispatchTest, PropertyRowStopsAtAMissingSurface) {
  runner.FeedExpr(
      "repeated(PROPERTY, [u32(1, 5, 6, 7, 8), u32(99, 0, 0, 0, 0), u32(2, 1, 1, 1, 1)])");
  EXPECT_EQ(p1->calls.back(), (std::vector<uint32_t>{2, 5, 6, 7, 8}));
  EXPECT_EQ(p2->calls.size(), 0u);
}

TEST_F(SurfDispatchTest, CommandAndSortAndImageRect) {
  runner.FeedExpr("repeated(COMMAND, [command(99, 1024, 1), command(2, 1024, 1)])");
  EXPECT_EQ(p2->GetStyle() & 0x400, 0x400u);
  runner.FeedExpr(
      "repeated(IMAGE_RECT, [u32(99, 1, 2, 3, 4, 5, 6, 7), u32(1, 1, 2, 3, 4, 5, 6, 7)])");
  EXPECT_EQ(p1->calls.back(), (std::vector<uint32_t>{3, 1, 2, 3, 6, 7}));
  runner.Root()->SwapChildren(p1, p2);
  runner.FeedExpr("message(SORT_CHILDREN, u32(0, 0))");
  EXPECT_EQ(ChildIds(runner.Root()), (std::vector<uint32_t>{1, 2}));  // 2 lies inside 1
}

TEST_F(SurfDispatchTest, RemoveAndDeleteChildrenGoThroughTheGarbage) {
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(99, 1), remove_child(0, 2)])");
  EXPECT_EQ(ChildIds(runner.Root()), (std::vector<uint32_t>{1}));
  EXPECT_TRUE(runner.Root()->GetFlags() & SURF_FLAG_BUILD_REDRAW);
  EXPECT_EQ(runner.Scene()->GarbageCount(), 1u);
  runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(1)])");
  EXPECT_EQ(Find(3), nullptr);
  EXPECT_EQ(runner.Scene()->GarbageCount(), 2u);
  runner.Frame();
  EXPECT_EQ(runner.Scene()->GarbageCount(), 0u);
}

TEST_F(SurfDispatchTest, ViewRectRowStopsAndDoesNotRedraw) {
  runner.Root()->SetFlags(0);
  runner.FeedExpr(
      "repeated(VIEW_RECT, [view_rect(1, (10, 0, 2000, 2000)), view_rect(99, (0, 0, 1, 1)), "
      "view_rect(2, (1, 1, 1, 1))])");
  EXPECT_EQ(p1->GetViewRect(), CQVRect(10, 0, 2000, 2000));
  EXPECT_EQ(p2->GetViewRect(), CQVRect(0, 0, 1000, 1000));
  EXPECT_EQ(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
}

TEST_F(SurfDispatchTest, ImageDataIsAcknowledgedUnlessItCameOverARelayStream) {
  runner.FeedExpr("repeated(IMAGE_DATA, [u32(1, 1 << 16, 4, 5, 6, 7), u32(99, 0)])");
  EXPECT_EQ(p1->calls.back(), (std::vector<uint32_t>{4, 1u << 16}));
  EXPECT_EQ(p1->GetRect(0), CQVRect(4, 5, 6, 7));
  auto reports = runner.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], surftest::Wire("message(IMAGE_ACK, u32(1))"));
  EXPECT_EQ(reports[1], surftest::Wire("message(IMAGE_ACK, u32(99))"));
  // The same over a relay stream: no acknowledgement.
  std::vector<uint8_t> frame = surftest::Wire("repeated(IMAGE_DATA, [u32(2, 0)])");
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  msg.SetRelayMark(1);
  CSurfDispatch dispatch(runner.Scene());
  dispatch.Dispatch(&msg);
  EXPECT_EQ(runner.Reports().size(), 2u);
}

TEST_F(SurfDispatchTest, CustomMessagesAndScrollPagesAndAcks) {
  runner.FeedExpr("repeated(CUSTOM, [u32(0), u32(2, 42)])");
  EXPECT_EQ(runner.host.rootCustom, 1);
  EXPECT_EQ(p2->calls.back(), (std::vector<uint32_t>{5, 42}));
  runner.FeedExpr("repeated(SCROLL_PAGE, [u32(1, 3)])");
  EXPECT_EQ(p1->calls.back(), (std::vector<uint32_t>{6, 0, 3}));
  p2->SetFlags(SURF_FLAG_REPORT_OUT | SURF_FLAG_REPORT_WAIT);
  runner.FeedExpr("repeated(ACK_ACTION, [u32(99), u32(2)])");
  auto reports = runner.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], surftest::Wire("message(ACTION_REPORT, u32(0, 2, 0, 0) + bytes([1]))"));
}

// Every row with a missing rule: a message of two records, the first naming
// a surface that does not exist, the second probe 2. A missing surface that
// stops the message leaves probe 2 untouched; one that is skipped (its fixed
// fields passed over) or gone on from (the next record read right after its
// id) lets probe 2 take its record.
TEST_F(SurfDispatchTest, EveryRowKeepsItsMissingRule) {
  struct Row {
    const char* name;
    const char* rule;    // stop, skip or go on
    const char* fields;  // the record's bytes after the id
    std::function<void()> prepare;
    std::function<bool()> handled;  // probe 2 took its record
  };
  auto none = [] {};
  const Row rows[] = {
      {"INSERT_TREE", "stop", "Record(60).to_bytes()", none,
       [this] { return Find(60) != nullptr; }},
      {"APPEND_TREE", "stop", "Record(60).to_bytes()", none,
       [this] { return Find(60) != nullptr; }},
      {"REMOVE_CHILD", "skip", "u32(4)",
       [this] { runner.FeedExpr("tree(APPEND_TREE, [(2, Record(4))])"); },
       [this] { return Find(4) == nullptr; }},
      {"DELETE_CHILDREN", "stop", "b''",
       [this] { runner.FeedExpr("tree(APPEND_TREE, [(2, Record(4))])"); },
       [this] { return Find(4) == nullptr; }},
      {"PAYLOAD", "go on", "u32(222)", none, [this] { return p2->Called(1); }},
      {"RECT0", "skip", "u32(1, 2, 3, 4)", none,
       [this] { return p2->GetRect(0) == CQVRect(1, 2, 3, 4); }},
      {"RECT1", "skip", "u32(1, 2, 3, 4)", none,
       [this] { return p2->GetRect(1) == CQVRect(1, 2, 3, 4); }},
      {"COMMAND", "skip", "u32(1024, 1, 0)", none,
       [this] { return (p2->GetStyle() & 0x400) != 0; }},
      {"IMAGE_DATA", "skip", "u32(0)", none, [this] { return p2->Called(4); }},
      {"PROPERTY", "stop", "u32(5, 6, 7, 8)", none, [this] { return p2->Called(2); }},
      {"SCROLL_PAGE", "stop", "u32(3)", none, [this] { return p2->Called(6); }},
      {"SLIDE", "stop", "u32(1, 20) + i16(0, 0, 10, 10)", none, [this] { return p2->Called(8); }},
      {"ROTATE", "stop", "u32(2, 0, 0, 0)", none, [this] { return p2->Called(9); }},
      {"JOG", "stop", "u32(2, 0, 0, 0, 0)", none, [this] { return p2->Called(10); }},
      {"ACK_ACTION", "skip", "b''",
       [this] { p2->SetFlags(SURF_FLAG_REPORT_OUT | SURF_FLAG_REPORT_WAIT); },
       [this] { return (p2->GetFlags() & SURF_FLAG_REPORT_WAIT) == 0; }},
      {"VIEW_RECT", "stop", "i16(10, 0, 2000, 2000)", none,
       [this] { return p2->GetViewRect() == CQVRect(10, 0, 2000, 2000); }},
      {"ZOOM_LIMITS", "skip", "u32(1, 2, 3, 4, 5, 6, 7, 8)", none,
       [this] { return p2->Called(11); }},
      {"ANIMATE_VIEW", "stop", "i16(10, 0, 2000, 2000) + u32(100)", none,
       [this] { return p2->FindAnimation(9) != nullptr; }},
      {"CUSTOM", "go on", "u32(42)", none, [this] { return p2->Called(5); }},
      {"IMAGE_RECT", "skip", "u32(1, 2, 3, 4, 5, 6, 7)", none, [this] { return p2->Called(3); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Build();
    row.prepare();
    const std::string rule = row.rule;
    // Going on reads the next record right after the missing one's id.
    const std::string first = rule == "go on" ? "u32(99)" : "u32(99) + " + std::string(row.fields);
    const std::vector<uint8_t> frame =
        surftest::Wire("message(" + std::string(row.name) + ", " + first + " + u32(2) + " +
                       row.fields + ", handle=1)");
    runner.Feed(frame);
    EXPECT_EQ(row.handled(), rule != "stop") << row.rule;
    // The dispatcher's table says the same.
    EXPECT_EQ(CSurfDispatch::MissingRule((uint16_t)(frame[2] | frame[3] << 8)),
              rule == "stop"   ? SurfMissing::kStop
              : rule == "skip" ? SurfMissing::kSkip
                               : SurfMissing::kGoOn);
  }
}

TEST_F(SurfDispatchTest, HugeRecordCountsEndWithThePayload) {
  // Handle 0x7FFF promises 32768 records; the payload holds one.
  runner.FeedExpr("message(APPEND_TREE, u32(0) + Record(50).to_bytes(), handle=0x7FFF)");
  EXPECT_NE(Find(50), nullptr);
  runner.FeedExpr("message(COMMAND, command(1, 1024, 1), handle=0x7FFF)");
  EXPECT_EQ(p1->GetStyle() & 0x400, 0x400u);
}

}  // namespace
