// CSurfButton: presses, releases, auto-repeat, sliders and the reports.
#include "comm/qvmsg.h"
#include "surf/surf_button.h"
#include "surf/surfscene.h"

CQVRect CSurfButton::LocalHitRect(int index) const {
  const CQVRect& r = m_rect[Idx(index)];
  return CQVRect(-m_margins[0], -m_margins[2],
                 SurfWrap((int64_t)r.width + m_margins[0] + m_margins[1]),
                 SurfWrap((int64_t)r.height + m_margins[2] + m_margins[3]));
}

void CSurfButton::SendButtonReport(uint32_t state, const uint32_t* pointerFlags) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20201, pointerFlags ? 16 : 12, 0);
  msg.WriteInt(m_parent ? m_parent->GetId() : 0);
  msg.WriteInt(m_id);
  msg.WriteInt(state);
  if (pointerFlags) msg.WriteInt(*pointerFlags);
  scene->SendReport(&msg);
}

void CSurfButton::OnTimer() {
  if (m_pressed) SendButtonReport(1, nullptr);
}

void CSurfButton::AnimateLevel(uint32_t type, int32_t from, int32_t to, uint32_t ms,
                               int nonBlocking) {
  ApplyLevel(type, to);
}
