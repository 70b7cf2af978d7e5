// The plan view's drawing in the scene runner against the view arithmetic
// written in numpy (tests/plansurf/planref.py): the view matrix of the last
// frame and the pixels of a projected polygon at several angles, scales,
// pans and positions; the quadrant, the draw-order sorts, the alpha rules,
// the frame-rate request and uploads after the first frame.
#include <gtest/gtest.h>
#include <math.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "comm/resourcemanager.h"
#include "common/pyref.h"
#include "gl/glservices_gl.h"
#include "gl/glupload.h"
#include "graphics/graphstore.h"
#include "plan/planlayout.h"
#include "plansurf/surf_planview.h"
#include "surf/surfgltest.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kFill = 0x0000FF;
constexpr uint32_t kOutline = 0x00FF00;

std::string Square(int x0, int y0, int x1, int y1, uint32_t fill = kFill,
                   uint32_t outline = kOutline, const std::string& extra = "") {
  std::ostringstream s;
  s << "plan_polygon([(" << x0 << ", " << y0 << "), (" << x1 << ", " << y0 << "), (" << x1 << ", "
    << y1 << "), (" << x0 << ", " << y1 << ")], fill=" << fill << ", outline=" << outline << extra
    << ")";
  return s.str();
}

class PlanViewGL : public SurfGLTest {
 protected:
  void SetUp() override {
    SurfGLTest::SetUp();
    RegisterPlanSurfTypes();
  }
  CSurfPlanView1* BuildView(const std::string& payload, CQVRect r, int code = 60,
                            uint32_t style = 0) {
    std::ostringstream rec;
    rec << "(0, Record(5, " << code << ", (" << r.x << ", " << r.y << ", " << r.width << ", "
        << r.height << "), style=" << style << ", payload=" << payload << "))";
    Build(rec.str());
    return dynamic_cast<CSurfPlanView1*>(runner->Find(5));
  }
  static std::string Floats(const float* m, int n) {
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (int i = 0; i < n; i++) s << (i ? ", " : "") << m[i];
    s << "]";
    return s.str();
  }
  // planref.py's lines for a script body.
  static std::vector<std::string> Ref(const std::string& body) {
    const std::string script = "import sys\nsys.path.insert(0, '" + std::string(OVRA_SOURCE_DIR) +
                               "/tests/plansurf')\nfrom planref import *\n" + body;
    std::istringstream in(testref::RunPython(script));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

struct ViewCase {
  int phi, theta, scale, panX, panY;
  CQVRect rect;
  uint32_t style;
};

TEST_F(PlanViewGL, ViewMatrixAndPolygonPixelsFollowTheAngles) {
  const ViewCase cases[] = {
      {0, 0, 1000, 0, 0, CQVRect(0, 0, 64, 64), 0},
      {30, 40, 1000, 0, 0, CQVRect(8, 4, 48, 56), 0},
      {-120, 60, 1500, 5, -3, CQVRect(0, 0, 64, 64), 0},
      {200, 20, 700, -4, 6, CQVRect(4, 10, 56, 40), 0},
      {75, 35, 200, 0, 0, CQVRect(0, 0, 64, 64), PLANVIEW_STYLE_FIT},
  };
  float base[16];
  CSurfScene::ScreenProjection(base, kScreenWidth, kScreenHeight);
  for (const ViewCase& c : cases) {
    SCOPED_TRACE("phi " + std::to_string(c.phi) + " theta " + std::to_string(c.theta));
    std::ostringstream payload;
    payload << "planview_payload(60, [plan_layout([" << Square(200, 250, 800, 700) << "])], pan=("
            << c.panX << ", " << c.panY << "), tilt=" << c.theta * 1000
            << ", rotation=" << c.phi * 1000 << ", scale=" << c.scale << ")";
    CSurfPlanView1* v = BuildView(payload.str(), c.rect, 60, c.style);
    ASSERT_NE(v, nullptr);
    const std::vector<uint8_t> px = Draw();
    const CQVRect R = c.style ? v->GetPlanBounds() : CQVRect(0, 0, 1000, 1000);
    std::ostringstream body;
    body << "m = view(" << Floats(base, 16) << ", " << c.rect.x << ", " << c.rect.y << ", "
         << c.rect.width << ", " << c.rect.height << ", (" << R.x << ", " << R.y << ", " << R.width
         << ", " << R.height << "), " << c.scale << ", " << (c.style ? 1 : 0) << ", " << c.phi
         << ", " << c.theta << ", " << c.panX << ", " << c.panY << ")\n"
         << "print(' '.join('%.9g' % v for v in flat(m)))\n"
         << "z = 0.9 * 320\n"
         << "pts = [project(m, x, y, z, 64, 64) for x, y in "
            "((200, 250), (800, 250), (800, 700), (200, 700))]\n"
         << "print('\\n'.join(classify(pts, 64, 64, 2.0)))\n";
    const std::vector<std::string> ref = Ref(body.str());
    ASSERT_EQ(ref.size(), 1u + kScreenHeight);
    std::istringstream want(ref[0]);
    const float* got = v->GetLastViewMatrix();
    for (int i = 0; i < 16; i++) {
      double w = 0;
      want >> w;
      EXPECT_NEAR(got[i], w, 1e-4 * (1 + fabs(w))) << "element " << i;
    }
    int inside = 0, outside = 0;
    for (int y = 0; y < kScreenHeight; y++) {
      for (int x = 0; x < kScreenWidth; x++) {
        const char k = ref[1 + y][x];
        const uint32_t p = runner->Pixel(px, x, y) & 0xFFFFFF;
        if (k == 'i') {
          inside++;
          EXPECT_EQ(p, kFill) << x << "," << y;
        } else if (k == 'o') {
          outside++;
          EXPECT_EQ(p, kBack) << x << "," << y;
        }
      }
    }
    // Every case shows some of the polygon and some of the screen around it.
    EXPECT_GT(inside, 4);
    EXPECT_GT(outside, 4);
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 5)])");
    Draw();
  }
}

