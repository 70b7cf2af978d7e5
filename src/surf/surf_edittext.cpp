// CSurfEditText: construction, focus, keys and characters, pointer input,
// payload and reports. Layout and drawing are in surf_edittext_layout.cpp.
#include "surf/surf_edittext.h"

#include <algorithm>
#include <string>

#include "comm/qvmsg.h"
#include "surf/surf_editlayout.h"
#include "surf/surf_launcherhooks.h"
#include "surf/surf_rect.h"
#include "surf/surf_vbo.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvsock.h"

using namespace editlayout;

CSurfEditText::CSurfEditText(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                             const CQVString& text, int32_t lineHeight)
    : CSurfText(parent, id, rect0, rect1, 6) {
  Init(1, 1, 0);
  m_text = text;
  SetLineHeights(lineHeight);
}

CSurfEditText::CSurfEditText(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurfText(parent, id, rect0, rect1, 63) {
  Init(0, 0, 0);
}

CSurfEditText::CSurfEditText(KeyboardForm, CSurf* parent, uint32_t id, const CQVRect& rect0,
                             const CQVRect& rect1, const CQVString& text, int32_t lineHeight)
    : CSurfText(parent, id, rect0, rect1, 6) {
  Init(0, 1, 1);
  m_text = text;
  SetLineHeights(lineHeight);
}

void CSurfEditText::Init(int withListener, int quiet, int caretShows) {
  const CQVRect none(0, 0, 0, 0);
  m_selection = new CSurfGradient(this, kSelectionId, none, none);
  m_selection->SetColors(0x808080, 0x808080);
  m_selection->SetAlphaQuiet(0);
  m_caretSurface = new CSurfRect(this, kCaretId, none, none, 0xFFFFFF, 1);
  if (!caretShows) m_caretSurface->SetAlphaQuiet(0);
  AddChild(m_selection);
  AddChild(m_caretSurface);
  m_alignment = 0x11;
  m_layoutMode = LAYOUT_EDIT;
  m_colour = 0xFFFFFF;
  m_quiet = quiet;
  if (withListener) m_listener = dynamic_cast<CEditTextListener*>(m_parent);
  m_flags |= kFlagStale;
}

CSurfEditText::~CSurfEditText() {
  if (CSurfScene* scene = GetSurfScene()) scene->ClearFocusSurface(this);
  delete m_hexGlyphs;
  for (CEditTextLine* line : m_lines) delete line;
}

CSurf* MakeSurfEditText(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                        uint32_t code) {
  return new CSurfEditText(parent, id, r0, r1);
}

// --- Helpers ---------------------------------------------------------------------

std::vector<uint32_t> CSurfEditText::Chars() const {
  return CFontServer::ToChars(m_text);
}

namespace {

bool IsByte(uint32_t c) {
  return c != 0 && c < 256;
}

}  // namespace

bool CSurfEditText::StringHolds(size_t count, bool wide) {
  return count <= (size_t)(wide ? CQVString::kMaxWChars : CQVString::kMaxChars);
}

bool CSurfEditText::MakeString(const std::vector<uint32_t>& chars, CQVString* out) {
  // An 8-bit string holds four times the characters of a wide one, so the
  // text stays 8-bit while every character fits a byte.
  const bool narrow = std::all_of(chars.begin(), chars.end(), IsByte);
  if (!StringHolds(chars.size(), !narrow)) return false;
  CQVString text;
  if (narrow) {
    std::string bytes(chars.begin(), chars.end());
    text = CQVString(bytes.c_str());
  } else {
    std::vector<wchar_t> wide(chars.begin(), chars.end());
    wide.push_back(0);
    text = CQVString(wide.data());
  }
  if (text.GetLength() != (int)chars.size()) return false;
  *out = text;
  return true;
}

bool CSurfEditText::StoreChars(const std::vector<uint32_t>& chars) {
  // A string has a size limit: a text it cannot hold is refused whole
  // rather than cut.
  return MakeString(chars, &m_text);
}

int32_t CSurfEditText::TextLength() const {
  return (int32_t)Chars().size();
}

uint32_t CSurfEditText::Now() const {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetClock() ? scene->GetClock()->MonotonicMs()
                                    : GetSystemSurfClock()->MonotonicMs();
}

int CSurfEditText::Orientation() const {
  CSurfScene* scene = GetSurfScene();
  return scene ? (int)scene->GetOrientation() : 0;
}

void CSurfEditText::NotifyChanged() {
  if (m_listener) m_listener->OnTextChanged(this);
}

void CSurfEditText::Report(uint32_t subCode) {
  ReleaseText();
  CSurfScene* scene = GetSurfScene();
  if (m_quiet || !scene) return;
  CQVMSG msg(0, 20185, 8, 0);
  msg.WriteInt(m_id);
  msg.WriteInt(subCode);
  scene->SendReport(&msg);
}

void CSurfEditText::ReportText() {
  if (m_holdText)
    m_textHeld = true;
  else
    SendText();
}

void CSurfEditText::ReleaseText() {
  if (!m_textHeld) return;
  m_textHeld = false;
  SendText();
}

void CSurfEditText::SendText() {
  CSurfScene* scene = GetSurfScene();
  if (m_quiet || !scene) return;
  CQVMSG msg(0, 20185, 12 + 4 * (uint32_t)m_text.GetLength(), 0);
  msg.WriteInt(m_id);
  msg.WriteInt(REPORT_TEXT);
  msg.WriteString(m_text);
  scene->SendReport(&msg);
}

void CSurfEditText::ReportKey(uint32_t key, uint32_t extra) {
  ReleaseText();
  CSurfScene* scene = GetSurfScene();
  if (m_quiet || !scene) return;
  CQVMSG msg(0, 20185, 16, 0);
  msg.WriteInt(m_id);
  msg.WriteInt(REPORT_KEY);
  msg.WriteInt(key & 0xFF);
  msg.WriteInt(extra);
  scene->SendReport(&msg);
}

// --- Focus -----------------------------------------------------------------------

void CSurfEditText::TakeFocus(bool selectAll) {
  m_focused = 1;
  CSurfScene* scene = GetSurfScene();
  if (scene) {
    if (selectAll) {
      m_anchor = 0;
      m_caretPos = TextLength();
      // The caret, at the end, shows: the line scrolls to it.
      if (IsSingleLine() && m_layoutMode == LAYOUT_EDIT) ScrollRightToCaret();
    }
    UpdateCaret(Orientation());
    m_caretSurface->FadeTo(255, kFadeMs);
    if (selectAll && HasSelection()) m_selection->FadeTo(255, kFadeMs);
    if (!selectAll && m_listener) m_listener->OnEditFocus(this);
    scene->SetFocusSurface(this);
    scene->AddTimer(this, kBlinkMs, 1);
  }
  Report(REPORT_FOCUS_IN);
  m_flags |= kFlagStale;
}

void CSurfEditText::SetFocus() {
  if (m_focused) return;
  TakeFocus(true);
}

void CSurfEditText::KillFocus() {
  if (!m_focused) return;
  if (m_firstChar) m_flags |= kFlagStale;
  m_firstChar = 0;
  m_passwordFlags &= ~PASSWORD_SHOW_LAST;
  m_focused = 0;
  m_caretSurface->FadeTo(0, kFadeMs);
  m_selection->FadeTo(0, kFadeMs);
  UpdateCaret(Orientation());
  if (CSurfScene* scene = GetSurfScene()) scene->RemoveTimers(this);
  m_flags |= kFlagStale;
  Invalidate();
  Report(REPORT_FOCUS_OUT);
}

void CSurfEditText::SetEnabled(int enabled) {
  uint32_t v = enabled ? 1 : 0;
  if (v == m_enabled) return;
  m_enabled = v;
  if (!v) KillFocus();
  FadeTo(v ? 255 : 128, kFadeMs);
}

void CSurfEditText::OnTimer() {
  if (!m_focused) {
    CSurfText::OnTimer();
    return;
  }
  m_blinkPhase = (m_blinkPhase + 1) % 4;
  m_caretSurface->SetAlpha(m_blinkPhase < 3 ? 255 : 0, 1);
  if ((m_passwordFlags & (PASSWORD_MASK | PASSWORD_SHOW_LAST)) ==
          (PASSWORD_MASK | PASSWORD_SHOW_LAST) &&
      Now() - m_lastKey > kShowLastMs) {
    m_passwordFlags &= ~PASSWORD_SHOW_LAST;
    m_flags |= kFlagStale;
  }
  Invalidate();
}

void CSurfEditText::OnCustomMessage(CQVMSG* msg) {
  if (!msg) return;
  const uint32_t start = msg->GetPosition();
  const uint32_t sub = msg->GetDWord();
  CSurfScene* scene = GetSurfScene();
  if (sub == QUEUE_FOCUS_IN) {
    if (!m_focused && scene) scene->QueueFocusIn(this);
  } else if (sub == QUEUE_FOCUS_OUT) {
    if (m_focused && scene) scene->QueueFocusOut(this);
  } else {
    msg->Rewind();
    msg->Skip(start);
    CSurfText::OnCustomMessage(msg);
  }
}

// --- Text --------------------------------------------------------------------------

void CSurfEditText::SetTextNoNotify(const CQVString& text) {
  CSurfText::SetText(text);
  const int32_t length = TextLength();
  m_caretPos = std::min(m_caretPos, length);
  m_anchor = std::min(m_anchor, length);
  m_firstChar = std::min(m_firstChar, length);
  m_wrapWidth = -1;
  Invalidate();
}

void CSurfEditText::SetText(const CQVString& text) {
  SetTextNoNotify(text);
  NotifyChanged();
}

CQVString CSurfEditText::GetSelectedText() {
  if (!HasSelection()) return CQVString();
  std::vector<uint32_t> chars = Chars();
  const int32_t length = (int32_t)chars.size();
  int32_t a = std::clamp(std::min(m_anchor, m_caretPos), 0, length);
  int32_t b = std::clamp(std::max(m_anchor, m_caretPos), 0, length);
  // 8-bit where the text is: a wide string holds a quarter of the
  // characters, and any part of the text fits a string of its kind.
  CQVString part;
  MakeString(std::vector<uint32_t>(chars.begin() + a, chars.begin() + b), &part);
  return part;
}

void CSurfEditText::AdjustTextParams(CTextParams* params, uint32_t flags, uint32_t style) {
  // Being edited, a line shows its text as far as the field reaches, from
  // the first visible character: a "..." would stand where the text goes on.
  if (m_focused && params) params->options |= CTextParams::OPTION_NO_ELLIPSIS;
}

void CSurfEditText::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == STYLE_READ_ONLY) {
    if (value)
      m_style |= STYLE_READ_ONLY;
    else
      m_style &= ~STYLE_READ_ONLY;
    return;
  }
  CSurfText::Command(code, value, argument);
}

