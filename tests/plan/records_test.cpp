// Entity records and layout messages, from bytes written out here.
#include <gtest/gtest.h>

#include <functional>

#include "common/cputime.h"
#include "plan/planarc.h"
#include "plan/planlayout.h"
#include "plan/planlayout_view.h"
#include "plan/planpolygon.h"
#include "plan/plansensorfield.h"
#include "plan/plantext.h"
#include "plan/planvideomap.h"
#include "plan/planwall.h"
#include "plantest.h"
#include "util/qvmemfile.h"

using plantest::Bytes;

namespace {

std::unique_ptr<CMemoryFile> File(const Bytes& b) {
  auto f = std::make_unique<CMemoryFile>(1024, 1024, 0);
  f->Write(b.data(), (uint32_t)b.size());
  f->Open(CQVFile::MODE_READ);
  return f;
}

std::vector<uint8_t> Written(CPlanLayoutEntity& e, uint32_t version, uint32_t mode) {
  CMemoryFile f(1024, 1024, 0);
  EXPECT_TRUE(e.Write(f, version, mode));
  return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetDataSize());
}

// The common part as the format gates it, written field by field.
Bytes CommonAt(uint32_t v, uint32_t mode, uint32_t flags, const std::vector<uint32_t>& ids) {
  Bytes b;
  if (v < 1201) return b;
  b.I32(3);                        // group
  if (v >= 1210) b.U32(0x0A0B0C);  // variant
  b.U32(flags).U32(0x010203);      // flags, outline colour
  if (v >= 1202) b.U32(0x040506);
  if (v >= 1203) b.I32(77).I32(5);  // extra, style
  if (v >= 1206) b.U32(100).U32(200);
  if (v >= 1207) b.U8(1).U8(2).U8(125).U8(4);
  if (v >= 1322 && mode == 1) {
    b.U32((uint32_t)ids.size());
    for (uint32_t id : ids) b.U32(id);
  }
  return b;
}

Bytes PolygonBody(const std::vector<PlanPoint>& pts) {
  Bytes b;
  b.U32((uint32_t)pts.size());
  for (const PlanPoint& p : pts) b.I32(p.x).I32(p.y);
  return b;
}

const std::vector<PlanPoint> kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};

TEST(PlanRecords, CommonPartIsFortyBytesInTheMessageForm) {
  ASSERT_EQ(plantest::Common().size(), 40u);
  Bytes msgBytes;
  msgBytes.Entity(kPlanTypePolygon, Bytes()
                                        .Raw(plantest::Common(6, 0x12345678, 0x20000095, 0xA1, 0xB2,
                                                              -9, 4, 128, 64, 200))
                                        .Raw(PolygonBody(kSquare)));
  auto msg = plantest::Message(msgBytes);
  ASSERT_EQ(msg->GetInt(), (int32_t)kPlanTypePolygon);
  CPlanLayoutPolygon p;
  ASSERT_TRUE(p.ReadMessage(*msg, 0));
  EXPECT_EQ(msg->GetPosition(), msg->GetLength());
  EXPECT_EQ(p.m_group, 6);
  EXPECT_EQ(p.m_variant, 0x12345678u);
  EXPECT_EQ(p.m_flags, 0x20000095u);
  EXPECT_EQ(p.m_outlineColour, 0xA1u);
  EXPECT_EQ(p.m_fillColour, 0xB2u);
  EXPECT_EQ(p.m_extra, -9);
  EXPECT_EQ(p.m_style, 4);
  EXPECT_EQ(p.m_outlineAlpha, 128);
  EXPECT_EQ(p.m_fillAlpha, 64);
  EXPECT_EQ(p.m_outlineHighlight, 9);
  EXPECT_EQ(p.m_fillHighlight, 10);
  EXPECT_EQ(p.m_elevation, 200);
  EXPECT_EQ(p.m_secondByte, 11);
  EXPECT_EQ(p.GetPointCount(), 4u);
  // The message form written back is the same bytes.
  CQVMSG out(0, 20113, 256, 1);
  out.WriteInt(kPlanTypePolygon);
  ASSERT_TRUE(p.WriteMessage(out, 0));
  ASSERT_EQ(out.GetLength(), msgBytes.size());
  EXPECT_EQ(0, memcmp(out.GetPayload(), msgBytes.data(), msgBytes.size()));
}

