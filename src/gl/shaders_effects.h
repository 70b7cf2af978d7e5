// The effect cache: fragment shaders the controller sends for live
// backgrounds, each linked with one fixed vertex shader into a program and
// kept in one of eight slots under the controller's 16-byte effect id with a
// reference count, so that surfaces showing the same effect share a program
// and a program is replaced only when nobody uses it.
//
// A slot is free until an effect is compiled into it; from then on it holds
// that effect (with its program, or with none when the shader did not
// build: such an effect draws nothing and is not compiled again while it
// holds the slot). Render thread only, like the rest of the shader set.
#pragma once

#include <stdint.h>

#include <string>

#include "gl/shaders.h"

// A controller's shader source made fit for desktop GLSL 1.10: empty
// definitions of the embedded-GL precision qualifiers, then the source with
// its precision statements blanked.
std::string DesktopShaderSource(const char* source);

class CShaderEffects : public CGLProgram {
 public:
  static constexpr int kSlots = 8;
  // Effect vertex: x, y, z; u, v; colour 1 r, g, b; colour 2 r, g, b.
  static constexpr int kStride = 44;

  ~CShaderEffects() override;

  // The first slot holding an effect with this id, else -1.
  int Find(const uint8_t* id) const;
  // Compiles into the first free slot, or else the first slot whose count
  // is 0 (its program deleted). -1 when no slot can be had. The count is
  // not changed.
  int Compile(const uint8_t* id, const char* fragment);
  void AddRef(const uint8_t* id);
  // No lower bound: a count below 0 keeps the slot from ever being reused.
  void Release(const uint8_t* id);
  // A strip of 4 effect vertices. Blend mode 3: constant-alpha blending; 1:
  // GL_SRC_ALPHA, GL_ONE; 0: GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA; others
  // keep the blend function. Nothing for a slot outside 0..7 or one without
  // a program.
  void Draw(const RenderContext* context, const float* matrix, int slot, int alpha, uint32_t buffer,
            uint32_t timeMs, int blendMode);

  struct Slot {
    int32_t refCount = 0;
    uint8_t id[16] = {0};
    bool used = false;
    int32_t program = -1;
    int32_t position = -1, texCoord = -1, colour1 = -1, colour2 = -1, time = -1, mvp = -1;
  };
  const Slot& GetSlot(int i) const { return m_slots[i]; }

 private:
  Slot m_slots[kSlots];
};

extern CShaderEffects* g_pShaderEffects;
