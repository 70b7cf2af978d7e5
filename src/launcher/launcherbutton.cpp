#include "launcher/launcherbutton.h"

#include <algorithm>

#include "gl/gl_vbo_shapes.h"
#include "launcher/launchericon.h"
#include "surf/surf_animation.h"
#include "surf/surf_draw.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"

namespace {

constexpr uint32_t kFadeMs = 250;
constexpr uint32_t kCheckMs = 50;
const CQVRect kNone(0, 0, 0, 0);
const CQVRect kUnit(0, 0, 1, 1);

// A level or alpha animation as the launcher's buttons start them: linear,
// flags 1.
void AnimateValue(CSurf* s, uint32_t type, int32_t from, int32_t to) {
  s->AddAnimation(type, from, to, kFadeMs, 0, SURF_EASE_LINEAR, 1, 0, 0, 0);
}

RoundButtonLayer Layer(uint32_t colour, uint16_t g0, uint16_t g1 = 0, uint16_t g2 = 0,
                       uint16_t g3 = 0) {
  RoundButtonLayer l;
  l.colourA = l.colourB = colour;
  l.r = g0;
  l.p = g1;
  l.q = g2;
  l.e = g3;
  return l;
}

uint16_t Geometry(int32_t v) {
  return (uint16_t)std::clamp(v, 0, 0xFFFF);
}

}  // namespace

CSurfText* AddLauncherLabel(CSurf* parent, const CQVString& text) {
  CSurfText* label = new CSurfText(parent, CLauncherSurf::NextSurfaceID(), kUnit, kUnit, 6);
  label->SetText(text);
  label->SetLineHeights(LauncherScale(16));
  label->SetColour(0xFFFFFF);
  label->SetAlignment(CSurfText::ALIGN_VCENTRE | CSurfText::ALIGN_CENTRE);
  parent->AddChild(label);
  return label;
}

// --- CLauncherButton -------------------------------------------------------------

CLauncherButton::CLauncherButton(CSurf* parent, const CQVString& label, uint32_t kind)
    : CLauncherButton(parent, kNone, kNone, kind) {
  m_label = AddLauncherLabel(this, label);
}

CLauncherButton::CLauncherButton(CSurf* parent, uint32_t iconSlot, IconForm, uint32_t kind)
    : CLauncherButton(parent, kNone, kNone, kind) {
  m_icon = new CLauncherIcon(this, CLauncherSurf::NextSurfaceID(), kUnit, kUnit);
  m_icon->SetImageId(iconSlot);
  m_icon->ReleaseGraphics();
  m_icon->SetStyle(CLauncherIcon::kIconStyle);
  AddChild(m_icon);
}

CLauncherButton::CLauncherButton(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                                 uint32_t kind)
    : CLauncherLaidOut<CSurfRoundButton>(parent, CLauncherSurf::NextSurfaceID(), rect0, rect1) {
  ApplyKind(kind);
}

void CLauncherButton::ApplyKind(uint32_t kind) {
  m_buttonKind = kind;
  const bool ringed = kind == kIcon || kind == kTransparent;
  const uint16_t r = kind == kInvisible ? 1 : Geometry(LauncherScale(50) / 8);
  RoundButtonState faces[3];
  uint32_t fills[3] = {0xFF000000u, 0xFFFF3232u, 0xFFC86464u};
  if (kind == kInvisible) fills[0] = fills[1] = 0;
  if (kind == kIcon) fills[2] = 0xFF000000u;
  if (kind == kTransparent) {
    fills[0] = 0;
    fills[2] = 0xFF000000u;
  }
  if (kind == kBorderless) fills[0] = 0;
  for (int f = 0; f < 3; ++f) {
    faces[f].layer[0] = Layer(fills[f], r, 1);
    faces[f].layer[2] = Layer(ringed ? 0xFFFFFFFFu : 0xFF808080u, r, ringed ? 1 : 2, 1, 1);
  }
  RoundButtonLayer& alternateRing = faces[kToggled].layer[2];
  if (ringed) {
    alternateRing.colourA = alternateRing.colourB = 0xFFFF7800u;
    alternateRing.q = alternateRing.e = 3;
  }
  if (kind == kInvisible) faces[kIdle].layer[2] = faces[kPressed].layer[2] = RoundButtonLayer();
  if (kind == kTransparent || kind == kBorderless) faces[kIdle].layer[2] = RoundButtonLayer();
  for (int f = 0; f < 3; ++f) SetRecord(f, faces[f]);
  // The rings' widths are points, as every other length of the faces.
  SetLineScale(LauncherScale(1));
}

void CLauncherButton::SetChecked(uint32_t checked) {
  m_checked = checked ? 1 : 0;
  AnimateValue(this, BUTTON_ANIM_TOGGLE, m_toggleLevel, m_checked ? 32 : 0);
}

