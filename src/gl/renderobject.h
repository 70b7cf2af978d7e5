// Render objects carry decoded camera and image frames from the thread that
// decodes them to the render thread that draws them. The decoder hands a
// frame over (an RGB buffer, a 32-bit bitmap or a YUV frame); on the render
// thread the owner first asks the object to upload what is pending
// (UpdateGL) and then to draw itself into a rectangle (Render).
//
// - CRenderObject: the reference-counted base with zoom, rotation and crop.
// - CRGBDIB: RGB, RGBA and luminance buffers and 32-bit bitmaps.
// The YUV render object, CYUVDIB, lives beside the frame descriptor (yuv.h).
//
// Threads: SetRGBBuffer, SetDIB, SetYUVFrame and GetSize may run on any
// thread; everything else runs on the render thread with the GL context
// current. Each concrete object's hand-over lock guards the pending frame and
// is held across the upload; drawing reads only what the render thread
// itself wrote. The lock is the last in the client's lock order: a thread
// holding it takes no other.
#pragma once

#include <stdint.h>

#include <array>
#include <atomic>

#include "util/qvcritical.h"
#include "util/qvrect.h"

class CQVDibDC;
class CRGBBuf;
struct RenderContext;
struct YUVFrameDesc;

// Filled by the owner for each draw.
struct RenderObjectParams {
  int32_t alpha = 255;  // 0..255
  int32_t reserved = 0;
  int32_t drawMode = 0;     // 1: mix the picture with blendColor (CRGBDIB only)
  uint32_t blendColor = 0;  // 0x00BBGGRR
  // In thousandths of the visible picture.
  int32_t cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
};

// Pixels at each edge of a picture that are not shown.
struct PictureMargins {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const PictureMargins&) const = default;
};

// One vertex of a drawn quad: position, then texture coordinate.
struct QuadVertex {
  float x, y, z, u, v;
};
using Quad = std::array<QuadVertex, 4>;  // strip order: (X0,Y0) (X0,Y1) (X1,Y0) (X1,Y1)

class CRenderObject {
 public:
  static constexpr uint32_t kNoName = 0xFFFFFFFF;
  using CornerOrder = std::array<int, 4>;

  CRenderObject() = default;
  CRenderObject(const CRenderObject&) = delete;
  CRenderObject& operator=(const CRenderObject&) = delete;

  virtual uint32_t GetTexture() { return kNoName; }
  virtual void SetYUVFrame(const YUVFrameDesc& frame) = 0;
  // Both take ownership; the base deletes what it cannot show.
  virtual void SetRGBBuffer(CRGBBuf* buffer);
  virtual void SetDIB(CQVDibDC* dib);
  virtual int WantsRedraw() { return 0; }
  virtual void UpdateGL() = 0;
  // Width in the low, height in the high 32 bits.
  virtual uint64_t GetSize() = 0;
  // 1 when drawn, 0 when there is nothing to draw. The context and the
  // column-major matrix go unchanged to the shader draws.
  virtual int Render(const CQVRect& rect, int orientation, const RenderContext* context,
                     const float* matrix, const RenderObjectParams* params) = 0;
  // Draws on the caller's triangles (textured layout, 20 bytes a vertex).
  virtual int RenderWithBuffer(const RenderContext* context, const float* matrix, int alpha,
                               uint32_t buffer, int count) = 0;
  // The picture's share of its texture in u and v (render thread): triangles
  // that name the whole picture as 0..1 scale their texture coordinates by
  // it, as a texture may be larger than its picture.
  virtual void GetPictureScale(float* u, float* v) {
    *u = m_uScale;
    *v = m_vScale;
  }
  // The GL context is gone: drop the names without GL calls.
  virtual void ForgetGL() {}
  // 0 makes the decoder replace the object; frames of any size suit here.
  virtual int MatchesSize(int width, int height, int time) { return 1; }
  // No buffer for decoding in place: 0.
  virtual int PrepareFrame(YUVFrameDesc* frame) { return 0; }
  virtual void NextBuffer() {}
  virtual void SetZoom(int zoom, int x, int y);
  virtual void SetRotation(int degrees);
  virtual int GetRotation() { return m_rotation; }

