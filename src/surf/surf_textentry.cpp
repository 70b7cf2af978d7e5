#include "surf/surf_textentry.h"

#include "surf/surf_animation.h"
#include "surf/surf_editlayout.h"
#include "surf/surf_edittext.h"
#include "surf/surf_keyboard.h"
#include "surf/surf_launcherhooks.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

int Scale(int n) {
  return SurfDisplayLength(n);
}

CSurf* Root() {
  CSurfScene* scene = GetSurfScene();
  return scene ? scene->GetRoot() : nullptr;
}

}  // namespace

CSurfTextEntry::CSurfTextEntry(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                               CQVMSG* entry)
    : CSurf(parent, GetSurfLauncherHooks()->NextSurfaceID(), rect0, rect1, 0) {
  MakeBackground();
  m_keyboard = new CKeyboardHeader(this, Below(GetClientRect(0)), Below(GetClientRect(1)), entry);
  AddChild(m_keyboard);
}

CSurfTextEntry::CSurfTextEntry(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                               CSurfText* target, const KeyStateBlock* block)
    : CSurf(parent, GetSurfLauncherHooks()->NextSurfaceID(), rect0, rect1, 0) {
  CSurf* root = Root();
  CSurf* page = target;
  if (target) {
    m_targetId = target->GetId();
    m_hasTarget = true;
    m_target = target;
    if (block) {
      // Word 8 holds the flags, word 7 the page's id.
      m_entryFlags = block->Word(32);
      CSurf* named = block->Word(28) && root ? root->FindById(block->Word(28)) : nullptr;
      if (named) {
        page = named;
      } else {
        for (CSurf* s = target; s; s = s->GetParent())
          if (s->GetParent() == root) {
            page = s;
            break;
          }
      }
    }
    if (target->GetStyle() & kTargetNoDim) m_entryFlags |= FLAG_NO_DIM;
    const int o = GetSurfScene() ? (int)GetSurfScene()->GetOrientation() : 0;
    const CQVRect r = target->GetScreenRect(o, 0);
    m_shift = ComputeShift(GetRect(o).height, r.y, r.height);
  }
  // The root's id cannot name a page: a page found by it would be the root.
  if (page && page != root) {
    m_page = page;
    m_pageId = page->GetId();
    m_hasPage = true;
  }
  if (CSurfScene* scene = GetSurfScene()) m_seenDeletions = scene->GetDeletionCount();
  MakeBackground();
  m_keyboard = new CKeyboardHeader(this, Below(GetClientRect(0)), Below(GetClientRect(1)), target,
                                   nullptr, block);
  AddChild(m_keyboard);
}

CSurfTextEntry::~CSurfTextEntry() {}

void CSurfTextEntry::MakeBackground() {
  m_background = new CSurfRect(this, GetSurfLauncherHooks()->NextSurfaceID(), GetClientRect(0),
                               GetClientRect(1), 0, 1);
  m_background->SetAlphaQuiet(0);
  AddChild(m_background);
}

int32_t CSurfTextEntry::ComputeShift(int32_t overlayHeight, int32_t y, int32_t h) {
  return editlayout::TextEntryShift(overlayHeight, y, h, Scale(60), Scale(8));
}

void CSurfTextEntry::Refresh() {
  CSurfScene* scene = GetSurfScene();
  // A surface made since with a lost one's id is found again.
  const bool lost = (m_hasTarget && !m_target) || (m_hasPage && !m_page);
  if (!scene || (scene->GetDeletionCount() == m_seenDeletions && !lost)) return;
  m_seenDeletions = scene->GetDeletionCount();
  CSurf* root = scene->GetRoot();
  m_target = nullptr;
  m_page = nullptr;
  if (!root) return;
  if (m_hasTarget) m_target = dynamic_cast<CSurfText*>(root->FindById(m_targetId));
  if (m_hasPage) m_page = root->FindById(m_pageId);
  if (m_page == root) m_page = nullptr;
}

CSurfText* CSurfTextEntry::GetTarget() {
  Refresh();
  return m_target;
}

CSurf* CSurfTextEntry::GetPage() {
  Refresh();
  return m_page;
}

int CSurfTextEntry::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  CSurf::OnPointerDown(index, p, modifiers, clip);
  return 1;
}

int CSurfTextEntry::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  CSurf::OnPointerUp(index, p, modifiers);
  return 1;
}

