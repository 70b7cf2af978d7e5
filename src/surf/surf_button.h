// CSurfButton: the controller's push button (type codes 4, 26, 27, 48, 53).
// It shows up to four graphic-store images per orientation and cross-fades
// between an idle (image 0), a pressed (1) and a toggled (2) look by two
// levels in 32nds; it reports presses, releases and auto-repeats (20201),
// can be a horizontal or vertical slider (20207), can drive the output
// volume and plays the click sound. CSurfRoundButton (type code 59) draws
// the same states as rounded rectangles blended from three colour records.
//
// Threads: input on the main thread and painting on the render thread, both
// under the scene's render-tree lock; the repeat timer fires on the render
// thread under the timer lock; payloads arrive on the dispatching thread
// under the render-tree lock.
#pragma once

#include <algorithm>

#include "surf/surf.h"

class CDIBDC32;
class CVBO;

// Style bits of buttons.
enum : uint32_t {
  BUTTON_STYLE_TOGGLED = 0x2,
  BUTTON_STYLE_HIT2 = 0x1000,
  BUTTON_STYLE_NO_IDLE = 0x40000,
  BUTTON_STYLE_TOGGLE = 0x80000,
  BUTTON_STYLE_HIT2_B = 0x100000,
  BUTTON_STYLE_NO_HIGHLIGHT = 0x200000,
  BUTTON_STYLE_REPEAT = 0x400000,
  BUTTON_STYLE_REPORT_PRESS = 0x800000,
  BUTTON_STYLE_REPORT_RELEASE = 0x1000000,
  BUTTON_STYLE_HSLIDER = 0x2000000,
  BUTTON_STYLE_VSLIDER = 0x4000000,
  BUTTON_STYLE_LOCKOUT = 0x8000000,
  BUTTON_STYLE_NO_CLICK = 0x10000000,
  BUTTON_STYLE_FOUR_IMAGES = 0x20000000,
  BUTTON_STYLE_VOLUME = 0x40000000,
  BUTTON_STYLE_CLICK_ON_RELEASE = 0x80000000u,
};

// Button state flags (beside the base's).
enum : uint32_t {
  BUTTON_FLAG_REBUILD_VBO = 0x400000,
  BUTTON_FLAG_RELOAD = 0x800000,
};

// Animation types a button applies.
enum : uint32_t {
  BUTTON_ANIM_PRESS = 0,
  BUTTON_ANIM_TOGGLE = 1,
  BUTTON_ANIM_THIRD = 10,
  BUTTON_ANIM_CROSSFADE = 31,
};

// Weights in 32nds of images 0 (idle), 1 (pressed) and 2 (toggled) for a
// press level p and a toggle level t.
struct ButtonWeights {
  int32_t w[3];
};
ButtonWeights ComputeButtonWeights(int32_t p, int32_t t);

// The factory of the reader's type table for the button codes.
CSurf* MakeButtonSurf(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                      uint32_t code);

class CSurfButton : public CSurf {
 public:
  static constexpr uint32_t kRepeatMs = 250;
  static constexpr uint32_t kNoImage = 0;

  CSurfButton(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
              uint32_t kind);
  ~CSurfButton() override;

  void SetStyle(uint32_t style) override;
  int SetRect(int index, const CQVRect& rect, int noRedraw) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void SetProperty(uint32_t code, uint32_t value1, uint32_t value2, uint32_t ms) override;
  void ReleaseGraphics() override;
  void OnTimer() override;
  void OnAnimation(CSurfAnimation* animation) override;
  void SlideToEdge(int index, int32_t direction, int32_t speed, const CQVRect& cursor) override;

  // Input (main thread, render-tree lock held).
  int HitTest(int index, SurfPoint p, CRectStack& clip) override;
  int QueryCursor(int index, SurfPoint p, CRectStack& clip) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerCancel(int index, SurfPoint p) override;

  // Finds images 0 to 3 of the orientation in the graphic store, each with
  // a reference of its own.
  virtual void LoadImages(int index);
  // Lets the four images go and asks for a reload and new geometry.
  virtual void ReleaseImages();
  // A new vertex buffer for one image at the button's size; null when the
  // image has no texture.
  virtual CVBO* CreateImageVBO(int index, int image);

  // Applies a new level of one of the button's animation types; false for
  // types that are not the button's.
  virtual bool ApplyLevel(uint32_t type, int32_t value);