// An entity that only asks for frames (sensor fields with items do).
class FrameAsker : public CPlanLayoutEntity {
 public:
  FrameAsker() : CPlanLayoutEntity(kPlanTypeSensorField) {}
  int Read(CQVFile&, uint32_t, uint32_t) override { return 1; }
  int Write(CQVFile&, uint32_t, uint32_t) override { return 1; }
  CQVRect GetBounds() override { return CQVRect(0, 0, 1, 1); }
  void Offset(int32_t, int32_t) override {}
  bool IsValid() override { return true; }
  uint32_t GetFrameInterval() override { return interval; }
  void DrawOutline(int32_t, const float*, const PlanDrawContext&, int32_t, int32_t) override {}
  void DrawDetail(int32_t, const float*, const PlanDrawContext&, int32_t, int32_t) override {}
  void ReleaseGL() override {}
  uint32_t interval = 20;
};

TEST_F(PlanViewGL, FrameRateRequestFollowsTheEntitiesAndFramesUploadOnce) {
  CSurfPlanView1* v = BuildView(
      "planview_payload(60, [plan_layout([" + Square(100, 100, 900, 900) + "])], scale=1000)",
      CQVRect(0, 0, 64, 64));
  ASSERT_NE(v, nullptr);
  CSurfScene* scene = runner->Scene();
  Draw();
  EXPECT_EQ(scene->GetFrameInterval(), 0u);
  // Once the geometry is made, frames draw from the buffers alone.
  const uint64_t buffers = CGLUploads::BufferUploads(), textures = CGLUploads::TextureUploads();
  Draw();
  v->SetRotationAngle(100);
  v->SetTiltAngle(30);
  v->Invalidate();
  Draw();
  EXPECT_EQ(CGLUploads::BufferUploads(), buffers);
  EXPECT_EQ(CGLUploads::TextureUploads(), textures);

  auto* asker = new FrameAsker();
  auto* slow = new FrameAsker();
  slow->interval = 100;
  v->GetLayout(0)->AddEntity(slow);
  v->GetLayout(0)->AddEntity(asker);
  v->Invalidate();
  Draw();
  EXPECT_EQ(v->GetFrameIntervalAsked(), 20u);
  EXPECT_EQ(scene->GetFrameInterval(), 20u);
  asker->interval = 0;
  v->Invalidate();
  Draw();
  EXPECT_EQ(scene->GetFrameInterval(), 100u);
  slow->interval = 0;
  v->Invalidate();
  Draw();
  EXPECT_EQ(v->GetFrameIntervalAsked(), 0u);
  EXPECT_EQ(scene->GetFrameInterval(), 0u);
  // The destructor withdraws a request still registered.
  slow->interval = 40;
  v->Invalidate();
  Draw();
  EXPECT_EQ(scene->GetFrameInterval(), 40u);
  runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 5)])");
  Draw();
  EXPECT_EQ(scene->GetFrameInterval(), 0u);
}

