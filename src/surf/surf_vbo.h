// Two small surfaces that draw coloured geometry without textures.
//
// CSurfGradient (type code 7): a vertical two-colour gradient filling the
// rectangle, chosen per display orientation; the editable text uses one as
// its background. CSurfVBO (type code 57): a list of coloured vertices given
// relative to the surface's size, drawn as a strip, triangles or a line
// strip, optionally cut to a rounded rectangle and with a soft shadow pass
// beneath. Both tint their colours when the buffer is built, so a frame
// without changes only binds and draws.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "surf/surf.h"

class CGradientVBO;

class CSurfGradient : public CSurf {
 public:
  CSurfGradient(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfGradient() override;

  // Both orientations get (top, bottom, bottom) and mode 1; no redraw.
  void SetColors(uint32_t top, uint32_t bottom);
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;

  uint32_t GetColour(int index, int which) const { return m_colours[Idx(index)][which]; }
  uint32_t GetMode() const { return m_mode; }

 private:
  uint32_t m_colours[2][3] = {{0, 0, 0}, {0, 0, 0}};
  uint32_t m_mode = 1;
  CGradientVBO* m_quad = nullptr;
};

// One vertex as the controller sends it (24 bytes).
struct SurfVertexRecord {
  uint32_t xMode, yMode;
  int32_t x, y;
  uint32_t colour;  // 0xAABBGGRR
  uint32_t reserved;
};
static_assert(sizeof(SurfVertexRecord) == 24, "wire layout");

// A vertex as GL draws it (16 bytes): x, y, z floats and r, g, b, a bytes.
struct SurfColourVertex {
  float x, y, z;
  uint8_t rgba[4];
};
static_assert(sizeof(SurfColourVertex) == 16, "coloured vertex layout");

class CSurfVBO : public CSurf {
 public:
  CSurfVBO(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfVBO() override;

  // The launcher's geometry: shadow off, depth mode kept.
  void SetVertices(int32_t primitive, int32_t blendMode, int32_t cornerRadius,
                   const SurfVertexRecord* records, uint32_t n);
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void OnCustomMessage(CQVMSG* msg) override;

  // GL vertex of record i for a W x H box, coloured with the build tint.
  SurfColourVertex BuildVertex(uint32_t i, int32_t W, int32_t H) const;

  const std::vector<SurfVertexRecord>& GetRecords() const { return m_records; }
  int32_t GetPrimitive() const { return m_primitive; }
  int32_t GetShadowAlpha() const { return m_shadowAlpha; }
  int32_t GetShadowSpread() const { return m_shadowSpread; }
  uint32_t GetBuffer(int pass) const { return pass ? m_shadowBuffer : m_mainBuffer; }
  void SetBuildTint(uint32_t tint) { m_lastTint = tint; }

 private:
  void DrawPass(int alpha, RenderContext& ctx, bool changed, int pass);

  uint32_t m_mainBuffer = 0xFFFFFFFFu, m_shadowBuffer = 0xFFFFFFFFu;
  uint32_t m_mainCount = 0, m_shadowCount = 0;
  size_t m_mainCapacity = 0, m_shadowCapacity = 0;
  int32_t m_reserved = 0;
  int32_t m_depthMode = 0;
  int32_t m_primitive = 0;
  int32_t m_blendMode = 0;
  int32_t m_cornerRadius = 0;
  std::vector<SurfVertexRecord> m_records;
  uint32_t m_lastTint = 0;
  int32_t m_shadowAlpha = 0;
  int32_t m_shadowSpread = 0;
  int32_t m_shadowFade = 0;
};
