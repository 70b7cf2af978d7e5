#include "surf/surf_livebg.h"

#include <string.h>

#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "gl/livebg.h"
#include "surf/surf_animation.h"
#include "surf/surfclock.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

// The model's window: the installed scene's clock, host and reports.
class CSceneBackgroundEnv : public CBackgroundEnv {
 public:
  uint32_t NowMs() override {
    CSurfScene* scene = GetSurfScene();
    return scene && scene->GetClock() ? scene->GetClock()->MonotonicMs()
                                      : DefaultBackgroundEnv()->NowMs();
  }
  void SetViewport() override {
    CSurfHost* host = Host();
    if (host) host->SetViewport();
  }
  uint32_t ScreenFramebuffer() override {
    CSurfHost* host = Host();
    return host ? host->GetScreenFramebuffer() : 0;
  }
  void SendReport(CQVMSG* msg) override {
    CSurfScene* scene = GetSurfScene();
    if (scene) scene->SendReport(msg);
  }

 private:
  static CSurfHost* Host() {
    CSurfScene* scene = GetSurfScene();
    return scene ? scene->GetHost() : nullptr;
  }
};

CBackgroundEnv* SceneEnv() {
  static CSceneBackgroundEnv env;
  return &env;
}

}  // namespace

CSurfLiveBackground::CSurfLiveBackground(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                         const CQVRect& rect1, uint32_t code)
    : CSurf(parent, id, rect0, rect1, code), m_env(SceneEnv()) {}

CSurfLiveBackground::~CSurfLiveBackground() {
  delete m_model;
  m_model = nullptr;
}

CBackgroundModel* CSurfLiveBackground::CreateModel(const char* name, int32_t cornerRadius) {
  return CreateBackgroundModel(name, cornerRadius);
}

void CSurfLiveBackground::StartTimer() {
  if (m_state & LIVEBG_REGISTERED) return;
  m_state |= LIVEBG_REGISTERED;
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->AddFrameRateRequest(this, m_frameDwell);
}

void CSurfLiveBackground::StopTimer() {
  if (!(m_state & LIVEBG_REGISTERED)) return;
  m_state &= ~LIVEBG_REGISTERED;
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->RemoveFrameRateRequest(this);
}

void CSurfLiveBackground::PaceForAlpha(uint32_t alpha) {
  if (!(m_state & LIVEBG_ACTIVE)) return;
  if (alpha >= 1)
    StartTimer();
  else
    StopTimer();
}

int CSurfLiveBackground::SetAlpha(uint32_t alpha, int noRedraw) {
  // Paced by the alpha as it is stored: a word past the byte is held to it.
  PaceForAlpha(SurfClamp255((int32_t)alpha));
  return CSurf::SetAlpha(alpha, noRedraw);
}

void CSurfLiveBackground::SetAlphaQuiet(uint32_t alpha) {
  PaceForAlpha(SurfClamp255((int32_t)alpha));
  CSurf::SetAlphaQuiet(alpha);
}

void CSurfLiveBackground::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == 1 && SurfClamp255((int32_t)value) >= 1 && (m_state & LIVEBG_ACTIVE)) StartTimer();
  CSurf::Command(code, value, argument);
}

void CSurfLiveBackground::OnAnimation(CSurfAnimation* animation) {
  if (animation && animation->GetType() == 7) {
    if (animation->GetValue() < 1)
      StopTimer();
    else
      StartTimer();
  }
  CSurf::OnAnimation(animation);
}

void CSurfLiveBackground::OnTimer() {
  CSurfScene* scene = GetSurfScene();
  if (!(m_state & LIVEBG_REGISTERED)) {
    if (scene) scene->RemoveTimers(this);
    return;
  }
  if (m_alpha >= 1) {
    m_flags |= SURF_FLAG_REDRAW;
    Invalidate();
    if (scene && scene->GetHost()) scene->GetHost()->WakeFrame();
  }
}

void CSurfLiveBackground::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  delete m_model;
  m_model = nullptr;
  if (!msg) return;
  if (m_kind == 65) {
    m_cornerRadius = msg->GetInt();
    msg->GetInt();
  }
  const int32_t n = msg->GetInt();
  // A short payload reads as empty pairs: the loop stops there instead of
  // spinning through a hostile count.
  for (int32_t i = 0; i < n && !msg->HasError(); i++) {
    CQVString nameText = msg->GetString();
    CQVString valueText = msg->GetString();
    const char* name = (char*)nameText;
    const char* value = (char*)valueText;
    if (strcmp(name, "FrameDwell") == 0) m_frameDwell = (uint32_t)ParseDecimal(value);
    if (m_model)
      m_model->SetParam(name, value);
    else if (strcmp(name, "Model") == 0)
      m_model = CreateModel(value, m_cornerRadius);
  }
  if (m_model) {
    m_model->SetEnv(m_env);
    m_model->Init(msg);
  }
  m_state |= LIVEBG_CHECK_VISIBLE | LIVEBG_SETUP | LIVEBG_ACTIVE;
}

void CSurfLiveBackground::Paint(int alpha, CRectStack& clip, const float* matrix,
                                RenderContext& ctx) {
  if (m_state & LIVEBG_CHECK_VISIBLE) {
    if (IsVisible((int)ctx.orientation))
      StartTimer();
    else
      StopTimer();
    m_state &= ~LIVEBG_CHECK_VISIBLE;
  }
  if (!m_model) return;
  const CQVRect own = GetRect((int)ctx.orientation);
  if (m_state & LIVEBG_SETUP) {
    CQVRect size = own;
    CSurfScene* scene = GetSurfScene();
    if (!(m_style & kLiveBgOwnSize) && scene && scene->GetRoot())
      size = scene->GetRoot()->GetRect((int)ctx.orientation);
    m_model->Setup(size.width, size.height);
    m_state &= ~LIVEBG_SETUP;
  }
  glDepthMask(GL_FALSE);
  UpdateMatrix(matrix, ctx);
  m_model->Render(alpha, own.width, own.height, &clip, m_modelMatrix, &ctx,
                  (m_style & SURF_STYLE_RENDER_TARGET) ? 1 : 0);
  glDepthMask(GL_TRUE);
}