TEST_F(PlanViewGL, QuadrantsAndOneSortPerQuadrantChange) {
  // A's bottom is above B's: in quadrant 0 A draws first.
  CSurfPlanView1* v = BuildView("planview_payload(60, [plan_layout([" + Square(100, 100, 400, 400) +
                                    ", " + Square(500, 500, 900, 900) + "])], scale=1000)",
                                CQVRect(0, 0, 64, 64));
  ASSERT_NE(v, nullptr);
  const struct {
    float phi;
    uint32_t quadrant;
  } table[] = {{45, 0}, {45.5f, 2}, {135, 1}, {225, 1}, {300, 3}, {315, 0}, {-30, 0}};
  for (const auto& t : table) {
    v->SetRotationAngle(t.phi);
    v->Invalidate();
    Draw();
    EXPECT_EQ(GetPlanViewQuadrant(), t.quadrant) << t.phi;
  }
  CPlanLayout* layout = v->GetLayout(0);
  CPlanLayoutEntity* a = layout->GetEntity(0);
  CPlanLayoutEntity* b = layout->GetEntity(1);
  auto first = [&] { return layout->GetDrawOrder()[0]; };
  ASSERT_EQ(first(), a);
  // A translucent A sorts after B, but only a sort shows it: frames in the
  // same quadrant keep the order, the next quadrant sorts once.
  a->m_alpha = 100;
  v->SetRotationAngle(10);
  v->Invalidate();
  Draw();
  EXPECT_EQ(first(), a);
  v->SetRotationAngle(90);
  v->Invalidate();
  Draw();
  EXPECT_EQ(first(), b);
  a->m_alpha = 255;
  b->m_alpha = 100;
  v->SetRotationAngle(91);
  v->Invalidate();
  Draw();
  EXPECT_EQ(first(), b);
  // The layout's own request sorts too.
  layout->m_orderDirty = 1;
  v->Invalidate();
  Draw();
  EXPECT_EQ(first(), a);
  EXPECT_EQ(layout->m_orderDirty, 0u);
}

TEST_F(PlanViewGL, LayoutAndSurfaceAlphas) {
  // Layout 0 with alpha 0 is not drawn; layout 1 at full alpha under a
  // surface alpha of 128 draws at 128.
  const std::string payload = "planview_payload(60, [plan_layout([" +
                              Square(0, 0, 1000, 490, 0x00FF00, 0x00FF00) + "]), plan_layout([" +
                              Square(0, 510, 1000, 1000) + "])], alphas=[0, 255], scale=1000)";
  Build("(0, Record(5, 60, (0, 0, 64, 64), alpha=128, payload=" + payload + "))");
  ASSERT_NE(runner->Find(5), nullptr);
  const std::vector<uint8_t> px = Draw();
  EXPECT_EQ(runner->Pixel(px, 32, 10) & 0xFFFFFF, kBack);
  const uint32_t want = Blended(kFill, 128 / 255.0, kBack);
  const uint32_t got = runner->Pixel(px, 32, 54) & 0xFFFFFF;
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_NEAR((int)(got >> shift & 0xFF), (int)(want >> shift & 0xFF), 2) << std::hex << got;
}

