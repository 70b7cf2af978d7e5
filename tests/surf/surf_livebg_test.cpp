// The live-background surface: its payload (type 49 and 65), the model it
// makes, the frame-rate pacing through visibility, alpha, fades and
// destruction, and its models drawn in the scene runner (set-up size, the
// host's screen frame buffer, the link report through the host), and
// models replaced from the message thread while frames draw, whose GL
// objects go only on the render thread.
#include "surf/surf_livebg.h"

#include <string.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "common/pyref.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/glservices_gl.h"
#include "gl/harness/glharness.h"
#include "gl/livebg.h"
#include "gl/livebg_particles.h"
#include "gl/livebg_shader.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"
#include "surftest.h"
#include "util/qvrect.h"

namespace {

class SurfLiveBgTest : public SurfTest {
 protected:
  CSurfLiveBackground* Bg(uint32_t id) { return dynamic_cast<CSurfLiveBackground*>(Find(id)); }
  // A paint that only runs the visibility check: surfaces without a model
  // make no GL call.
  void PaintNoModel(CSurfLiveBackground* s) {
    CRectStack clip(CQVRect(0, 0, 1024, 640));
    RenderContext ctx;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s->Paint(255, clip, m, ctx);
  }
  uint32_t Interval() { return runner.Scene()->GetFrameInterval(); }
};

TEST_F(SurfLiveBgTest, TypeCodesAndCornerWords) {
  const std::string payload = "livebg_payload([('Model', 'GLSL'), ('Speed', '50')], corner=20)";
  // The model data is the rest of the record: the type-49 record goes
  // first.
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(2, 49, (0, 0, 40, 40), payload=livebg_payload([]))),"
      " (0, Record(1, 65, (0, 0, 40, 40), payload=" +
      payload + "))])");
  CSurfLiveBackground* a = Bg(1);
  CSurfLiveBackground* b = Bg(2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetCornerRadius(), 20);
  auto* effect = dynamic_cast<CEffectModel*>(a->GetModel());
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->cornerRadius, 20);
  EXPECT_EQ(effect->speed, 50);
  // Type 49 reads the radius as the pair count: the pairs that follow are
  // out of step and name no model.
  runner.FeedExpr("repeated(PAYLOAD, [u32(2) + " + payload + "])");
  EXPECT_EQ(b->GetCornerRadius(), 0);
  EXPECT_EQ(b->GetModel(), nullptr);
  EXPECT_EQ(b->GetState() & LIVEBG_ACTIVE, (uint32_t)LIVEBG_ACTIVE);
}

TEST_F(SurfLiveBgTest, PairsBeforeAndAfterTheModel) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 49, payload=livebg_payload("
      "[('FrameDwell', '30'), ('Model', 'Bubbles'), ('SpriteCount', '50'), ('Model', 'GLSL')]))),"
      " (0, Record(2, 49, payload=livebg_payload("
      "[('SpriteCount', '7'), ('Model', 'Bubbles'), ('FrameDwell', '40')]))),"
      " (0, Record(3, 49, payload=livebg_payload([('Model', 'bubbles')]))),"
      " (0, Record(4, 49, payload=livebg_payload([('FrameDwell', 'soon')])))])");
  auto* one = dynamic_cast<CBubbleModel*>(Bg(1)->GetModel());
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(Bg(1)->GetFrameDwell(), 30u);
  EXPECT_EQ(one->spriteCount, 50);
  auto* two = dynamic_cast<CBubbleModel*>(Bg(2)->GetModel());
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->spriteCount, 1);  // the pair before the model reached none
  EXPECT_EQ(Bg(2)->GetFrameDwell(), 40u);
  EXPECT_EQ(Bg(3)->GetModel(), nullptr);
  EXPECT_EQ(Bg(4)->GetFrameDwell(), 0u);
  EXPECT_EQ(Bg(3)->GetState(), (uint32_t)(LIVEBG_CHECK_VISIBLE | LIVEBG_SETUP | LIVEBG_ACTIVE));
  // A new payload replaces the model.
  runner.FeedExpr("repeated(PAYLOAD, [u32(1) + livebg_payload([('Model', 'GLSL2')])])");
  EXPECT_NE(dynamic_cast<CGLSL2Model*>(Bg(1)->GetModel()), nullptr);
}

