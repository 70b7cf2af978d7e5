#include "launcher/launchersurf.h"

#include <algorithm>
#include <atomic>

#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchercheckbox.h"
#include "launcher/launchericon.h"
#include "launcher/launchertext.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

namespace {

// Taken by the dispatching thread (keyboard, overlay) and by whichever
// thread builds launcher surfaces, so it is atomic.
std::atomic<uint32_t> g_surfaceCounter{0};

// One bracket per thread: the time is only ever read by the thread that
// opened it, which holds the render-tree lock for the bracket's length.
struct Bracket {
  bool present = false;
  uint32_t ms = 0;
  int holds = 0;                // Begin calls not yet ended
  CQVCritical* lock = nullptr;  // taken by the first Begin
};
thread_local Bracket t_bracket;

}  // namespace

int32_t LauncherScale(int32_t n) {
  return SurfDisplayLength(n);
}

CQVRect LauncherTakeTop(CQVRect* r, int32_t h) {
  h = std::max(0, std::min(h, r->height));
  CQVRect strip(r->x, r->y, r->width, h);
  r->y += h;
  r->height -= h;
  return strip;
}

CQVRect LauncherTakeBottom(CQVRect* r, int32_t h) {
  h = std::max(0, std::min(h, r->height));
  CQVRect strip(r->x, r->y + r->height - h, r->width, h);
  r->height -= h;
  return strip;
}

int LauncherOrientation() {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetOrientation() == 1 ? 1 : 0;
}

CQVRect LauncherInset(const CQVRect& rect, int32_t left, int32_t top, int32_t right,
                      int32_t bottom) {
  auto side = [](int32_t pos, int32_t extent, int32_t before, int32_t after, int32_t* outPos,
                 int32_t* outExtent) {
    const int64_t e = (int64_t)extent - before - after;
    if (e >= 0) {
      *outPos = SurfWrap((int64_t)pos + before);
      *outExtent = (int32_t)e;
    } else {
      *outPos = SurfWrap((int64_t)pos + (extent > 0 ? extent / 2 : 0));
      *outExtent = 0;
    }
  };
  CQVRect r;
  side(rect.x, rect.width, left, right, &r.x, &r.width);
  side(rect.y, rect.height, top, bottom, &r.y, &r.height);
  return r;
}

void LauncherFade(CSurf* surface, uint32_t alpha) {
  uint32_t ms = 0;
  if (CLauncherSurf::GetAnimationTime(&ms))
    surface->FadeTo(alpha, ms);
  else
    surface->SetAlphaQuiet(alpha);
}

// --- CLauncherSurf ------------------------------------------------------------

CLauncherSurf::CLauncherSurf(CSurf* parent)
    : CLauncherSurf(parent, CQVRect(0, 0, 0, 0), CQVRect(0, 0, 0, 0)) {}

CLauncherSurf::CLauncherSurf(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1)
    : CLauncherLaidOut<CSurf>(parent, NextSurfaceID(), rect0, rect1, 0) {}

CLauncherSurf::~CLauncherSurf() {
  if (CSurfScene* scene = GetSurfScene()) scene->RemoveTimers(this);
}

uint32_t CLauncherSurf::NextSurfaceID() {
  return g_surfaceCounter.fetch_add(1, std::memory_order_relaxed);
}

void CLauncherSurf::BeginAnimation(uint32_t ms) {
  Bracket& b = t_bracket;
  if (b.holds == 0) {
    CSurfScene* scene = GetSurfScene();
    b.lock = scene ? scene->GetRenderLock() : nullptr;
  }
  if (b.lock) b.lock->Lock();
  ++b.holds;
  QV_ASSERT(!b.present);
  if (!b.present) {
    b.present = true;
    b.ms = ms;
  }
}

void CLauncherSurf::EndAnimation() {
  Bracket& b = t_bracket;
  QV_ASSERT(b.present);
  if (b.holds == 0) return;
  b.present = false;
  CQVCritical* lock = b.lock;
  if (--b.holds == 0) b.lock = nullptr;
  if (lock) lock->Unlock();
}

bool CLauncherSurf::GetAnimationTime(uint32_t* ms) {
  const Bracket& b = t_bracket;
  if (!b.present) return false;
  if (ms) *ms = b.ms;
  return true;
}