void CLauncherButton::SetEnabled(uint32_t enabled) {
  m_enabled = enabled ? 1 : 0;
  AnimateValue(this, 7, (int32_t)m_alpha, m_enabled ? 255 : 128);
}

void CLauncherButton::PlaceChild(CSurf* child, const CQVRect& rect, int index) {
  LauncherPlace(child, rect, index, false,
                [&](const CQVRect& r) { return child->SetRect(index, r, 0); });
}

int CLauncherButton::Layout(const CQVRect& rect, int index) {
  if (m_label) m_label->SetRect(index, rect, 0);
  if (m_icon) {
    const int32_t side = (m_buttonKind == kIcon || m_buttonKind == kTransparent)
                             ? (int32_t)((int64_t)rect.height * 85 / 100)
                             : LauncherScale(16);
    CQVRect square = rect;
    square.LimitSize(side, side);
    PlaceChild(m_icon, square, index);
  }
  return 1;
}

int CLauncherButton::SetRectAnimated(const CQVRect& rect, int index) {
  return PlaceAnimated(rect, index, false);
}

void CLauncherButton::SetAlphaAnimated(uint32_t alpha) {
  LauncherFade(this, alpha);
}

int CLauncherButton::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  const bool wasPressed = IsPressed() != 0;
  int answer = CSurfRoundButton::OnPointerUp(index, p, modifiers);
  if (wasPressed) NotifyPressed();
  return answer;
}

int CLauncherButton::PressFromKey() {
  if (!m_enabled || m_alpha < 1 || !m_parent) return 0;
  // Down and up at once: the face a pointer press shows, fading as after
  // its release.
  StopAnimation(BUTTON_ANIM_PRESS, 2);
  ApplyLevel(BUTTON_ANIM_PRESS, 32);
  AnimateLevel(BUTTON_ANIM_PRESS, 32, 0, kFadeMs, 1);
  NotifyPressed();
  return 1;
}

void CLauncherButton::NotifyPressed() {
  if (m_enabled && m_alpha >= 1 && m_parent) m_parent->OnChildCommand(this, 0, 0);
}

int CLauncherButton::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  int answer = CSurfRoundButton::OnPointerMove(index, p, modifiers);
  if ((m_style & BUTTON_STYLE_HSLIDER) && answer == 1 && m_parent)
    m_parent->OnChildPointerMove(this);
  return answer;
}

// --- CLauncherButtonCheck --------------------------------------------------------

CLauncherButtonCheck::CLauncherButtonCheck(CSurf* parent, const CQVString& label, uint32_t checked,
                                           uint32_t kind)
    : CLauncherButton(parent, label, kind) {
  m_box = new CSurfRect(this, CLauncherSurf::NextSurfaceID(), kUnit, kUnit, 0xFFFFFF, 58);
  m_box->SetRadius(LauncherScale(10));
  m_box->SetRingOffset(1);
  m_box->SetBorder(LauncherScale(1));
  AddChild(m_box);
  m_check = new CLauncherIcon(this, CLauncherSurf::NextSurfaceID(), kUnit, kUnit);
  m_check->SetImageId(CLauncherIcon::kCheckSlot);
  m_check->SetStyle(m_check->GetStyle() | CLauncherIcon::kIconStyle);
  AddChild(m_check);
  if (!checked) m_check->SetAlphaQuiet(0);
}

uint32_t CLauncherButtonCheck::IsChecked() const {
  return m_check->GetAlpha() > 0;
}

void CLauncherButtonCheck::SetChecked(uint32_t checked) {
  m_check->FadeTo(checked ? 255 : 0, kCheckMs);
}

int CLauncherButtonCheck::Layout(const CQVRect& rect, int index) {
  CLauncherButton::Layout(rect, index);
  CQVRect square(rect.x, rect.y, rect.height, rect.height);
  square.LimitSize(LauncherScale(30), LauncherScale(30));
  m_check->SetRect(index, square, 0);
  m_box->SetRect(index, square, 0);
  return 1;
}

// --- CLauncherDialogButton ---------------------------------------------------------

CLauncherDialogButton::CLauncherDialogButton(CSurf* owner, const CQVString& label, uint32_t radius,
                                             uint32_t cornerMask)
    : CLauncherLaidOut<CSurfButton>(owner, CLauncherSurf::NextSurfaceID(), kUnit, kUnit, 4),
      m_owner(owner),
      m_radius(radius),
      m_cornerMask(cornerMask) {
  m_label = AddLauncherLabel(this, label);
}

CLauncherDialogButton::~CLauncherDialogButton() {
  delete m_highlight;
}

int CLauncherDialogButton::Layout(const CQVRect& rect, int index) {
  m_label->SetRect(index, rect, 0);
  return 1;
}

int CLauncherDialogButton::SetRectAnimated(const CQVRect& rect, int index) {
  return PlaceAnimated(rect, index, true);
}

int CLauncherDialogButton::FieldAlpha(int alpha, int32_t pressLevel) {
  const int64_t p = (int64_t)alpha * pressLevel;
  if (p < 32) return -1;
  return (int)std::min<int64_t>(p / 32, 255);
}