TEST(PlanRecords, VersionGatesOfTheCommonPart) {
  const uint32_t versions[] = {1200, 1201, 1202, 1203, 1205, 1206, 1207,
                               1209, 1210, 1321, 1322, 1372, 1373, 1596};
  for (uint32_t v : versions) {
    for (uint32_t mode : {0u, 1u}) {
      SCOPED_TRACE("version " + std::to_string(v) + " mode " + std::to_string(mode));
      const Bytes rec = Bytes().Raw(CommonAt(v, mode, 0xC5, {11, 22})).Raw(PolygonBody(kSquare));
      CPlanLayoutPolygon p;
      ASSERT_TRUE(p.Read(*File(rec), v, mode));
      ASSERT_EQ(p.GetPointCount(), 4u) << "the body must follow the common part directly";
      EXPECT_EQ(p.GetPoint(2), PackPlanPoint(100, 100));
      EXPECT_EQ(p.m_group, v >= 1201 ? 3 : 0);
      EXPECT_EQ(p.m_variant, v >= 1210 ? 0x0A0B0Cu : 0u);
      const uint32_t flags = v < 1201 ? 0 : v >= 1373 ? 0xC5 : 0x05;
      EXPECT_EQ(p.m_flags, flags) << "bits 6 and 7 are cleared below 1373";
      EXPECT_EQ(p.m_outlineColour, v >= 1201 ? 0x010203u : 0xFFFFFFu);
      EXPECT_EQ(p.m_fillColour, v >= 1202 ? 0x040506u : 0xFFFFFFu);
      EXPECT_EQ(p.m_extra, v >= 1203 ? 77 : 65536);
      EXPECT_EQ(p.m_style, v >= 1203 ? 5 : 0);
      EXPECT_EQ(p.m_fillAlpha, v >= 1206 ? 200 : 255);
      EXPECT_EQ(p.m_elevation, v >= 1207 ? 125 : 255);
      EXPECT_EQ(p.GetIdCount(), v >= 1322 && mode == 1 ? 2u : 0u);
      // Written back at the same version: the same bytes, flags as read.
      const Bytes expect =
          Bytes().Raw(CommonAt(v, mode, flags, {11, 22})).Raw(PolygonBody(kSquare));
      EXPECT_EQ(Written(p, v, mode), expect.m_b);
    }
  }
}

TEST(PlanRecords, IdListAndPointCountLimits) {
  std::vector<uint32_t> ids(1024);
  for (uint32_t i = 0; i < ids.size(); i++) ids[i] = i * 3;
  CPlanLayoutPolygon p;
  ASSERT_TRUE(
      p.Read(*File(Bytes().Raw(CommonAt(1596, 1, 0, ids)).Raw(PolygonBody(kSquare))), 1596, 1));
  EXPECT_EQ(p.GetIdCount(), 1024u);
  EXPECT_TRUE(p.HasId(3069));
  ids.push_back(5);
  EXPECT_FALSE(
      p.Read(*File(Bytes().Raw(CommonAt(1596, 1, 0, ids)).Raw(PolygonBody(kSquare))), 1596, 1));
  EXPECT_EQ(p.GetIdCount(), 0u) << "a count of 1025 leaves the list empty";

  std::vector<PlanPoint> pts(2047);
  for (size_t i = 0; i < pts.size(); i++) pts[i] = {(int32_t)i, (int32_t)(i * i % 1000)};
  ASSERT_TRUE(p.Read(*File(Bytes().Raw(plantest::Common()).Raw(PolygonBody(pts))), 1596, 0));
  EXPECT_EQ(p.GetPointCount(), 2047u);
  pts.push_back({1, 1});
  EXPECT_FALSE(p.Read(*File(Bytes().Raw(plantest::Common()).Raw(PolygonBody(pts))), 1596, 0));
  EXPECT_EQ(p.GetPointCount(), 0u);
  EXPECT_FALSE(p.IsValid());

  CPlanLayoutOrthoWall w;
  Bytes wall = Bytes().Raw(plantest::Common()).I32(0).I32(0).U32(2048);
  EXPECT_FALSE(w.Read(*File(wall), 1596, 0));
  EXPECT_FALSE(w.IsValid());

  // Unit tests of the id helpers.
  p.ClearIds();
  p.AddId(1), p.AddId(2), p.AddId(2), p.AddId(3);
  EXPECT_EQ(p.GetIdCount(), 3u);
  EXPECT_EQ(p.GetId(7), 0u);
  const uint32_t keep[2] = {3, 1};
  EXPECT_FALSE(p.RetainIds(keep, 2));
  EXPECT_EQ(p.GetIdCount(), 2u);
  EXPECT_TRUE(p.RetainIds(keep, 2));
}

