#include "gl/yuv.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders_yuv.h"
#include "graphics/gldeletes.h"
#include "util/qvdiag.h"

namespace {
constexpr int kSpareRows = 32;
constexpr int kMaxSide = 8192;
}  // namespace

CYUVBuffer::CYUVBuffer() {
  m_desc.tag = -1;
}

CYUVBuffer::~CYUVBuffer() = default;

bool CYUVBuffer::SetSize(int w, int h) {
  if (w == m_desc.width && h == m_desc.height && m_y) return true;
  m_y.reset();
  m_u.reset();
  m_v.reset();
  m_sizeY = m_sizeChroma = 0;
  m_desc.planeY = m_desc.planeU = m_desc.planeV = nullptr;
  m_desc.strideY = m_desc.strideU = m_desc.strideV = 0;
  m_desc.width = m_desc.height = 0;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  const size_t rows = (size_t)h + kSpareRows;
  const size_t sizeY = rows * (size_t)w;
  const size_t sizeChroma = rows * (size_t)(w / 2) / 2;
  m_y.reset(new (std::nothrow) uint8_t[sizeY]);
  m_u.reset(new (std::nothrow) uint8_t[sizeChroma ? sizeChroma : 1]);
  m_v.reset(new (std::nothrow) uint8_t[sizeChroma ? sizeChroma : 1]);
  if (!m_y || !m_u || !m_v) {
    m_y.reset();
    m_u.reset();
    m_v.reset();
    return false;
  }
  m_sizeY = sizeY;
  m_sizeChroma = sizeChroma;
  m_desc.planeY = m_y.get();
  m_desc.planeU = m_u.get();
  m_desc.planeV = m_v.get();
  m_desc.strideY = w;
  m_desc.strideU = m_desc.strideV = w / 2;
  m_desc.width = w;
  m_desc.height = h;
  return true;
}

// ---- CYUVDIB ----

namespace {

// `rows` rows of `want` bytes (at most the source stride) into rows of
// `blockWidth` bytes, the rest of each row repeating its last sample: the
// texture is drawn with linear filtering, so the picture's last column is
// blended with the one after it, which must not bring in another colour
// (zeros made a green fringe along the right edge of every picture whose
// block is wider than the picture).
void CopyPlane(uint8_t* dst, int blockWidth, const uint8_t* src, int stride, int want, int rows) {
  const int n = std::min(std::min(want, stride), blockWidth);
  for (int r = 0; r < rows; r++) {
    uint8_t* out = dst + (size_t)r * blockWidth;
    memcpy(out, src + (size_t)r * stride, (size_t)n);
    memset(out + n, n > 0 ? out[n - 1] : 0, (size_t)(blockWidth - n));
  }
}

bool StrideFits(int stride, int least) {
  return stride > 0 && stride >= least && stride <= CYUVDIB::kMaxStride;
}

// Uploads one luminance plane into `name`, making the texture when missing.
void UploadPlane(uint32_t& name, int width, int height, const uint8_t* pixels) {
  if (name == CRenderObject::kNoName) {
    GLuint fresh = 0;
    glGenTextures(1, &fresh);
    name = fresh;
    glBindTexture(GL_TEXTURE_2D, fresh);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    CGLUploads::TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, GL_LUMINANCE,
                           GL_UNSIGNED_BYTE, pixels);
  } else {
    glBindTexture(GL_TEXTURE_2D, name);
    CGLUploads::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                              pixels);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void DeleteTexture(uint32_t& name) {
  if (name == CRenderObject::kNoName) return;
  GLuint n = name;
  glDeleteTextures(1, &n);
  name = CRenderObject::kNoName;
}

}  // namespace

CYUVDIB::CYUVDIB(int layout) : m_layout(layout) {}

CYUVDIB::~CYUVDIB() {
  DropTextures();
  CGLDeleteQueues::DeleteBuffer(m_vertexBuffer);
}

void CYUVDIB::DropTextures() {
  DeleteTexture(m_texU);
  DeleteTexture(m_texV);
  DeleteTexture(m_texY);
}

