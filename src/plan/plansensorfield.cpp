#include "plan/plansensorfield.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "graphics/colormap.h"
#include "util/qvfile.h"

namespace {

int32_t ClampFloat(float v) {
  if (v != v) return 0;
  return v >= 2147483647.0f ? INT32_MAX : v <= -2147483648.0f ? INT32_MIN : (int32_t)v;
}

int32_t ClampWide(__int128 v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

// m = m x T(x, y, z), column order.
void TranslateInPlace(float* m, float x, float y, float z) {
  for (int r = 0; r < 4; r++) m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
}

// m = m x Rz(degrees): x turns towards y.
void RotateZInPlace(float* m, float degrees) {
  float s, c;
  sincosf((float)((double)degrees * 0.017453292519943295), &s, &c);
  for (int r = 0; r < 4; r++) {
    const float a = m[r], b = m[4 + r];
    m[r] = a * c + b * s;
    m[4 + r] = b * c - a * s;
  }
}

int32_t GLAlpha(int64_t s) {
  return (int32_t)std::clamp<int64_t>(s / 255, INT32_MIN, INT32_MAX);
}

}  // namespace

CPlanLayoutSensorField::CPlanLayoutSensorField() : CPlanTouchEntity(kPlanTypeSensorField) {}

CPlanLayoutSensorField::~CPlanLayoutSensorField() {
  QueueDelete(m_outlineBuffer);
}

int CPlanLayoutSensorField::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!ReadCommon(f, version, mode)) return 0;
  for (PlanPoint& c : m_corners)
    if (!f.ReadInt(c.x) || !f.ReadInt(c.y)) return 0;
  ClearItems();
  if (mode != 0) return 1;
  uint32_t count = 0;
  if (!f.ReadDWord(count)) return 0;
  // The count is not trusted for an allocation: items are appended while
  // the record holds them.
  for (uint32_t i = 0; i < count; i++) {
    PlanSensorItem item;
    uint32_t colour = 0;
    if (!f.ReadInt(item.tag) || !f.ReadInt(item.u) || !f.ReadInt(item.v) ||
        !f.ReadInt(item.height) || !f.ReadInt(item.size) || !f.ReadDWord(colour))
      return 0;
    item.colour = colour;
    AddItem(&item);
  }
  return 1;
}

int CPlanLayoutSensorField::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode);
  for (const PlanPoint& c : m_corners) ok &= f.WriteInt(c.x) & f.WriteInt(c.y);
  if (mode != 0) return ok;
  ok &= f.WriteDWord((uint32_t)m_items.size());
  for (const PlanSensorItem& i : m_items) {
    ok &= f.WriteInt(i.tag) & f.WriteInt(i.u) & f.WriteInt(i.v) & f.WriteInt(i.height);
    ok &= f.WriteInt(i.size) & f.WriteDWord(i.colour);
  }
  return ok;
}

CQVRect CPlanLayoutSensorField::GetBounds() {
  return PlanPointBounds(m_corners, 4);
}

void CPlanLayoutSensorField::Offset(int32_t dx, int32_t dy) {
  for (PlanPoint& c : m_corners) c = {ClampPlan((int64_t)c.x + dx), ClampPlan((int64_t)c.y + dy)};
}

void CPlanLayoutSensorField::AddItem(void* item) {
  if (!item) return;
  PlanSensorItem copy = *(const PlanSensorItem*)item;
  copy.screenX = copy.screenY = 0;
  copy.screenRadius = 0;
  m_items.push_back(copy);
}

void* CPlanLayoutSensorField::GetItem(uint32_t index) {
  return index < m_items.size() ? &m_items[index] : nullptr;
}

int32_t CPlanLayoutSensorField::GetItemField(uint32_t index, uint32_t field) {
  if (index >= m_items.size() || field > 6) return 0;
  const PlanSensorItem& i = m_items[index];
  switch (field) {
    case 0:
      return i.u;
    case 1:
      return i.v;
    case 2:
      return i.height;
    default:
      return (int32_t)((i.colour >> (8 * (field - 3))) & 0xFF);
  }
}

