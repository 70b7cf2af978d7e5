// CSurfEditText: the surface the user types into (type code 63, and built
// directly by the launcher's edit boxes and the on-screen keyboard). On top
// of CSurfText it keeps a caret and a selection, the keyboard focus, four
// entry modes (free text, numeric or hexadecimal with a range), password
// masking and a read-only style, and lays the text out as one horizontally
// scrolled line, as wrapped lines that scroll vertically (style 0x400000),
// or as a grid of hexadecimal cells (style 0x800000 or 0x100000). Changes
// are reported to the controller (20185 sub-codes 21 to 24) unless the edit
// text is quiet, and to an optional listener.
//
// Threads: keys and characters arrive on the main thread, focus procedures
// and timers on the animation thread, payloads on the dispatching thread,
// painting on the render thread, all under the scene's render-tree lock.
// The edit text's own lock is held while it paints and while it maps a
// point to a character, the two places that measure prefixes.
#pragma once

#include <stdint.h>

#include <utility>
#include <vector>

#include "surf/surf_text.h"
#include "util/qvcritical.h"

class CEditTextListener;
class CGLDIB;
class CSurfGradient;
class CSurfRect;

// One visual line of a multi-line edit text with its own texture, rebuilt
// only when its characters change.
class CEditTextLine {
 public:
  CEditTextLine() = default;
  CEditTextLine(const CEditTextLine&) = delete;
  CEditTextLine& operator=(const CEditTextLine&) = delete;
  // The texture is queued for deletion (lines go on any thread).
  virtual ~CEditTextLine();

  // Keeps everything when a texture exists and the characters are the same;
  // otherwise takes them and marks the line dirty.
  void SetChars(const uint32_t* chars, int count, int32_t lineHeight);
  // Render thread: the line's texture through the font server.
  void BuildTexture();
  bool EndsInLineFeed() const { return !chars.empty() && chars.back() == 10; }
  int32_t Length() const { return (int32_t)chars.size(); }

  std::vector<uint32_t> chars;
  CGLDIB* texture = nullptr;
  int32_t imageWidth = 0, imageHeight = 0;
  float uExtent = 0, vExtent = 0;
  bool dirty = true;
  int32_t lineHeight = 0;
};

// The sixteen hexadecimal digits rendered once as a strip, with where each
// one sits in it; the grid layout draws every cell from it.
struct CHexGlyphs {
  ~CHexGlyphs();
  CGLDIB* texture = nullptr;
  int32_t widest = 0;
  int32_t x[16] = {};
  int32_t advance[16] = {};
};

class CSurfEditText : public CSurfText {
 public:
  // Edit modes.
  enum : int32_t { MODE_TEXT = 0, MODE_NUMERIC = 1, MODE_TEXT2 = 2, MODE_HEX = 3 };
  // Style bits.
  enum : uint32_t {
    STYLE_READ_ONLY = 0x80000,
    STYLE_MULTILINE = 0x400000,
    STYLE_GRID3 = 0x800000,
    STYLE_GRID5 = 0x100000,
  };
  // Password flags.
  enum : uint32_t { PASSWORD_MASK = 0x1, PASSWORD_SHOW_LAST = 0x2 };
  // Report sub-codes, and the sub-codes the controller sends.
  enum : uint32_t {
    REPORT_TEXT = 21,
    REPORT_FOCUS_IN = 22,
    REPORT_FOCUS_OUT = 23,
    REPORT_KEY = 24,
    QUEUE_FOCUS_IN = 25,
    QUEUE_FOCUS_OUT = 26,
  };
  static constexpr uint32_t kCaretId = 0xFC000006;
  static constexpr uint32_t kSelectionId = 0xFC000007;
  static constexpr uint32_t kFadeMs = 250;
  static constexpr uint32_t kBlinkMs = 250;
  static constexpr uint32_t kDoubleClickMs = 200;
  static constexpr uint32_t kShowLastMs = 1000;
  static constexpr uint32_t kMask = 0x25CF;
  // Characters measured past the last one whose width is needed: shaping
  // may change a glyph's advance by what follows it.
  static constexpr int32_t kShapingContext = 16;

