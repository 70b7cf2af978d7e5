// What the font benches share: the paragraph they render and GL services
// that only count what a font server hands over.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "graphics/glservices.h"

namespace benchfont {

// 1000 characters of short words, the same in every font bench.
inline std::string Paragraph() {
  const char* words[] = {"the",    "evening", "lights", "in",    "kitchen", "and",    "garden",
                         "turn",   "down",    "slowly", "while", "music",   "plays",  "softly",
                         "before", "doors",   "lock",   "at",    "night",   "sensors"};
  std::string s;
  for (int i = 0; s.size() < 1000; i++) {
    if (!s.empty()) s += ' ';
    s += words[(i * 7 + i / 3) % 20];
  }
  s.resize(1000);
  return s;
}

// Memory bitmaps are freed at once and texture blocks only measured; the
// objects returned are tokens nobody dereferences.
class CCountingGL : public CGLServices {
 public:
  CGLDIB* MakeTexture(CQVDibDC*, uint32_t) override { return nullptr; }
  CGLDIB* MakeBlockTexture(const CGLTextureBlock& block) override {
    m_blocks++;
    m_bytes += (size_t)block.stride * block.rows;
    return reinterpret_cast<CGLDIB*>(this);
  }
  CGLDIB* MakeMemoryDIB(int, int, int, int, uint8_t* pixels) override {
    delete[] pixels;
    m_made++;
    return reinterpret_cast<CGLDIB*>(this);
  }
  void ReleaseDIB(CGLDIB*) override {}
  void ForgetTexture(CGLDIB*) override {}
  void DeleteTextures(const uint32_t*, int) override {}
  void DeleteBuffers(const uint32_t*, int) override {}
  void DeleteFramebuffers(const uint32_t*, int) override {}
  void DeleteRenderbuffers(const uint32_t*, int) override {}
  void DeletePrograms(const uint32_t*, int) override {}
  int m_made = 0;
  int m_blocks = 0;
  size_t m_bytes = 0;
};

}  // namespace benchfont
