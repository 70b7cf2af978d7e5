// CSurfButtonExt (type code 71): a button drawn as a rounded rectangle in a
// fill colour with an optional picture that the controller sends as JPEG
// or PNG data (message 20125), an outline while toggled and a press
// overlay. Input and reports are CSurfButton's.
//
// Threads: pictures arrive on the dispatching thread and are uploaded and
// drawn on the render thread, both under the render-tree lock; a replaced
// picture goes to the scene's render-object garbage.
#pragma once

#include "surf/surf_button.h"

class CRenderObject;
class CRoundRectVBO;

class CSurfButtonExt : public CSurfButton {
 public:
  static constexpr uint32_t kPictureJPEG = 2;
  static constexpr uint32_t kPicturePNG = 5;
  static constexpr uint32_t kPicturePending = 0x20;
  static constexpr uint32_t kAnimPictureAlpha = 28;
  static constexpr uint32_t kCommandPictureAlpha = 0x10000;
  // The widest outline drawn around the picture rectangle while toggled.
  static constexpr uint32_t kMaxOutline = 255;

  CSurfButtonExt(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfButtonExt() override;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnImageData(uint32_t flags, CQVMSG* msg) override;
  bool ApplyLevel(uint32_t type, int32_t value) override;

  CRenderObject* GetPicture() const { return m_picture; }
  uint32_t GetPictureFlags() const { return m_pictureFlags; }
  uint32_t GetPictureAlpha() const { return m_pictureAlpha; }
  uint32_t GetBorder() const { return m_border; }
  const CQVRect& GetPictureRect(int index) const { return m_pictureRect[Idx(index)]; }

 private:
  void DropPicture();

  uint32_t m_border;
  uint32_t m_fillColour;
  uint32_t m_pressedColour;
  CRenderObject* m_picture;
  uint32_t m_pictureFlags;
  uint32_t m_pictureAlpha;
  uint32_t m_outlineColour;
  uint32_t m_outlineWidth;
  uint32_t m_outlineAlpha;
  CRoundRectVBO* m_outline;
  CQVRect m_pictureRect[2];
};