  void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the object when the count before the decrement was 1 or less.
  // Owners that may still be drawn hand the object to the main window's
  // garbage list instead, which releases it between frames.
  void Release();

  // Turns the quad's texture coordinates by the rotation (reduced modulo 360
  // and stored back): exact quarter turns at multiples of 90, corners
  // sliding linearly to the next quarter in between.
  void RotateTexCoords(Quad& quad, int extraAngle);
  // For each vertex, the vertex whose texture coordinate it takes after a
  // quarter turn of `angle` (90, 180, 270; anything else: identity).
  static CornerOrder GetCornerOrder(int angle);
  // The margins after the owner's crop; unchanged without parameters, with
  // an empty crop or an empty picture.
  static PictureMargins CropMargins(const PictureMargins& margins, int width, int height,
                                    const RenderObjectParams* params);

  // Render thread only (the owner sets zoom and rotation where it draws).
  int m_centreX = 0, m_centreY = 0;  // zoom centre, thousandths of the picture
  int m_zoom = 0;                    // thousandths; above 1000 magnifies
  int m_changed = 0;                 // the next draw rebuilds its vertices
  float m_uScale = 1.0f, m_vScale = 1.0f;
  int m_rotation = 0;  // degrees

 protected:
  // Only concrete objects are destroyed, through Release.
  virtual ~CRenderObject() = default;

  // Texture rectangle (U0, V0, U1, V1) shrunk around the zoom centre when
  // the zoom is above 1000 (not clamped to the picture).
  void ApplyZoom(float& u0, float& v0, float& u1, float& v1) const;
  // Vertex positions of `rect` for an orientation (see the sources), the
  // texture rectangle on them, the rotation applied.
  Quad BuildQuad(const CQVRect& rect, int orientation, float u0, float v0, float u1, float v1);

 private:
  std::atomic<int> m_refCount{1};
};

class CRGBDIB : public CRenderObject {
 public:
  static constexpr uint32_t kHasAlpha = 1;

  CRGBDIB() = default;

  uint32_t GetTexture() override { return m_texture; }
  void SetYUVFrame(const YUVFrameDesc&) override {}
  void SetRGBBuffer(CRGBBuf* buffer) override;
  void SetDIB(CQVDibDC* dib) override;
  void UpdateGL() override;
  uint64_t GetSize() override;
  int Render(const CQVRect& rect, int orientation, const RenderContext* context,
             const float* matrix, const RenderObjectParams* params) override;
  int RenderWithBuffer(const RenderContext* context, const float* matrix, int alpha,
                       uint32_t buffer, int count) override;
  void ForgetGL() override;

  // Render thread.
  int m_textureWidth = 1, m_textureHeight = 1;
  uint32_t m_texture = kNoName;
  uint32_t m_vertexBuffer = kNoName;
  CQVRect m_lastRect, m_lastCrop;
  int m_lastOrientation = 0;
  Quad m_quad{};
  uint32_t m_flags = 0;

 protected:
  ~CRGBDIB() override;

 private:
  void HandOver(CRGBBuf* buffer, CQVDibDC* dib);
  void UploadBuffer(CRGBBuf* buffer);
  void UploadBitmap(CQVDibDC* dib);
  void DropTexture();
  void DropVertexBuffer();
  // The texture shader's draw: mode 1 mixes with the blend colour; an
  // alpha texture is premultiplied (GL_ONE), others take the default
  // constant-alpha blending unless `plainFactors`.
  int DrawTexture(const RenderContext* context, const float* matrix, const RenderObjectParams& p,
                  uint32_t buffer, unsigned mode, int count, bool plainFactors);

  CQVCritical m_lock;  // guards the two pending fields, held across the upload
  CRGBBuf* m_pendingBuffer = nullptr;
  CQVDibDC* m_pendingDIB = nullptr;
};
