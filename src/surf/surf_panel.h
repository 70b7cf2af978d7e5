// Surfaces that arrange or transform their children.
//
// CSurfXAlign (type code 10) lays its children out in a row: centred on an
// anchor, left- or right-aligned, squeezed when they do not fit. CSurfPanel
// (25, 28, 36) draws a backdrop textured from a graphic-store image or from
// another surface's frame, optionally fading out at one edge. CSurfMirror
// (9) draws its children with a reflection setting, so that image surfaces
// among them add a mirrored copy. CSurfFlip (72) is a two-sided card whose
// children belong to the front or the back.
#pragma once

#include <stdint.h>

#include "surf/surf.h"

class CDIBDC32;

enum : uint32_t {
  SURF_XALIGN_FULL_HEIGHT = 0x10000,
  SURF_XALIGN_LEFT = 0x20000,
  SURF_XALIGN_RIGHT = 0x40000,
  SURF_XALIGN_STRETCH_LAST = 0x80000,
  SURF_XALIGN_WIDTH_CAP = 0x100000,
  SURF_FLAG_SQUEEZABLE = 0x400,  // a row child that gives up width first
  SURF_FLIP_FRONT = 0x10000000,
  SURF_FLIP_BACK = 0x20000000,
};

class CSurfXAlign : public CSurf {
 public:
  CSurfXAlign(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  // Places the children for orientation o.
  void Layout(int o);
  int32_t GetAnchor(int o) const { return m_anchor[Idx(o)]; }

 private:
  int32_t m_anchor[2] = {0, 0};
};

// The shared panel source alpha published by image surfaces that feed
// panels lives with the shader set (g_nPanelAlpha).
class CSurfPanel : public CSurf {
 public:
  CSurfPanel(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
             uint32_t typeCode);
  ~CSurfPanel() override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;

  // The backdrop vertices for w x h: x, y, z (fade 0) or x, y, z, alpha.
  static int BuildGeometry(uint32_t fadeEdge, int32_t fadeExtent, int32_t w, int32_t h,
                           float* out /* 24 floats */);

  uint32_t GetSource() const { return m_source; }
  uint32_t GetFadeEdge() const { return m_fadeEdge; }
  int32_t GetFadeExtent() const { return m_fadeExtent; }
  const CDIBDC32* GetItem() const { return m_item; }

 private:
  // The texture to draw this frame; none draws nothing.
  uint32_t FindSourceTexture();

  uint32_t m_typeCode;
  uint32_t m_source = 0x7FFF;
  CDIBDC32* m_item = nullptr;
  uint32_t m_buffer = 0xFFFFFFFFu;
  int32_t m_bufferSize[2] = {0, 0};
  uint32_t m_fadeEdge = 0;
  int32_t m_fadeExtent = 0;
};

// What a panel of type code 28 or 36 asks of the surface it shows: the
// texture of its current frame (the media surfaces implement it).
class CSurfFrameSource {
 public:
  virtual ~CSurfFrameSource() {}
  // The GL texture of the current frame; -1 when there is none yet.
  virtual uint32_t GetFrameTexture() = 0;
};

class CSurfMirror : public CSurf {
 public:
  CSurfMirror(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;

  // Reflection alpha and line offset for the context (blended during a
  // transition); false when the mirror is hidden there.
  bool Reflection(const RenderContext& ctx, int* alpha, int* reflectAlpha, int* offset) const;

 private:
  int32_t m_offset[2] = {0, 0};
  uint32_t m_reflectAlpha[2] = {0, 0};
  uint32_t m_colour = 0;
};

class CSurfFlip : public CSurf {
 public:
  CSurfFlip(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  void DrawChildren(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  int IsChildHidden(CSurf* child) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  // Type 89 is the turn; other types go to the base.
  void OnAnimation(CSurfAnimation* animation) override;
  // One turn step at v degrees.
  void OnTurnStep(int32_t v);
  uint32_t GetSide() const { return m_side; }

 private:
  uint32_t m_side = 0;
};
