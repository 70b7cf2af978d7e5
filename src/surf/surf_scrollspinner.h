// CSurfScrollSpinner (type code 46): a vertical picker wheel of equal rows.
// The user drags or flings the column; when it comes to rest the row under
// the centre line is centred and becomes the selected index, reported as
// 20185 sub-code 11 (and, with style 0x40000, each row passing the centre
// as sub-code 15). Unless bounded (style 0x10000) the rows repeat endlessly.
//
// A row height of 0 or less, or no rows, leaves the wheel inert: it takes
// no presses and selects and draws nothing. Corrections by whole turns of
// the wheel are computed by division, so far positions cost no loops.
#pragma once

#include <stdint.h>

#include "surf/surf_scroll.h"

class CSurfScrollSpinner : public CSurfScrolling {
 public:
  CSurfScrollSpinner(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);

  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  int HitTest(int index, SurfPoint p, CRectStack& clip) override { return 0; }
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void SetScrollPosition(int index, int32_t position, int32_t min, int32_t max) override;
  void OnAnimation(CSurfAnimation* animation) override;
  CSurfAnimation* OnAnimationEnd(CSurfAnimation* animation) override;
  void OnAnimationsDone() override;
  void OnTimer() override;

  // index >= 0 selects that row (modulo the row count); -1 snaps to the
  // row under the centre line.
  void SelectIndex(int32_t index, int forced);

  int32_t GetRowHeight() const { return m_rowHeight; }
  int32_t GetSelected() const { return m_selected; }
  int32_t GetLastReported() const { return m_lastReported; }
  uint32_t GetDragState() const { return m_dragState; }

 private:
  bool Wrapping() const { return !(m_style & SCROLL_STYLE_VBAR); }
  int Rows() const;
  // T: the content height of the orientation (row height x rows when the
  // stored one is below 1).
  int64_t Total(int index);
  // c: the y of a centred row's top.
  int64_t Centre(int index) const;
  // The row under the centre for position y (-1 without rows).
  int32_t RowAt(int index, int64_t y);
  void Send(uint32_t subCode, int32_t row);
  int CurrentIndex() const;

  int32_t m_rowHeight = 0;
  uint32_t m_dragState = 0;
  SurfPoint m_press;
  SurfPoint m_posAtPress;
  CSurfVelocityRing m_ring;
  int32_t m_selected = 0;
  int32_t m_lastReported = 0;
};