void CSurfEditText::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (!msg) return;
  const int32_t mode = msg->GetInt();
  CQVString text = msg->GetString();
  const uint32_t colour = msg->GetColor3B();
  const int32_t lineHeight = ClampLineHeight(msg->GetInt());
  const uint32_t alignment = msg->GetByte();
  const uint32_t layout = msg->GetByte();
  const uint32_t maxLines = msg->GetByte();
  int32_t minimum = m_minimum, maximum = m_maximum;
  if (mode == MODE_NUMERIC || mode == MODE_HEX) {
    minimum = msg->GetInt();
    maximum = msg->GetInt();
  }
  // A payload shorter than its fields changes nothing.
  if (msg->HasError()) return;
  m_editMode = mode;
  m_minimum = minimum;
  m_maximum = maximum;
  std::vector<uint32_t> chars = CFontServer::ToChars(text);
  const bool textChanged = chars != Chars();
  if (textChanged) m_layoutWidth = 0;
  if (!textChanged && colour == m_colour && lineHeight == m_lineHeight[0] &&
      layout == m_layoutMode && maxLines == m_maxLines)
    return;
  if (IsMultiLine()) chars.erase(std::remove(chars.begin(), chars.end(), 13u), chars.end());
  if (!StoreChars(chars)) m_text = text;
  m_colour = colour;
  SetLineHeights(lineHeight);
  m_alignment = alignment;
  m_layoutMode = layout;
  m_maxLines = maxLines;
  // The caret and selection stay inside the new text.
  const int32_t length = TextLength();
  m_caretPos = std::min(m_caretPos, length);
  m_anchor = std::min(m_anchor, length);
  m_firstChar = std::min(m_firstChar, length);
  m_wrapWidth = -1;
  m_flags |= kFlagStale;
  if (m_flags & SURF_FLAG_DRAWN) {
    if (IsMultiLine()) WrapLines(GetRect(Orientation()).width);
    Invalidate();
  }
}

