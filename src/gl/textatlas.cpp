#include "gl/textatlas.h"

#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/glapi.h"
#include "gl/shaders.h"
#include "graphics/dibdc.h"

CTextAtlas::CTextAtlas() {}

CTextAtlas::~CTextAtlas() {
  if (m_texture != nullptr) m_texture->Release();
}

void CTextAtlas::SetImage(CQVDibDC* bitmap) {
  if (bitmap == nullptr) return;
  const uint32_t width = (uint32_t)bitmap->GetWidth(), height = (uint32_t)bitmap->GetRowCount();
  if (width != m_width || height != m_height) m_quad.reset();
  if (m_texture != nullptr) m_texture->Release();
  m_texture = new CGLDIB(bitmap, 0);
  m_width = width;
  m_height = height;
}

void CTextAtlas::Render(const float* matrix, int alpha, const RenderContext* context) {
  if (m_texture == nullptr || g_pShaderTexture == nullptr) return;
  if (!m_quad) {
    m_quad = std::make_unique<CVBO>();
    m_quad->SetQuad(m_x, m_y, (int)m_width, (int)m_height, m_texture, 0);
  }
  g_pShaderTexture->Draw(context, matrix, alpha, m_quad->m_bufferID, m_texture->m_textureID,
                         GL_TRIANGLE_STRIP, 4, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
