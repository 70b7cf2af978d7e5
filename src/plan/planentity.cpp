#include "plan/planentity.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "graphics/colormap.h"
#include "util/qvmemfile.h"

CPlanLayoutEntity::CPlanLayoutEntity(uint32_t typeCode) : m_type(typeCode) {}

CPlanLayoutEntity::~CPlanLayoutEntity() {}

int CPlanLayoutEntity::ReadMessage(CQVMSG& msg, uint32_t mode) {
  const int32_t length = msg.GetInt();
  const uint32_t left =
      msg.GetLength() > msg.GetPosition() ? msg.GetLength() - msg.GetPosition() : 0;
  // A length that is negative or passes the payload reads what is there as a
  // short record; the message is then used up.
  const bool whole = length >= 0 && (uint32_t)length <= left;
  const uint32_t take = whole ? (uint32_t)length : left;
  CMemoryFile file(take, 1024, 0);
  const uint8_t* bytes = msg.GetReadPtr();
  if (take > 0 && (!bytes || !file.Write(bytes, take))) return 0;
  msg.Skip(whole ? (take + 3) / 4 * 4 : left);
  file.Open(CQVFile::MODE_READ);
  return Read(file, kPlanMessageVersion, mode);
}

int CPlanLayoutEntity::WriteMessage(CQVMSG& msg, uint32_t mode) {
  CMemoryFile file(1024, 1024, 0);
  Write(file, kPlanMessageVersion, mode);
  const uint32_t n = file.GetDataSize();
  if (!msg.WriteInt(n)) return 0;
  return n == 0 || msg.WriteData(file.GetData(), n);
}

int CPlanLayoutEntity::ReadCommon(CQVFile& f, uint32_t v, uint32_t mode) {
  if (v < 1201) return 1;
  int32_t i = 0;
  uint32_t u = 0;
  if (!f.ReadInt(i)) return 0;
  m_group = i;
  if (v >= 1210) {
    if (!f.ReadDWord(u)) return 0;
    m_variant = u;
  }
  if (!f.ReadDWord(u)) return 0;
  m_flags = u;
  if (v < 1373) m_flags &= ~(kPlanFlagOld6 | kPlanFlagLit);
  if (!f.ReadDWord(u)) return 0;
  m_outlineColour = u;
  if (v >= 1202) {
    if (!f.ReadDWord(u)) return 0;
    m_fillColour = u;
  }
  if (v >= 1203) {
    if (!f.ReadInt(i)) return 0;
    m_extra = i;
    if (!f.ReadInt(i)) return 0;
    m_style = i;
  }
  if (v >= 1206) {
    if (!f.ReadDWord(u)) return 0;
    m_outlineAlpha = (int32_t)u;
    if (!f.ReadDWord(u)) return 0;
    m_fillAlpha = (int32_t)u;
  }
  if (v >= 1207) {
    uint8_t b[4];
    for (uint8_t& x : b)
      if (!f.ReadByte(x)) return 0;
    m_outlineHighlight = b[0];
    m_fillHighlight = b[1];
    m_elevation = b[2];
    m_secondByte = b[3];
  }
  if (v >= 1322 && mode == 1) {
    m_ids.clear();
    if (!f.ReadDWord(u) || u > kPlanMaxIds) return 0;
    std::vector<uint32_t> ids(u);
    for (uint32_t& id : ids)
      if (!f.ReadDWord(id)) return 0;
    m_ids = std::move(ids);
  }
  return 1;
}