// --- Keys ----------------------------------------------------------------------------

void CSurfEditText::MoveCaret(int direction) {
  const int32_t length = TextLength();
  if (HasSelection()) {
    m_caretPos = direction ? std::max(m_anchor, m_caretPos) : std::min(m_anchor, m_caretPos);
  } else {
    m_caretPos = direction ? std::min(m_caretPos + 1, length) : std::max(0, m_caretPos - 1);
  }
  m_anchor = m_caretPos;
}

void CSurfEditText::OnKeyDown(uint32_t key, uint32_t extra) {
  switch (key) {
    case 37:
      MoveCaret(0);
      if (m_caretPos < m_firstChar) {
        m_firstChar = m_caretPos;
        m_flags |= kFlagStale;
      }
      if (IsMultiLine()) MoveCaretLines(0);
      break;
    case 39:
      MoveCaret(1);
      if (IsSingleLine() && m_layoutMode == LAYOUT_EDIT) ScrollRightToCaret();
      if (IsMultiLine()) MoveCaretLines(0);
      break;
    case 38:
    case 40:
      if (!IsMultiLine()) return;
      MoveCaretLines(key == 38 ? -1 : 1);
      break;
    case 46: {
      if (m_style & STYLE_READ_ONLY) return;
      std::vector<uint32_t> chars = Chars();
      if (HasSelection())
        DeleteSelection(chars);
      else if (m_caretPos < (int32_t)chars.size())
        chars.erase(chars.begin() + m_caretPos);
      if (!StoreChars(chars)) return;
      m_anchor = m_caretPos;
      m_flags |= kFlagStale;
      if (IsMultiLine()) WrapLines(GetRect(Orientation()).width);
      NotifyChanged();
      UpdateCaret(Orientation());
      Invalidate();
      ReportText();
      return;
    }
    case 190:
    case 110:
      if (m_editMode == MODE_NUMERIC) {
        m_decimalSeen = 1;
        break;
      }
      ReportKey(key, extra);
      break;
    default:
      ReportKey(key, extra);
      break;
  }
  UpdateCaret(Orientation());
  Invalidate();
}