void CPlanLayoutSensorField::SetItemField(uint32_t index, uint32_t field, int32_t value) {
  if (index >= m_items.size() || field > 6) return;
  PlanSensorItem& i = m_items[index];
  switch (field) {
    case 0:
      i.u = value;
      break;
    case 1:
      i.v = value;
      break;
    case 2:
      i.height = value;
      break;
    case 6:
      i.colour = SetByteOfWord(i.colour, 3, (uint32_t)value & 0xFF);
      break;
    default:
      i.colour = SetByteOfWord(i.colour, field - 3, (uint32_t)value);
  }
}

CQVRect CPlanLayoutSensorField::GetScreenBounds(const PlanRotation& r) {
  PlanPoint turned[4];
  for (int i = 0; i < 4; i++) {
    const float dx = (float)((int64_t)m_corners[i].x - r.cx);
    const float dy = (float)((int64_t)m_corners[i].y - r.cy);
    turned[i] = {ClampPlan((int64_t)ClampFloat(dx * r.c + dy * r.s) + r.cx),
                 ClampPlan((int64_t)ClampFloat(-dx * r.s + dy * r.c) + r.cy)};
  }
  return PlanPointBounds(turned, 4);
}

// Corner products reach 2^63 and their sums beyond: the arithmetic is done
// in 128 bits and only the point is clamped.
PlanPoint CPlanLayoutSensorField::GetItemPosition(int32_t u, int32_t v) const {
  const __int128 U = u, V = v;
  auto blend = [](__int128 a, __int128 b, __int128 t) { return (a * (1000 - t) + b * t) / 1000; };
  const PlanPoint* c = m_corners;
  const __int128 topX = blend(c[0].x, c[1].x, U), topY = blend(c[0].y, c[1].y, U);
  const __int128 bottomX = blend(c[3].x, c[2].x, U), bottomY = blend(c[3].y, c[2].y, U);
  return {ClampWide(blend(bottomX, topX, V)), ClampWide(blend(bottomY, topY, V))};
}

float CPlanLayoutSensorField::FieldZ(int32_t base, int32_t height) const {
  const bool floor = m_style >= 1 && m_style <= 3;
  return ElevationZ(base, height, floor ? (float)base : (float)base + 0.9f * (float)height);
}

float CPlanLayoutSensorField::HitZ(int32_t base, int32_t height) const {
  return ElevationZ(base, height, (float)base + 0.9f * (float)height);
}

void CPlanLayoutSensorField::DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height) {
  if (TakeRebuild()) DeleteBufferNow(m_outlineBuffer);
  if (m_outlineBuffer != kPlanNoBuffer) return;
  const float z = FieldZ(base, height);
  float v[15];
  for (int i = 0; i < 5; i++) {
    v[3 * i] = (float)m_corners[i % 4].x;
    v[3 * i + 1] = (float)m_corners[i % 4].y;
    v[3 * i + 2] = z;
  }
  m_outlineBuffer = MakeBuffer(ctx, v, sizeof(v));
}

void CPlanLayoutSensorField::DrawOutline(int32_t alpha, const float* matrix,
                                         const PlanDrawContext& ctx, int32_t base, int32_t height) {
  if (!ctx.gl) return;
  const Passes s = AlphaPasses(alpha);
  if (s.outline > 254 || s.fill >= 255) DrawFill(ctx, base, height);
  if (s.outline < 255) return;
  const bool noDepth = m_style == 4;
  if (noDepth) ctx.gl->DepthMask(false);
  ctx.gl->LineWidth(2.5f);
  ctx.gl->DrawFill(matrix, GLAlpha(s.outline), m_outlineColour, m_outlineBuffer, kPlanLineStrip, 5,
                   12, 0, (int32_t)((m_flags >> 5) & 1));
  if (noDepth) ctx.gl->DepthMask(true);
}