void CLauncherDialogButton::Paint(int alpha, CRectStack& clip, const float* matrix,
                                  RenderContext& ctx) {
  const int fieldAlpha = FieldAlpha(alpha, m_pressLevel);
  if (fieldAlpha < 0) return;
  const CQVRect r = GetClientRect(ctx.orientation == 1 ? 1 : 0);
  if (r.IsEmpty()) return;
  UpdateMatrix(matrix, ctx);
  SurfRoundRect shape;
  shape.width = r.width;
  shape.height = r.height;
  shape.radius = (int32_t)m_radius;
  shape.colour1 = shape.colour2 = 0xFFFF7800u;
  shape.edge = 0;
  shape.fill = 1;
  shape.shapeParam = (int32_t)m_cornerMask;
  shape.dims[0] = (int32_t)m_radius;
  shape.dims[1] = 1;
  shape.dims[2] = 1;
  shape.dims[3] = 1;
  if (!m_highlight) m_highlight = new CRoundRectVBO();
  SurfDrawRoundRect(ctx, m_modelMatrix, fieldAlpha, *m_highlight, shape);
}

int CLauncherDialogButton::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  const bool wasPressed = IsPressed() != 0;
  int answer = CSurfButton::OnPointerUp(index, p, modifiers);
  if (wasPressed && m_alpha >= 1 && m_owner) m_owner->OnChildCommand(this, 0, 0);
  return answer;
}

// --- CLauncherRoundButton -----------------------------------------------------------

CLauncherRoundButton::CLauncherRoundButton(CSurf* owner, const CQVString& label, uint32_t colour)
    : CLauncherLaidOut<CSurfRoundButton>(owner, 1, kNone, kNone), m_owner(owner) {
  m_label = AddLauncherLabel(this, label);
  RoundButtonState faces[3];
  MakeFaces(colour, faces);
  for (int f = 0; f < 3; ++f) SetRecord(f, faces[f]);
  SetLineScale(LauncherScale(1));
}

void CLauncherRoundButton::MakeFaces(uint32_t c, RoundButtonState faces[3]) {
  uint32_t scaled = 0, half = 0, bright = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = (c >> shift) & 0xFF;
    scaled |= (v * 3 / 4) << shift;  // x 0.75, towards zero
    half |= (v / 2) << shift;
    bright |= std::min<uint32_t>(v + 0x64, 0xFF) << shift;
  }
  const uint16_t r = Geometry(LauncherScale(6));
  for (int f = 0; f < 3; ++f) faces[f] = RoundButtonState();
  RoundButtonLayer& fill = faces[kIdle].layer[0];
  fill.colourA = (c & 0xFFFFFF) | 0x80000000u;
  fill.colourB = scaled | 0x80000000u;
  fill.r = r;
  faces[kIdle].layer[2] = Layer(half | 0xFF000000u, r, 1, 1, 1);
  faces[kPressed].layer[0] = Layer(bright | 0xFF000000u, r);
}

void CLauncherRoundButton::SetEnabled(uint32_t enabled) {
  m_enabled = enabled ? 1 : 0;
  AnimateValue(this, 7, (int32_t)m_alpha, m_enabled ? 255 : 64);
}

int CLauncherRoundButton::Layout(const CQVRect& rect, int index) {
  m_label->SetRect(index, rect, 0);
  return 1;
}

int CLauncherRoundButton::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  const bool wasPressed = IsPressed() != 0;
  int answer = CSurfRoundButton::OnPointerUp(index, p, modifiers);
  if (wasPressed && m_alpha >= 1 && m_enabled && m_owner) m_owner->OnChildCommand(this, 0, 0);
  return answer;
}

// --- CListItemButton ----------------------------------------------------------------

CListItemButton::CListItemButton(CSurf* owner)
    : CSurfRoundButton(owner, 1, kNone, kNone), m_owner(owner) {
  const uint16_t r = Geometry(LauncherScale(6));
  RoundButtonState pressed, alternate;
  pressed.layer[0] = Layer(0xFFC8C8C8u, r);
  alternate.layer[0] = Layer(0xFFC80000u, r);
  alternate.layer[2] = Layer(0xFFFF3232u, r, 1, 1, 1);
  SetRecord(kIdle, RoundButtonState());
  SetRecord(kPressed, pressed);
  SetRecord(kToggled, alternate);
  SetLineScale(LauncherScale(1));
}

void CListItemButton::SetSelected(uint32_t selected) {
  m_selected = selected ? 1 : 0;
  Command(2, m_selected, kFadeMs);
}

int CListItemButton::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  const bool wasPressed = IsPressed() != 0;
  int answer = CSurfRoundButton::OnPointerUp(index, p, modifiers);
  if (wasPressed && m_alpha >= 1 && m_owner) m_owner->OnChildCommand(this, 0, 0);
  return answer;
}