void CYUVDIB::SetYUVFrame(const YUVFrameDesc& frame) {
  const int w = frame.width, h = frame.height;
  if (w < 1 || w > kMaxWidth || h < 1 || h > kMaxHeight) {
    QV_ASSERT(false);
    return;
  }
  // The copy reads each plane with its own stride; a stride below the row
  // it must hold, or a missing plane, would read outside the decoder's block.
  // Layout 1 carries U and V interleaved in planeU (two bytes a sample).
  const bool interleaved = m_layout == kLayoutInterleaved;
  if (frame.planeY == nullptr || frame.planeU == nullptr ||
      (!interleaved && frame.planeV == nullptr) || !StrideFits(frame.strideY, w) ||
      !StrideFits(frame.strideU, interleaved ? 2 * ((w + 1) / 2) : w / 2) ||
      (!interleaved && !StrideFits(frame.strideV, w / 2)))
    return;
  const int blockWidth = frame.strideY + (frame.strideY & 1);
  const int blockHeight = h + (h & 1);
  const int chromaWidth = blockWidth / 2, chromaRows = blockHeight / 2;
  const int chromaWant = (w + 1) / 2;

  m_lock.Lock();
  m_frameWidth = w;
  m_frameHeight = h;
  m_blockWidth = blockWidth;
  m_blockHeight = blockHeight;
  m_strideY = frame.strideY;
  m_strideU = frame.strideU;
  m_strideV = frame.strideV;
  m_margins = {frame.left, frame.right, frame.top, frame.bottom};
  m_range = frame.range;
  m_matrix = frame.matrix;
  m_y.resize((size_t)blockWidth * blockHeight);
  m_u.resize((size_t)chromaWidth * chromaRows);
  m_v.resize((size_t)chromaWidth * chromaRows);
  CopyPlane(m_y.data(), blockWidth, frame.planeY, frame.strideY, w, h);
  // An odd height repeats its last row, so that the chroma rows pair up.
  if (blockHeight > h)
    memcpy(&m_y[(size_t)h * blockWidth], &m_y[(size_t)(h - 1) * blockWidth], (size_t)blockWidth);
  if (interleaved) {
    // Split at the hand-over: the textures and the shader stay planar.
    m_strideV = frame.strideU;
    for (int r = 0; r < chromaRows; r++) {
      const uint8_t* in = frame.planeU + (size_t)r * frame.strideU;
      uint8_t* u = &m_u[(size_t)r * chromaWidth];
      uint8_t* v = &m_v[(size_t)r * chromaWidth];
      const int n = std::min(chromaWant, chromaWidth);
      for (int i = 0; i < n; i++) {
        u[i] = in[2 * i];
        v[i] = in[2 * i + 1];
      }
      memset(u + n, 0, (size_t)(chromaWidth - n));
      memset(v + n, 0, (size_t)(chromaWidth - n));
    }
  } else {
    CopyPlane(m_u.data(), chromaWidth, frame.planeU, frame.strideU, chromaWant, chromaRows);
    CopyPlane(m_v.data(), chromaWidth, frame.planeV, frame.strideV, chromaWant, chromaRows);
  }
  m_fresh = true;
  m_lock.Unlock();
}

uint64_t CYUVDIB::GetSize() {
  m_lock.Lock();
  const uint64_t size = (uint64_t)(uint32_t)m_frameWidth | (uint64_t)(uint32_t)m_frameHeight << 32;
  m_lock.Unlock();
  return size;
}

void CYUVDIB::GetCopySizes(size_t* y, size_t* chroma) {
  m_lock.Lock();
  *y = m_y.size();
  *chroma = m_u.size();
  m_lock.Unlock();
}

