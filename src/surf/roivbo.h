// CROIVBO: the nine-slice frame of the highlight cursor as one triangle
// strip of 22 vertices (x, y, z, u, v floats), stretched around a w x h
// rectangle with fixed corners taken from a tw x th texture.
//
// Render thread only. The buffer is rebuilt only when one of the six
// inputs changed; the first build creates it, later ones replace its
// contents in place.
#pragma once

#include <stdint.h>

#include <array>

class CROIVBO {
 public:
  static constexpr int kVertices = 22;
  static constexpr int kFloats = 5;
  using Vertices = std::array<float, kVertices * kFloats>;

  CROIVBO() = default;
  CROIVBO(const CROIVBO&) = delete;
  CROIVBO& operator=(const CROIVBO&) = delete;
  // The buffer name is queued for deletion on the render thread.
  virtual ~CROIVBO();

  // Frame w x h, texture tw x th, corners cw x ch (limited to just under
  // half of each side).
  void Update(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t cw, int32_t ch);
  // The strip for those inputs, as Update uploads it.
  static Vertices Build(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t cw, int32_t ch);

  int32_t m_buffer = -1;
  int32_t m_width = 0, m_height = 0;
  int32_t m_texWidth = 0, m_texHeight = 0;
  int32_t m_cornerWidth = 0, m_cornerHeight = 0;
};
