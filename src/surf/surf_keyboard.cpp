#include "surf/surf_keyboard.h"

#include <string.h>

#include "comm/qvmsg.h"
#include "surf/surf_editlayout.h"
#include "surf/surf_edittext.h"
#include "surf/surf_imagestore.h"
#include "surf/surf_launcherhooks.h"
#include "surf/surf_rect.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

const CQVRect kUnit(0, 0, 1, 1);

// A rectangle's look as its payload gives it: colour, corner radius and,
// for kind 58, the border, shape value and second shape value.
void SetRectLook(CSurfRect* r, uint32_t colour, int32_t radius, int32_t second) {
  CQVMSG msg(0, 0, 32, 0);
  msg.WriteColor3B(colour);
  msg.WriteColor3B(colour);
  msg.WriteByte((uint8_t)std::min(radius, 255));
  if (r->GetKind() == 58) {
    msg.WriteInt(0);
    msg.WriteInt((uint32_t)r->GetShapeParam());
    msg.WriteInt((uint32_t)second);
  }
  msg.Rewind();
  r->ReadPayload(&msg, 0);
}

// An 8-bit field of a record, up to its first 0 or its end.
CQVString RecordText(const char* field, size_t size) {
  return CQVString(std::string(field, strnlen(field, size)).c_str());
}

}  // namespace

CKeyboardHeader::CKeyboardHeader(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                                 CQVMSG* msg)
    : CSurf(parent, GetSurfLauncherHooks()->NextSurfaceID(), rect0, rect1, 0) {
  m_centred = 1;
  CQVString label, text;
  uint32_t icon = 0;
  if (msg) {
    m_targetId = msg->GetDWord();
    label = msg->GetString();
    text = msg->GetString();
    icon = msg->GetDWord();
    for (int i = 0; i < 3; ++i) msg->GetDWord();
  }
  Build(label, text, icon, false);
}

CKeyboardHeader::CKeyboardHeader(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                                 const Record& record)
    : CSurf(parent, GetSurfLauncherHooks()->NextSurfaceID(), rect0, rect1, 0) {
  m_targetId = record.target;
  m_centred = record.centred;
  Build(RecordText(record.label, sizeof(record.label)),
        RecordText(record.text, sizeof(record.text)), record.icon, true);
  m_edit->SetPasswordFlags(m_edit->GetPasswordFlags() | record.editFlags);
}

CKeyboardHeader::CKeyboardHeader(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                                 CSurfText* target, CSurfEditText* edit, const KeyStateBlock* block)
    : CSurf(parent, kSurfaceFormId, rect0, rect1, 0) {
  m_targetId = target ? target->GetId() : 0;
  m_centred = 0;
  if (block) m_keyState = *block;
  MakeBar();
  if (block) MakeLabel(m_keyState.Label());
  MakeClose();
  if (edit) {
    m_edit = edit;
  } else {
    m_field = new CSurf(this, kFieldId, kUnit, kUnit, 0);
    AddChild(m_field);
    MakeField(m_field);
    CQVString text = target ? target->GetText() : CQVString();
    int32_t size = target ? target->GetPayloadSize() : Scale(16);
    m_edit = new CSurfEditText(CSurfEditText::KeyboardForm{}, m_field, kEditId, kUnit, kUnit, text,
                               size);
    m_field->AddChild(m_edit);
    m_field->SetAlphaQuiet(0);
  }
  m_close->SetAlphaQuiet(0);
  Layout(0);
  Layout(1);
}

void CKeyboardHeader::Build(const CQVString& label, const CQVString& text, uint32_t icon,
                            bool launcherIcon) {
  // An icon only for a picture: without one the field keeps its width.
  if (icon) {
    if (launcherIcon) {
      m_icon = GetSurfLauncherHooks()->MakeIcon(this, GetSurfLauncherHooks()->NextSurfaceID(),
                                                kUnit, kUnit);
      if (auto* store = dynamic_cast<CSurfImageStore*>(m_icon)) store->SetImageId(icon);
    } else {
      auto* store =
          new CSurfImageStore(this, GetSurfLauncherHooks()->NextSurfaceID(), kUnit, kUnit, 2);
      AddChild(store);
      store->SetImageId(icon);
      store->ReleaseGraphics();
      store->SetStyle(0x30000);
      m_icon = store;
    }
  }
  MakeBar();
  MakeClose();
  MakeLabel(label);
  MakeField(this);
  m_edit = new CSurfEditText(CSurfEditText::KeyboardForm{}, this, kEditId, kUnit, kUnit, text,
                             Scale(16));
  AddChild(m_edit);
  Layout(0);
  Layout(1);
}

int CKeyboardHeader::Scale(int n) const {
  return SurfDisplayLength(n);
}