TEST_F(SurfLiveBgTest, HostileCountEndsWithThePayload) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 49, payload=livebg_payload([('Model', 'Bubbles')], "
      "count=0x7FFFFFFF)))])");
  ASSERT_NE(Bg(1), nullptr);
  EXPECT_NE(Bg(1)->GetModel(), nullptr);
}

TEST_F(SurfLiveBgTest, PacingFollowsVisibilityAlphaFadesAndDestruction) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 49, payload=livebg_payload("
      "[('FrameDwell', '40'), ('Model', 'none')])))])");
  CSurfLiveBackground* s = Bg(1);
  const CQVRect r(0, 0, 10, 10);
  std::unique_ptr<CSurfLiveBackground> idle(new CSurfLiveBackground(nullptr, 9, r, r, 49));
  // No payload: alpha changes never pace the frame loop.
  idle->SetAlpha(0, 0);
  idle->SetAlpha(200, 0);
  idle->SetAlphaQuiet(100);
  EXPECT_EQ(Interval(), 0u);
  PaintNoModel(idle.get());
  EXPECT_EQ(Interval(), 0u);
  // An alpha animation paces it all the same.
  CSurfAnimation up(0, 7, 200, 255, 100, 0, 0), down(0, 7, 0, 0, 100, 0, 0);
  idle->OnAnimation(&up);
  EXPECT_EQ(Interval(), 1000u);
  idle->OnAnimation(&down);
  EXPECT_EQ(Interval(), 0u);
  idle.reset();

  PaintNoModel(s);
  EXPECT_EQ(Interval(), 40u);
  s->SetAlpha(0, 0);
  EXPECT_EQ(Interval(), 0u);
  s->SetAlpha(200, 0);
  EXPECT_EQ(Interval(), 40u);
  s->SetAlphaQuiet(0);
  EXPECT_EQ(Interval(), 0u);
  // Words past the alpha byte pace as the alpha they are held to.
  s->SetAlphaQuiet(0xFFFFFFFF);
  EXPECT_EQ(Interval(), 0u);
  s->SetAlpha(0x80000000, 0);
  EXPECT_EQ(Interval(), 0u);
  s->Command(1, 0x80000000, 300);  // a fade towards nothing
  EXPECT_EQ(Interval(), 0u);
  s->Command(1, 255, 300);  // a fade towards visible
  EXPECT_EQ(Interval(), 40u);
  // The next payload checks visibility again at the next paint.
  runner.FeedExpr("repeated(PAYLOAD, [u32(1) + livebg_payload([('FrameDwell', '40')])])");
  s->SetStyle(s->GetStyle() | SURF_STYLE_ABSENT_0);
  PaintNoModel(s);
  EXPECT_EQ(Interval(), 0u);
  s->SetStyle(s->GetStyle() & ~SURF_STYLE_ABSENT_0);
  s->SetAlpha(255, 0);
  EXPECT_EQ(Interval(), 40u);
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 1)])");
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(Find(1), nullptr);
  EXPECT_EQ(Interval(), 0u);
}

TEST_F(SurfLiveBgTest, TimerWithoutRegistrationRemovesItself) {
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(1, 49, payload=livebg_payload([])))])");
  CSurfLiveBackground* s = Bg(1);
  runner.Scene()->AddTimer(s, 10, 1);
  EXPECT_EQ(runner.Scene()->CountTimers(s), 1);
  s->OnTimer();
  EXPECT_EQ(runner.Scene()->CountTimers(s), 0);
  PaintNoModel(s);
  const int wakes = runner.host.Wakes();
  s->SetFlags(0);
  s->OnTimer();
  EXPECT_GT(runner.host.Wakes(), wakes);
  EXPECT_NE(s->GetFlags() & SURF_FLAG_REDRAW, 0u);
}

// --- Drawn in the runner ----------------------------------------------------------

