// Pixels on their way to GL:
// - CGLDIB: one GL texture showing an image, with the image's size, the size
//   of the texture that holds it and the texture coordinates of the image's
//   right and bottom edge. Made from a 32-bit bitmap, or wrapping a texture
//   somebody else made (font servers, text surfaces).
// - CGLDIBMem: a CGLDIB without a texture that owns a block of pixel memory
//   (rendered text handed over as memory).
// - CRGBBuf: a plain pixel buffer that JPEG decoders fill and the RGB render
//   object uploads.
//
// Threads: a CGLDIB that owns a texture is made and destroyed on the render
// thread only, with the GL context current (its destructor deletes the
// texture at once). Code elsewhere lets one go through CGLServices, which
// queues the name instead. The reference count is atomic so that AddRef and
// Release may come from any thread; the last Release must still be on the
// render thread when the object owns a texture.
#pragma once

#include <stdint.h>

#include <atomic>

#include "gl/gl_vbo.h"

class CQVDibDC;

class CGLDIB {
 public:
  static constexpr uint32_t kNoTexture = 0xFFFFFFFF;
  // Flag bits. Other bits are kept as the caller gives them.
  enum : uint32_t {
    kHasAlpha = 1,
    kNearest = 2,          // nearest filtering, else linear
    kUploadRGB = 32,       // upload without the alpha byte
    kNotOwned = 128,       // the texture is never deleted by this object
    kAlphaFormat = 0x400,  // 8-bit coverage (GL_ALPHA): drawn tinted with a colour
  };

  // Wraps an existing texture, which this object then owns (flags 0). No GL
  // call.
  CGLDIB(uint32_t textureID, int imageWidth, int imageHeight, int textureWidth, int textureHeight);
  // Render thread: a texture of the bitmap's whole buffer (row length x rows
  // pixels, so the padding columns are in the texture and the u scale keeps
  // them out of view). The bitmap stays the caller's.
  CGLDIB(CQVDibDC* dib, uint32_t flags);
  CGLDIB(const CGLDIB&) = delete;
  CGLDIB& operator=(const CGLDIB&) = delete;
  // Deletes an owned texture at once (render thread), then the quad, whose
  // buffer name is queued.
  virtual ~CGLDIB();

  // The pixel block of a CGLDIBMem; null for a plain texture.
  virtual uint8_t* GetMemory() { return nullptr; }

  void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the object when the count reaches exactly 0.
  void Release();
  // As Release, but without a GL call, from any thread: the last reference
  // queues an owned texture (CGLDeleteQueues::DeleteTexture) for the render
  // pass instead of deleting it.
  void ReleaseQueued();
  // The GL context is gone: drop the name without a GL call.
  void ForgetTexture();
  // Hands the owned texture name to the caller (which deletes or queues it)
  // and stops owning it; kNoTexture when it owns none.
  uint32_t DetachTexture();

  uint32_t m_flags = 0;
  int m_imageWidth = 0;
  int m_imageHeight = 0;
  int m_textureWidth = 0;
  int m_textureHeight = 0;
  uint32_t m_textureID = kNoTexture;
  CVBO m_quad;  // the owner's quad for this texture; empty until built
  std::atomic<int> m_refCount{1};
  float m_uScale = 1.0f;  // image width / texture width
  float m_vScale = 1.0f;  // image height / texture height
  int m_centre = 0;       // vertical centre value of rendered text
  // Rendered text: the columns from 0 that hold its ink, at least the image
  // width (0: the image width). Layout goes by the image width; the drawn
  // quad covers these.
  int m_inkWidth = 0;
  int m_inkHeight = 0;  // likewise the rows from 0 (a descender past the image height)

  // The size to draw the image at, and the u and v of its far edges.
  int DrawnWidth() const { return m_inkWidth > m_imageWidth ? m_inkWidth : m_imageWidth; }
  int DrawnHeight() const { return m_inkHeight > m_imageHeight ? m_inkHeight : m_imageHeight; }
  float DrawnUScale() const {
    return m_textureWidth > 0 ? (float)DrawnWidth() / (float)m_textureWidth : m_uScale;
  }
  float DrawnVScale() const {
    return m_textureHeight > 0 ? (float)DrawnHeight() / (float)m_textureHeight : m_vScale;
  }
};

class CGLDIBMem : public CGLDIB {
 public:
  // Takes over `pixels` (allocated with new[]); texture name none, flag
  // kNotOwned.
  CGLDIBMem(int imageWidth, int imageHeight, int textureWidth, int textureHeight, uint8_t* pixels);
  ~CGLDIBMem() override;
  uint8_t* GetMemory() override { return m_pixels; }

 private:
  uint8_t* m_pixels;
};

class CRGBBuf {
 public:
  // The decoders' bound on a side; sizes outside 1..kMaxSide give an empty
  // buffer (no pixels, sizes 0) that render objects do not upload.
  static constexpr int kMaxSide = 8192;

  // Bytes per pixel: 1 luminance, 3 RGB, 4 RGBA. The stride is the width
  // rounded up to a multiple of 4 pixels; four spare rows below the picture
  // take block decoders' overrun. Contents are not cleared.
  CRGBBuf(int width, int height, unsigned bytesPerPixel);
  CRGBBuf(const CRGBBuf&) = delete;
  CRGBBuf& operator=(const CRGBBuf&) = delete;
  virtual ~CRGBBuf();

  bool IsEmpty() const { return m_bits == nullptr; }
  // bits + (y x stride + x) x bytes per pixel; null for an empty buffer.
  uint8_t* GetPixelPtr(int x, int y);
  // Bytes allocated: (height + 4) x bytes per pixel x stride.
  int64_t GetByteSize() const;

  unsigned m_bytesPerPixel;
  int m_width = 0;
  int m_stride = 0;
  int m_height = 0;
  uint8_t* m_bits = nullptr;
};