  // Direct form (launcher edit boxes): type code 6, the parent listens when
  // it is a CEditTextListener, quiet.
  CSurfEditText(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                const CQVString& text, int32_t lineHeight);
  // Tree form (type code 63): no listener, reports on, text from the
  // payload.
  CSurfEditText(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  // Keyboard form: as the direct form without a listener; the caret shows.
  struct KeyboardForm {};
  CSurfEditText(KeyboardForm, CSurf* parent, uint32_t id, const CQVRect& rect0,
                const CQVRect& rect1, const CQVString& text, int32_t lineHeight);
  ~CSurfEditText() override;

  // --- CSurf -----------------------------------------------------------------------
  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void DrawChildren(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  int HitTest(int index, SurfPoint p, CRectStack& clip) override;
  int OnMouseWheel(int index, SurfPoint screen, int16_t delta) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  int QueryCursor(int index, SurfPoint p, CRectStack& clip) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnTimer() override;
  void OnCustomMessage(CQVMSG* msg) override;
  void SetFocus() override;
  void KillFocus() override;
  void OnKeyDown(uint32_t key, uint32_t extra) override;
  void OnChar(uint32_t character, uint32_t modifiers) override;
  // A run of plain insertions goes in with one measure of the text; any
  // other character, and the first of a run that replaces a selection,
  // goes through OnChar. Takes the run up to a Tab that moves the focus
  // away or a Return the listener gets, and reports the text once for all
  // it took, or before any other report it sends meanwhile.
  size_t TakeChars(const uint32_t* chars, size_t count, uint32_t modifiers) override;

  // --- CSurfText -------------------------------------------------------------------
  void SetText(const CQVString& text) override;
  void AdjustTextParams(CTextParams* params, uint32_t flags, uint32_t style) override;
  CQVString GetDisplayText() override;

  // --- Added -----------------------------------------------------------------------
  // Multi-line drawing.
  virtual void PaintLines(int alpha, const float* matrix, RenderContext& ctx);
  // Direction 0 left, 1 right: collapses a selection to its start or end,
  // else moves the caret one character.
  virtual void MoveCaret(int direction);
  virtual int IsEditable() { return 1; }

  // The characters as a string, 8-bit where every one fits a byte; false when a string cannot hold
  // them.
  static bool MakeString(const std::vector<uint32_t>& chars, CQVString* out);
  // Whether a string holds that many characters, 8-bit or wide ones.
  static bool StringHolds(size_t count, bool wide);
  // What a font server is handed to render the characters (their start
  // when a string cannot hold them all).
  static CQVString ShownString(std::vector<uint32_t> chars);

  void SetEnabled(int enabled);
  // Replaces the text without telling the listener.
  void SetTextNoNotify(const CQVString& text);
  CQVString GetEditText() const { return m_text; }
  // The characters between anchor and caret; empty without a selection.
  CQVString GetSelectedText();

  // Places the caret and selection surfaces for an orientation, and shows
  // the selection while focused.
  void UpdateCaret(int index);
  // Character index of a local point in the current layout.
  int32_t CharIndexAtPoint(int index, SurfPoint p);
  // Rebuilds the visual lines for a width.
  void WrapLines(int32_t width);
  // Moves the caret delta lines and scrolls to keep it in view.
  void MoveCaretLines(int32_t delta);

  void SetListener(CEditTextListener* listener) { m_listener = listener; }
  void SetNextEdit(CSurfEditText* next) { m_nextEdit = next; }
  void SetPrevEdit(CSurfEditText* prev) { m_prevEdit = prev; }
  void SetQuiet(uint32_t quiet) { m_quiet = quiet; }
  void SetEditMode(int32_t mode) { m_editMode = mode; }
  void SetRange(int32_t minimum, int32_t maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
  }
  void SetPasswordFlags(uint32_t flags) { m_passwordFlags = flags; }

  int32_t GetEditMode() const { return m_editMode; }
  uint32_t IsEnabled() const { return m_enabled; }
  uint32_t IsFocused() const { return m_focused; }
  int32_t GetCaret() const { return m_caretPos; }
  int32_t GetAnchor() const { return m_anchor; }
  int32_t GetFirstVisibleChar() const { return m_firstChar; }
  int32_t GetFirstVisibleLine() const { return m_firstLine; }
  uint32_t GetPasswordFlags() const { return m_passwordFlags; }
  uint32_t GetBlinkPhase() const { return m_blinkPhase; }
  int32_t GetMinimum() const { return m_minimum; }
  int32_t GetMaximum() const { return m_maximum; }
  CSurfRect* GetCaretSurface() const { return m_caretSurface; }
  CSurfGradient* GetSelectionSurface() const { return m_selection; }
  const std::vector<CEditTextLine*>& GetLines() const { return m_lines; }
  const CHexGlyphs* GetHexGlyphs() const { return m_hexGlyphs; }

 private:
  void Init(int withListener, int quiet, int caretShows);
  // 32-bit characters of the text, and back (false when the text would
  // not fit a string).
  std::vector<uint32_t> Chars() const;
  bool StoreChars(const std::vector<uint32_t>& chars);
  // The display text as characters (scroll window and mask).
  std::vector<uint32_t> DisplayChars();
  // A text as shown with the password flags: masked in password mode, the
  // last character in clear while bit 1 is set.
  static std::vector<uint32_t> Shown(std::vector<uint32_t> chars, uint32_t passwordFlags);
  std::vector<uint32_t> ShownChars() { return Shown(Chars(), m_passwordFlags); }
  // Multi-line: lines for the orientation's width when they are stale.
  void EnsureLines(int index);
  int32_t TextLength() const;
  bool HasSelection() const { return m_anchor != m_caretPos; }
  bool IsMultiLine() const { return (m_style & STYLE_MULTILINE) != 0; }
  bool IsGrid() const { return !IsMultiLine() && (m_style & (STYLE_GRID3 | STYLE_GRID5)); }
  bool IsSingleLine() const { return !(m_style & (STYLE_MULTILINE | STYLE_GRID3 | STYLE_GRID5)); }
  uint32_t Now() const;
  int Orientation() const;
  // The line height the layout uses.
  int32_t LayoutLineHeight() const { return GetLineHeight(0); }

  // Widths measured as the caret measures: mode 2, glyph size 0.
  int32_t Width(const uint32_t* chars, int count);
  std::vector<int32_t> Prefix(const uint32_t* chars, int count, int mode);
  // Where the caret stands before each of the characters (count + 1
  // entries): between the glyphs as they are drawn.
  std::vector<int32_t> CaretStops(const uint32_t* chars, int count);
  // The single line's offset in the rectangle of an orientation.
  int32_t SingleLineOffsetOf(int index, const std::vector<uint32_t>& display);
  // Multi-line caret position of index i (y includes the scroll).
  SurfPoint CaretXY(int32_t i);
  int32_t CharIndexAtPointLines(SurfPoint p);
  // The x of the caret's position within its line mapped into line L.
  int32_t IndexInLineAtX(int32_t line, int32_t x);
  // Grid metrics for an orientation (zero without glyphs).
  void Grid(int index, int32_t* cellWidth, int32_t* cellsPerRow, int32_t* rows);
  void BuildHexGlyphs();
  void PaintGrid(int alpha, const float* matrix, RenderContext& ctx);
  // A painted selection band (local coordinates) where the text shows.
  void PaintSelectionBand(const float* matrix, RenderContext& ctx, const CQVRect& band);
  // The caret and selection surfaces' rectangles for an orientation, inside
  // the edit text's.
  void PlaceCaret(int index);

  // The single-line scrolls of the character rules. The scroll before an
  // insertion measures the text as it stands up to the caret, with the
  // password flags of that moment.
  void ScrollRightToCaret();
  void ScrollRightWhileWide(const std::vector<uint32_t>& text, uint32_t passwordFlags,
                            int32_t caret);
  void ScrollLeftAfterDelete();
  // Removes the selection; caret and anchor go to its start.
  void DeleteSelection(std::vector<uint32_t>& chars);
  // Characters that OnChar would only insert (or refuse silently) in the
  // present state, with no selection to replace.
  bool IsPlainInsertion(uint32_t c) const;
  // Inserts a run of plain insertions as one OnChar each would: the same
  // characters refused, the same caret and scroll, but the text measured
  // once and reported once.
  void InsertRun(const uint32_t* chars, size_t count);
  // After any change: listener, out of date, re-wrap, caret, redraw,
  // report 21.
  void AfterChange(bool deleted);
  // Every report first sends a text report held back while a run is
  // taken, so the controller sees the reports in the order typing makes.
  void Report(uint32_t subCode);
  // The text as it stands now; held back while a run is taken, until
  // ReleaseText.
  void ReportText();
  void ReleaseText();
  void SendText();
  void ReportKey(uint32_t key, uint32_t extra);
  void NotifyChanged();
  // Focus taken by a press (no selection) or by SetFocus (all selected).
  void TakeFocus(bool selectAll);

  CQVCritical m_lock;
  int32_t m_editMode = MODE_TEXT;
  uint32_t m_enabled = 1;
  uint32_t m_focused = 0;
  int32_t m_caretPos = 0;
  int32_t m_anchor = 0;
  uint32_t m_dragging = 0;
  uint32_t m_hovering = 0;
  int32_t m_firstChar = 0;
  int32_t m_firstLine = 0;
  int32_t m_wrapWidth = -1;
  uint32_t m_decimalSeen = 0;
  uint32_t m_passwordFlags = 0;
  CSurfRect* m_caretSurface = nullptr;
  CSurfGradient* m_selection = nullptr;
  CEditTextListener* m_listener = nullptr;
  uint32_t m_lastRelease = 0;
  bool m_released = false;
  uint32_t m_quiet = 0;
  CSurfEditText* m_nextEdit = nullptr;
  CSurfEditText* m_prevEdit = nullptr;
  CHexGlyphs* m_hexGlyphs = nullptr;
  uint32_t m_blinkPhase = 0;
  uint32_t m_lastKey = 0;
  int32_t m_maximum = 0, m_minimum = 0;
  std::vector<CEditTextLine*> m_lines;
  bool m_inRender = false;
  // While TakeChars runs: text reports wait, and whether one is waiting.
  bool m_holdText = false;
  bool m_textHeld = false;
  // The size of each orientation's rectangle the caret was last placed for.
  std::pair<int32_t, int32_t> m_placedSize[2] = {{-1, -1}, {-1, -1}};
};

// Type code 63.
CSurf* MakeSurfEditText(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                        uint32_t code);
