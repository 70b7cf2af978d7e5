#include "recording_gl.h"

#include "graphics/dibdc.h"

namespace glrec {

CGLDIB* RecordingGL::MakeTexture(CQVDibDC* dib, uint32_t flags) {
  std::lock_guard<std::mutex> hold(m_lock);
  GLCall();
  Texture* t = new Texture;
  t->name = ++m_nextName;
  t->flags = flags;
  t->width = dib->GetWidth();
  t->height = dib->GetRowCount();
  for (int y = 0; y < dib->GetRowCount(); y++)
    for (int x = 0; x < dib->GetRowLength(); x++) t->pixels.push_back(*dib->GetPixelAddress(x, y));
  return Add(t);
}

}  // namespace glrec
