// CSurfRoundButton: the button's states as rounded rectangles blended from
// three colour records.
#include "comm/qvmsg.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/shaders.h"
#include "surf/blendcolor.h"
#include "surf/surf_button.h"

namespace {

bool Visible(uint32_t colour) {
  return (colour >> 24) != 0;
}
// The alpha without its top bit.
bool LowAlpha(uint32_t colour) {
  return ((colour >> 24) & 0x7F) != 0;
}
uint16_t Mix(uint16_t from, uint16_t to, int32_t w) {
  return (uint16_t)(((uint32_t)to * (uint32_t)w + (uint32_t)from * (uint32_t)(32 - w)) / 32);
}

}  // namespace

RoundButtonState BlendRoundButtonState(const RoundButtonState& from, const RoundButtonState& to,
                                       int32_t w) {
  if (w < 1) return from;
  if (w > 32) w = 32;
  RoundButtonState out;
  for (int i = 0; i < 3; ++i) {
    const RoundButtonLayer& a = from.layer[i];
    const RoundButtonLayer& b = to.layer[i];
    RoundButtonLayer& o = out.layer[i];
    o.colourA = BlendColor32(a.colourA, b.colourA, w);
    o.colourB = BlendColor32(a.colourB, b.colourB, w);
    o.r = Mix(a.r, b.r, w);
    o.p = Mix(a.p, b.p, w);
    o.q = Mix(a.q, b.q, w);
    o.e = Mix(a.e, b.e, w);
    if (LowAlpha(a.colourA))
      o.flags = (!LowAlpha(b.colourB) || w < 17) ? a.flags : b.flags;
    else
      o.flags = b.flags;
  }
  return out;
}

CSurfRoundButton::CSurfRoundButton(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                   const CQVRect& rect1)
    : CSurfButton(parent, id, rect0, rect1, 59) {
  for (CRoundRectVBO*& vbo : m_layerVBO) vbo = nullptr;
}

CSurfRoundButton::~CSurfRoundButton() {
  for (CRoundRectVBO*& vbo : m_layerVBO) delete vbo;
}

void CSurfRoundButton::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (!msg) return;
  for (RoundButtonState& state : m_records) {
    for (RoundButtonLayer& l : state.layer) {
      l.colourA = msg->GetDWord();
      l.colourB = msg->GetDWord();
      l.r = msg->GetWord();
      l.p = msg->GetWord();
      l.q = msg->GetWord();
      l.e = msg->GetWord();
      l.flags = msg->GetDWord();
    }
  }
  for (int32_t& m : m_margins) m = msg->GetShort();
  m_flags |= SURF_FLAG_CONTENT;
}

RoundButtonState CSurfRoundButton::CurrentState() const {
  const RoundButtonState& idle = m_records[kIdle];
  if (m_pressLevel < 1) return BlendRoundButtonState(idle, m_records[kToggled], m_toggleLevel);
  if (m_toggleLevel > 0)
    return BlendRoundButtonState(BlendRoundButtonState(idle, m_records[kToggled], m_toggleLevel),
                                 m_records[kPressed], m_pressLevel);
  return BlendRoundButtonState(idle, m_records[kPressed], m_pressLevel);
}

void CSurfRoundButton::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (!g_pShaderRoundRect) return;
  const RoundButtonState state = CurrentState();
  UpdateMatrix(matrix, ctx);
  const CQVRect& rect = m_rect[Idx((int)ctx.orientation)];
  for (int i = 0; i < 3; ++i) {
    const RoundButtonLayer& l = state.layer[i];
    if (!Visible(l.colourA) && !Visible(l.colourB)) continue;
    if (!m_layerVBO[i]) m_layerVBO[i] = new CRoundRectVBO();
    int blend = (l.flags & kLayerAdditive) ? 1 : 0;
    // The radius is held to what the button holds and the glow to the
    // outset the shape takes, so the layers stay on the button and its
    // bounded glow.
    if (i == 0) {
      const int32_t r = CRoundRectVBO::HeldRadius(l.r + 1, rect.width, rect.height);
      m_layerVBO[i]->Update(rect.width, rect.height, r, l.colourA, l.colourB, 0, 1, -1);
      RoundRectParams params{r, 0, 1, 1};
      g_pShaderRoundRect->DrawFilled(&ctx, m_modelMatrix, alpha, params, m_layerVBO[i], blend);
    } else {
      const int32_t e =
          CRoundRectVBO::HeldOutset((int64_t)l.e * m_lineScale, rect.width, rect.height);
      const int32_t r = CRoundRectVBO::HeldRadius((int64_t)l.r + e, rect.width, rect.height, e);
      m_layerVBO[i]->Update(rect.width, rect.height, r, l.colourA, l.colourB, e, 0, -1);
      RoundRectParams params{r, l.p, e, l.q * m_lineScale, (float)m_lineScale};
      g_pShaderRoundRect->Draw(&ctx, m_modelMatrix, alpha, params, m_layerVBO[i], blend);
    }
  }
}