// Every body: read from hand-written bytes, checked, written back unchanged.
TEST(PlanRecords, EveryBodyReadsAndWritesBack) {
  struct Case {
    uint32_t type;
    Bytes body;
    std::function<void(CPlanLayoutEntity*)> check;
  };
  const std::string digest = "00112233445566778899aabbccddeeff";
  const std::vector<Case> cases = {
      {kPlanTypeText, Bytes().Str("Kitchen").I32(-5).I32(7).U32(0xAAAA).U32(0xBBBB),
       [](CPlanLayoutEntity* e) {
         auto* t = static_cast<CPlanLayoutText*>(e);
         EXPECT_EQ(0, t->m_text.Compare("Kitchen"));
         EXPECT_EQ(t->GetBounds(), CQVRect(-5, 7, 1, 1));
         EXPECT_EQ(t->m_valueB, 0xBBBBu);
       }},
      {kPlanTypeWall, Bytes().I32(10).I32(20).U32(2).I32(110).U32(0).I32(220).U32(1),
       [](CPlanLayoutEntity* e) {
         auto* w = static_cast<CPlanLayoutOrthoWall*>(e);
         EXPECT_EQ(w->GetVertex(2).x, 110);
         EXPECT_EQ(w->GetVertex(2).y, 220);
       }},
      {kPlanTypePoint, Bytes().I32(3).I32(4).U32(1).U32(2).U32(3).U32(4),
       [](CPlanLayoutEntity* e) { EXPECT_EQ(static_cast<CPlanLayoutPoint*>(e)->m_values[3], 4u); }},
      {kPlanTypeArc, Bytes().I32(1).I32(2).I32(30).I32(-45).I32(45),
       [](CPlanLayoutEntity* e) {
         auto* a = static_cast<CPlanLayoutArc*>(e);
         EXPECT_EQ(a->m_radius, 30);
         EXPECT_EQ(a->m_startAngle, -45);
       }},
      {kPlanTypeImage, Bytes().I32(300).I32(0).I32(0).I32(200).Str(digest),
       [](CPlanLayoutEntity* e) {
         EXPECT_EQ(e->GetBounds(), CQVRect(0, 0, 301, 201)) << "corners in reverse order";
       }},
      {kPlanTypePolygonImage, Bytes().Raw(PolygonBody(kSquare)).Str(digest),
       [](CPlanLayoutEntity* e) {
         EXPECT_EQ(static_cast<CPlanLayoutPolygonImage*>(e)->m_digestText.GetLength(), 32);
       }},
      {kPlanTypeStairs, Bytes().I32(5).I32(6).I32(70).I32(80),
       [](CPlanLayoutEntity* e) { EXPECT_EQ(e->GetBounds(), CQVRect(5, 6, 70, 80)); }},
      {kPlanTypeVideoMap,
       Bytes()
           .I32(10)
           .I32(20)
           .I32(400)
           .I32(300)
           .U32(2)
           .U32(2)
           .I32(0)
           .I32(0)
           .I32(5)
           .I32(0)
           .I32(0)
           .I32(1000)
           .I32(0)
           .I32(6)
           .I32(1000)
           .I32(0)
           .I32(0)
           .I32(1000)
           .I32(7)
           .I32(0)
           .I32(1000)
           .I32(1000)
           .I32(1000)
           .I32(8)
           .I32(1000)
           .I32(1000),
       [](CPlanLayoutEntity* e) {
         auto* m = static_cast<CPlanLayoutVideoMap*>(e);
         EXPECT_EQ(m->GetBounds(), CQVRect(10, 20, 400, 300));
         EXPECT_EQ(m->GetGridPoint(1, 1), (PlanGridPoint{410, 320, 8, 1000, 1000}));
       }},
      {kPlanTypeSensorField,
       Bytes()
           .I32(0)
           .I32(0)
           .I32(200)
           .I32(0)
           .I32(200)
           .I32(100)
           .I32(0)
           .I32(100)
           .U32(2)
           .I32(9)
           .I32(500)
           .I32(250)
           .I32(400)
           .I32(30)
           .U32(0xFF0000FF)
           .I32(-1)
           .I32(0)
           .I32(1000)
           .I32(100)
           .I32(10)
           .U32(0x8000FF00),
       [](CPlanLayoutEntity* e) {
         auto* f = static_cast<CPlanLayoutSensorField*>(e);
         EXPECT_EQ(f->GetBounds(), CQVRect(0, 0, 201, 101));
         ASSERT_EQ(f->GetItemCount(), 2u);
         EXPECT_EQ(f->GetItemField(0, 1), 250);
         EXPECT_EQ(f->GetItemField(1, 6), 0x80);
         EXPECT_EQ(static_cast<PlanSensorItem*>(f->GetItem(0))->size, 30);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    std::unique_ptr<CPlanLayoutEntity> e(CPlanLayout::MakeEntity(c.type));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_type, c.type);
    const Bytes rec = Bytes().Raw(plantest::Common()).Raw(c.body);
    ASSERT_TRUE(e->Read(*File(rec), 1596, 0));
    c.check(e.get());
    EXPECT_EQ(Written(*e, 1596, 0), rec.m_b);
  }
  EXPECT_EQ(CPlanLayout::MakeEntity(5), nullptr);
  EXPECT_EQ(CPlanLayout::MakeEntity(12), nullptr);
  EXPECT_EQ(CPlanLayout::MakeEntity(11), nullptr);
}

TEST(PlanRecords, ShortRecordsKeepDefaults) {
  // Cut inside the common part: what came before the cut is kept.
  Bytes cut = plantest::Common(4, 0x0F010F);
  cut.m_b.resize(10);
  CPlanLayoutArc arc;
  EXPECT_FALSE(arc.Read(*File(cut), 1596, 0));
  EXPECT_EQ(arc.m_group, 4);
  EXPECT_EQ(arc.m_flags, 0u);
  EXPECT_EQ(arc.m_radius, 50);
  // Cut inside the body.
  CPlanLayoutArc arc2;
  EXPECT_FALSE(arc2.Read(*File(Bytes().Raw(plantest::Common()).I32(9).I32(8)), 1596, 0));
  EXPECT_EQ(arc2.m_centre.x, 9);
  EXPECT_EQ(arc2.m_radius, 50);
  EXPECT_EQ(arc2.m_endAngle, 90);
  EXPECT_TRUE(arc2.IsValid());
  // A text whose string record is bad keeps its defaults.
  CPlanLayoutText text;
  EXPECT_FALSE(text.Read(*File(Bytes().Raw(plantest::Common()).U32(30000)), 1596, 0));
  EXPECT_EQ(text.m_text.GetLength(), 0);
  // Stairs defaults.
  CPlanLayoutStairs st;
  EXPECT_EQ(st.m_variant, 0x000F010Fu);
  EXPECT_EQ(st.m_elevation, 0);
  EXPECT_EQ(st.GetBounds(), CQVRect(0, 0, 100, 200));
}

Bytes Trailer(int32_t base, int32_t height, int32_t view) {
  return Bytes().I32(base).I32(height).I32(view);
}

Bytes Poly(const std::vector<PlanPoint>& pts, int32_t style = 0) {
  return Bytes().Raw(plantest::Common(0, 0, 0, 1, 2, 0, style)).Raw(PolygonBody(pts));
}

TEST(PlanRecords, LayoutMessageCases) {
  CPlanLayout layout;
  // Count 0 still carries the trailing words.
  ASSERT_TRUE(layout.ReadMessage(*plantest::Message(Bytes().I32(0).Raw(Trailer(40, 300, 2))), 0));
  EXPECT_EQ(layout.GetCount(), 0u);
  EXPECT_EQ(layout.m_base, 40);
  EXPECT_EQ(layout.m_floorHeight, 300);
  EXPECT_EQ(layout.m_viewIndex, 2);

  // Type 5 or 11 in the middle: the entities before it stay, the rest and
  // the trailing words are not read.
  for (uint32_t bad : {5u, 11u, 12u}) {
    CPlanLayout l;
    Bytes b;
    b.I32(3)
        .Entity(kPlanTypePolygon, Poly(kSquare))
        .U32(bad)
        .Entity(kPlanTypePolygon, Poly(kSquare));
    b.Raw(Trailer(40, 300, 2));
    l.ReadMessage(*plantest::Message(b), 0);
    EXPECT_EQ(l.GetCount(), 1u) << bad;
    EXPECT_EQ(l.m_base, 0);
    EXPECT_EQ(l.m_floorHeight, 320);
    EXPECT_EQ(l.m_viewIndex, -1);
  }

  // A two-point polygon is read, dropped, and the next entity reads normally.
  Bytes b;
  b.I32(2).Entity(kPlanTypePolygon, Poly({{0, 0}, {5, 5}}));
  b.Entity(kPlanTypeArc, Bytes().Raw(plantest::Common()).I32(1).I32(2).I32(30).I32(0).I32(90));
  b.Raw(Trailer(-7, 250, 0));
  ASSERT_TRUE(layout.ReadMessage(*plantest::Message(b), 0));
  ASSERT_EQ(layout.GetCount(), 1u);
  EXPECT_EQ(layout.GetEntity(0)->m_type, kPlanTypeArc);
  EXPECT_EQ(layout.m_base, -7);

  // An arc of radius 0 is dropped as well; the layout's own message form
  // round-trips.
  CQVMSG out(0, 20113, 64, 1);
  ASSERT_TRUE(layout.WriteMessage(out, 0));
  out.Rewind();
  CPlanLayout again;
  ASSERT_TRUE(again.ReadMessage(out, 0));
  ASSERT_EQ(again.GetCount(), 1u);
  EXPECT_EQ(static_cast<CPlanLayoutArc*>(again.GetEntity(0))->m_radius, 30);
  EXPECT_EQ(again.m_floorHeight, 250);
}

TEST(PlanRecords, HostileLengthsAndCountsEndFast) {
  // CPU time: the bound is on the work done, which load does not change.
  const double start = testref::ThreadCpuMs();
  // 2^31 - 1 entities promised, one present.
  CPlanLayout l;
  Bytes b;
  b.I32(INT32_MAX).Entity(kPlanTypePolygon, Poly(kSquare));
  l.ReadMessage(*plantest::Message(b), 0);
  EXPECT_EQ(l.GetCount(), 1u);

  // A negative entity length, and one past the payload: what is there is
  // read as a short record and the message is used up.
  for (int32_t len : {-4, 1000}) {
    CPlanLayout l2;
    const Bytes rec = Poly(kSquare);
    Bytes m;
    m.I32(2).U32(kPlanTypePolygon).I32(len).Raw(rec);
    l2.ReadMessage(*plantest::Message(m), 0);
    ASSERT_EQ(l2.GetCount(), 1u) << len;
    EXPECT_EQ(static_cast<CPlanLayoutPolygon*>(l2.GetEntity(0))->GetPointCount(), 4u);
  }
  // A length cutting the record short: the polygon has no points left.
  {
    CPlanLayout l3;
    Bytes m;
    const Bytes rec = Poly(kSquare);
    m.I32(1).U32(kPlanTypePolygon).I32((int32_t)rec.size() - 8).Raw(rec).Raw(Trailer(1, 2, 3));
    l3.ReadMessage(*plantest::Message(m), 0);
    EXPECT_EQ(l3.GetCount(), 0u);
  }
  // File form: a huge entity count over a few bytes.
  CPlanLayout l4;
  EXPECT_FALSE(l4.Read(*File(Bytes().U32(0xFFFFFFFF).U32(0)), 1596, 0));
  const double ms = testref::ThreadCpuMs() - start;
  EXPECT_LT(ms, 2000.0);
}

TEST(PlanRecords, FileFormRoundTripsWithTrailingWords) {
  CPlanLayout l;
  auto* p = static_cast<CPlanLayoutPolygon*>(l.CreateEntity(kPlanTypePolygon));
  for (const PlanPoint& q : kSquare) p->AddPoint(q.x, q.y);
  static_cast<CPlanLayoutText*>(l.CreateEntity(kPlanTypeText))->m_text = "Hall";
  l.m_base = 11, l.m_floorHeight = 22, l.m_viewIndex = 33;
  for (uint32_t v : {1204u, 1205u, 1208u}) {
    CMemoryFile f(1024, 1024, 0);
    ASSERT_TRUE(l.Write(f, v, 1));
    f.Open(CQVFile::MODE_READ);
    CPlanLayout r;
    ASSERT_TRUE(r.Read(f, v, 1)) << v;
    ASSERT_EQ(r.GetCount(), 2u);
    EXPECT_EQ(r.m_base, v >= 1205 ? 11 : 0);
    EXPECT_EQ(r.m_viewIndex, v >= 1208 ? 33 : -1);
    EXPECT_EQ(0, static_cast<CPlanLayoutText*>(r.GetEntity(1))->m_text.Compare("Hall"));
  }
}

TEST(PlanRecords, NamedViewForms) {
  CPlanLayoutView v;
  EXPECT_EQ(v.m_first, 32767u);
  EXPECT_EQ(v.GetIndex(0), 32767u);
  // Message with 17 indices: list unchanged, the other fields set.
  v.AddIndex(4);
  Bytes m;
  m.I32(9).U32(4).Raw(Bytes().U8('V').U8('i').U8('e').U8('w')).I32(-3).I32(17);
  for (int i = 0; i < 17; i++) m.I32(i);
  v.ReadMessage(*plantest::Message(m));
  EXPECT_EQ(v.m_second, 9u);
  EXPECT_EQ(0, v.m_name.Compare("View"));
  EXPECT_EQ(v.m_third, -3);
  ASSERT_EQ(v.GetCount(), 1u);
  EXPECT_EQ(v.GetIndex(0), 4u);
  for (int i = 0; i < 20; i++) v.AddIndex(100 + i);
  EXPECT_EQ(v.GetCount(), 16u);
  EXPECT_TRUE(v.HasIndex(114));
  EXPECT_FALSE(v.HasIndex(115));
  // File form at 1369 has no third value, at 1370 one; Write always adds it.
  const Bytes f1369 = Bytes().U32(1).U32(2).Str("A").U32(1).U32(7);
  CPlanLayoutView a;
  ASSERT_TRUE(a.Read(*File(f1369), 1369));
  EXPECT_EQ(a.m_third, 0);
  EXPECT_FALSE(a.Read(*File(f1369), 1370));
  const Bytes f1370 = Bytes().Raw(f1369).I32(-8);
  ASSERT_TRUE(a.Read(*File(f1370), 1370));
  EXPECT_EQ(a.m_third, -8);
  CMemoryFile out(1024, 1024, 0);
  ASSERT_TRUE(a.Write(out));
  EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetDataSize()), f1370.m_b);
  EXPECT_FALSE(a.Read(*File(Bytes().U32(1).U32(2).Str("A").U32(17)), 1370));
}

}  // namespace
