#include "plan/planvideomap.h"

#include <algorithm>

#include "util/qvfile.h"

CPlanLayoutVideoMap::CPlanLayoutVideoMap() : CPlanLayoutEntity(kPlanTypeVideoMap) {
  m_style = 6;
  m_group = 0;
  m_elevation = 0;
  m_grid.resize((size_t)m_columns * m_rows);
  for (uint32_t r = 0; r < m_rows; r++)
    for (uint32_t c = 0; c < m_columns; c++)
      m_grid[r * m_columns + c] = {(int32_t)(50 + 225 * c), (int32_t)(50 + 300 * r), 0,
                                   (int32_t)(250 * c), (int32_t)(1000 * r / 3)};
}

// The camera keeps nothing of this entity: there is nothing to detach.
CPlanLayoutVideoMap::~CPlanLayoutVideoMap() {
  QueueDelete(m_meshBuffer);
}

int CPlanLayoutVideoMap::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!ReadCommon(f, version, mode)) return 0;
  int32_t* fields[4] = {&m_rect.x, &m_rect.y, &m_rect.width, &m_rect.height};
  for (int32_t* field : fields)
    if (!f.ReadInt(*field)) return 0;
  m_grid.clear();
  m_columns = m_rows = 0;
  uint32_t columns = 0, rows = 0;
  if (!f.ReadDWord(columns) || !f.ReadDWord(rows)) return 0;
  if (columns > kMaxGrid || rows > kMaxGrid) return 0;
  m_columns = columns;
  m_rows = rows;
  m_grid.resize((size_t)columns * rows);
  for (PlanGridPoint& p : m_grid)
    if (!f.ReadInt(p.u) || !f.ReadInt(p.v) || !f.ReadInt(p.z) || !f.ReadInt(p.s) || !f.ReadInt(p.t))
      return 0;
  return 1;
}

int CPlanLayoutVideoMap::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode) & f.WriteInt(m_rect.x) & f.WriteInt(m_rect.y);
  ok &= f.WriteInt(m_rect.width) & f.WriteInt(m_rect.height);
  ok &= f.WriteDWord(m_columns) & f.WriteDWord(m_rows);
  for (const PlanGridPoint& p : m_grid)
    ok &= f.WriteInt(p.u) & f.WriteInt(p.v) & f.WriteInt(p.z) & f.WriteInt(p.s) & f.WriteInt(p.t);
  return ok;
}

void CPlanLayoutVideoMap::Offset(int32_t dx, int32_t dy) {
  m_rect.x = ClampPlan((int64_t)m_rect.x + dx);
  m_rect.y = ClampPlan((int64_t)m_rect.y + dy);
}

PlanGridPoint CPlanLayoutVideoMap::GetGridPoint(uint32_t column, uint32_t row) const {
  if (column >= m_columns || row >= m_rows) return {};
  const PlanGridPoint& p = m_grid[(size_t)row * m_columns + column];
  return {ClampPlan((int64_t)m_rect.x + (int64_t)p.u * m_rect.width / 1000),
          ClampPlan((int64_t)m_rect.y + (int64_t)p.v * m_rect.height / 1000), p.z, p.s, p.t};
}

uint32_t CPlanLayoutVideoMap::MeshVertexCount() const {
  return m_columns < 2 || m_rows < 2 ? 0 : (6 * m_columns - 6) * (m_rows - 1);
}

std::vector<float> CPlanLayoutVideoMap::BuildMesh(float su, float sv) const {
  std::vector<float> v;
  v.reserve((size_t)MeshVertexCount() * 5);
  auto vertex = [&](const PlanGridPoint& p) {
    v.insert(v.end(), {(float)p.u, (float)p.v, (float)p.z, (float)p.s / 1000.0f * su,
                       (float)p.t / 1000.0f * sv});
  };
  for (uint32_t r = 0; r + 1 < m_rows; r++)
    for (uint32_t c = 0; c + 1 < m_columns; c++) {
      const PlanGridPoint P = GetGridPoint(c, r), Q = GetGridPoint(c + 1, r);
      const PlanGridPoint R = GetGridPoint(c, r + 1), S = GetGridPoint(c + 1, r + 1);
      vertex(P), vertex(R), vertex(Q);
      vertex(Q), vertex(R), vertex(S);
    }
  return v;
}