class SurfLiveBgDrawTest : public glharness::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateShaders();
    runner = new surftest::CSceneRunner(kScreenWidth, kScreenHeight, s_gl);
    runner->Frame();
  }
  void TearDown() override {
    if (runner) {
      delete runner;
      runner = nullptr;
      DestroyShaders();
    }
    GLTest::TearDown();
  }
  CSurfLiveBackground* Bg(uint32_t id) {
    return dynamic_cast<CSurfLiveBackground*>(runner->Find(id));
  }
  surftest::CSceneRunner* runner = nullptr;
};

TEST_F(SurfLiveBgDrawTest, ModelIsSetUpForTheWindowUnlessTheStyleSaysOwnSize) {
  const std::string pairs =
      "[('Model', 'Bubbles'), ('SpriteCount', '3'), ('Origin1', '90,90'), ('Origin2', '90,90'),"
      " ('Size1', '10'), ('Size2', '10'), ('TTL1', '100000'), ('TTL2', '100000'),"
      " ('Color1', '255,255,255'), ('Color2', '255,255,255')]";
  runner->FeedExpr("tree(APPEND_TREE, [(0, Record(1, 49, (0, 0, 20, 20), payload=livebg_payload(" +
                   pairs + "))), (0, Record(2, 49, (30, 30, 20, 20), style=0x40000, " +
                   "payload=livebg_payload(" + pairs + ")))])");
  const std::vector<uint8_t> px = runner->Frame();
  auto* window = dynamic_cast<CBubbleModel*>(Bg(1)->GetModel());
  auto* own = dynamic_cast<CBubbleModel*>(Bg(2)->GetModel());
  ASSERT_NE(window, nullptr);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(window->SpriteTotal(), 3);
  EXPECT_FLOAT_EQ(window->Sprites()[0].x, 57.0f);  // 90 % of 64
  EXPECT_FLOAT_EQ(own->Sprites()[0].x, 18.0f);     // 90 % of 20
  EXPECT_EQ(Bg(1)->GetState() & LIVEBG_SETUP, 0u);
  EXPECT_EQ(runner->Scene()->GetFrameInterval(), 1000u);
  // The own-size sprites (2 pixels at 18, 18 inside the surface at 30, 30)
  // are lit on the screen.
  EXPECT_EQ(runner->Pixel(px, 48, 48), 0xFFFFFFFFu);
  EXPECT_EQ(runner->Pixel(px, 52, 52) & 0xFFFFFF, 0u);
}

TEST_F(SurfLiveBgDrawTest, RoundedEffectReachesTheHostScreen) {
  runner->FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 65, (0, 0, 64, 64), payload=livebg_payload("
      "[('Model', 'GLSL')], corner=16, data=bytes(range(100, 116)) + "
      "qvstring('void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }'))))])");
  const std::vector<uint8_t> px = runner->Frame();
  auto* effect = dynamic_cast<CEffectModel*>(Bg(1)->GetModel());
  ASSERT_NE(effect, nullptr);
  EXPECT_NE(effect->frameBuffer, CBackgroundModel::kNoName);
  EXPECT_EQ(runner->Pixel(px, 32, 32) & 0xFFFFFF, 0x00FF00u);
  EXPECT_NE(runner->Pixel(px, 0, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_GT(runner->host.viewports, 0);
}

TEST_F(SurfLiveBgDrawTest, FrameBufferOfAHugeSurfaceStaysWithinTheSizedPixelBound) {
  // A frame buffer holds at most 2^23 pixels: its sides are w / d and h / d
  // for a whole d, at least the model's scale, that keeps them within it.
  struct Case {
    const char* rect;
    bool wide;
    const char* scale;
    int corner, side;
  };
  const Case cases[] = {
      {"(0, 0, 64, 64)", false, "1", 16, 64},                   // as before
      {"(0, 0, 6000, 6000)", false, "1", 16, 2000},             // d 3
      {"(0, 0, 32767, 32767)", false, "2", 0, 2730},            // d 12
      {"(0, 0, 0x7FFFFFFF, 0x7FFFFFFF)", true, "1", 16, 2896},  // d 741456
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect);
    runner->FeedExpr("tree(APPEND_TREE, [(0, Record(" + std::to_string(id) + ", 65, " + c.rect +
                     (c.wide ? ", wide=True" : "") +
                     ", payload=livebg_payload([('Model', 'GLSL'), ('Scale', '" + c.scale +
                     "')], corner=" + std::to_string(c.corner) +
                     ", data=bytes(range(120, 136)) + "
                     "qvstring('void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }'))))])");
    const std::vector<uint8_t> px = runner->Frame();
    auto* effect = dynamic_cast<CEffectModel*>(Bg(id)->GetModel());
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->frameBuffer, CBackgroundModel::kNoName);
    EXPECT_EQ(effect->fbWidth, c.side);
    EXPECT_EQ(effect->fbHeight, c.side);
    EXPECT_EQ(glharness::GLErrors(), "");
    // Still drawn, at the lower resolution (2^31 pixels are past what
    // float vertices place on the screen).
    if (!c.wide) EXPECT_EQ(runner->Pixel(px, 32, 32) & 0xFFFFFF, 0x00FF00u);
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner->Frame();
    ++id;
  }
}

