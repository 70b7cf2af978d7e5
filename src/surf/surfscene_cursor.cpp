// The scene's side of the highlight cursor (made with the root, drawn after
// the tree) and of the press lock-out.
#include "surf/surf_cursor.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"

void CSurfScene::MakeCursor() {
  if (!m_cursor && m_root) m_cursor = new CSurfCursor(m_root, CQVRect(), CQVRect());
}

CSurf* CSurfScene::GetCursorSurface() {
  return m_cursor;
}

void CSurfScene::MoveCursorTo(uint32_t id, int32_t mode, uint32_t shape1, int32_t insetBase,
                              uint32_t shape2, uint32_t ms) {
  CSurfHold render(&m_renderLock);
  CSurf* target = m_root ? m_root->FindById(id) : nullptr;
  if (!target || !m_cursor) return;
  for (CSurf* a = target->GetParent(); a; a = a->GetParent()) {
    int scroll = a->ScrollIntoView(target);
    if (scroll != 0) {
      ms = (uint32_t)scroll;
      break;
    }
  }
  // The inset comes from the sizes as the cursor bounds them (SetShape
  // reports the core inset).
  const int32_t inset = (int32_t)CSurfCursor::BoundSize(insetBase, "inset base") -
                        (int32_t)CSurfCursor::BoundSize((int32_t)shape1, nullptr);
  m_cursor->MoveTo((int)m_orientation, id, inset, ms);
  m_cursor->SetShape((uint32_t)mode, shape1, shape2);
}

void CSurfScene::SetCursorRect(const CQVRect& rect, uint32_t ms) {
  CSurfHold render(&m_renderLock);
  if (m_cursor) m_cursor->MoveToRect(rect, ms);
}

void CSurfScene::MarkUserInput() {
  CSurfHold render(&m_renderLock);
  m_userInputTime = m_clock->MonotonicMs();
  m_userInputMark = 1;
}

int CSurfScene::IsUserInputRecent() {
  CSurfHold render(&m_renderLock);
  if (m_userInputMark && m_clock->MonotonicMs() - m_userInputTime < kUserInputMs) return 1;
  m_userInputMark = 0;
  return 0;
}
