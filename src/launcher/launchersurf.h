// CLauncherSurf: the base of every surface the client builds by itself,
// without a controller: the launcher's pages, dialogs and widgets and the
// viewer's header bar. Controller surfaces are placed rectangle by
// rectangle by the controller; launcher surfaces place their children
// themselves, lazily: a size change marks both orientations' layouts
// pending and the next draw in an orientation runs Layout for it once.
//
// Lengths are display lengths: S(n) = LauncherScale(n), n times the
// window's display scale (n without a scene). Colours are 0xAABBGGRR words
// (0x00BBGGRR where the receiving surface keeps a separate alpha).
//
// Animated placement: between BeginAnimation(ms) and EndAnimation() (the
// bracket) SetRectAnimated and SetAlphaAnimated animate over ms; outside
// they act at once. The bracket holds the scene's render-tree lock and its
// time belongs to the thread that opened it, so a layout on one thread is
// never animated by another thread's bracket. Launcher layout runs on the
// frame or input thread under the render-tree lock; other threads reach
// surfaces only through a CLauncherMailbox.
//
// The launcher installs its CSurfLauncherHooks (InstallLauncherHooks): the
// surfaces the toolkit builds for the client (keyboard, text-entry overlay)
// take their ids from the launcher's counter and get launcher buttons and
// icons, and a CLauncherSurf is the listener of the edit texts it holds.
#pragma once

#include <stdint.h>

#include "surf/surf.h"
#include "surf/surf_launcherhooks.h"
#include "util/qvstring.h"

class CEditBox;
class CLauncherButton;
class CLauncherButtonCheck;
class CLauncherCheckBox;
class CLauncherIcon;
class CLauncherText;
class CSurfEditText;
class CSurfRect;
class CSurfText;

// S(n): n times the window's display scale; n while no scene exists.
int32_t LauncherScale(int32_t n);
// The strip of height h at the top (bottom) of r, taken off r; h is kept
// within r.
CQVRect LauncherTakeTop(CQVRect* r, int32_t h);
CQVRect LauncherTakeBottom(CQVRect* r, int32_t h);
// The display orientation the scene draws (0 without a scene).
int LauncherOrientation();

// rect less the given margins; a side that would go below 0 becomes 0 at
// the centre of the space it had (a dialog or edit box in a space smaller
// than its margins must not hand negative sides to its children).
CQVRect LauncherInset(const CQVRect& rect, int32_t left, int32_t top, int32_t right,
                      int32_t bottom);

// The placement rules every launcher class shares.
// SetRectAnimated's steps 2 and 3: inside the calling thread's bracket and
// for the current orientation an S-curve move over the bracket's time
// (only from a non-empty rectangle unless fromEmpty), else the rectangle is
// set at once through the class's own CSurf::SetRect (the caller passes a
// qualified call so that no layout is marked). 1 when something changed.
template <typename SetNow>
int LauncherPlace(CSurf* surface, const CQVRect& rect, int index, bool fromEmpty, SetNow setNow);
// SetAlphaAnimated: a linear fade over the bracket's time inside one, else
// the alpha is stored without a redraw request (it shows at the next draw).
void LauncherFade(CSurf* surface, uint32_t alpha);

// The lazy-layout protocol on top of any surface class: SetRect marks both
// orientations pending when the width or height changed, Render lays out
// the orientation it draws when pending. The launcher's buttons use it too,
// as they derive from the toolkit's buttons instead of CLauncherSurf.
template <typename Base>
class CLauncherLaidOut : public Base {
 public:
  using Base::Base;

  // Places the children inside rect ({0, 0, width, height} normally) for
  // one orientation. Base: nothing.
  virtual int Layout(const CQVRect& rect, int index) { return 0; }

  // Always 1; both layouts become pending when the size changed.
  int SetRect(int index, const CQVRect& rect, int noRedraw) override;
  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

  // Bit 0: orientation 0's layout is pending; bit 1: orientation 1's.
  uint32_t GetLayoutDirty() const { return m_layoutDirty; }

 protected:
  // A size change runs the layout for the new size first, then the move
  // (LauncherPlace).
  int PlaceAnimated(const CQVRect& rect, int index, bool fromEmpty);

  uint32_t m_layoutDirty = 3;
};

class CLauncherSurf : public CLauncherLaidOut<CSurf>, public CEditTextListener {
 public:
  // Both rectangles {0, 0, 0, 0}; the creator links the surface (AddChild).
  explicit CLauncherSurf(CSurf* parent);
  CLauncherSurf(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1);
  // Removes the surface's timers. Owners of threads stop and join them in
  // their own destructors first (a CLauncherMailbox member does).
  ~CLauncherSurf() override;

