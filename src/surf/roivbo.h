// CROIVBO: the nine-slice frame of the highlight cursor as one triangle
// strip of 22 vertices (x, y, z, u, v floats), stretched around a w x h
// rectangle with fixed corners taken from a tw x th texture.
//
// Render thread only. The buffer is rebuilt only when one of its inputs
// changed; the first build creates it, later ones replace its contents in
// place.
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

  // Frame w x h, texture tw x th, corners cw x ch (kept between 0 and just
  // under half of each side) showing the texture's corners of tcw x tch
  // texels, scaled with the frame's corners when those are limited; without
  // them the texture's corners are as large as the frame's.
  void Update(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t cw, int32_t ch) {
    Update(w, h, tw, th, cw, ch, cw, ch);
  }
  void Update(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t cw, int32_t ch, int32_t tcw,
              int32_t tch);
  // The strip for those inputs, as Update uploads it.
  static Vertices Build(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t cw, int32_t ch) {
    return Build(w, h, tw, th, cw, ch, cw, ch);
  }
  static Vertices Build(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t cw, int32_t ch,
                        int32_t tcw, int32_t tch);

  int32_t m_buffer = -1;
  int32_t m_width = 0, m_height = 0;
  int32_t m_texWidth = 0, m_texHeight = 0;
  int32_t m_cornerWidth = 0, m_cornerHeight = 0;
  int32_t m_texCornerWidth = 0, m_texCornerHeight = 0;
};
