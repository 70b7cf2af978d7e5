// CSurfImageStore: shows an image of the graphic store, one id per display
// orientation, stretched to the client rectangle or fitted with its aspect
// ratio. Type code 2 draws the image as it is, 42 can tint it with four
// corner colours, 68 draws it as a two-colour mask; each can desaturate by
// an animated amount and draws a mirrored copy under a mirror surface. The
// launcher's icons derive from it.
#pragma once

#include <stdint.h>

#include "surf/surf.h"

class CDIBDC32;
class CTextureColorVBO;
struct SubImageRect;

enum : uint32_t {
  SURF_IMAGE_FIT = 0x20000,
  SURF_IMAGE_SIZED = 0x100000,
  SURF_IMAGE_CORNERS = 0x200000,
  SURF_IMAGE_VISIBLE_PART = 0x400000,
  SURF_FLAG_REFETCH = 0x800000,
};

class CSurfImageStore : public CSurf {
 public:
  CSurfImageStore(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                  uint32_t typeCode);
  ~CSurfImageStore() override;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void ReleaseGraphics() override;
  void OnCustomMessage(CQVMSG* msg) override;
  // Both ids; nothing else (the launcher's icon releases after a change).
  virtual void SetImageId(uint32_t id);
  // Type 28 is the saturation; other types go to the base.
  void OnAnimation(CSurfAnimation* animation) override;
  // One step of the saturation animation.
  void OnSaturationStep(int32_t value);

  // The size the graphic store is asked for (0: the image as stored).
  uint32_t FetchSize() const;
  // Where an image part of source's size is drawn in an orientation: the
  // client rectangle, or the largest rectangle of source's aspect ratio
  // centred in it (SURF_IMAGE_FIT).
  CQVRect DrawnRect(int index, const CQVRect& source) const;
  uint32_t GetImageId(int index) const { return m_imageId[Idx(index)]; }
  uint32_t GetSaturation() const { return m_saturation; }
  uint32_t GetCornerColour(int i) const { return m_corners[i]; }
  uint32_t GetMaskColour(int i) const { return m_mask[i]; }
  const CDIBDC32* GetItem() const { return m_item; }
  const CTextureColorVBO* GetColourQuad() const { return m_colourQuad; }

 protected:
  // The item shown in an orientation, with a reference of its own (null
  // when there is none): here the graphic store's image of that id.
  virtual CDIBDC32* FetchItem(int index);
  // Whether the image is drawn through the four corner colours.
  virtual bool TintsCorners() const { return m_kind == 42 && (m_style & SURF_IMAGE_CORNERS); }

  uint32_t m_imageId[2] = {0, 0};
  CDIBDC32* m_item = nullptr;
  CTextureColorVBO* m_colourQuad = nullptr;
  uint32_t m_saturation = 255;
  uint32_t m_corners[4] = {0, 0, 0, 0};
  uint32_t m_mask[2] = {0, 0};
};