// Outline and fill alphas, boosts and the elevation rule do not apply: only
// the entity alpha and the layout strength. Texture coordinates name the
// picture; a decoder's texture may be larger than its picture, so the mesh
// is made for the picture's share and made again when that changes (a new
// stream size).
void CPlanLayoutVideoMap::DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                                     int32_t base, int32_t height) {
  const uint32_t camera = m_camera.load();
  float su = 1.0f, sv = 1.0f;
  if (!ctx.gl || camera == 0 || !ctx.gl->PrepareVideo(camera, &su, &sv)) return;
  if (m_columns < 2 || m_rows < 2) return;
  if (m_meshBuffer != kPlanNoBuffer && (su != m_meshScale[0] || sv != m_meshScale[1]))
    DeleteBufferNow(m_meshBuffer);
  if (m_meshBuffer == kPlanNoBuffer) {
    m_meshScale[0] = su;
    m_meshScale[1] = sv;
    const std::vector<float> mesh = BuildMesh(su, sv);
    m_meshBuffer = MakeBuffer(ctx, mesh.data(), (uint32_t)(mesh.size() * sizeof(float)));
    m_meshCount = m_meshBuffer != kPlanNoBuffer ? MeshVertexCount() : 0;
  }
  if (m_meshBuffer == kPlanNoBuffer) return;
  const int64_t a = Strength(alpha);
  ctx.gl->DrawVideo(camera, matrix, (int32_t)std::clamp<int64_t>(a, INT32_MIN, INT32_MAX),
                    m_meshBuffer, m_meshCount);
}

uint32_t CPlanLayoutVideoMap::GetOutlinePoints(PlanPoint* out, uint32_t n) const {
  const int32_t r = ClampPlan(m_rect.GetRight()), b = ClampPlan(m_rect.GetBottom());
  const PlanPoint corners[4] = {{m_rect.x, m_rect.y}, {r, m_rect.y}, {r, b}, {m_rect.x, b}};
  uint32_t k = 0;
  for (uint32_t i = 0; i < 4 && k < n; i++) out[k++] = corners[i];
  for (uint32_t row = 0; row < m_rows; row++)
    for (uint32_t c = 0; c < m_columns && k < n; c++) {
      const PlanGridPoint p = GetGridPoint(c, row);
      out[k++] = {p.u, p.v};
    }
  return k;
}

void CPlanLayoutVideoMap::MovePoint(uint32_t index, int32_t x, int32_t y, int32_t z) {
  CQVRect& r = m_rect;
  const int64_t right = r.GetRight(), bottom = r.GetBottom();
  if (index < 4) {
    const bool left = index == 0 || index == 3, top = index == 0 || index == 1;
    const int64_t x0 = left ? x : r.x, x1 = left ? right : x;
    const int64_t y0 = top ? y : r.y, y1 = top ? bottom : y;
    r = CQVRect(ClampPlan(x0), ClampPlan(y0), ClampPlan(x1 - x0 + 1), ClampPlan(y1 - y0 + 1));
    return;
  }
  const uint32_t i = index - 4;
  if (i >= m_grid.size() || r.width == 0 || r.height == 0) return;
  PlanGridPoint& p = m_grid[i];
  p.u = ClampPlan(((int64_t)x - r.x) * 1000 / r.width);
  p.v = ClampPlan(((int64_t)y - r.y) * 1000 / r.height);
  p.z = z;
}

void CPlanLayoutVideoMap::SetTexturePoint(uint32_t index, int32_t s, int32_t t) {
  if (index < 4 || index - 4 >= m_grid.size()) return;
  m_grid[index - 4].s = s;
  m_grid[index - 4].t = t;
}

void CPlanLayoutVideoMap::Rotate90(bool back) {
  for (PlanGridPoint& p : m_grid) {
    const int32_t u = p.u, v = p.v;
    p.u = back ? v : ClampPlan(1000 - (int64_t)v);
    p.v = back ? ClampPlan(1000 - (int64_t)u) : u;
  }
  std::swap(m_rect.width, m_rect.height);
}