void CSurfEditText::DeleteSelection(std::vector<uint32_t>& chars) {
  const int32_t length = (int32_t)chars.size();
  int32_t a = std::clamp(std::min(m_anchor, m_caretPos), 0, length);
  int32_t b = std::clamp(std::max(m_anchor, m_caretPos), 0, length);
  chars.erase(chars.begin() + a, chars.begin() + b);
  m_caretPos = m_anchor = a;
}

void CSurfEditText::AfterChange(bool deleted) {
  NotifyChanged();
  m_lastKey = Now();
  m_passwordFlags |= PASSWORD_SHOW_LAST;
  m_anchor = m_caretPos;
  m_flags |= kFlagStale;
  if (IsMultiLine()) WrapLines(GetRect(Orientation()).width);
  if (deleted && IsSingleLine() && m_layoutMode == LAYOUT_EDIT) ScrollLeftAfterDelete();
  UpdateCaret(Orientation());
  Invalidate();
  ReportText();
}

void CSurfEditText::OnChar(uint32_t c, uint32_t modifiers) {
  if (c == 27 || (m_style & STYLE_READ_ONLY)) return;
  if (c == 9) {
    if (!(modifiers & 1) && m_nextEdit && m_nextEdit->IsEnabled()) {
      KillFocus();
      m_nextEdit->SetFocus();
    } else if ((modifiers & 1) && m_prevEdit) {
      KillFocus();
      m_prevEdit->SetFocus();
    } else {
      ReportKey(c, modifiers);
    }
    return;
  }
  // Filter by mode.
  if (m_editMode == MODE_NUMERIC) {
    const bool digit = c >= '0' && c <= '9';
    if (c == 46 && m_decimalSeen) {
      m_decimalSeen = 0;
      ReportKey(c, modifiers);
      return;
    }
    if (!digit && c != 8 && c != 43 && c != 45 && c != 46) {
      ReportKey(c, modifiers);
      return;
    }
  } else if (m_editMode == MODE_HEX) {
    if (HexDigitValue(c) < 0 && c != 8 && c != 46) {
      ReportKey(c, modifiers);
      return;
    }
  } else {
    if (c == 13) {
      if (!IsMultiLine()) {
        if (m_listener) m_listener->OnEditReturn(this);
        return;
      }
      c = 10;
    }
    if (c == 16) return;
  }
  const std::vector<uint32_t> before = Chars();
  const int32_t caretBefore = m_caretPos, anchorBefore = m_anchor, firstBefore = m_firstChar;
  // A character refused after the scroll before it keeps that scroll, as a
  // run keeps it: the caret follows the line.
  auto refuse = [&] {
    m_caretPos = caretBefore;
    m_anchor = anchorBefore;
    if (m_firstChar == firstBefore) return;
    UpdateCaret(Orientation());
    Invalidate();
  };
  std::vector<uint32_t> chars = before;
  bool changed = false;
  if (HasSelection()) {
    DeleteSelection(chars);
    changed = true;
    // Backspace, and Delete in hexadecimal entry, only remove the selection.
    if (c == 8 || (c == 46 && m_editMode == MODE_HEX) || c == 0) {
      if (StoreChars(chars)) AfterChange(true);
      return;
    }
  }
  if (c == 0) return;
  bool deleted = changed;
  if (c == 8) {
    if (m_caretPos <= 0) {
      UpdateCaret(Orientation());
      ReportText();
      return;
    }
    chars.erase(chars.begin() + (m_caretPos - 1));
    --m_caretPos;
    deleted = true;
  } else {
    if (IsGrid()) {
      if (!IsGridCharacter(c)) return;
      int32_t cellWidth = 0, cellsPerRow = 0, rows = 0;
      Grid(Orientation(), &cellWidth, &cellsPerRow, &rows);
      // Unknown metrics (no font yet) set no limit.
      if (cellsPerRow > 0 && (int64_t)chars.size() >= (int64_t)cellsPerRow * rows) {
        m_caretPos = caretBefore;
        m_anchor = anchorBefore;
        return;
      }
    } else if (IsSingleLine() && m_layoutMode == LAYOUT_EDIT) {
      ScrollRightWhileWide(before, m_passwordFlags, m_caretPos);
    }
    const int32_t at = std::clamp(m_caretPos, 0, (int32_t)chars.size());
    chars.insert(chars.begin() + at, c);
    m_caretPos = at + 1;
    if (m_minimum < m_maximum && (m_editMode == MODE_NUMERIC || m_editMode == MODE_HEX)) {
      const std::wstring text(chars.begin(), chars.end());
      const int64_t value = m_editMode == MODE_NUMERIC ? (int64_t)AtoiSaturated(text.c_str())
                                                       : (int64_t)HexToIntSaturated(text.c_str());
      if (value < m_minimum || value > m_maximum) {
        refuse();
        return;
      }
    }
  }
  if (!StoreChars(chars)) {
    refuse();
    return;
  }
  AfterChange(deleted);
}