TEST_F(PlanViewGL, NothingDrawnWithoutLayoutsOrArea) {
  CSurfPlanView1* v = BuildView("planview_payload(60, [], scale=1000)", CQVRect(0, 0, 64, 64));
  ASSERT_NE(v, nullptr);
  std::vector<uint8_t> px = Draw();
  EXPECT_EQ(runner->Pixel(px, 32, 32) & 0xFFFFFF, kBack);
  runner->FeedExpr("message(PAYLOAD, u32(5) + planview_payload(60, [plan_layout([" +
                   Square(0, 0, 1000, 1000) + "])], scale=1000))");
  px = Draw();
  EXPECT_EQ(runner->Pixel(px, 32, 32) & 0xFFFFFF, kFill);
  // A rectangle without width: no fit, no plan, no division by zero.
  runner->FeedExpr("repeated(RECT0, [set_rect(5, (0, 0, 0, 64))])");
  px = Draw();
  EXPECT_EQ(runner->Pixel(px, 32, 32) & 0xFFFFFF, kBack);
}

TEST_F(PlanViewGL, LayoutAndEntityAlphasOutsideTheByteDrawHeldToIt) {
  // 20185 fades of the layout alpha (sub-command 3) and of the entity alpha
  // (entity operation 3), alone and together, to alphas a controller may
  // send: above 255 draws as 255, negative (as a signed word) as 0.
  struct Way {
    const char* name;
    bool layout, entity;
  } ways[] = {{"layout", true, false}, {"entity", false, true}, {"both", true, true}};
  for (const Way& way : ways) {
    for (uint32_t v : surftest::kByteWords) {
      SCOPED_TRACE(std::string(way.name) + " to " + std::to_string(v));
      CSurfPlanView1* view = BuildView(
          "planview_payload(60, [plan_layout([" + Square(0, 0, 1000, 1000) + "])], scale=1000)",
          CQVRect(0, 0, 64, 64));
      ASSERT_NE(view, nullptr);
      const std::string value = std::to_string(v);
      if (way.layout) runner->FeedExpr("plan_custom(5, 3, 0, " + value + ", 1000)");
      if (way.entity) runner->FeedExpr("plan_custom(5, 1, 0, 0, 3, " + value + ", 1000)");
      runner->Advance(0);
      for (uint32_t t : {500u, 1100u}) {
        runner->Advance(t == 500 ? 500 : 600);
        const int fade = surftest::FadeFrom255(v, t, 1000);
        const int layout = way.layout ? fade : 255, entity = way.entity ? fade : 255;
        const int k = layout * entity / 255;  // the entity's strength under its layout
        const std::vector<uint8_t> px = Draw();
        const uint32_t got = runner->Pixel(px, 32, 32) & 0xFFFFFF;
        if (k == 0) {
          EXPECT_EQ(got, kBack) << t << " ms: 0x" << std::hex << got;
          continue;
        }
        const uint32_t want = k == 255 ? kFill : Blended(kFill, k / 255.0, kBack) & 0xFFFFFF;
        for (int shift = 0; shift < 24; shift += 8)
          EXPECT_NEAR((int)(got >> shift & 0xFF), (int)(want >> shift & 0xFF), 2)
              << t << " ms: 0x" << std::hex << got << ", want 0x" << want;
      }
      EXPECT_LE((uint32_t)view->GetLayout(0)->m_alpha, 255u);
      EXPECT_LE((uint32_t)view->GetLayout(0)->GetEntity(0)->m_alpha, 255u);
      runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 5)])");
      Draw();
    }
  }
}

TEST_F(PlanViewGL, LayoutAndEntityAlphasOfThePayloadHeldToTheByte) {
  // The same alphas as the payload's layout alpha and an entity field 3
  // assignment.
  for (uint32_t v : surftest::kByteWords) {
    SCOPED_TRACE(v);
    const int a = surftest::HeldByte(v);
    const std::string value = std::to_string((int32_t)v);
    CSurfPlanView1* view = BuildView("planview_payload(60, [plan_layout([" +
                                         Square(0, 0, 1000, 1000) + "])], alphas=[" + value +
                                         "], scale=1000, assignments=[(0, 0, 3, " + value + ")])",
                                     CQVRect(0, 0, 64, 64));
    ASSERT_NE(view, nullptr);
    const int k = a * a / 255;
    const std::vector<uint8_t> px = Draw();
    const uint32_t got = runner->Pixel(px, 32, 32) & 0xFFFFFF;
    const uint32_t want = k == 0     ? kBack
                          : k == 255 ? kFill
                                     : Blended(kFill, k / 255.0, kBack) & 0xFFFFFF;
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR((int)(got >> shift & 0xFF), (int)(want >> shift & 0xFF), k == 0 ? 0 : 2)
          << "0x" << std::hex << got << ", want 0x" << want;
    EXPECT_LE((uint32_t)view->GetLayout(0)->m_alpha, 255u);
    EXPECT_LE((uint32_t)view->GetLayout(0)->GetEntity(0)->m_alpha, 255u);
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 5)])");
    Draw();
  }
}

}  // namespace

