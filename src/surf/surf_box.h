// Boxes filled with vertex-coloured geometry and no texture.
//
// CSurfColorBox (type code 22): a rectangle with a colour and an opacity at
// each corner, blended across it. CSurfBorderBox (type code 20): a border
// shading from an outer to an inner colour and from top to bottom around a
// centre with a gradient of its own. Both take the tint of the render
// context when the buffer is built and rebuild only when size, orientation,
// tint or payload change.
#pragma once

#include <stdint.h>

#include <vector>

#include "surf/surf.h"
#include "surf/surf_vbo.h"

// Colour box triangles (6 vertices); `mirror` swaps left and right.
std::vector<SurfColourVertex> BuildColorBoxGeometry(int32_t W, int32_t H, bool mirror,
                                                    const uint32_t colours[4],
                                                    const uint32_t opacities[4], uint32_t tint);
// Border box triangles (54 vertices) with border width b, lowered to fit.
std::vector<SurfColourVertex> BuildBorderBoxGeometry(int32_t W, int32_t H, uint32_t border,
                                                     const uint32_t colours[6],
                                                     const uint32_t opacities[6], uint32_t tint);
// The border width a W x H border box draws with.
int32_t BorderBoxWidth(int32_t W, int32_t H, uint32_t border);

// Shared paint and buffer handling of the two boxes.
class CSurfBoxBase : public CSurf {
 public:
  CSurfBoxBase(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
               uint32_t kind);
  ~CSurfBoxBase() override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

  uint32_t GetBuffer() const { return m_buffer; }
  // Geometry builds so far (tests compare it across frames).
  uint32_t GetBuildCount() const { return m_builds; }

 protected:
  virtual std::vector<SurfColourVertex> Build(int32_t W, int32_t H) = 0;
  virtual int BlendSelector() const { return 0; }

  uint32_t m_tintUsed = 0;
  uint32_t m_buffer = 0xFFFFFFFFu;
  uint32_t m_builds = 0;
};

class CSurfColorBox : public CSurfBoxBase {
 public:
  CSurfColorBox(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  uint32_t GetCornerColour(int i) const { return m_colours[i]; }
  uint32_t GetCornerOpacity(int i) const { return m_opacities[i]; }

 protected:
  std::vector<SurfColourVertex> Build(int32_t W, int32_t H) override;
  int BlendSelector() const override { return (m_style & 0x40000) ? 1 : 0; }

 private:
  uint32_t m_colours[4] = {0, 0, 0, 0};
  uint32_t m_opacities[4] = {0, 0, 0, 0};
};

class CSurfBorderBox : public CSurfBoxBase {
 public:
  CSurfBorderBox(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  uint32_t GetBorder() const { return m_border; }

 protected:
  std::vector<SurfColourVertex> Build(int32_t W, int32_t H) override;

 private:
  uint32_t m_colours[6] = {0, 0, 0, 0, 0, 0};
  uint32_t m_opacities[6] = {0, 0, 0, 0, 0, 0};
  uint32_t m_border = 1;
};
