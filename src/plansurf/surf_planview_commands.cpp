// The plan view's controller commands (message 20185 sub-commands and the
// jog of 20153), the animations they start and the view report.
#include <math.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "plansurf/surf_planview.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"

namespace {

int32_t ClampI32(int64_t v) {
  return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

// trunc(v x scale) held to the i32 range (NaN gives 0): angles and pans
// have no bound of their own.
int32_t Scaled(float v, double scale) {
  const double x = trunc((double)v * scale);
  if (!(x == x)) return 0;
  if (x >= (double)INT32_MAX) return INT32_MAX;
  if (x <= (double)INT32_MIN) return INT32_MIN;
  return (int32_t)x;
}

}  // namespace

void CSurfPlanView1::SendViewReport() {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20185, 32, 0);
  msg.WriteInt(m_id);
  msg.WriteInt(2);
  msg.WriteInt(scene->GetOrientation());
  msg.WriteInt((uint32_t)Scaled(m_panX, 1000.0));
  msg.WriteInt((uint32_t)Scaled(m_panY, 1000.0));
  msg.WriteInt((uint32_t)Scaled(m_theta, 1000.0));
  msg.WriteInt((uint32_t)Scaled(m_phi, 1000.0));
  msg.WriteInt((uint32_t)m_zoomState[3]);
  scene->SendReport(&msg);
}

int32_t CSurfPlanView1::ShortestTurnTarget(int32_t c, int32_t d) {
  // Bring d within half a turn of c x 100 by whole turns; one division does
  // what a loop of turns would.
  const int64_t here = (int64_t)c * 100, turn = 360000;
  int64_t v = d;
  if (v > here + 180000) v -= ((v - (here + 180000)) + turn - 1) / turn * turn;
  if (v < here - 180000) v += (((here - 180000) - v) + turn - 1) / turn * turn;
  return ClampI32(v / 100);
}

void CSurfPlanView1::AnimateCamera(CQVMSG* msg) {
  const int32_t panX = msg->GetInt(), panY = msg->GetInt();
  const int32_t tilt = msg->GetInt(), rotation = msg->GetInt();
  const int32_t scale = msg->GetInt();
  const uint32_t ms = (uint32_t)msg->GetInt();
  AddAnimation(41, Scaled(m_panX, 1.0), panX / 1000, ms, 0, SURF_EASE_SCURVE, 0, 0, 0, 0);
  AddAnimation(42, Scaled(m_panY, 1.0), panY / 1000, ms, 0, SURF_EASE_SCURVE, 0, 0, 0, 0);
  AddAnimation(43, Scaled(m_theta, 10.0), tilt / 100, ms, 0, SURF_EASE_SCURVE, 0, 0, 0, 0);
  const int32_t c = Scaled(m_phi, 10.0);
  AddAnimation(44, c, ShortestTurnTarget(c, rotation), ms, 0, SURF_EASE_SCURVE, 0, 0, 0, 0);
  AddAnimation(45, m_zoomState[3], scale, ms, 0, SURF_EASE_SCURVE, 0, 0, 0, 0);
}

void CSurfPlanView1::OnCustomMessage(CQVMSG* msg) {
  if (!msg) return;
  switch (msg->GetInt()) {
    case 1: {
      // Indexes are unsigned: a negative one names no entity.
      const uint32_t layout = (uint32_t)msg->GetInt(), entity = (uint32_t)msg->GetInt();
      if (layout >= m_layoutCount || entity > 0xFFFFFF) return;
      OnEntityMessage((layout << 24) | entity, msg);
      break;
    }
    case 2:
      AnimateCamera(msg);
      break;
    case 3: {
      const int32_t layout = msg->GetInt(), alpha = (int32_t)SurfClamp255(msg->GetInt());
      const uint32_t ms = (uint32_t)msg->GetInt();
      if (layout < 0 || (uint32_t)layout >= m_layoutCount) return;
      AddAnimation(47, m_layouts[layout]->m_alpha, alpha, ms, 0, SURF_EASE_LINEAR, 0,
                   (uint32_t)layout, 0, 0);
      break;
    }
    case 5: {
      const uint32_t orientation = (uint32_t)msg->GetInt();
      CDXYRect r = msg->GetDXYRect();
      if (orientation > 1) return;
      m_labelArea[orientation] = CQVRect(r.x, r.y, r.width, r.height);
      break;
    }
    default:
      break;
  }
}