TEST_F(SurfLiveBgDrawTest, ScriptThatDoesNotLinkIsReportedOncePerPayload) {
  const std::string payload =
      "livebg_payload([('Model', 'GLSL2')], data=bytes(16) + qvstring("
      "'[VERTEX_SHADER]void main() { gl_Position = vec4(0.0); }[/VERTEX_SHADER]"
      "[FRAGMENT_SHADER]void main() { gl_FragColor = vec5(1.0); }[/FRAGMENT_SHADER]'))";
  runner->FeedExpr("tree(APPEND_TREE, [(0, Record(1, 49, (0, 0, 64, 64), payload=" + payload +
                   "))])");
  testing::internal::CaptureStdout();
  runner->Frame();
  runner->Root()->Invalidate();
  runner->Frame();
  testing::internal::GetCapturedStdout();
  std::vector<std::vector<uint8_t>> reports = runner->Reports();
  ASSERT_EQ(reports.size(), 1u);
  const std::vector<uint8_t>& r = reports[0];
  ASSERT_GE(r.size(), 12u);
  EXPECT_EQ(r[2] | r[3] << 8, 20249);
  const uint32_t n = r[8] | r[9] << 8 | r[10] << 16 | (uint32_t)r[11] << 24;
  EXPECT_GT(n, 0u);
  EXPECT_EQ(r.size(), 12 + (n + 3) / 4 * 4);
  runner->FeedExpr("repeated(PAYLOAD, [u32(1) + " + payload + "])");
  testing::internal::CaptureStdout();
  runner->Root()->Invalidate();
  runner->Frame();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(runner->Reports().size(), 2u);
}

// --- Replaced from the message thread while frames draw ---------------------------

// GL names by kind.
struct GLNames {
  std::set<uint32_t> textures, buffers, framebuffers, programs;

  void Add(std::set<uint32_t>& to, uint32_t name) {
    if (name != CBackgroundModel::kNoName && name != 0) to.insert(name);
  }
  // Every name the model holds now.
  void AddModel(CBackgroundModel* m) {
    if (!m) return;
    Add(textures, m->fbTexture);
    if (m->texture) Add(textures, m->texture->m_textureID);
    Add(framebuffers, m->frameBuffer);
    for (uint32_t b : {m->quadBuffer, m->blitBuffer, m->particleBuffer}) Add(buffers, b);
    if (auto* e = dynamic_cast<CEffectModel*>(m)) {
      if (e->imageQuad) Add(buffers, e->imageQuad->m_bufferID);
      if (e->roundQuad) Add(buffers, e->roundQuad->m_bufferID);
    }
    if (auto* g = dynamic_cast<CGLSL2Model*>(m)) {
      Add(buffers, g->unitQuad);
      Add(programs, (uint32_t)g->program);
    }
    if (auto* f = dynamic_cast<CLensFlareModel*>(m)) Add(buffers, f->flareBuffer);
  }
};

