#include "gl/gl_es.h"

#include <vector>

#include "gl/glapi.h"
#include "gl/glupload.h"
#include "graphics/dibdc.h"
#include "graphics/gldeletes.h"
#include "util/qvdiag.h"

CGLDIB::CGLDIB(uint32_t textureID, int imageWidth, int imageHeight, int textureWidth,
               int textureHeight)
    : m_imageWidth(imageWidth),
      m_imageHeight(imageHeight),
      m_textureWidth(textureWidth),
      m_textureHeight(textureHeight),
      m_textureID(textureID),
      m_uScale((float)imageWidth / (float)textureWidth),
      m_vScale((float)imageHeight / (float)textureHeight) {}

CGLDIB::CGLDIB(CQVDibDC* dib, uint32_t flags)
    : m_flags(flags),
      m_imageWidth(dib->GetWidth()),
      m_imageHeight(dib->GetRowCount()),
      m_textureWidth(dib->GetRowLength()),
      m_textureHeight(dib->GetRowCount()),
      m_uScale((float)dib->GetWidth() / (float)dib->GetRowLength()),
      m_vScale(1.0f) {
  GLuint name = 0;
  glGenTextures(1, &name);
  QV_ASSERT(name != 0);
  m_textureID = name;
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLint filter = (flags & kNearest) ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  if (dib->GetAlphaDIB()) m_flags |= kHasAlpha;

  // A bitmap too large to have pixels gets a texture name without storage
  // rather than a driver read from a null block.
  const int w = m_textureWidth, h = m_textureHeight;
  if (dib->GetBits() != nullptr) {
    if (!(flags & kUploadRGB)) {
      CGLUploads::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                             dib->GetBits());
    } else {
      // Rows of a multiple of 4 pixels stay 4-byte aligned at 3 bytes each.
      std::vector<uint8_t> rgb((size_t)w * h * 3);
      const uint8_t* src = (const uint8_t*)dib->GetPixelAddress(0, 0);
      for (size_t i = 0, n = (size_t)w * h; i < n; i++) {
        rgb[3 * i] = src[4 * i];
        rgb[3 * i + 1] = src[4 * i + 1];
        rgb[3 * i + 2] = src[4 * i + 2];
      }
      CGLUploads::TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

CGLDIB::~CGLDIB() {
  if (!(m_flags & kNotOwned) && m_textureID != kNoTexture) {
    GLuint name = m_textureID;
    glDeleteTextures(1, &name);
  }
}

void CGLDIB::Release() {
  if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CGLDIB::ReleaseQueued() {
  if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  CGLDeleteQueues::DeleteTexture(DetachTexture());
  delete this;
}

void CGLDIB::ForgetTexture() {
  m_flags |= kNotOwned;
  m_textureID = kNoTexture;
}

uint32_t CGLDIB::DetachTexture() {
  uint32_t name = (m_flags & kNotOwned) ? kNoTexture : m_textureID;
  m_flags |= kNotOwned;
  return name;
}

CGLDIBMem::CGLDIBMem(int imageWidth, int imageHeight, int textureWidth, int textureHeight,
                     uint8_t* pixels)
    : CGLDIB(kNoTexture, imageWidth, imageHeight, textureWidth, textureHeight), m_pixels(pixels) {
  m_flags |= kNotOwned;
}

CGLDIBMem::~CGLDIBMem() {
  delete[] m_pixels;
}

CRGBBuf::CRGBBuf(int width, int height, unsigned bytesPerPixel) : m_bytesPerPixel(bytesPerPixel) {
  // A negative or oversized side would ask the allocator for an impossible
  // block, which throws; the client throws nothing, so it stays empty.
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide || bytesPerPixel < 1 ||
      bytesPerPixel > 4)
    return;
  m_width = width;
  m_stride = (width & 3) ? (width & ~3) + 4 : width;
  m_height = height;
  m_bits = new uint8_t[(size_t)GetByteSize()];
}

CRGBBuf::~CRGBBuf() {
  delete[] m_bits;
}

int64_t CRGBBuf::GetByteSize() const {
  if (m_width == 0) return 0;
  return ((int64_t)m_height + 4) * m_bytesPerPixel * m_stride;
}

uint8_t* CRGBBuf::GetPixelPtr(int x, int y) {
  if (!m_bits) return nullptr;
  return m_bits + (y * m_stride + x) * (int)m_bytesPerPixel;
}
