#include "surf/roivbo.h"

#include "gl/glapi.h"
#include "graphics/gldeletes.h"

CROIVBO::~CROIVBO() {
  if (m_buffer != -1) CGLDeleteQueues::DeleteBuffer((uint32_t)m_buffer);
}

namespace {

// A corner of `want` pixels on a side of `side`: at most just under half the
// side and never negative, which would turn the frame inside out over far
// more than its rectangle.
int32_t LimitCorner(int32_t want, int32_t side) {
  const int32_t most = side / 2 - 1;
  if (want > most) want = most;
  return want < 0 ? 0 : want;
}

// The texels a limited corner of `limited` pixels shows of a texture corner
// of `texels`, asked for `want` pixels (exactly `limited` when the two
// corners are alike).
float TextureCorner(int32_t texels, int32_t want, int32_t limited) {
  return want > 0 ? (float)((double)texels * limited / want) : 0.0f;
}

}  // namespace

CROIVBO::Vertices CROIVBO::Build(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t cw,
                                 int32_t ch, int32_t tcw, int32_t tch) {
  const int32_t lw = LimitCorner(cw, w), lh = LimitCorner(ch, h);
  const float tx = TextureCorner(tcw, cw, lw), ty = TextureCorner(tch, ch, lh);
  cw = lw;
  ch = lh;
  // A texture without size maps every corner to its whole width.
  const float ftw = tw > 0 ? (float)tw : 1.0f, fth = th > 0 ? (float)th : 1.0f;
  const float uL = tx / ftw, uR = ((float)tw - tx) / ftw;
  const float vT = ty / fth, vB = 1.0f - ty / fth;
  const float x0 = 0, x1 = (float)cw, x2 = (float)(w - cw), x3 = (float)w;
  const float y0 = 0, y1 = (float)ch, y2 = (float)(h - ch), y3 = (float)h;
  const float xyuv[kVertices][4] = {
      {x0, y0, 0, 0},   {x0, y1, 0, vT},  {x1, y0, uL, 0},  {x1, y1, uL, vT}, {x2, y0, uR, 0},
      {x2, y1, uR, vT}, {x3, y0, 1, 0},   {x3, y1, 1, vT},  {x3, y2, 1, vB},  {x2, y1, uR, vT},
      {x2, y2, uR, vB}, {x1, y1, uL, vT}, {x1, y2, uL, vB}, {x0, y1, 0, vT},  {x0, y2, 0, vB},
      {x0, y3, 0, 1},   {x1, y2, uL, vB}, {x1, y3, uL, 1},  {x2, y2, uR, vB}, {x2, y3, uR, 1},
      {x3, y2, 1, vB},  {x3, y3, 1, 1},
  };
  Vertices out{};
  for (int i = 0; i < kVertices; ++i) {
    float* v = &out[i * kFloats];
    v[0] = xyuv[i][0];
    v[1] = xyuv[i][1];
    v[2] = 0.0f;
    v[3] = xyuv[i][2];
    v[4] = xyuv[i][3];
  }
  return out;
}

void CROIVBO::Update(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t cw, int32_t ch,
                     int32_t tcw, int32_t tch) {
  if (m_buffer != -1 && w == m_width && h == m_height && tw == m_texWidth && th == m_texHeight &&
      cw == m_cornerWidth && ch == m_cornerHeight && tcw == m_texCornerWidth &&
      tch == m_texCornerHeight)
    return;
  m_width = w;
  m_height = h;
  m_texWidth = tw;
  m_texHeight = th;
  m_cornerWidth = cw;
  m_cornerHeight = ch;
  m_texCornerWidth = tcw;
  m_texCornerHeight = tch;
  const Vertices v = Build(w, h, tw, th, cw, ch, tcw, tch);
  if (m_buffer == -1) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    m_buffer = (int32_t)name;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v.data(), GL_STATIC_DRAW);
  } else {
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)m_buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(v), v.data());
  }
}
