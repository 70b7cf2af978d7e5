// CSurfScrollBar (type code 14): a stand-alone vertical scroll bar that
// moves up to eight target surfaces within their parents. The first target
// decides whether the bar is active (it overflows its parent) and where the
// thumb stands; dragging the thumb or pressing the track moves every target
// and reports the first one's position with message 20207.
//
// Targets are kept as ids; the surfaces found for them are dropped whenever
// any surface was deleted and looked up again, so a target removed by the
// controller is never moved through a stale pointer.
#pragma once

#include <stdint.h>

#include "surf/surf.h"

class CDIBDC32;
class CScrollBarVBO;

class CSurfScrollBar : public CSurf {
 public:
  static constexpr int kMaxTargets = 8;
  CSurfScrollBar(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfScrollBar() override;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  int HitTest(int index, SurfPoint p, CRectStack& clip) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnAnimation(CSurfAnimation* animation) override;

  // Finds the targets again and (de)activates the bar for orientation index.
  void Update(int index);
  // Moves every target one parent height back (-1) or forward (+1).
  void PageTargets(int index, int direction);

  int32_t GetThumbLength(int index) const { return m_thumbLength[Idx(index)]; }
  int32_t GetThumbOffset() const { return m_thumbOffset; }
  int32_t GetActiveLevel() const { return m_activeLevel; }
  int GetTargetIdCount() const { return m_idCount; }
  uint32_t GetTargetId(int i) const { return m_ids[i % kMaxTargets]; }
  bool HasImage() const { return m_image != nullptr; }

 private:
  bool IsActive() const { return (int64_t)m_activeLevel * m_alpha > 254; }
  // The targets found for the ids (looked up again after any deletion).
  int Targets(CSurf** out);
  void Deactivate();
  void SendPosition(CSurf* target, int32_t x, int32_t y);
  int OfferChildren(int (*fn)(CSurf*, SurfPoint, void*), int index, SurfPoint p, void* arg);

  int32_t m_thumbLength[2] = {0, 0};
  CDIBDC32* m_image = nullptr;
  CScrollBarVBO* m_vbo = nullptr;
  uint32_t m_imageId = 0;
  uint8_t m_cap = 0;
  uint32_t m_ids[kMaxTargets] = {};
  int m_idCount = 0;
  CSurf* m_targets[kMaxTargets] = {};
  int m_targetCount = 0;
  uint64_t m_targetDeletions = 0;
  bool m_targetsKnown = false;
  int32_t m_activeLevel = 0;
  int32_t m_thumbOffset = 0;
  uint32_t m_dragging = 0;
  SurfPoint m_press;
  int32_t m_offsetAtPress = 0;
};