void CLauncherSurf::OnPopped() {
  for (CSurf* c = GetFirstChild(); c; c = c->GetNext()) {
    if (CLauncherSurf* l = dynamic_cast<CLauncherSurf*>(c)) l->OnPopped();
  }
}

void CLauncherSurf::OnCovered() {
  for (CSurf* c = GetFirstChild(); c; c = c->GetNext()) {
    if (CLauncherSurf* l = dynamic_cast<CLauncherSurf*>(c)) l->OnCovered();
  }
}

int CLauncherSurf::SetRectAnimated(const CQVRect& rect, int index) {
  return PlaceAnimated(rect, index, true);
}

void CLauncherSurf::SetAlphaAnimated(uint32_t alpha) {
  LauncherFade(this, alpha);
}

int CLauncherSurf::LayoutAll() {
  const CQVRect r0 = GetRect(0), r1 = GetRect(1);
  Layout(CQVRect(0, 0, r0.width, r0.height), 0);
  return Layout(CQVRect(0, 0, r1.width, r1.height), 1);
}

// --- Factories ----------------------------------------------------------------

CSurfText* CLauncherSurf::AddSurfText(const CQVString& text, int32_t fontSize, uint32_t colour) {
  const CQVRect unit(0, 0, 1, 1);
  CSurfText* t = new CSurfText(this, NextSurfaceID(), unit, unit, 6);
  t->SetText(text);
  t->SetColour(colour);
  t->SetLineHeights(fontSize);
  t->SetAlignment(CSurfText::ALIGN_VCENTRE | 1);
  AddChild(t);
  return t;
}

CEditBox* CLauncherSurf::AddEditBox(const CQVString& text, const CQVString& hint,
                                    uint32_t modeFlags, int outline) {
  CEditBox* box = new CEditBox(this, text, hint, outline, modeFlags);
  AddChild(box);
  return box;
}

CSurfRect* CLauncherSurf::AddRect() {
  const CQVRect unit(0, 0, 1, 1);
  CSurfRect* r = new CSurfRect(this, NextSurfaceID(), unit, unit, 0xFFFFFF, 1);
  r->SetRadius(LauncherScale(4) / 2);
  AddChild(r);
  return r;
}

CLauncherButton* CLauncherSurf::AddButton(const CQVString& label, uint32_t kind) {
  CLauncherButton* b = new CLauncherButton(this, label, kind);
  AddChild(b);
  return b;
}

CLauncherButtonCheck* CLauncherSurf::AddCheckButton(const CQVString& label, uint32_t checked,
                                                    uint32_t kind) {
  CLauncherButtonCheck* b = new CLauncherButtonCheck(this, label, checked, kind);
  AddChild(b);
  return b;
}

CLauncherIcon* CLauncherSurf::AddIcon(uint32_t slot) {
  const CQVRect unit(0, 0, 1, 1);
  CLauncherIcon* icon = new CLauncherIcon(this, NextSurfaceID(), unit, unit);
  icon->SetImageId(slot);
  icon->SetStyle(icon->GetStyle() | CLauncherIcon::kIconStyle);
  AddChild(icon);
  return icon;
}

CLauncherCheckBox* CLauncherSurf::AddCheckBox(const CQVString& label, uint32_t checked) {
  CLauncherCheckBox* box = new CLauncherCheckBox(this, this, label, checked);
  AddChild(box);
  return box;
}

CLauncherText* CLauncherSurf::AddText(const CQVString& text, uint32_t style, uint32_t alignment) {
  CLauncherText* t = new CLauncherText(this, text, style, alignment);
  AddChild(t);
  return t;
}

// --- Hooks ----------------------------------------------------------------------

namespace {

class CLauncherHooks : public CSurfLauncherHooks {
 public:
  uint32_t NextSurfaceID() override { return CLauncherSurf::NextSurfaceID(); }
  CSurf* MakeIconButton(CSurf* parent, uint32_t imageId, uint32_t style) override {
    CSurf* button = new CLauncherButton(parent, imageId, CLauncherButton::IconForm{}, style);
    if (parent) parent->AddChild(button);
    return button;
  }
  CSurf* MakeIcon(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1) override {
    CSurf* icon = new CLauncherIcon(parent, id, rect0, rect1);
    if (parent) parent->AddChild(icon);
    return icon;
  }
};

CLauncherHooks g_hooks;

}  // namespace

void InstallLauncherHooks() {
  SetSurfLauncherHooks(&g_hooks);
}