int CPlanLayoutEntity::WriteCommon(CQVFile& f, uint32_t v, uint32_t mode) {
  if (v < 1201) return 1;
  int ok = f.WriteInt(m_group);
  if (v >= 1210) ok &= f.WriteDWord(m_variant);
  ok &= f.WriteDWord(m_flags) & f.WriteDWord(m_outlineColour);
  if (v >= 1202) ok &= f.WriteDWord(m_fillColour);
  if (v >= 1203) ok &= f.WriteInt(m_extra) & f.WriteInt(m_style);
  if (v >= 1206) ok &= f.WriteDWord((uint32_t)m_outlineAlpha) & f.WriteDWord((uint32_t)m_fillAlpha);
  if (v >= 1207) {
    ok &= f.WriteByte(m_outlineHighlight) & f.WriteByte(m_fillHighlight);
    ok &= f.WriteByte(m_elevation) & f.WriteByte(m_secondByte);
  }
  if (v >= 1322 && mode == 1) {
    ok &= f.WriteDWord((uint32_t)m_ids.size());
    for (uint32_t id : m_ids) ok &= f.WriteDWord(id);
  }
  return ok;
}

void CPlanLayoutEntity::AddId(uint32_t id) {
  if (!HasId(id) && m_ids.size() < kPlanMaxIds) m_ids.push_back(id);
}

bool CPlanLayoutEntity::HasId(uint32_t id) const {
  return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

bool CPlanLayoutEntity::RetainIds(const uint32_t* ids, uint32_t n) {
  const size_t before = m_ids.size();
  std::erase_if(m_ids, [&](uint32_t id) { return std::find(ids, ids + n, id) == ids + n; });
  return m_ids.size() == before;
}

// Float results outside the int range (W near 0, huge coordinates) are
// clamped; a NaN gives the window centre.
static int32_t ScreenHalf(int32_t size, float ratio, float sign) {
  const float v = (float)size * ratio * 0.5f * sign;
  int64_t t = 0;
  if (v == v) t = v >= 2147483647.0f ? INT32_MAX : v <= -2147483648.0f ? INT32_MIN : (int64_t)v;
  return ClampPlan((int64_t)(size / 2) + t);
}

uint64_t CPlanLayoutEntity::ProjectToScreen(const PlanDrawContext& ctx, const float* m, float x,
                                            float y, float z) {
  const float X = m[0] * x + m[4] * y + m[8] * z + m[12];
  const float Y = m[1] * x + m[5] * y + m[9] * z + m[13];
  const float W = m[3] * x + m[7] * y + m[11] * z + m[15];
  return PackPlanPoint(ScreenHalf(ctx.windowWidth, X / W, 1.0f),
                       ScreenHalf(ctx.windowHeight, Y / W, -1.0f));
}

float CPlanLayoutEntity::ElevationZ(int32_t base, int32_t height, float otherwise) const {
  if (m_elevation == 255) return otherwise;
  return (float)ClampPlan((int64_t)base + (int64_t)m_elevation * height / 250);
}

int64_t CPlanLayoutEntity::Strength(int32_t layoutAlpha) const {
  return (int64_t)layoutAlpha * m_alpha / 255;
}

int64_t CPlanLayoutEntity::PassStrength(int64_t k, int32_t passAlpha, int32_t boost) {
  return std::min<int64_t>(255, (int64_t)passAlpha + boost) * k;
}

CPlanLayoutEntity::Passes CPlanLayoutEntity::AlphaPasses(int32_t layoutAlpha) const {
  const int64_t k = Strength(layoutAlpha);
  return {k, PassStrength(k, m_outlineAlpha, m_outlineBoost),
          PassStrength(k, m_fillAlpha, m_fillBoost)};
}

int32_t CPlanLayoutEntity::MakeBuffer(const PlanDrawContext& ctx, const void* data,
                                      uint32_t bytes) {
  if (!ctx.gl) return kPlanNoBuffer;
  m_gl = ctx.gl;
  return ctx.gl->MakeBuffer(data, bytes);
}

void CPlanLayoutEntity::DeleteBufferNow(int32_t& name) {
  if (name != kPlanNoBuffer && m_gl) m_gl->DeleteBuffer(name);
  name = kPlanNoBuffer;
}

void CPlanLayoutEntity::QueueDelete(int32_t name) {
  if (name != kPlanNoBuffer && m_gl) m_gl->QueueDeleteBuffer(name);
}

void CPlanLayoutEntity::RaiseByBoost(uint32_t& colour, int64_t& alpha, int32_t boost) {
  if (boost == 0) return;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= (uint32_t)std::clamp<int64_t>(((colour >> shift) & 0xFF) + (int64_t)boost, 0, 255)
           << shift;
  colour = out;
  alpha = std::clamp<int64_t>(alpha + boost, 0, 255);
}

bool CPlanLayoutEntity::TakeRebuild() {
  const bool set = m_flags & kPlanFlagRebuild;
  m_flags &= ~kPlanFlagRebuild;
  return set;
}

int CPlanTouchEntity::OnPointerDown(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                                    int32_t height, const float* matrix) {
  const bool can = (m_flags & kPlanFlagTouchable) && m_alpha > 0;
  return can && HitTest(ctx, x, y, base, height, matrix) ? 2 : 0;
}

int CPlanTouchEntity::OnPointerMove(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                                    int32_t height, const float* matrix) {
  if (OnPointerDown(ctx, x, y, base, height, matrix) == 0) return 0;
  m_pointerState |= 1;
  return 2;
}

int CPlanTouchEntity::OnPointerUp(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                                  int32_t height, const float* matrix) {
  if (!(m_flags & kPlanFlagTouchable) || !(m_pointerState & 1)) return 0;
  m_pointerState &= ~1u;
  return HitTest(ctx, x, y, base, height, matrix) ? 3 : 4;
}

int64_t PointLineDistance(PlanPoint a, PlanPoint b, PlanPoint p) {
  const int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
  const uint64_t len = ISqrt((__int128)dx * dx + (__int128)dy * dy);
  if (len == 0) return -1;
  __int128 n = (__int128)dy * p.x - (__int128)dx * p.y + (__int128)a.y * b.x - (__int128)a.x * b.y;
  if (n < 0) n = -n;
  return (int64_t)(n / len);
}

bool RayCrossesEdge(PlanPoint p, PlanPoint a, PlanPoint b) {
  if (p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y) || a.y == b.y) return false;
  if (std::min(a.x, b.x) > p.x) return true;
  if (std::max(a.x, b.x) < p.x) return false;
  const float k = (float)((int64_t)b.x - a.x) / (float)((int64_t)b.y - a.y);
  const float v = (float)p.y * k + ((float)b.x - (float)b.y * k);
  if (v != v) return false;
  const int64_t t = v >= 9.2e18f ? INT64_MAX : v <= -9.2e18f ? INT64_MIN : (int64_t)v;
  return t > p.x;
}

