#include "launcher/launcherscroll.h"

#include <algorithm>

#include "gl/gl_vbo_shapes.h"
#include "gl/glmatrix.h"
#include "launcher/launchersurf.h"
#include "surf/surf_draw.h"

CLauncherScrollSurf::CLauncherScrollSurf(CSurf* parent)
    : CSurfScroll(parent, 1, CQVRect(0, 0, 0, 0), CQVRect(0, 0, 0, 0), 5) {
  m_style |= SURF_STYLE_CLIP;
  SetDragMode(2);
  VBar().enabled = 1;
  VBar().thickness = (uint32_t)LauncherScale(16);
  VBar().kind = HBar().kind = 1;
}

CLauncherScrollSurf::~CLauncherScrollSurf() {
  delete m_barShape;
}

int CLauncherScrollSurf::SetRectAnimated(const CQVRect& rect, int index) {
  const CQVRect current = GetRect(index);
  if (current.width != rect.width || current.height != rect.height) MarkChildListChanged();
  return LauncherPlace(this, rect, index, false,
                       [&](const CQVRect& r) { return SetRect(index, r, 0); });
}

int32_t CLauncherScrollSurf::SizeForRows(size_t count, const CQVRect& list, int32_t rowHeight,
                                         int32_t scrollRoom, int index) {
  const int64_t rows = (int64_t)count * rowHeight;
  const int64_t height = std::max<int64_t>(rows, list.height);
  SetContentSize(index, (uint64_t)(uint32_t)list.width |
                            ((uint64_t)(uint32_t)std::min<int64_t>(height, INT32_MAX) << 32));
  return rows > list.height ? std::max(0, list.width - scrollRoom) : list.width;
}

void CLauncherScrollSurf::DrawVertBar(int alpha, CRectStack& clip, const float* matrix,
                                      RenderContext& ctx) {
  if (alpha < 1) return;
  const ScrollBarDesc& bar = m_bar[0];
  const int32_t radius = LauncherScale(6);
  SurfRoundRect shape;
  shape.width = LauncherScale(16);
  shape.height = bar.thumbLength;
  shape.radius = radius;
  shape.colour1 = shape.colour2 = 0xFFFFFFFFu;
  shape.edge = 0;
  shape.fill = 1;
  shape.shapeParam = -1;
  shape.dims[0] = radius;
  shape.dims[1] = shape.dims[2] = shape.dims[3] = 1;
  if (!m_barShape) m_barShape = new CRoundRectVBO();
  if (bar.thumbLength <= 0) return;
  float m[16];
  MatrixTranslate(matrix, m, (float)((int64_t)ctx.offsetX + bar.rect.x),
                  (float)((int64_t)ctx.offsetY + bar.rect.y + bar.thumbOffset), 0.0f);
  SurfDrawRoundRect(ctx, m, alpha, *m_barShape, shape);
}