// The real services, noting every name GL is asked to delete and every ask
// from a thread other than the one that owns the context.
class DeleteLog : public CGLServicesGL {
 public:
  void DeleteTextures(const uint32_t* n, int count) override {
    Note(deleted.textures, n, count, &CGLServicesGL::DeleteTextures);
  }
  void DeleteBuffers(const uint32_t* n, int count) override {
    Note(deleted.buffers, n, count, &CGLServicesGL::DeleteBuffers);
  }
  void DeleteFramebuffers(const uint32_t* n, int count) override {
    Note(deleted.framebuffers, n, count, &CGLServicesGL::DeleteFramebuffers);
  }
  void DeletePrograms(const uint32_t* n, int count) override {
    Note(deleted.programs, n, count, &CGLServicesGL::DeletePrograms);
  }

  GLNames deleted;
  int offThread = 0;

 private:
  void Note(std::set<uint32_t>& to, const uint32_t* n, int count,
            void (CGLServicesGL::*remove)(const uint32_t*, int)) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (std::this_thread::get_id() != m_renderThread) offThread++;
      to.insert(n, n + count);
    }
    (m_gl.*remove)(n, count);
  }
  CGLServicesGL m_gl;  // deletes, without coming back here
  std::mutex m_lock;
  std::thread::id m_renderThread = std::this_thread::get_id();
};

// An image file made by Pillow, as a Python bytes expression for surfwire.
std::string PillowBytes(const std::string& image, const std::string& format) {
  const std::vector<unsigned char> bytes =
      testref::RunPythonHex("from PIL import Image\nimport io\nb = io.BytesIO()\n" + image +
                            ".save(b, '" + format + "')\nprint(b.getvalue().hex())\n");
  EXPECT_FALSE(bytes.empty());
  return "bytes.fromhex('" + testref::ToHex(bytes.data(), bytes.size()) + "')";
}

class SurfLiveBgThreads : public SurfLiveBgDrawTest {
 protected:
  void SetUp() override {
    SurfLiveBgDrawTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CGLDeleteQueues::Forget();
    m_previous = GetGLServices();
    SetGLServices(&log);
  }
  void TearDown() override {
    if (runner) SetGLServices(m_previous);
    SurfLiveBgDrawTest::TearDown();
    // What the scene's teardown queued is no later test's to delete.
    CGLDeleteQueues::Forget();
  }
  DeleteLog log;

 private:
  CGLServices* m_previous = nullptr;
};