  // Graphic-store id of image (0..3) for an orientation.
  uint32_t GetImageId(int image, int index) const { return m_imageIds[image * 2 + Idx(index)]; }
  int32_t GetPressLevel() const { return m_pressLevel; }
  int32_t GetToggleLevel() const { return m_toggleLevel; }
  int32_t GetThirdLevel() const { return m_thirdLevel; }
  int32_t GetCrossFadeLevel() const { return m_crossFadeLevel; }
  uint32_t GetCrossFadeId() const { return m_crossFadeId; }
  uint32_t IsPressed() const { return m_pressed; }
  uint32_t GetAdditiveBits() const { return m_additive; }
  uint32_t GetVolumeChannel() const { return m_volumeChannel; }
  const int32_t* GetHitMargins() const { return m_margins; }
  CDIBDC32* GetImage(int image) const { return m_images[image & 3]; }

  // The image-id part of a payload (also the button bar's); the header
  // flags are the top four bits of the surface header.
  static void ReadImageIds(CQVMSG* msg, uint32_t headerBits, uint32_t style, uint32_t ids[8]);

 protected:
  // A new cross-fade image id: the old item goes, the new one is found.
  void SetCrossFadeImage(uint32_t id);
  // The layout rectangle enlarged by the hit margins, in local coordinates.
  CQVRect LocalHitRect(int index) const;
  // Pushes the hit rectangle (screen coordinates) onto the clip stack and
  // answers its visible part in local coordinates; the caller pops.
  CQVRect PushHitClip(int index, CRectStack& clip);
  void SendButtonReport(uint32_t state, const uint32_t* pointerFlags);
  // Moves a level (press, toggle, cross-fade) to a target over ms.
  void AnimateLevel(uint32_t type, int32_t from, int32_t to, uint32_t ms, int nonBlocking);

  uint32_t m_imageIds[8];
  uint32_t m_crossFadeId;
  int32_t m_crossFadeLevel;
  CDIBDC32* m_crossFade;
  CDIBDC32* m_images[4];
  CVBO* m_imageVBO[4];
  int32_t m_pressLevel;
  int32_t m_toggleLevel;
  int32_t m_thirdLevel;
  uint32_t m_pressed;
  int32_t m_dragOrigin[4];
  uint32_t m_additive;
  uint32_t m_volumeChannel;
  int32_t m_margins[4];  // left, right, top, bottom
  uint32_t m_repeatPeriod;
  uint32_t m_paintedOrientation;

  // Draws one image (0..3) at weight w in 32nds, and its mirrored copy
  // when the clip stack carries a reflection. The button itself draws
  // images 0, 1 and 2; image 3 is loaded for subclasses that show it.
  void DrawImage(int image, int32_t weight, int alpha, CRectStack& clip, RenderContext& ctx,
                 int index);
};

class CRoundRectVBO;

// One layer of a round button's state: two colours (the shape buffer's
// colour words as the controller sends them), radius r, two shape values p
// and q, edge width e and the layer flags (0x40000: additive).
struct RoundButtonLayer {
  uint32_t colourA = 0, colourB = 0;
  uint16_t r = 0, p = 0, q = 0, e = 0;
  uint32_t flags = 0;
};
struct RoundButtonState {
  RoundButtonLayer layer[3];
};
// The state between two records at weight w (32nds): colours by
// BlendColor32, the four values likewise, the flags of the record whose
// look dominates.
RoundButtonState BlendRoundButtonState(const RoundButtonState& from, const RoundButtonState& to,
                                       int32_t w);

class CSurfRoundButton : public CSurfButton {
 public:
  enum { kIdle, kPressed, kToggled };
  static constexpr uint32_t kLayerAdditive = 0x40000;

  CSurfRoundButton(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfRoundButton() override;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;

  // The state drawn for the current press and toggle levels.
  RoundButtonState CurrentState() const;
  const RoundButtonState& GetRecord(int which) const { return m_records[which]; }
  // A face filled in code (the launcher's buttons) instead of a payload.
  void SetRecord(int which, const RoundButtonState& state) {
    m_records[which] = state;
    m_flags |= SURF_FLAG_CONTENT;
  }
  // The edge and outline layers' widths (inner offset, outset and inner
  // fade) count units of this many pixels: a display scale's points for
  // faces filled in code; 1 (pixels, as a controller sends them) unless set.
  void SetLineScale(int32_t scale) { m_lineScale = std::clamp(scale, 1, kMaxLineScale); }
  int32_t GetLineScale() const { return m_lineScale; }

 private:
  static constexpr int32_t kMaxLineScale = 64;
  RoundButtonState m_records[3];  // idle, pressed, toggled
  CRoundRectVBO* m_layerVBO[3];
  int32_t m_lineScale = 1;
};
