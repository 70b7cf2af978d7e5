// The plan view at 1280 x 800 on llvmpipe (headless EGL through the test
// harness, LP_NUM_THREADS=2), each frame ending with glFinish: a frame of a
// 4-floor plan of 2000 entities (walls with doors and windows, polygons,
// arcs and style-12 cones, stairs, texts), after the first frame, against
// a bare loop that issues the same shader draws on the same buffers in the
// same order (aim: ratio <= 1.3). The draws are taken from the entities
// themselves with a recording back end, after the first frame built their
// buffers. Uploads after the first frame are counted (0 expected); 0.2 s of
// warm-up frames precede each side's timing.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "platform/heap.h"
#include "plan/planentity.h"
#include "plan/planlayout.h"
#include "plansurf/surf_planview.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"

namespace {

constexpr int kW = 1280, kH = 800;
constexpr int kFloors = 4, kPerFloor = 500;

glharness::CHeadlessGL* g_gl = nullptr;

void BindAndClear(void*) {
  g_gl->BindScreen();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Little-endian writer of the plan's message form.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  Bytes& I32(int32_t v) { return U32((uint32_t)v); }
  Bytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& Add(const Bytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
};

struct Common {
  int32_t group = 0;
  uint32_t variant = 0, flags = 0, outline = 0xFFFFFF, fill = 0xFFFFFF;
  int32_t style = 0;
  uint8_t elevation = 255;
};

// Type word, record length, record (common part first), padding to 4.
Bytes Entity(uint32_t type, const Common& c, const Bytes& body) {
  Bytes rec;
  rec.I32(c.group).U32(c.variant).U32(c.flags).U32(c.outline).U32(c.fill).I32(65536).I32(c.style);
  rec.U32(255).U32(255).U8(0).U8(0).U8(c.elevation).U8(255);
  rec.Add(body);
  Bytes out;
  out.U32(type).U32((uint32_t)rec.b.size()).Add(rec);
  while (out.b.size() % 4) out.U8(0);
  return out;
}

uint32_t Colour(int i) {
  return (uint32_t)(0x402010 + (i * 0x0B1713) % 0xBFBFBF) & 0xFFFFFF;
}

// One floor: 500 entities spread over the plan rectangle in a 10 x 10 grid
// of rooms. Every room has a floor polygon, a text and a wall along its top
// edge; every other room a door or a window on that wall, an arc, a second
// polygon; every fifth room stairs; every tenth a style-12 cone.
Bytes Floor(int floor) {
  std::vector<Bytes> entities;
  for (int room = 0; room < 100 && (int)entities.size() < kPerFloor; room++) {
    const int x = (room % 10) * 100, y = (room / 10) * 100, k = floor * 100 + room;
    Common poly;
    poly.fill = Colour(k);
    poly.outline = Colour(k + 7);
    poly.style = 1;
    Bytes pts;
    pts.U32(5).I32(x + 4).I32(y + 4).I32(x + 96).I32(y + 4).I32(x + 96).I32(y + 60);
    pts.I32(x + 50).I32(y + 96).I32(x + 4).I32(y + 96);
    entities.push_back(Entity(0, poly, pts));
    Common wall;
    wall.fill = Colour(k + 3);
    wall.outline = Colour(k + 5);
    wall.flags = room % 3 == 0 ? 0x80 : 0;  // some lit
    Bytes w;
    w.I32(x).I32(y).U32(2).I32(x + 100).U32(0).I32(y + 40).U32(1);
    entities.push_back(Entity(2, wall, w));
    if (room % 2 == 0) {
      Common opening = wall;
      opening.style = room % 4 == 0 ? 2 : 3;  // door or window
      Bytes o;
      o.I32(x + 30).I32(y).U32(1).I32(x + 60).U32(0);
      entities.push_back(Entity(2, opening, o));
      Common arc;
      arc.fill = Colour(k + 11);
      arc.outline = Colour(k + 13);
      Bytes a;
      a.I32(x + 70).I32(y + 70).I32(25).I32(0).I32(room % 4 == 0 ? 0 : 270);
      entities.push_back(Entity(4, arc, a));
      Common second = poly;
      second.style = 0;
      second.fill = Colour(k + 17);
      Bytes p2;
      p2.U32(4).I32(x + 10).I32(y + 60).I32(x + 40).I32(y + 60).I32(x + 40).I32(y + 90);
      p2.I32(x + 10).I32(y + 90);
      entities.push_back(Entity(0, second, p2));
    }
    if (room % 5 == 0) {
      Common stairs;
      stairs.variant = 15 | 1 << 8 | 15 << 16;
      stairs.group = room % 4;
      stairs.elevation = 0;
      stairs.fill = Colour(k + 19);
      stairs.outline = Colour(k + 23);
      Bytes s;
      s.I32(x + 55).I32(y + 10).I32(35).I32(45);
      entities.push_back(Entity(8, stairs, s));
    }
    if (room % 10 == 0) {
      Common cone;
      cone.style = 12;
      cone.fill = 0x203040;
      Bytes c;
      c.I32(x + 50).I32(y + 50).I32(60).I32(0).I32(0);
      entities.push_back(Entity(4, cone, c));
    }
    Common text;
    Bytes t;
    const char label[] = "Room";
    t.U32(4);
    for (int i = 0; i < 4; i++) t.U8((uint8_t)label[i]);
    t.I32(x + 50).I32(y + 50).U32(0).U32(0);
    entities.push_back(Entity(1, text, t));
  }
  // Fill the floor up to 500 with small polygons.
  for (int i = 0; (int)entities.size() < kPerFloor; i++) {
    Common p;
    p.fill = Colour(i + floor);
    p.outline = Colour(i + 29);
    p.style = 0;
    const int x = (i * 37) % 960, y = (i * 53) % 960;
    Bytes pts;
    pts.U32(3).I32(x).I32(y).I32(x + 30).I32(y + 5).I32(x + 12).I32(y + 28);
    entities.push_back(Entity(0, p, pts));
  }
  Bytes layout;
  layout.U32((uint32_t)entities.size());
  for (const Bytes& e : entities) layout.Add(e);
  layout.I32(floor * 320).I32(320).I32(-1);
  return layout;
}

// The draws one frame issues, as they reach the back end.
struct Draw {
  enum Kind { kFill, kStrip, kShaded, kSoftDisc, kLight, kTexture, kLineWidth, kDepthMask } kind;
  float matrix[16];
  int32_t alpha = 0, buffer = 0, mode = 0, blend = 0, src = 0, dst = 0;
  uint32_t colour = 0, count = 0, stride = 0, first = 0, texture = 0;
  float cx = 0, cy = 0, inner = 0, outer = 0, width = 0;
  bool write = true;
  LightPosition light{};
};

class CRecordingPlanGL : public CPlanGL {
 public:
  int32_t MakeBuffer(const void*, uint32_t) override {
    made++;
    return kPlanNoBuffer;
  }
  void DeleteBuffer(int32_t) override { made++; }
  void LineWidth(float width) override {
    Draw d = Make(Draw::kLineWidth, nullptr);
    d.width = width;
    draws.push_back(d);
  }
  void DepthMask(bool write) override {
    Draw d = Make(Draw::kDepthMask, nullptr);
    d.write = write;
    draws.push_back(d);
  }
  void DrawFill(const float* m, int32_t alpha, uint32_t colour, int32_t buffer, int32_t mode,
                uint32_t count, uint32_t stride, uint32_t first, int32_t blend) override {
    Draw d = Make(Draw::kFill, m);
    d.alpha = alpha, d.colour = colour, d.buffer = buffer, d.mode = mode, d.count = count;
    d.stride = stride, d.first = first, d.blend = blend;
    Keep(d);
  }
  void DrawStrip(const float* m, int32_t alpha, uint32_t colour, int32_t buffer, uint32_t stride,
                 int32_t src, int32_t dst, uint32_t count) override {
    Draw d = Make(Draw::kStrip, m);
    d.alpha = alpha, d.colour = colour, d.buffer = buffer, d.stride = stride, d.src = src;
    d.dst = dst, d.count = count;
    Keep(d);
  }
  void DrawShaded(const float* m, int32_t alpha, uint32_t colour, int32_t buffer, int32_t mode,
                  uint32_t count, uint32_t stride, uint32_t first, int32_t blend) override {
    Draw d = Make(Draw::kShaded, m);
    d.alpha = alpha, d.colour = colour, d.buffer = buffer, d.mode = mode, d.count = count;
    d.stride = stride, d.first = first, d.blend = blend;
    Keep(d);
  }
  void DrawSoftDisc(const float* m, int32_t alpha, uint32_t colour, float cx, float cy, float inner,
                    float outer, int32_t buffer, int32_t blend) override {
    Draw d = Make(Draw::kSoftDisc, m);
    d.alpha = alpha, d.colour = colour, d.cx = cx, d.cy = cy, d.inner = inner, d.outer = outer;
    d.buffer = buffer, d.blend = blend, d.count = 4;
    Keep(d);
  }
  void DrawLight(const float* m, int32_t alpha, uint32_t colour, int32_t buffer,
                 const PlanLight& light, int32_t mode, uint32_t count, uint32_t stride) override {
    Draw d = Make(Draw::kLight, m);
    d.alpha = alpha, d.colour = colour, d.buffer = buffer, d.mode = mode, d.count = count;
    d.stride = stride;
    d.light =
        LightPosition{light.position[0], light.position[1], light.position[2], light.position[3]};
    Keep(d);
  }
  void DrawTexture(const float* m, int32_t alpha, int32_t buffer, uint32_t texture, int32_t mode,
                   uint32_t count, int32_t src, int32_t dst) override {
    Draw d = Make(Draw::kTexture, m);
    d.alpha = alpha, d.buffer = buffer, d.texture = texture, d.mode = mode, d.count = count;
    d.src = src, d.dst = dst;
    Keep(d);
  }

  std::vector<Draw> draws;
  int made = 0;

 private:
  static Draw Make(Draw::Kind kind, const float* m) {
    Draw d{};
    d.kind = kind;
    if (m) memcpy(d.matrix, m, sizeof d.matrix);
    return d;
  }
  // As the shader back end, a draw without buffer or vertices is dropped.
  void Keep(const Draw& d) {
    if (d.buffer >= 0 && d.count > 0) draws.push_back(d);
  }
};

// The bare loop's frame: the same state changes and shader calls.
void Replay(const std::vector<Draw>& draws) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  for (const Draw& d : draws) {
    switch (d.kind) {
      case Draw::kLineWidth:
        glLineWidth(d.width);
        break;
      case Draw::kDepthMask:
        glDepthMask(d.write ? GL_TRUE : GL_FALSE);
        break;
      case Draw::kFill:
        g_pShaderFill->Draw(nullptr, d.matrix, d.alpha, d.colour, (uint32_t)d.buffer,
                            (uint32_t)d.mode, (int)d.count, (int)d.stride, (int)d.first, d.blend);
        break;
      case Draw::kStrip:
        g_pShaderFill->DrawStrip(nullptr, d.matrix, d.alpha, d.colour, (uint32_t)d.buffer,
                                 (int)d.stride, d.src, d.dst, (int)d.count);
        break;
      case Draw::kShaded:
        g_pShaderFill->DrawShaded(nullptr, d.matrix, d.alpha, d.colour, (uint32_t)d.buffer,
                                  (uint32_t)d.mode, (int)d.count, (int)d.stride, (int)d.first,
                                  d.blend);
        break;
      case Draw::kSoftDisc:
        g_pShaderDisc->DrawSoftDisc(nullptr, d.matrix, d.alpha, d.colour, d.cx, d.cy, d.inner,
                                    d.outer, (uint32_t)d.buffer, d.blend);
        break;
      case Draw::kLight:
        g_pShaderLight->Draw(nullptr, d.matrix, d.alpha, d.colour, (uint32_t)d.buffer, d.light,
                             (uint32_t)d.mode, (int)d.count, (int)d.stride, 0);
        break;
      case Draw::kTexture:
        g_pShaderTexture->Draw(nullptr, d.matrix, d.alpha, (uint32_t)d.buffer, d.texture,
                               (uint32_t)d.mode, (int)d.count, d.src, d.dst);
        break;
    }
  }
  glDisable(GL_DEPTH_TEST);
}

// A scene whose root holds one plan view over the whole screen, turned and
// tilted so that walls and stairs show their sides.
class Scene {
 public:
  Scene() : m_scene(&m_host, nullptr) {
    SetSurfScene(&m_scene);
    CQVRect screen(0, 0, kW, kH);
    CSurfRect* root = new CSurfRect(nullptr, 0, screen, screen, 0, 0);
    m_scene.SetRoot(root);
    m_scene.SetBeforeDraw(BindAndClear, nullptr);
    m_view = new CSurfPlanView1(root, 5, screen, screen, 60);
    root->AddChild(m_view);
    Bytes payload;
    payload.U8(kFloors);
    for (int f = 0; f < kFloors; f++) payload.Add(Floor(f)).I32(255);
    for (int i = 0; i < 8; i++) payload.U32(0);
    payload.I32(0).I32(0).I32(45000).I32(30000).I32(1000).I32(0);
    CQVMSG msg(0, 20100, (uint32_t)payload.b.size() + 16, 0);
    msg.WriteRaw(payload.b.data(), (uint32_t)payload.b.size());
    msg.Rewind();
    m_view->ReadPayload(&msg, 0);
  }
  ~Scene() { SetSurfScene(nullptr); }
  void Frame() {
    m_scene.RenderScreen();
    glFinish();
  }
  // The draws of the layouts' entities in the view's order (floors by
  // base, each in its draw order), with the last frame's view matrix.
  std::vector<Draw> Record(int* made) {
    CRecordingPlanGL gl;
    PlanDrawContext pc;
    pc.windowWidth = kW;
    pc.windowHeight = kH;
    pc.gl = &gl;
    const float* view = m_view->GetLastViewMatrix();
    for (uint32_t i = 0; i < m_view->GetLayoutCount(); i++) {
      CPlanLayout* layout = m_view->GetLayout(i);
      CPlanLayoutEntity* const* order = layout->GetDrawOrder();
      for (uint32_t k = 0; k < layout->GetCount(); k++) {
        order[k]->DrawDetail(255, view, pc, layout->m_base, layout->m_floorHeight);
        order[k]->DrawOutline(255, view, pc, layout->m_base, layout->m_floorHeight);
      }
    }
    *made = gl.made;
    return gl.draws;
  }
  uint32_t Entities() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_view->GetLayoutCount(); i++) n += m_view->GetLayout(i)->GetCount();
    return n;
  }

 private:
  surftest::CNullHost m_host;
  CSurfScene m_scene;
  CSurfPlanView1* m_view;
};

