// Surfaces the user drags to move and resize parts of the layout.
//
// CSurfDragHandle (type code 62): a bar dragged along one axis inside its
// parent (a splitter); reports its position on release. CSurfDragRect (64):
// an editable rectangle with nine grab handles, kept inside its parent and
// above a minimum size, optionally in logical units, highlighting alignment
// with guide positions; reports the rectangle on release. CSurfDragSurf
// (70): a grip that moves one of its ancestors. All three record kind 0.
//
// The scene routes pointer events to them like to any surface, in the
// surface's own coordinates; the press, move and release answer 1 (handled)
// or 2 (not handled). None of them handles a cancel: a drag cut short
// stays in progress until the next release. Their own children get no
// pointer events.
#pragma once

#include <stdint.h>

#include "surf/surf.h"

// Shared highlight level and outline buffer of the handle and rectangle.
class CSurfDragBase : public CSurf {
 public:
  CSurfDragBase(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfDragBase() override;
  uint32_t GetLevel() const { return m_level; }
  // Animation type 0 is the highlight level; other types go to the base.
  void OnAnimation(CSurfAnimation* animation) override;
  // The outline colour at the current level (0xAABBGGRR).
  uint32_t OutlineColour() const;

  // Milliseconds the highlight takes to fade after a release.
  static constexpr uint32_t kFadeMs = 350;

 protected:
  // A press lights the outline at once (a running fade stops).
  void Highlight();
  // After a release the level fades to 0 on the scene's animation pass.
  void FadeLevel();
  // Report 20185 {id, 20, global orientation, values...}.
  void SendReport(const int32_t* values, int n);
  // Outline of w x h as a closed 5-point line strip from (inset, inset).
  void DrawOutline(int alpha, RenderContext& ctx, const float* matrix, int32_t w, int32_t h,
                   int32_t inset);

  uint32_t m_unused = 0;
  uint32_t m_restColour = 0;
  uint32_t m_activeColour = 0xFFFFFFFFu;
  uint32_t m_outline = 0xFFFFFFFFu;
  int32_t m_outlineSize[2] = {0, 0};
  uint32_t m_level = 0;
};

class CSurfDragHandle : public CSurfDragBase {
 public:
  CSurfDragHandle(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;

  int QueryCursor(int index, SurfPoint p, CRectStack& clip) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;

  int32_t GetAxis() const { return m_axis; }
  bool IsDragging() const { return m_dragging != 0; }

 private:
  int32_t m_axis = 0;
  uint32_t m_dragging = 0;
  int32_t m_press[2] = {0, 0};
  int32_t m_startPos[2] = {0, 0};
};

class CSurfDragRect : public CSurfDragBase {
 public:
  static constexpr uint32_t kMaxGuides = 64;
  CSurfDragRect(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfDragRect() override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void OnCustomMessage(CQVMSG* msg) override;

  // Handle i (0..8) of rectangle r with handle size s.
  static CQVRect GetHandleRect(int i, const CQVRect& r, int32_t s);
  static int HandleCursor(int i);

  int QueryCursor(int index, SurfPoint p, CRectStack& clip) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;

  const CQVRect& GetEditRect() const { return m_editRect; }
  uint32_t GetGuideFlags() const { return m_guideFlags; }
  uint32_t GetGuideCount(int axis) const { return axis ? m_guideCount[1] : m_guideCount[0]; }
  int32_t GetActiveHandle() const { return m_active; }
  uint32_t GetHandleMode() const { return m_handleMode; }
  // The edited rectangle in parent pixels for orientation index.
  CQVRect ToParentRect(int index) const;

 private:
  void UpdateGuideFlags();
  CQVRect GrownClient(int index) const;

  int32_t m_handleSize = 10;
  uint32_t m_handleBuffer = 0xFFFFFFFFu;
  uint32_t m_guideBuffer[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  int32_t m_guideLength[2] = {0, 0};
  int32_t m_active = -1;
  int32_t m_press[2] = {0, 0};
  CQVRect m_pressRect;
  uint32_t m_logical[2] = {0, 0};
  CQVRect m_editRect;
  uint32_t m_guides[2][kMaxGuides] = {};
  uint32_t m_guideCount[2] = {0, 0};
  uint32_t m_guideFlags = 0;
  uint32_t m_handleMode = 0;
};

class CSurfDragSurf : public CSurf {
 public:
  CSurfDragSurf(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  CSurf* GetTarget() const { return m_target; }

 private:
  CSurf* m_target = nullptr;
  uint32_t m_dragging = 0;
  int32_t m_press[2] = {0, 0};
};