bool CSurfEditText::IsPlainInsertion(uint32_t c) const {
  // Control characters do more than insert; characters a mode refuses are
  // reported one by one.
  if (c == 0 || c == 8 || c == 9 || c == 27) return false;
  if (m_editMode == MODE_NUMERIC)
    return (c >= '0' && c <= '9') || c == 43 || c == 45 || (c == 46 && !m_decimalSeen);
  if (m_editMode == MODE_HEX) return HexDigitValue(c) >= 0;
  if (c == 13) return IsMultiLine();
  return c != 16;
}

size_t CSurfEditText::TakeChars(const uint32_t* chars, size_t count, uint32_t modifiers) {
  // The controller learns the text once the run is in, or before anything
  // else the run makes the edit text report: every 21 carries the whole
  // text, so one per character of a paste would grow with its square.
  m_holdText = true;
  size_t i = 0;
  while (i < count) {
    size_t run = 0;
    if (!HasSelection() && !(m_style & STYLE_READ_ONLY))
      while (i + run < count && IsPlainInsertion(chars[i + run])) ++run;
    if (run >= 2) {
      InsertRun(chars + i, run);
      i += run;
      continue;
    }
    const uint32_t c = chars[i++];
    if (c == 13 && m_listener) {
      // Return may close the listener's page, and this edit text with it.
      m_holdText = false;
      ReleaseText();
      OnChar(c, modifiers);
      return i;
    }
    const uint32_t focused = m_focused;
    OnChar(c, modifiers);
    // Tab handed the focus on: the rest goes to the field that has it now.
    if (m_focused != focused) break;
  }
  m_holdText = false;
  ReleaseText();
  return i;
}

