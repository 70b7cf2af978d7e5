#include "plan/plantext.h"

#include <algorithm>

#include "plan/planimages.h"
#include "util/qvfile.h"

namespace {

PlanPoint Moved(PlanPoint p, int32_t dx, int32_t dy) {
  return {ClampPlan((int64_t)p.x + dx), ClampPlan((int64_t)p.y + dy)};
}

int ReadPoint(CQVFile& f, PlanPoint& p) {
  int32_t x = 0, y = 0;
  if (!f.ReadInt(x) || !f.ReadInt(y)) return 0;
  p = {x, y};
  return 1;
}

}  // namespace

void CPlanLayoutAnchor::Offset(int32_t dx, int32_t dy) {
  m_position = Moved(m_position, dx, dy);
}

void CPlanLayoutAnchor::DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                                    int32_t base, int32_t height) {
  m_screen =
      ProjectToScreen(ctx, matrix, (float)m_position.x, (float)m_position.y, AnchorZ(base, height));
}

CPlanLayoutText::CPlanLayoutText() : CPlanLayoutAnchor(kPlanTypeText) {}

int CPlanLayoutText::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!ReadCommon(f, version, mode)) return 0;
  CQVString text;
  if (!f.ReadString(&text)) return 0;
  m_text = text;
  if (!ReadPoint(f, m_position)) return 0;
  return f.ReadDWord(m_valueA) && f.ReadDWord(m_valueB);
}

int CPlanLayoutText::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode) & f.WriteString(m_text);
  ok &= f.WriteInt(m_position.x) & f.WriteInt(m_position.y);
  return ok & f.WriteDWord(m_valueA) & f.WriteDWord(m_valueB);
}

float CPlanLayoutText::AnchorZ(int32_t base, int32_t height) const {
  return (float)ClampPlan((int64_t)base + height);
}

CPlanLayoutPoint::CPlanLayoutPoint() : CPlanLayoutAnchor(kPlanTypePoint) {}

CPlanLayoutPoint::~CPlanLayoutPoint() {
  QueueDelete(m_squareBuffer);
}

int CPlanLayoutPoint::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!ReadCommon(f, version, mode) || !ReadPoint(f, m_position)) return 0;
  for (uint32_t& v : m_values)
    if (!f.ReadDWord(v)) return 0;
  return 1;
}

int CPlanLayoutPoint::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode) & f.WriteInt(m_position.x) & f.WriteInt(m_position.y);
  for (uint32_t v : m_values) ok &= f.WriteDWord(v);
  return ok;
}

float CPlanLayoutPoint::AnchorZ(int32_t base, int32_t height) const {
  return (float)ClampPlan((int64_t)base + height / 2);
}

void CPlanLayoutPoint::DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height) {
  if (m_squareBuffer != kPlanNoBuffer) return;
  const float z = (float)ClampPlan((int64_t)base + height);
  const float x = (float)m_position.x, y = (float)m_position.y;
  const float v[12] = {x - 30, y - 30, z, x - 30, y + 30, z, x + 30, y - 30, z, x + 30, y + 30, z};
  m_squareBuffer = MakeBuffer(ctx, v, sizeof(v));
}

CPlanLayoutImage::CPlanLayoutImage() : CPlanLayoutEntity(kPlanTypeImage) {}

CPlanLayoutImage::~CPlanLayoutImage() {
  QueueDelete(m_quadBuffer);
  if (m_image) m_image->Release();
}

int CPlanLayoutImage::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!ReadCommon(f, version, mode)) return 0;
  if (!ReadPoint(f, m_corner0) || !ReadPoint(f, m_corner2)) return 0;
  CQVString text;
  if (!f.ReadString(&text)) return 0;
  m_digestText = text;
  ReplacePlanImage(m_image, m_digestText, false);
  return 1;
}

int CPlanLayoutImage::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode);
  ok &= f.WriteInt(m_corner0.x) & f.WriteInt(m_corner0.y);
  ok &= f.WriteInt(m_corner2.x) & f.WriteInt(m_corner2.y);
  return ok & f.WriteString(m_digestText);
}

CQVRect CPlanLayoutImage::GetBounds() {
  const PlanPoint c[2] = {m_corner0, m_corner2};
  return PlanPointBounds(c, 2);
}

void CPlanLayoutImage::Offset(int32_t dx, int32_t dy) {
  m_corner0 = Moved(m_corner0, dx, dy);
  m_corner2 = Moved(m_corner2, dx, dy);
}

void CPlanLayoutImage::DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height,
                                const PlanTexture& t) {
  if (m_quadBuffer != kPlanNoBuffer) return;
  const float z = ElevationZ(base, height, (float)base);
  const float x0 = (float)m_corner0.x, y0 = (float)m_corner0.y;
  const float x1 = (float)m_corner2.x, y1 = (float)m_corner2.y;
  const float v[20] = {x0, y0, z, 0,    0, x0, y1, z, 0,    t.sv,
                       x1, y0, z, t.su, 0, x1, y1, z, t.su, t.sv};
  m_quadBuffer = MakeBuffer(ctx, v, sizeof(v));
}

void CPlanLayoutImage::DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                                   int32_t base, int32_t height) {
  PlanTexture tex;
  if (!m_image || !ctx.gl || !m_image->GetTexture(&tex)) return;
  const int32_t a = (int32_t)std::clamp<int64_t>(Strength(alpha), INT32_MIN, INT32_MAX);
  DrawFill(ctx, base, height, tex);
  ctx.gl->DrawTexture(matrix, a, m_quadBuffer, tex.name, kPlanTriangleStrip, 4,
                      tex.hasAlpha ? kPlanSrcAlpha : kPlanBlendDefault,
                      tex.hasAlpha ? kPlanOneMinusSrcAlpha : kPlanBlendDefault);
}

void CPlanLayoutImage::SetCorner(uint32_t i, int32_t x, int32_t y) {
  switch (i) {
    case 0:
      m_corner0 = {x, y};
      break;
    case 1:
      m_corner2.x = x, m_corner0.y = y;
      break;
    case 2:
      m_corner2 = {x, y};
      break;
    case 3:
      m_corner0.x = x, m_corner2.y = y;
      break;
  }
}

void CPlanLayoutImage::GetCorners(PlanPoint out[5]) const {
  out[0] = m_corner0;
  out[1] = {m_corner2.x, m_corner0.y};
  out[2] = m_corner2;
  out[3] = {m_corner0.x, m_corner2.y};
  out[4] = m_corner0;
}