bool PointInPolygon(PlanPoint p, const PlanPoint* q, uint32_t n) {
  if (n == 0) return false;
  uint32_t crossings = 0;
  for (uint32_t i = 1; i < n; i++) crossings += RayCrossesEdge(p, q[i - 1], q[i]);
  crossings += RayCrossesEdge(p, q[0], q[n - 1]);
  return crossings & 1;
}

bool ScreenPolygonHit(PlanPoint p, const std::vector<PlanPoint>& polygon) {
  if (polygon.size() < 3) return false;
  const CQVRect box = PlanPointBounds(polygon.data(), (uint32_t)polygon.size());
  if (p.x < box.x || p.y < box.y || p.x > box.GetRight() || p.y > box.GetBottom()) return false;
  return PointInPolygon(p, polygon.data(), (uint32_t)polygon.size());
}

int32_t ClampPlan(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

CQVRect PlanPointBounds(const PlanPoint* p, uint32_t n) {
  if (n == 0) return CQVRect(0, 0, 0, 0);
  int32_t x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (uint32_t i = 1; i < n; i++) {
    x0 = std::min(x0, p[i].x);
    x1 = std::max(x1, p[i].x);
    y0 = std::min(y0, p[i].y);
    y1 = std::max(y1, p[i].y);
  }
  return CQVRect(x0, y0, ClampPlan((int64_t)x1 - x0 + 1), ClampPlan((int64_t)y1 - y0 + 1));
}
