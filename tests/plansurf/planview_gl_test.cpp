// The plan view's drawing in the scene runner against the view arithmetic
// written in numpy (tests/plansurf/planref.py): the view matrix of the last
// frame and the pixels of a projected polygon at several angles, scales,
// pans and positions; the quadrant, the draw-order sorts, the alpha rules,
// the frame-rate request and uploads after the first frame.
#include <gtest/gtest.h>
#include <math.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "gl/glupload.h"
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