namespace {

// Two floors over one another: the depth test, not the draw order (lower
// base first), decides which shows. Seen from below (tilt 180) the lower
// floor is the nearer one although it is drawn first.
TEST_F(PlanViewGL, DepthBetweenFloors) {
  const struct {
    int tilt;
    uint32_t lower, upper, shown;
  } cases[] = {
      {0, 0x00FF00, 0x0000FF, 0x0000FF},
      {0, 0x0000FF, 0x00FF00, 0x00FF00},
      {180, 0x00FF00, 0x0000FF, 0x00FF00},
      {180, 0x0000FF, 0x00FF00, 0x0000FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tilt);
    std::ostringstream payload;
    payload << "planview_payload(60, [plan_layout([" << Square(200, 200, 800, 800, c.upper, c.upper)
            << "], base=400), plan_layout([" << Square(200, 200, 800, 800, c.lower, c.lower)
            << "], base=0)], tilt=" << c.tilt * 1000 << ", scale=1000)";
    ASSERT_NE(BuildView(payload.str(), CQVRect(0, 0, 64, 64)), nullptr);
    const std::vector<uint8_t> px = Draw();
    EXPECT_EQ(runner->Pixel(px, 32, 32) & 0xFFFFFF, c.shown);
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 5)])");
    Draw();
  }
}

}  // namespace

namespace {

// Entities drawn by the plan view compared pixel by pixel with planref.py's
// rasteriser fed from the drawing rules (lit walls and stairs, the image
// quad, the style-12 cone): every pixel whose value does not hang on an
// edge is checked.
class PlanEntitiesGL : public PlanViewGL {
 protected:
  // planref.py's view matrix of a 64 x 64 view at (0, 0) for the plan
  // rectangle, as `m`, and its light as `L`.
  static std::string View(int scale, int phi, int theta) {
    float base[16];
    CSurfScene::ScreenProjection(base, kScreenWidth, kScreenHeight);
    std::ostringstream s;
    s << "m = view(" << Floats(base, 16) << ", 0, 0, 64, 64, (0, 0, 1000, 1000), " << scale
      << ", 0, " << phi << ", " << theta << ", 0, 0)\n"
      << "L = plan_light(" << phi << ", " << theta << ")\n";
    return s.str();
  }
  static std::string Payload(const std::string& entities, int scale, int phi, int theta) {
    std::ostringstream s;
    s << "planview_payload(60, [plan_layout([" << entities
      << "], base=0, height=320)], tilt=" << theta * 1000 << ", rotation=" << phi * 1000
      << ", scale=" << scale << ")";
    return s.str();
  }
  // Compares the pixels with planref's render(draws) and answers the count
  // of checked pixels per face.
  std::map<std::string, int> ExpectRendered(const std::vector<uint8_t>& px,
                                            const std::string& script) {
    std::ostringstream body;
    body << script << "print_render(*render(m, 64, 64, draws, " << kBack << "))\n";
    const std::vector<std::string> ref = Ref(body.str());
    std::map<std::string, int> counts;
    if (ref.size() != 1u + kScreenHeight) {
      ADD_FAILURE() << "planref gave " << ref.size() << " lines";
      return counts;
    }
    std::istringstream head(ref[0]);
    for (std::string item; head >> item;) {
      const size_t eq = item.find('=');
      counts[item.substr(0, eq)] = std::stoi(item.substr(eq + 1));
    }
    int bad = 0;
    for (int y = 0; y < kScreenHeight; y++) {
      std::istringstream row(ref[1 + y]);
      for (int x = 0; x < kScreenWidth; x++) {
        std::string t;
        row >> t;
        if (t == "?") continue;
        const uint32_t want = (uint32_t)std::stoul(t, nullptr, 16);
        const uint32_t got = runner->Pixel(px, x, y) & 0xFFFFFF;
        if (glharness::ChannelDistance(got | 0xFF000000u, want | 0xFF000000u) > 3 && bad++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got " << got << " want "
                        << want;
      }
    }
    EXPECT_EQ(bad, 0);
    return counts;
  }
  void RemoveView() {
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 5)])");
    Draw();
  }
  // The faces whose names start with `prefix` that have at least `least`
  // checked pixels.
  static int FacesSeen(const std::map<std::string, int>& counts, const std::string& prefix,
                       int least) {
    int n = 0;
    for (const auto& [face, count] : counts)
      if (face.rfind(prefix, 0) == 0 && count >= least) n++;
    return n;
  }
};