Scene* g_scene = nullptr;

void BM_PlanFrame(benchmark::State& state) {
  g_scene->Frame();
  const uint64_t buffers = CGLUploads::BufferUploads(), textures = CGLUploads::TextureUploads();
  for (auto _ : state) g_scene->Frame();
  state.counters["uploads"] =
      (double)(CGLUploads::BufferUploads() - buffers + CGLUploads::TextureUploads() - textures);
}

void BM_PlanFrame_Anchor(benchmark::State& state) {
  g_scene->Frame();
  int made = 0;
  const std::vector<Draw> draws = g_scene->Record(&made);
  if (made) state.SkipWithError("the entities' buffers were not all made by the first frame");
  state.counters["draws"] = (double)draws.size();
  for (auto _ : state) {
    BindAndClear(nullptr);
    Replay(draws);
    glFinish();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Both sides draw with the programs' heap policy.
  KeepHeapForFrames();
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  glharness::CHeadlessGL gl;
  if (!gl.Open(kW, kH)) {
    fprintf(stderr, "no headless GL: %s\n", gl.Reason().c_str());
    return 1;
  }
  g_gl = &gl;
  CreateShaders();
  RegisterPlanSurfTypes();
  {
    Scene scene;
    g_scene = &scene;
    printf("plan: %u entities on %d floors at %d x %d\n", scene.Entities(), kFloors, kW, kH);
    benchmark::RegisterBenchmark("PlanFrame", BM_PlanFrame)
        ->MinWarmUpTime(0.2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlanFrame_Anchor", BM_PlanFrame_Anchor)
        ->MinWarmUpTime(0.2)
        ->Unit(benchmark::kMillisecond);
    RunBenchmarksWithRatios(argc, argv, "plan view / bare draw loop, wall time", false);
    g_scene = nullptr;
  }
  DestroyShaders();
  return 0;
}