void CSurfEditText::InsertRun(const uint32_t* run, size_t count) {
  const std::vector<uint32_t> text = Chars();
  const size_t at = (size_t)std::clamp(m_caretPos, 0, (int32_t)text.size());
  const bool scrolls = IsSingleLine() && m_layoutMode == LAYOUT_EDIT;
  const bool ranged =
      m_minimum < m_maximum && (m_editMode == MODE_NUMERIC || m_editMode == MODE_HEX);
  int64_t cells = -1;
  if (IsGrid()) {
    int32_t cellWidth = 0, cellsPerRow = 0, rows = 0;
    Grid(Orientation(), &cellWidth, &cellsPerRow, &rows);
    if (cellsPerRow > 0) cells = (int64_t)cellsPerRow * rows;
  }
  bool wide = !std::all_of(text.begin(), text.end(), IsByte);
  // The text with what the run let in so far, built only where a
  // character's fate needs it whole.
  std::vector<uint32_t> inserted;
  auto joined = [&](const uint32_t* extra) {
    std::vector<uint32_t> all;
    all.reserve(text.size() + inserted.size() + 1);
    all.insert(all.end(), text.begin(), text.begin() + (ptrdiff_t)at);
    all.insert(all.end(), inserted.begin(), inserted.end());
    if (extra) all.push_back(*extra);
    all.insert(all.end(), text.begin() + (ptrdiff_t)at, text.end());
    return all;
  };
  // The scroll before each insertion only moves right, and a text that
  // grows never measures narrower from a given character: the scrolls of
  // the whole run come to the one before its last character.
  bool scrolled = false, lastTaken = false;
  uint32_t flags = m_passwordFlags, flagsAtScroll = flags;
  for (size_t k = 0; k < count; ++k) {
    const uint32_t c = run[k] == 13 ? 10 : run[k];
    const size_t length = text.size() + inserted.size();
    if (IsGrid()) {
      if (!IsGridCharacter(c) || (cells >= 0 && (int64_t)length >= cells)) continue;
    } else if (scrolls) {
      scrolled = true;
      lastTaken = false;
      flagsAtScroll = flags;
    }
    if (!StringHolds(length + 1, wide || !IsByte(c))) continue;
    if (ranged) {
      const std::vector<uint32_t> all = joined(&c);
      const std::wstring candidate(all.begin(), all.end());
      const int64_t value = m_editMode == MODE_NUMERIC
                                ? (int64_t)AtoiSaturated(candidate.c_str())
                                : (int64_t)HexToIntSaturated(candidate.c_str());
      if (value < m_minimum || value > m_maximum) continue;
    }
    inserted.push_back(c);
    wide = wide || !IsByte(c);
    lastTaken = true;
    flags |= PASSWORD_SHOW_LAST;
  }
  const std::vector<uint32_t> all = joined(nullptr);
  if (scrolled) {
    std::vector<uint32_t> seen = all;
    size_t caret = at + inserted.size();
    if (lastTaken) seen.erase(seen.begin() + (ptrdiff_t)--caret);
    ScrollRightWhileWide(seen, flagsAtScroll, (int32_t)caret);
  }
  if (inserted.empty() || !StoreChars(all)) return;
  m_caretPos = (int32_t)(at + inserted.size());
  AfterChange(false);
}