// Message 20117 reaches the surface on the thread that reads controller
// messages; the model it replaces made textures, frame buffers, buffers and
// programs on the render thread. Every one of them is deleted there, at a
// frame, and none is left alive in the context.
TEST_F(SurfLiveBgThreads, ReplacedModelsFreeTheirGLObjectsOnTheRenderThread) {
  const std::string image = PillowBytes("Image.new('RGBA', (16, 16), (255, 255, 255, 128))", "PNG");
  const std::string jpeg = PillowBytes("Image.new('RGB', (16, 16), (40, 80, 120))", "JPEG");
  auto block = [](const std::string& bytes) {
    return "u32(len(" + bytes + ")) + " + bytes + " + bytes(-len(" + bytes + ") % 4)";
  };
  // One effect id for every effect model: the cache compiles it once, at
  // the first frame, before any model's program is deleted.
  const std::string effect =
      "bytes(range(60, 76)) + qvstring('void main() { gl_FragColor = vec4(0.0, 0.5, 0.0, 1.0); "
      "}')";
  const std::string script =
      "bytes(16) + qvstring('[VERTEX_SHADER]attribute vec3 a_Position; uniform mat4 u_MVPMatrix; "
      "uniform vec2 u_OutSize; void main() { gl_Position = u_MVPMatrix * "
      "vec4(a_Position.xy * u_OutSize, 0.0, 1.0); }[/VERTEX_SHADER][FRAGMENT_SHADER]void main() "
      "{ gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }[/FRAGMENT_SHADER]')";
  const std::string sprites =
      "('SpriteCount', '5'), ('Size1', '10'), ('Size2', '20'), ('TTL1', '500'), ('TTL2', '900'),"
      " ('Origin1', '50,50'), ('Color1', '255,255,255'), ('Color2', '255,255,255')";
  // The kinds of models in turn, with the frame buffer (a scale of 2 or
  // rounded corners), overlay textures, sprite textures, particle buffers
  // and a linked program among them.
  const std::vector<std::string> models = {
      "livebg_payload([('Model', 'GLSL-Overlay'), ('Scale', '2')], corner=0, data=" +
          block(image) + " + " + effect + ")",
      "livebg_payload([('Model', 'GLSL')], corner=12, data=" + effect + ")",
      "livebg_payload([('Model', 'GLSL-Overlay-Filter'), ('Scale', '2')], corner=0, data=" +
          block(jpeg) + " + " + block(image) + " + " + effect + ")",
      "livebg_payload([('Model', 'GLSL2'), ('Scale', '2'), ('EntityCount', '2')], corner=0, "
      "data=" +
          script + ")",
      "livebg_payload([('Model', 'Bubbles'), " + sprites + "], corner=0)",
      "livebg_payload([('Model', 'LensFlare1'), " + sprites + "], corner=0)",
      "livebg_payload([('Model', 'MoveForward'), " + sprites + "], corner=0, data=" + block(image) +
          ")",
  };
  runner->FeedExpr("tree(APPEND_TREE, [(0, Record(1, 65, (0, 0, 64, 64), payload=" + models[0] +
                   "))])");
  std::vector<std::string> updates;
  for (int i = 1; i <= 100; i++)
    updates.push_back("repeated(PAYLOAD, [u32(1) + " + models[i % models.size()] + "])");
  updates.push_back("repeated(PAYLOAD, [u32(1) + livebg_payload([], corner=0)])");
  const std::vector<std::vector<uint8_t>> frames = surftest::Wire(updates);
  ASSERT_EQ(frames.size(), updates.size());

  // Each update waits for two frames: the second drew the new model.
  std::mutex lock;
  std::condition_variable drawn;
  int frameCount = 0;
  bool done = false;
  std::thread messages([&] {
    for (const auto& f : frames) {
      runner->Feed(f);
      std::unique_lock<std::mutex> hold(lock);
      const int seen = frameCount;
      drawn.wait(hold, [&] { return frameCount >= seen + 2; });
    }
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  });
  GLNames made;
  for (;;) {
    runner->Frame();
    {
      CSurfHold render(runner->Scene()->GetRenderLock());
      made.AddModel(Bg(1)->GetModel());
    }
    std::lock_guard<std::mutex> hold(lock);
    frameCount++;
    drawn.notify_all();
    if (done) break;
  }
  messages.join();
  runner->Frame();

  ASSERT_EQ(Bg(1)->GetModel(), nullptr);
  // The fixture reaches every kind of name.
  EXPECT_GE(made.textures.size(), 3u);
  EXPECT_GE(made.framebuffers.size(), 1u);
  EXPECT_GE(made.buffers.size(), 5u);
  EXPECT_GE(made.programs.size(), 1u);
  EXPECT_EQ(log.offThread, 0);
  struct Kind {
    const char* what;
    const std::set<uint32_t>& made;
    const std::set<uint32_t>& deleted;
    GLboolean (*alive)(GLuint);
  };
  const Kind kinds[] = {{"texture", made.textures, log.deleted.textures, glIsTexture},
                        {"buffer", made.buffers, log.deleted.buffers, glIsBuffer},
                        {"frame buffer", made.framebuffers, log.deleted.framebuffers,
                         glIsFramebuffer},
                        {"program", made.programs, log.deleted.programs, glIsProgram}};
  for (const Kind& k : kinds) {
    std::vector<uint32_t> unflushed, alive;
    for (uint32_t name : k.made) {
      if (!k.deleted.count(name)) unflushed.push_back(name);
      if (k.alive(name)) alive.push_back(name);
    }
    EXPECT_EQ(unflushed, std::vector<uint32_t>()) << k.what << " names no flush deleted";
    EXPECT_EQ(alive, std::vector<uint32_t>()) << k.what << " names still alive";
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
