// Small pieces the widget surfaces share: the integer square root their
// coverage rules are written in, and textures made from bytes built on the
// processor.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "util/intsqrt.h"

inline uint32_t SurfIntSqrt(uint64_t value) {
  return QVIntSqrt(value);
}

// Render thread: a new texture of `format` (GL_ALPHA or GL_RGBA) holding
// width x height pixels of `bytes`, linear filtering, clamped to the edges.
uint32_t SurfUploadTexture(uint32_t format, int width, int height, const void* bytes);

// Render thread: deletes a texture name unless it is none (-1), then sets it
// to none.
void SurfDeleteTexture(uint32_t& name);