CSurf* CKeyboardHeader::FindInTree(uint32_t id) const {
  CSurfScene* scene = GetSurfScene();
  if (!id || !scene || !scene->GetRoot()) return nullptr;
  return scene->GetRoot()->FindById(id);
}

void CKeyboardHeader::MakeBar() {
  m_bar = new CSurfRect(this, GetSurfLauncherHooks()->NextSurfaceID(), kUnit, kUnit, 0x3C3C3C, 1);
  m_bar->SetAlphaQuiet(200);
  AddChild(m_bar);
  m_barLine =
      new CSurfRect(this, GetSurfLauncherHooks()->NextSurfaceID(), kUnit, kUnit, 0xFFFFFF, 1);
  m_barLine->SetAlphaQuiet(64);
  AddChild(m_barLine);
}

void CKeyboardHeader::MakeClose() {
  m_close = GetSurfLauncherHooks()->MakeIconButton(this, kCloseImage, 0);
}

void CKeyboardHeader::MakeLabel(const CQVString& text) {
  m_label = new CSurfText(this, GetSurfLauncherHooks()->NextSurfaceID(), kUnit, kUnit, 6);
  // Labels are cut to what the block holds.
  CQVString cut =
      text.GetLength() > KeyStateBlock::kMaxLabel ? text.Left(KeyStateBlock::kMaxLabel) : text;
  m_label->SetText(cut);
  m_label->SetLineHeights(Scale(20));
  m_label->SetColour(0xC8C8C8);
  m_label->SetAlignment(17);
  m_label->SetLayoutMode(4);
  m_label->SetFlags(m_label->GetFlags() | CSurfText::kFlagStale);
  AddChild(m_label);
}

void CKeyboardHeader::MakeField(CSurf* parent) {
  m_fieldBackground =
      new CSurfRect(parent, GetSurfLauncherHooks()->NextSurfaceID(), kUnit, kUnit, 0, 1);
  SetRectLook(m_fieldBackground, 0, Scale(10), 0);
  m_fieldBackground->SetAlphaQuiet(64);
  parent->AddChild(m_fieldBackground);
  m_fieldFrame =
      new CSurfRect(parent, GetSurfLauncherHooks()->NextSurfaceID(), kUnit, kUnit, 0xFFFFFF, 58);
  SetRectLook(m_fieldFrame, 0xFFFFFF, Scale(10), 1);
  // A point wide, as the field around it.
  m_fieldFrame->SetBorder(Scale(1));
  parent->AddChild(m_fieldFrame);
}

void CKeyboardHeader::Layout(int index) {
  const CQVRect client = GetClientRect(index);
  CQVRect target, anchor;
  CSurf* t = FindInTree(m_targetId);
  CSurf* a = FindInTree(m_keyState.AnchorId());
  if (t) target = t->GetScreenRect(index, 0);
  if (a) anchor = a->GetScreenRect(index, 0);
  editlayout::KeyboardPlan plan = editlayout::PlanKeyboard(
      client.width, client.height, m_bar != nullptr, m_icon != nullptr, m_centred != 0,
      t ? &target : nullptr, a ? &anchor : nullptr, [this](int n) { return Scale(n); });
  const CQVRect whole(0, 0, client.width, client.height);
  if (m_field) m_field->SetRectAt(whole, index);
  if (m_bar) {
    m_bar->SetRectAt(plan.bar, index);
    m_barLine->SetRectAt(plan.barLine, index);
  }
  if (m_close) m_close->SetRectAt(plan.close, index);
  if (m_label) m_label->SetRectAt(plan.label, index);
  if (m_icon) m_icon->SetRectAt(plan.icon, index);
  if (m_fieldBackground) m_fieldBackground->SetRectAt(plan.field, index);
  if (m_fieldFrame) m_fieldFrame->SetRectAt(plan.field, index);
  if (m_edit && (m_edit->GetParent() == this || (m_field && m_edit->GetParent() == m_field))) {
    // Off the frame's ring, so a selection or the caret leaves it whole.
    CQVRect edit = plan.edit;
    if (m_fieldFrame && edit.height > 0) {
      const int32_t edge = std::min(
          m_fieldFrame->RingReach(plan.field.width, plan.field.height), edit.height / 2);
      edit.y += edge;
      edit.height -= 2 * edge;
    }
    m_edit->SetRectAt(edit, index);
  }
}

int CKeyboardHeader::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (!child || child != m_close) return 0;
  if (m_edit) m_edit->KillFocus();
  SendEmptyText();
  return 1;
}

void CKeyboardHeader::SendEmptyText() {
  CSurfScene* scene = GetSurfScene();
  if (scene && scene->GetHost()) scene->GetHost()->CloseTextEntry(m_targetId, 0, CQVString());
}