void CSurfPlanView1::OnEntityMessage(uint32_t reference, CQVMSG* msg) {
  CPlanLayoutEntity* e = GetEntity(reference);
  if (!e) return;
  const uint32_t op = (uint32_t)msg->GetInt();
  switch (op) {
    case 1:
    case 2: {
      const uint32_t colour = (uint32_t)msg->GetInt(), ms = (uint32_t)msg->GetInt();
      const uint32_t type = op == 1 ? 39 : 40;
      StopAnimationByKey(type, reference, -1);
      AddColorAnimation(type, op == 1 ? e->m_outlineColour : e->m_fillColour, colour, ms,
                        reference);
      break;
    }
    case 3:
    case 4:
    case 5: {
      const int32_t value = (int32_t)SurfClamp255(msg->GetInt());
      const uint32_t ms = (uint32_t)msg->GetInt();
      const uint32_t type = op == 3 ? 46 : op == 4 ? 50 : 51;
      const int32_t from = op == 3 ? e->m_alpha : op == 4 ? e->m_outlineAlpha : e->m_fillAlpha;
      if (op == 3) e->m_secondAlpha = value;
      AddAnimation(type, from, value, ms, 0, SURF_EASE_LINEAR, 0, reference, 1, 0);
      break;
    }
    case 6: {
      const uint32_t item = (uint32_t)msg->GetInt();
      const int32_t count = msg->GetInt();
      const uint32_t ms = (uint32_t)msg->GetInt();
      for (int32_t i = 0; i < count && !msg->HasError() && msg->GetPosition() < msg->GetLength();
           i++) {
        const uint32_t field = (uint32_t)msg->GetInt();
        const int32_t value = msg->GetInt();
        const uint32_t type = field <= 6 ? 79 + field : 0;
        AddAnimation(type, e->GetItemField(item, field), value, ms, 0, SURF_EASE_SCURVE, 0,
                     reference, 1, item);
      }
      break;
    }
    default:
      break;
  }
}

void CSurfPlanView1::ApplyEntityAnimation(CSurfAnimation* a) {
  const uint32_t reference = a->GetKey();
  CPlanLayoutEntity* e = GetEntity(reference);
  if (!e) return;
  const int32_t value = a->GetValue();
  const uint32_t type = a->GetType();
  switch (type) {
    case 39:
      e->m_outlineColour = a->GetColor();
      break;
    case 40:
      e->m_fillColour = a->GetColor();
      break;
    case 46: {
      const int32_t before = e->m_alpha;
      e->m_alpha = value;
      if (e->m_type == kPlanTypePoint) m_flags |= PLANVIEW_FLAG_LABELS_DUE;
      CPlanLayout* layout = GetLayout(reference >> 24);
      // Translucent entities sort apart from opaque ones.
      if ((value >= 1 && value <= 254 && (before == 0 || before == 255)) || a->IsDone())
        layout->m_orderDirty = 1;
      break;
    }
    case 48:
      e->m_outlineBoost = value;
      break;
    case 49:
      e->m_fillBoost = value;
      break;
    case 50:
      e->m_outlineAlpha = value;
      break;
    case 51:
      e->m_fillAlpha = value;
      break;
    default:  // 79-85
      e->SetItemField(a->GetSecondKey(), type - 79, value);
      break;
  }
  Invalidate();
}

void CSurfPlanView1::OnAnimation(CSurfAnimation* a) {
  const uint32_t type = a->GetType();
  const int32_t value = a->GetValue();
  switch (type) {
    case 39:
    case 40:
    case 46:
    case 48:
    case 49:
    case 50:
    case 51:
    case 79:
    case 80:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
      ApplyEntityAnimation(a);
      return;
    case 41:
      m_panX = (float)value;
      break;
    case 42:
      m_panY = (float)value;
      break;
    case 43:
      m_theta = (float)(value / 10.0);
      break;
    case 44:
    case 54:
      m_phi = (float)(value / 10.0);
      break;
    case 45:
      m_zoomState[3] = std::max(value, 1);
      break;
    case 53: {
      float t = (float)(value / 10.0);
      if (t < 0 || t > 90.0f) {
        t = std::clamp(t, 0.0f, 90.0f);
        a->Finish();
      }
      m_theta = t;
      break;
    }
    case 47: {
      if (a->GetKey() < m_layoutCount) m_layouts[a->GetKey()]->m_alpha = value;
      Invalidate();
      CSurf::OnAnimation(a);
      return;
    }
    default:
      CSurf::OnAnimation(a);
      return;
  }
  // The view types.
  m_flags |= PLANVIEW_FLAG_LABELS_DUE;
  Invalidate();
  if (a->IsDone()) ReportOverlayAnchors();
  CSurf::OnAnimation(a);
}

void CSurfPlanView1::Jog(const uint32_t* block) {
  const int index = Idx((int)block[0]);
  const CQVRect& r = m_rect[index];
  m_reportedPos[0] = r.x;
  m_reportedPos[1] = r.y;
  m_jogThreshold = (int32_t)block[5];
  uint32_t type = 0;
  int32_t start = 0;
  switch (block[1]) {
    case 2:
      type = 54, start = Scaled(m_phi, 10.0);
      break;
    case 1:
      type = 53, start = Scaled(m_theta, 10.0);
      break;
    case 0:
      type = 52;
      break;
    default:
      break;
  }
  const int32_t rate = (int32_t)block[4];
  if (rate != 0) {
    AddJogAnimation(index, type, start, 0, rate, block[5]);
    return;
  }
  StopAnimation(type, -1);
  m_flags &= ~(SURF_FLAG_REPORT_OUT | SURF_FLAG_REPORT_WAIT);
  SendViewReport();
}