  // --- Added operations -------------------------------------------------------
  // The page above this one was popped / another page was pushed over it:
  // passed on to every direct child that is a launcher surface.
  virtual void OnPopped();
  virtual void OnCovered();
  // Moves the surface to rect in an orientation (animated inside a bracket,
  // even from an empty rectangle). 1 when something changed.
  virtual int SetRectAnimated(const CQVRect& rect, int index);
  virtual void SetAlphaAnimated(uint32_t alpha);
  // Layout of both orientations at their current sizes; the second result.
  // The pending bits are left as they are.
  virtual int LayoutAll();
  // A check box this surface owns was toggled. Base: nothing.
  virtual void OnCheckChanged(CLauncherCheckBox* box, uint32_t checked) {}
  // CEditTextListener::OnEditFocus and OnTextChanged (base: nothing) are the
  // notifications of the edit texts this surface listens to.

  // --- Process-wide values ----------------------------------------------------
  // The next launcher surface id (post-increment; the first is 0). Any
  // thread: the keyboard and overlay take ids on the dispatching thread.
  static uint32_t NextSurfaceID();
  // Opens the calling thread's bracket with ms (an open one keeps its
  // time) and takes the render-tree lock until the matching EndAnimation.
  static void BeginAnimation(uint32_t ms);
  // Closes the bracket (an inner call closes it for the outer one too) and
  // gives back one hold of the lock; nothing without a Begin.
  static void EndAnimation();
  // The calling thread's bracket time; false outside a bracket.
  static bool GetAnimationTime(uint32_t* ms);

  // --- Factories: the child is linked at the end and owned by this surface --
  // CSurfText (type code 6), {0, 0, 1, 1}, one font size for both
  // orientations, alignment 17, text marked changed.
  CSurfText* AddSurfText(const CQVString& text, int32_t fontSize, uint32_t colour);
  CEditBox* AddEditBox(const CQVString& text, const CQVString& hint, uint32_t modeFlags,
                       int outline);
  // White CSurfRect (type code 1), {0, 0, 1, 1}, corner radius S(4) / 2.
  CSurfRect* AddRect();
  CLauncherButton* AddButton(const CQVString& label, uint32_t kind);
  CLauncherButtonCheck* AddCheckButton(const CQVString& label, uint32_t checked, uint32_t kind);
  // CLauncherIcon on an icon slot, {0, 0, 1, 1}, style bits 0x30000 added.
  CLauncherIcon* AddIcon(uint32_t slot);
  // A check box owned by this surface.
  CLauncherCheckBox* AddCheckBox(const CQVString& label, uint32_t checked);
  CLauncherText* AddText(const CQVString& text, uint32_t style, uint32_t alignment);
};

// The launcher's hooks for the surface toolkit: ids from the launcher's
// counter, CLauncherButton icon buttons (the style argument is the kind)
// and CLauncherIcon icons. Call once at start-up, before surfaces are
// built; the hooks live for the process.
void InstallLauncherHooks();

// --- Template bodies ---------------------------------------------------------

template <typename SetNow>
int LauncherPlace(CSurf* surface, const CQVRect& rect, int index, bool fromEmpty, SetNow setNow) {
  uint32_t ms = 0;
  const CQVRect current = surface->GetRect(index);
  if (CLauncherSurf::GetAnimationTime(&ms) && index == LauncherOrientation() &&
      (fromEmpty || !current.IsEmpty())) {
    // A running move is retargeted even when rect is where it started.
    surface->AnimateRect(index, 6, current, rect, 0, ms, 0, 0, 0);
    return current != rect;
  }
  return setNow(rect);
}

template <typename Base>
int CLauncherLaidOut<Base>::SetRect(int index, const CQVRect& rect, int noRedraw) {
  const CQVRect before = this->GetRect(index);
  Base::SetRect(index, rect, noRedraw);
  if (before.width != rect.width || before.height != rect.height) m_layoutDirty = 3;
  return 1;
}

template <typename Base>
int CLauncherLaidOut<Base>::Render(int alpha, CRectStack& clip, const float* matrix,
                                   RenderContext& ctx) {
  const int index = ctx.orientation == 1 ? 1 : 0;
  if (m_layoutDirty & (1u << index)) {
    const CQVRect r = this->GetRect(index);
    Layout(CQVRect(0, 0, r.width, r.height), index);
    m_layoutDirty &= ~(1u << index);
  }
  return Base::Render(alpha, clip, matrix, ctx);
}

template <typename Base>
int CLauncherLaidOut<Base>::PlaceAnimated(const CQVRect& rect, int index, bool fromEmpty) {
  const CQVRect current = this->GetRect(index);
  if (current.width != rect.width || current.height != rect.height)
    Layout(CQVRect(0, 0, rect.width, rect.height), index);
  // The layout above already placed the children: no pending mark.
  return LauncherPlace(this, rect, index, fromEmpty,
                       [&](const CQVRect& r) { return Base::SetRect(index, r, 0); });
}