void CYUVDIB::UpdateGL() {
  m_lock.Lock();
  const bool missing = m_texY == kNoName || m_texU == kNoName || m_texV == kNoName;
  // An unchanged frame whose textures exist uploads nothing.
  if (m_frameWidth == 0 || (!m_fresh && !missing)) {
    m_lock.Unlock();
    return;
  }
  if (m_blockWidth != m_textureWidth || m_blockHeight != m_textureHeight) DropTextures();
  // A new picture size moves the texture coordinates of the quad.
  if (m_blockWidth != m_textureWidth || m_blockHeight != m_textureHeight ||
      m_frameWidth != m_shownWidth || m_frameHeight != m_shownHeight) {
    CGLDeleteQueues::DeleteBuffer(m_vertexBuffer);
    m_vertexBuffer = kNoName;
  }
  m_textureWidth = m_blockWidth;
  m_textureHeight = m_blockHeight;
  // Chroma rows of odd length are not 4-byte aligned.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  UploadPlane(m_texU, m_blockWidth / 2, m_blockHeight / 2, m_u.data());
  UploadPlane(m_texV, m_blockWidth / 2, m_blockHeight / 2, m_v.data());
  UploadPlane(m_texY, m_blockWidth, m_blockHeight, m_y.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  m_shownWidth = m_frameWidth;
  m_shownHeight = m_frameHeight;
  m_shownMargins = m_margins;
  m_shownRange = m_range;
  m_shownMatrix = m_matrix;
  m_fresh = false;
  m_lock.Unlock();
}

void CYUVDIB::ForgetGL() {
  m_texY = m_texU = m_texV = kNoName;
}

int CYUVDIB::Render(const CQVRect& rect, int orientation, const RenderContext* context,
                    const float* matrix, const RenderObjectParams* params) {
  if (m_texY == kNoName) return 0;
  if (orientation == 1) orientation = m_lastOrientation;
  const PictureMargins cropped = CropMargins(m_shownMargins, m_shownWidth, m_shownHeight, params);
  bool rebuild = true;
  if (m_vertexBuffer != kNoName) {
    if (cropped != m_lastCropped)
      Trace("Crop Changed %d %d %d %d\n", cropped.left, cropped.right, cropped.top, cropped.bottom);
    else if (orientation == m_lastOrientation && rect == m_lastRect && !m_changed)
      rebuild = false;
  }
  m_lastRect = rect;
  m_lastOrientation = orientation;
  m_lastCropped = cropped;
  if (rebuild) {
    CGLDeleteQueues::DeleteBuffer(m_vertexBuffer);
    m_vertexBuffer = kNoName;
    m_changed = 0;
    QV_ASSERT(m_textureWidth > 0 && m_textureHeight > 0);
    const float s = (float)m_textureWidth, t = (float)m_textureHeight;
    float u0 = (float)cropped.left / s, u1 = (float)(m_shownWidth - cropped.right) / s;
    float v0 = (float)cropped.top / t, v1 = (float)(m_shownHeight - cropped.bottom) / t;
    ApplyZoom(u0, v0, u1, v1);
    m_quad = BuildQuad(rect, orientation, u0, v0, u1, v1);
    size_t capacity = 0;
    CGLUploads::FillArrayBuffer(m_vertexBuffer, capacity, m_quad.data(), sizeof(m_quad));
    Trace("Vtx Buf Created %d %d %dx%d %.3fx%.3f\n", rect.x, rect.y, rect.width, rect.height, u1,
          v1);
  }
  return DrawPlanar(context, matrix, params ? params->alpha : 255, m_vertexBuffer,
                    GL_TRIANGLE_STRIP, 4);
}

int CYUVDIB::RenderWithBuffer(const RenderContext* context, const float* matrix, int alpha,
                              uint32_t buffer, int count) {
  if (m_texY == kNoName) return 0;
  return DrawPlanar(context, matrix, alpha, buffer, GL_TRIANGLES, count);
}

void CYUVDIB::GetPictureScale(float* u, float* v) {
  *u = m_textureWidth > 0 ? (float)m_shownWidth / (float)m_textureWidth : 1.0f;
  *v = m_textureHeight > 0 ? (float)m_shownHeight / (float)m_textureHeight : 1.0f;
}

int CYUVDIB::DrawPlanar(const RenderContext* context, const float* matrix, int alpha,
                        uint32_t buffer, unsigned mode, int count) {
  // Without the shader set (no GL window yet) nothing can be drawn.
  if (g_pShaderYUV422 == nullptr) return 0;
  g_pShaderYUV422->DrawPlanar(context, matrix, alpha, buffer, m_texY, m_texU, m_texV, mode, count,
                              YUVColourCoding{m_shownRange, m_shownMatrix});
  return 1;
}

int KHRImageAvailable(void* descriptor) {
  memset(descriptor, 0, 40);
  return 0;
}
