// The tool-bar and button-bar variants of CSurfButton:
// - CToolBarImage: one bevelled colour frame (a gradient inner area and four
//   one-pixel edges) in a vertex buffer of 30 coloured vertices;
// - CSurfToolBarButton (type codes 8, 23, 31): idle, toggled and pressed
//   frames cross-faded by the button's levels;
// - CSurfButtonBar (type code 12): a row whose children (code 13),
//   CSurfButtonBarButton, each show the slice of the bar-wide images that
//   lies under them, so the row looks like one stretched image.
//
// Threads: as CSurfButton; vertex buffers are built on the render thread and
// their names freed through the graphic store's deferred deletion.
#pragma once

#include <array>

#include "surf/surf_button.h"

class CToolBarImage {
 public:
  static constexpr int kVertices = 30;
  static constexpr int kVertexBytes = 16;  // x, y floats, z 0, R, G, B, A
  using Vertices = std::array<uint8_t, kVertices * kVertexBytes>;

  // Colours 0x00BBGGRR: fill top and bottom, light and dark edge.
  CToolBarImage(uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                uint32_t fillAlpha, uint32_t edgeAlpha, int32_t width, int32_t height);
  CToolBarImage(const CToolBarImage&) = delete;
  CToolBarImage& operator=(const CToolBarImage&) = delete;
  virtual ~CToolBarImage();

  // A new size: the buffer is rebuilt before the next draw.
  void SetSize(int32_t width, int32_t height);
  // Render thread. Opaque frames through the colour program, others (or
  // additive ones) through the per-vertex-alpha program.
  void Draw(int alpha, const float* matrix, RenderContext& ctx, int additive);
  Vertices Build() const;

  uint32_t m_colour[4];
  uint32_t m_fillAlpha, m_edgeAlpha;
  uint32_t m_buffer = 0xFFFFFFFF;
  int32_t m_width, m_height;
  uint32_t m_flags = 0;  // bit 0: rebuild before the next draw
};

class CSurfToolBarButton : public CSurfButton {
 public:
  enum { kIdle, kToggled, kPressed };

  CSurfToolBarButton(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                     uint32_t toolBarType);
  ~CSurfToolBarButton() override;

  int SetRect(int index, const CQVRect& rect, int noRedraw) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  // The layout rectangle without margins; 3 with style 0x100000.
  int HitTest(int index, SurfPoint p, CRectStack& clip) override;
  virtual void OnToolBarHook() {}

  uint32_t GetToolBarType() const { return m_toolBarType; }
  uint32_t GetColour(int colour, int state) const { return m_colours[colour][state]; }
  uint32_t GetFillAlpha(int state) const { return m_fillAlpha[state]; }
  uint32_t GetEdgeAlpha(int state) const { return m_edgeAlpha[state]; }
  CToolBarImage* GetFrame(int state) const { return m_frames[state]; }

 private:
  void DeleteFrames();
  void DrawFrame(int state, int alpha, RenderContext& ctx, int index, int additive);

  uint32_t m_toolBarType;
  uint32_t m_fillAlpha[3];
  uint32_t m_edgeAlpha[3];
  uint32_t m_colours[4][3];
  CToolBarImage* m_frames[3];
};

class CSurfButtonBar : public CSurf {
 public:
  CSurfButtonBar(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);

  CSurf* CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                     const CQVRect& rect1) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  const uint32_t* GetImageIds() const { return m_imageIds; }

 private:
  uint32_t m_imageIds[8];
};

// The texture u of bar position px for a bar of width W whose image (iw
// pixels wide, used u range U) has caps L and R; false where the map has
// no value (a cap of 0 reached, no middle, no image width).
bool BarSliceU(float* u, int32_t px, int32_t W, int32_t iw, float U, int32_t L, int32_t R);

class CSurfButtonBarButton : public CSurfButton {
 public:
  CSurfButtonBarButton(CSurfButtonBar* bar, uint32_t id, const CQVRect& rect0,
                       const CQVRect& rect1);

  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void ReleaseGraphics() override;
  CVBO* CreateImageVBO(int index, int image) override;

 private:
  CSurfButtonBar* m_bar;
};