// The boxes stand on the floor's base (one unit above it), where their
// projected tops are: on an upper floor they would otherwise stand on the
// ground floor below the points that labels follow.
void CPlanLayoutSensorField::DrawDetail(int32_t alpha, const float* matrix,
                                        const PlanDrawContext& ctx, int32_t base, int32_t height) {
  if (!ctx.gl || m_items.empty()) return;
  ctx.gl->DepthMask(false);
  const float degrees = (float)((GetPlanTime() / 10) % 360);
  for (PlanSensorItem& item : m_items) {
    const PlanPoint p = GetItemPosition(item.u, item.v);
    const int32_t s = item.size;
    const int32_t t = ClampPlan((int64_t)item.height * height / 1000);
    const float z = (float)ClampPlan((int64_t)base + t);
    const float px = (float)p.x, py = (float)p.y, half = (float)s * 0.5f;
    const PlanPoint q = UnpackPlanPoint(ProjectToScreen(ctx, matrix, px, py, z));
    const PlanPoint e1 = UnpackPlanPoint(ProjectToScreen(ctx, matrix, px + half, py, z));
    const PlanPoint e2 = UnpackPlanPoint(ProjectToScreen(ctx, matrix, px, py + half, z));
    item.screenX = q.x;
    item.screenY = q.y;
    item.screenRadius =
        (float)std::max(std::abs((int64_t)e1.x - q.x), std::abs((int64_t)e2.x - q.x));
    const int64_t a = (int64_t)(item.colour >> 24) * alpha;
    if (a < 255) continue;
    float box[16];
    memcpy(box, matrix, sizeof(box));
    TranslateInPlace(box, px, py, (float)base);
    RotateZInPlace(box, degrees);
    TranslateInPlace(box, (float)-(s / 2), (float)-(s / 2), 1.0f);
    ctx.gl->DrawBox(box, GLAlpha(a), s, s, t, item.colour & 0xFFFFFF, kPlanSrcAlpha,
                    kPlanOneMinusSrcAlpha);
  }
  ctx.gl->DepthMask(true);
}

void CPlanLayoutSensorField::DrawItems(int32_t alpha, const float* matrix,
                                       const PlanDrawContext& ctx) {
  if (!ctx.gl) return;
  for (const PlanSensorItem& item : m_items) {
    const int64_t a = (int64_t)(item.colour >> 24) * alpha;
    if (a < 255) continue;
    float m[16];
    memcpy(m, matrix, sizeof(m));
    TranslateInPlace(m, (float)item.screenX, (float)item.screenY, 0);
    ctx.gl->DrawDisc(m, GLAlpha(a), item.colour & 0xFFFFFF, kPlanBlendNormal, item.screenRadius);
  }
}

bool CPlanLayoutSensorField::HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                                     int32_t height, const float* matrix) {
  const float z = HitZ(base, height);
  std::vector<PlanPoint> quad;
  for (const PlanPoint& c : m_corners)
    quad.push_back(UnpackPlanPoint(ProjectToScreen(ctx, matrix, (float)c.x, (float)c.y, z)));
  return ScreenPolygonHit({x, y}, quad);
}

bool CPlanLayoutSensorField::ContainsPoint(PlanPoint p) const {
  return PointInPolygon(p, m_corners, 4);
}

int64_t CPlanLayoutSensorField::IntDistance(PlanPoint a, PlanPoint b) {
  const int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
  return (int64_t)ISqrt((__int128)dx * dx + (__int128)dy * dy);
}

uint32_t SetByteOfWord(uint32_t word, uint32_t index, uint32_t value) {
  if (index > 3) return word;
  const uint32_t shift = 8 * index;
  return (word & ~(0xFFu << shift)) | (value << shift);
}

PlanPoint LerpPoint(PlanPoint a, PlanPoint b, int32_t t) {
  auto lerp = [t](int32_t p, int32_t q) {
    return ClampWide((__int128)p + ((__int128)q - p) * t / 1000);
  };
  return {lerp(a.x, b.x), lerp(a.y, b.y)};
}