// --- Pointer ---------------------------------------------------------------------------

int CSurfEditText::HitTest(int index, SurfPoint p, CRectStack& clip) {
  if (m_alpha < 1 || !IsVisible(index)) return SURF_HIT_NONE;
  if (!PushLocalClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return SURF_HIT_NONE;
  }
  int child = SURF_HIT_NONE;
  for (CSurf* c = m_lastChild; c && child == SURF_HIT_NONE; c = c->GetPrev()) {
    CQVRect r = c->GetRect(index);
    child = c->HitTest(index, SurfPoint{p.x - r.x, p.y - r.y}, clip);
  }
  clip.Pop();
  if (!m_enabled) return SURF_HIT_NONE;
  if (child != SURF_HIT_NONE) return child;
  if (m_style & SURF_STYLE_HIT2) return SURF_HIT_2;
  return (m_style & STYLE_GRID5) ? SURF_HIT_2 : SURF_HIT;
}

int CSurfEditText::QueryCursor(int index, SurfPoint p, CRectStack& clip) {
  const CQVRect r = GetRect(index);
  const bool inside = p.x >= 0 && p.y >= 0 && p.x < r.width && p.y < r.height;
  return inside && m_enabled && IsVisible(index) ? 2 : 0;
}

int CSurfEditText::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  const CQVRect r = GetRect(index);
  if (!IsVisible(index) || !m_enabled) return kSurfNotHandled;
  if (p.x < 0 || p.y < 0 || p.x >= r.width || p.y >= r.height) return kSurfNotHandled;
  m_caretPos = m_anchor = CharIndexAtPoint(index, p);
  m_dragging = 1;
  if (!m_focused) TakeFocus(false);
  UpdateCaret(index);
  Invalidate();
  return 1;
}

int CSurfEditText::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  const CQVRect r = GetRect(index);
  const uint32_t inside = p.x >= 0 && p.y >= 0 && p.x < r.width && p.y < r.height;
  const bool hoverChanged = inside != m_hovering;
  m_hovering = inside;
  if (!m_dragging) return hoverChanged ? 1 : kSurfNotHandled;
  SurfPoint q{std::clamp(p.x, 0, std::max(0, r.width)), p.y};
  const int32_t i = CharIndexAtPoint(index, q);
  const bool moved = i != m_caretPos;
  m_caretPos = i;
  if (moved) {
    UpdateCaret(index);
    Invalidate();
  }
  return hoverChanged || !moved ? 1 : kSurfNotHandled;
}

int CSurfEditText::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  m_dragging = 0;
  if (!IsVisible(index) || !m_enabled || !m_focused) return kSurfNotHandled;
  const CQVRect r = GetRect(index);
  if (p.x < 0 || p.y < 0 || p.x >= r.width || p.y >= r.height) return kSurfNotHandled;
  const uint32_t now = Now();
  if (m_released && now - m_lastRelease < kDoubleClickMs) {
    m_anchor = 0;
    m_caretPos = TextLength();
    if (IsSingleLine() && m_layoutMode == LAYOUT_EDIT) ScrollRightToCaret();
  } else {
    m_caretPos = CharIndexAtPoint(index, p);
  }
  m_released = true;
  m_lastRelease = now;
  UpdateCaret(index);
  Invalidate();
  return 1;
}

int CSurfEditText::OnMouseWheel(int index, SurfPoint screen, int16_t delta) {
  if (!IsMultiLine() || !IsVisible(index)) return 0;
  if (!GetScreenRect(index, 0).Contains(screen.x, screen.y)) return 0;
  const int32_t lineHeight = LayoutLineHeight();
  if (lineHeight <= 0) return 0;
  if (m_wrapWidth != GetRect(index).width) WrapLines(GetRect(index).width);
  const int32_t visible = GetRect(index).height / lineHeight;
  const int32_t first = WheelScroll(m_firstLine, (int32_t)m_lines.size(), visible, delta);
  if (first < 0) return 0;
  m_firstLine = first;
  UpdateCaret(index);
  Invalidate();
  return 1;
}
