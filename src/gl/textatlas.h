// CTextAtlas: what a surface rendered into a bitmap (its texts, usually),
// kept as one texture with a quad buffer and drawn as one textured quad.
// The surface render pass makes one per surface on demand, renders into a
// bitmap while the atlas is dirty, hands it over with SetImage and draws it
// every frame with Render.
//
// The bitmap is premultiplied (rendered text is colour x coverage with
// alpha = coverage), so it is drawn as "over" with GL_ONE,
// GL_ONE_MINUS_SRC_ALPHA.
//
// Threads: render thread only (textures and buffers need the context).
#pragma once

#include <stdint.h>

#include <memory>

class CGLDIB;
class CQVDibDC;
class CVBO;
struct RenderContext;

class CTextAtlas {
 public:
  enum : uint32_t { kDirty = 1 };

  // Empty and dirty.
  CTextAtlas();
  CTextAtlas(const CTextAtlas&) = delete;
  CTextAtlas& operator=(const CTextAtlas&) = delete;
  // Deletes the texture; the quad's buffer name is queued.
  virtual ~CTextAtlas();

  void Invalidate() { m_flags |= kDirty; }
  bool IsDirty() const { return (m_flags & kDirty) != 0; }

  // A new texture of the bitmap (which stays the caller's); a bitmap of
  // another size also drops the quad, which the next Render rebuilds.
  void SetImage(CQVDibDC* bitmap);
  // Nothing without a texture. Makes the quad at (x, y) with the stored
  // size on first use, then draws it with the texture shader.
  void Render(const float* matrix, int alpha, const RenderContext* context = nullptr);

  uint32_t m_flags = kDirty;
  int32_t m_x = 0, m_y = 0;  // where the quad goes; read when it is built
  CGLDIB* m_texture = nullptr;
  std::unique_ptr<CVBO> m_quad;
  uint32_t m_width = 0, m_height = 0;  // of the bitmap the texture came from
  uint32_t m_mode = 2;                 // kept for the render pass
};