TEST_F(PlanEntitiesGL, WallSidesLitOrFlatAndTheTopFace) {
  // A wall along x from (200, 500) to (800, 500), the full floor height.
  constexpr uint32_t kSide = 0x4080C0, kTop = 0x20E020;
  const struct {
    int phi, theta;
    bool lit;
  } cases[] = {{0, 50, true}, {180, 50, true}, {30, 60, true}, {0, 50, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("phi " + std::to_string(c.phi) + " theta " + std::to_string(c.theta) +
                 (c.lit ? " lit" : " flat"));
    std::ostringstream wall;
    wall << "plan_wall((200, 500), [(800, 0)], flags=" << (c.lit ? 0x80 : 0) << ", fill=" << kSide
         << ", outline=" << kTop << ")";
    ASSERT_NE(BuildView(Payload(wall.str(), 1000, c.phi, c.theta), CQVRect(0, 0, 64, 64)), nullptr);
    const std::vector<uint8_t> px = Draw();
    std::ostringstream script;
    script << View(1000, c.phi, c.theta) << "faces = straight_wall((200, 500), 800, 0, 320)\n"
           << "sides = [f for f in faces if f[2] is not None]\n"
           << "draws = [" << (c.lit ? "lit_draw(sides, " : "flat_draw([f[:2] for f in sides], ")
           << kSide << ", 255" << (c.lit ? ", L)" : ", blend='off')")
           << ", flat_draw([f[:2] for f in faces if f[2] is None], " << kTop << ")]\n";
    std::map<std::string, int> counts = ExpectRendered(px, script.str());
    // A long side shows over many pixels.
    EXPECT_GE(FacesSeen(counts, "side", 100), 1);
    RemoveView();
  }
}

TEST_F(PlanEntitiesGL, StairsRiseLitStepByStep) {
  // Steps 11 to 15 of 15 spread over the whole rectangle: five steps of
  // about 10 pixels at scale 2000.
  constexpr uint32_t kSteps = 0x60A0E0, kLines = 0x101010;
  for (int direction : {0, 2}) {
    SCOPED_TRACE("direction " + std::to_string(direction));
    std::ostringstream stairs;
    stairs << "plan_stairs((350, 300, 300, 400), steps=15, first=11, last=15, direction="
           << direction << ", fill=" << kSteps << ", outline=" << kLines << ")";
    ASSERT_NE(BuildView(Payload(stairs.str(), 2000, 20, 55), CQVRect(0, 0, 64, 64)), nullptr);
    const std::vector<uint8_t> px = Draw();
    std::ostringstream script;
    script << View(2000, 20, 55) << "draws = [lit_draw(stairs((350, 300, 300, 400), 15, 11, 15, "
           << direction << ", 0, 320), " << kSteps << ", 255, L)]\n";
    std::map<std::string, int> counts = ExpectRendered(px, script.str());
    EXPECT_GE(FacesSeen(counts, "tread", 10), 3);
    EXPECT_GE(FacesSeen(counts, "riser", 5) + FacesSeen(counts, "left", 5) +
                  FacesSeen(counts, "right", 5),
              1);
    RemoveView();
  }
}

TEST_F(PlanEntitiesGL, StyleTwelveConeIsAddedAfterEverythingElse) {
  // The cone comes first in the layout, the floor polygon under it after;
  // the cone is drawn last, adding to the polygon and to the background.
  constexpr uint32_t kCone = 0x204060, kFloor = 0x303090;
  const std::string entities =
      "plan_arc((500, 500), 300, 0, 0, style=12, fill=" + std::to_string(kCone) +
      ", outline_alpha=0), " + Square(300, 200, 900, 800, kFloor, kFloor, ", style=1");
  ASSERT_NE(BuildView(Payload(entities, 1000, 0, 0), CQVRect(0, 0, 64, 64)), nullptr);
  const std::vector<uint8_t> px = Draw();
  std::ostringstream script;
  script << View(1000, 0, 0)
         << "floor = [('floor', [((300, 200, 0), (900, 200, 0), (900, 800, 0)), "
            "((300, 200, 0), (900, 800, 0), (300, 800, 0))])]\n"
         << "draws = [flat_draw(floor, " << kFloor << "), cone_draw(500, 500, 300, 0, 288, "
         << kCone << ", 255)]\n";
  std::map<std::string, int> counts = ExpectRendered(px, script.str());
  EXPECT_GE(counts["cone"], 200);
  EXPECT_GE(counts["floor"], 50);
}

TEST_F(PlanEntitiesGL, ImageEntityStretchesItsPictureAndMirrorsReversedCorners) {
  testref::TempDir dir;
  CResourceManager cache(dir.Path().c_str());
  ASSERT_EQ(cache.Init(), 1);
  runner->host.resources = &cache;
  InstallGLServices();
  // An 8 x 8 picture of four flat quadrants.
  const std::vector<unsigned char> png = testref::RunPythonHex(R"PY(
import io
from PIL import Image
im = Image.new("RGB", (8, 8))
for y in range(8):
    for x in range(8):
        im.putpixel((x, y), [(200, 40, 40), (40, 200, 40), (40, 40, 200), (220, 220, 30)][(y // 4) * 2 + x // 4])
b = io.BytesIO(); im.save(b, "PNG"); print(b.getvalue().hex())
)PY");
  ASSERT_FALSE(png.empty());
  // Kept under its bytes' MD5 digest, as the cache keeps every resource.
  const std::string md5 = testref::MD5Digest(std::string(png.begin(), png.end()));
  const uint8_t* digest = (const uint8_t*)md5.data();
  ASSERT_EQ(
      cache.SaveResource(digest, CGraphicStore::RESOURCE_PNG, png.data(), (uint32_t)png.size()), 1);
  const std::string hex = testref::ToHex(digest, 16);
  const char* texel =
      "def texel(u, v):\n"
      "    tx, ty = u * 8 - 0.5, v * 8 - 0.5\n"
      "    if 3 < tx < 4 or 3 < ty < 4:\n"
      "        return [float('nan')] * 4\n"
      "    c = [(200, 40, 40), (40, 200, 40), (40, 40, 200), (220, 220, 30)][(ty >= 4) * 2 + (tx "
      ">= 4)]\n"
      "    return [c[0] / 255, c[1] / 255, c[2] / 255, 1.0]\n";
  const struct {
    int x0, y0, x1, y1;
  } cases[] = {{250, 250, 750, 750}, {750, 250, 250, 750}, {250, 750, 750, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0));
    std::ostringstream image;
    image << "plan_image((" << c.x0 << ", " << c.y0 << "), (" << c.x1 << ", " << c.y1 << "), '"
          << hex << "')";
    ASSERT_NE(BuildView(Payload(image.str(), 1000, 0, 30), CQVRect(0, 0, 64, 64)), nullptr);
    const std::vector<uint8_t> px = Draw();
    std::ostringstream script;
    script << View(1000, 0, 30) << texel << "draws = [image_draw((" << c.x0 << ", " << c.y0
           << "), (" << c.x1 << ", " << c.y1 << "), 0, texel)]\n";
    std::map<std::string, int> counts = ExpectRendered(px, script.str());
    EXPECT_GE(counts["image"], 300);
    RemoveView();
  }
  runner->host.resources = nullptr;
  RemoveGLServices();
}

}  // namespace
