// The launcher's push buttons: CLauncherButton (a rounded icon or text
// button whose kind chooses its look), CLauncherButtonCheck (a button with
// a check mark), CLauncherDialogButton (the text buttons of dialogs),
// CLauncherRoundButton (a coloured rounded text button) and CListItemButton
// (a list row). They derive from the toolkit's buttons, not from
// CLauncherSurf, and follow the launcher's lazy-layout protocol through
// CLauncherLaidOut. None talks to the controller: a completed press goes
// to the owning surface as OnChildCommand(button, 0, 0), and the owner
// compares the pointer with its children. As every launcher surface, a
// button is not linked by its constructor: the creator appends it
// (AddChild; the factories and the toolkit hooks do).
//
// Faces (CSurfRoundButton records, filled in code): normal, pressed and
// alternate, each of three layers {colour A, colour B, g0 (radius), g1, g2,
// g3, flags}; the pressed level (0-32) rises on a press and falls over
// 250 ms on release, the alternate level (0-32) is animation type 1.
//
// Threads: as every surface, under the scene's render-tree lock.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"
#include "surf/surf_button.h"
#include "util/qvstring.h"

class CLauncherIcon;
class CRoundRectVBO;
class CSurfRect;
class CSurfText;

// A label child as the launcher's buttons make it: CSurfText (type code 6),
// {0, 0, 1, 1}, S(16), white, centred both ways (alignment 18).
CSurfText* AddLauncherLabel(CSurf* parent, const CQVString& text);

class CLauncherButton : public CLauncherLaidOut<CSurfRoundButton> {
 public:
  // Kinds (the look): 0, 1, 5 and any other value plain black with a grey
  // ring; 2 invisible until its alternate level rises; 3 black, the
  // alternate face blue-ringed; 4 transparent until pressed; 6 transparent
  // with a grey ring only when pressed or alternate.
  enum : uint32_t { kInvisible = 2, kIcon = 3, kTransparent = 4, kBorderless = 6 };
  struct IconForm {};

  // A text button: label child.
  CLauncherButton(CSurf* parent, const CQVString& label, uint32_t kind);
  // An icon button: a CLauncherIcon child on an icon slot (0-31).
  CLauncherButton(CSurf* parent, uint32_t iconSlot, IconForm, uint32_t kind);
  // No child, the given rectangles.
  CLauncherButton(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, uint32_t kind);

  // Fills the three faces for a kind.
  void ApplyKind(uint32_t kind);
  uint32_t IsChecked() const { return m_checked; }
  // The alternate level moves to 32 (checked) or 0 over 250 ms.
  void SetChecked(uint32_t checked);
  uint32_t IsEnabled() const { return m_enabled; }
  // The alpha moves to 255 or 128 over 250 ms; a disabled button still
  // shows its pressed face but notifies nobody.
  void SetEnabled(uint32_t enabled);
  // A child moved to rect: animated inside the bracket for the current
  // orientation when the child's rectangle is not empty, else at once.
  void PlaceChild(CSurf* child, const CQVRect& rect, int index);

  // Label gets rect; the icon a centred square of S(16) (kinds 3 and 4:
  // 85 % of the height), never larger than rect.
  int Layout(const CQVRect& rect, int index) override;
  // Animated only from a non-empty rectangle: an empty button jumps.
  virtual int SetRectAnimated(const CQVRect& rect, int index);
  virtual void SetAlphaAnimated(uint32_t alpha);

  // Launcher buttons never use graphic-store button images.
  void LoadImages(int index) override {}
  void ReleaseImages() override {}
  // Notifies the parent of a completed press (wherever the release is).
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  // A press made from the keyboard: the pressed face shows and fades as
  // after a release, and the parent hears of it as of a completed press
  // (an enabled, visible button only). 1 when the parent was told.
  int PressFromKey();
  // A slider knob tells its parent that it moved.
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;

  uint32_t GetButtonKind() const { return m_buttonKind; }
  CLauncherIcon* GetIcon() const { return m_icon; }
  CSurfText* GetLabel() const { return m_label; }

 protected:
  // The parent hears of a completed press (enabled and visible only).
  void NotifyPressed();

  CLauncherIcon* m_icon = nullptr;
  CSurfText* m_label = nullptr;
  uint32_t m_buttonKind = 0;
  uint32_t m_enabled = 1;
  uint32_t m_checked = 0;
};

class CLauncherButtonCheck : public CLauncherButton {
 public:
  CLauncherButtonCheck(CSurf* parent, const CQVString& label, uint32_t checked, uint32_t kind);
  // The check mark's alpha is above 0.
  uint32_t IsChecked() const;
  // The check mark fades to 255 or 0 over 50 ms.
  void SetChecked(uint32_t checked);
  // The button's layout, then a square of the rect's height at its left,
  // at most S(30) wide and high, for the check mark and the box.
  int Layout(const CQVRect& rect, int index) override;

  CSurfRect* GetBox() const { return m_box; }
  CLauncherIcon* GetCheckMark() const { return m_check; }

 private:
  CSurfRect* m_box = nullptr;
  CLauncherIcon* m_check = nullptr;
};

class CLauncherDialogButton : public CLauncherLaidOut<CSurfButton> {
 public:
  // Corner mask bits: 1 bottom-left, 2 top-left, 4 top-right, 8 bottom-right.
  CLauncherDialogButton(CSurf* owner, const CQVString& label, uint32_t radius, uint32_t cornerMask);
  ~CLauncherDialogButton() override;

  int Layout(const CQVRect& rect, int index) override;
  // Animated inside the bracket even from an empty rectangle.
  virtual int SetRectAnimated(const CQVRect& rect, int index);
  // Only the label until pressed; then a blue rounded field at alpha
  // p / 32 for p = paint alpha x pressed level, nothing while p < 32.
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  // The field's alpha for a paint alpha and a pressed level; -1: none.
  static int FieldAlpha(int alpha, int32_t pressLevel);

  CSurfText* GetLabel() const { return m_label; }

 private:
  CSurf* m_owner;
  CRoundRectVBO* m_highlight = nullptr;
  CSurfText* m_label = nullptr;
  uint32_t m_radius;
  uint32_t m_cornerMask;
};

class CLauncherRoundButton : public CLauncherLaidOut<CSurfRoundButton> {
 public:
  // Fixed id 1; colour c is 0x00BBGGRR.
  CLauncherRoundButton(CSurf* owner, const CQVString& label, uint32_t colour);
  // The alpha moves to 255 or 64 over 250 ms.
  void SetEnabled(uint32_t enabled);
  uint32_t IsEnabled() const { return m_enabled; }
  int Layout(const CQVRect& rect, int index) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  // The faces for colour c.
  static void MakeFaces(uint32_t colour, RoundButtonState faces[3]);

  CSurfText* GetLabel() const { return m_label; }

 private:
  CSurf* m_owner;
  CSurfText* m_label = nullptr;
  uint32_t m_enabled = 1;
};

class CListItemButton : public CSurfRoundButton {
 public:
  // Fixed id 1; transparent until pressed or selected.
  explicit CListItemButton(CSurf* owner);
  // The alternate level moves to 32 or 0 over 250 ms.
  void SetSelected(uint32_t selected);
  uint32_t IsSelected() const { return m_selected; }
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;

 private:
  CSurf* m_owner;
  uint32_t m_selected = 0;
};