void CSurfTextEntry::ShowEditor(int index, int mode) {
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->ResetAnimationsDone();
  CSurfText* target = GetTarget();
  CSurf* page = GetPage();
  const bool open = mode != 2;
  const CQVRect r = GetClientRect(index), below = Below(r);
  const uint32_t alpha = open ? 255 : 0;
  CQVRect start = r, end = r;
  if (!m_hasTarget) {
    start = open ? below : r;
    end = open ? r : below;
  }
  m_keyboard->SetRect(index, start, 1);
  // The keyboard's field panel and close button come and go with it.
  CSurf* panel = m_keyboard->GetFieldContainer();
  CSurf* close = m_keyboard->GetCloseButton();
  auto movePanel = [&](int32_t dy, uint32_t to) {
    if (panel) {
      const CQVRect from = panel->GetRect(index);
      const CQVRect moved(from.x, SurfWrap((int64_t)from.y + dy), from.width, from.height);
      panel->AnimateRect(index, 6, from, moved, 0, kAnimationMs, 0, SURF_EASE_LINEAR, 0);
      panel->FadeTo(to, kAnimationMs);
    }
    if (close) close->FadeTo(to, kAnimationMs);
  };
  if (open) {
    if (!m_hasTarget) {
      m_background->FadeTo(mode == 0 ? 200 : 0, kAnimationMs);
    } else {
      if (mode == 0 && target) target->FadeTo(0, kAnimationMs);
      movePanel(m_shift, 255);
    }
    if (page) {
      page->AnimateViewRect(index, CQVRect(0, m_shift, 1000, 1000), kAnimationMs);
      if (mode == 0 && !(m_entryFlags & FLAG_NO_DIM)) page->FadeTo(64, kAnimationMs);
    }
  } else {
    if (m_hasTarget) {
      if (target) target->FadeTo(255, kAnimationMs);
      movePanel(SurfWrap(-(int64_t)m_shift), 0);
    }
    m_background->FadeTo(0, kAnimationMs);
    if (page) {
      page->AnimateViewRect(index, CQVRect(0, 0, 1000, 1000), kAnimationMs);
      page->FadeTo(255, kAnimationMs);
    }
  }
  m_keyboard->AnimateRect(index, 6, start, end, 0, kAnimationMs, 0, 0, 0);
  m_keyboard->FadeTo(alpha, kAnimationMs);
}

namespace {

// Characters the overlay acts on itself: Enter commits, the others are
// dropped.
bool IsOverlayKey(uint32_t c) {
  return c == 13 || (c >= 1 && c <= 4) || c == 22 || c == 24;
}

}  // namespace

void CSurfTextEntry::OnKey(uint32_t c) {
  CSurfEditText* edit = m_keyboard ? m_keyboard->GetEditText() : nullptr;
  if (c == 13) {
    const CQVString text = edit ? edit->GetEditText() : CQVString();
    CSurfScene* scene = GetSurfScene();
    CSurfHost* host = scene ? scene->GetHost() : nullptr;
    if (m_hasTarget) {
      // The target may have gone while the overlay was open.
      if (CSurfText* target = GetTarget()) target->SetText(text);
      if (host) host->CloseTextEntry(m_targetId, 1, text);
    } else if (host) {
      host->CloseTextEntry(m_keyboard ? m_keyboard->GetTargetId() : m_id, 1, text);
    }
    return;
  }
  if (IsOverlayKey(c)) return;
  if (edit) edit->OnChar(c, 0);
}

size_t CSurfTextEntry::TakeChars(const uint32_t* chars, size_t count, uint32_t modifiers) {
  if (!count) return 0;
  CSurfEditText* edit = m_keyboard ? m_keyboard->GetEditText() : nullptr;
  size_t run = 0;
  while (run < count && !IsOverlayKey(chars[run])) ++run;
  if (!run || !edit) {
    OnKey(chars[0]);
    return 1;
  }
  return edit->TakeChars(chars, run, 0);
}

void CSurfTextEntry::OnKeyDown(uint32_t key, uint32_t extra) {
  CSurfEditText* edit = m_keyboard ? m_keyboard->GetEditText() : nullptr;
  if (edit) edit->OnKeyDown(key, extra);
}

void CSurfTextEntry::SetFocus() {
  CSurfEditText* edit = m_keyboard ? m_keyboard->GetEditText() : nullptr;
  if (edit) edit->SetFocus();
}
