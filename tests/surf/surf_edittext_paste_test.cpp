// A run of typed characters (a paste) into an edit text leaves everything as
// the same characters typed one by one do: text, caret, anchor, scroll,
// password flags, the caret and selection surfaces, the lines, what the
// listener last saw, and the reports to the controller, except that the
// text reports typing sends one after another come to the last of them
// (each carries the whole text). Each case runs twice,
// in a scene of its own each time: once a character at a time, once as runs
// handed over the way the main window hands over typed text. The fixed-advance font, the
// TrueType server with DejaVu Sans and the platform server (HarfBuzz
// shaping) each measure the cases.
#include <functional>
#include <string>
#include <vector>

#include "fixedfont/fixedfont.h"
#include "graphics/ft_fontserver.h"
#include "graphics/mac_fontserver.h"
#include "surf/surf_editlayout.h"
#include "surf/surf_edittext.h"
#include "surf/surf_launcherhooks.h"
#include "surf/surf_rect.h"
#include "surf/surf_vbo.h"
#include "surftest.h"

namespace {

using Text = std::u32string;

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Short words up to n characters, a line feed after every `line` characters
// when line > 0.
Text Words(size_t n, size_t line = 0) {
  const char* words[] = {"kitchen", "Lights", "dim", "to", "forty", "AVA", "at", "dusk", "Wave"};
  Text s;
  for (int i = 0; s.size() < n; i++) {
    if (!s.empty()) s += line && s.size() % line > line - 8 ? U'\n' : U' ';
    for (const char* c = words[(i * 5 + i / 3) % 9]; *c; ++c) s += (char32_t)*c;
  }
  s.resize(n);
  return s;
}

// The clipboard users pasted: lines of 99 letters and a line feed.
Text Lines(size_t n) {
  Text s;
  for (int line = 0; s.size() < n; line++) {
    for (int i = 0; i < 99; i++) s += (char32_t)('a' + (line * 7 + i * 3) % 26);
    s += U'\n';
  }
  s.resize(n);
  return s;
}

struct Listener : CEditTextListener {
  void OnEditFocus(CSurfEditText*) override {}
  void OnTextChanged(CSurfEditText* e) override {
    ++changes;
    last = e->GetEditText();
  }
  int changes = 0;
  CQVString last;
};

struct Case {
  const char* name;
  uint32_t style = 0;
  int mode = 0, minimum = 0, maximum = 0;
  int width = 200, height = 20;
  uint32_t align = 0x11;
  bool quiet = false;  // a launcher field: quiet, with a listener
  uint32_t password = 0;
  Text initial;
  int press = 0;  // x of the press that focuses it; -1: focus by Tab (all selected)
  Text run;
};

// What a user or the controller can tell of an edit text.
struct State {
  Text text;
  int32_t caret, anchor, firstChar, firstLine;
  uint32_t password;
  CQVRect caretRect, selectionRect;
  uint32_t selectionAlpha;
  std::vector<int32_t> lines;
  std::vector<std::string> reports;
  bool listened;
  Text listenerSaw;

  bool operator==(const State&) const = default;
};

Text TextOf(const CQVString& s) {
  Text t;
  for (uint32_t c : CFontServer::ToChars(s)) t += (char32_t)c;
  return t;
}

std::string Brief(const Text& t) {
  std::string s;
  for (char32_t c : t.substr(0, 40)) s += c >= 32 && c < 127 ? (char)c : '?';
  return s + (t.size() > 40 ? "... (" + std::to_string(t.size()) + ")" : "");
}

void PrintTo(const State& s, std::ostream* os) {
  *os << "text \"" << Brief(s.text) << "\" caret " << s.caret << " anchor " << s.anchor << " first "
      << s.firstChar << "/" << s.firstLine << " password " << s.password << " caret at "
      << s.caretRect.x << "," << s.caretRect.y << " selection " << s.selectionRect.x << "+"
      << s.selectionRect.width << " alpha " << s.selectionAlpha << " lines " << s.lines.size()
      << " reports " << s.reports.size() << " listened " << s.listened << " \""
      << Brief(s.listenerSaw) << "\"";
}

// One scene with the case's edit text (id 5), focused as a user would.
class Scene {
 public:
  explicit Scene(const Case& c) : m_runner(1024, 640) {
    m_runner.FeedExpr("tree(20114, [(0, Record(5, 63, (100, 100, " + std::to_string(c.width) +
                      ", " + std::to_string(c.height) + "), style=" + std::to_string(c.style) +
                      ", payload=edit_payload(" + std::to_string(c.mode) +
                      ", '', line_height=16, align=" + std::to_string(c.align) +
                      ", minimum=" + std::to_string(c.minimum) +
                      ", maximum=" + std::to_string(c.maximum) + ")))])");
    m_edit = dynamic_cast<CSurfEditText*>(m_runner.Find(5));
    if (!m_edit) return;
    {
      CSurfHold hold(m_runner.Scene()->GetRenderLock());
      std::vector<wchar_t> wide(c.initial.begin(), c.initial.end());
      wide.push_back(0);
      m_edit->SetTextNoNotify(CQVString(wide.data()));
      m_edit->SetPasswordFlags(c.password);
      if (c.quiet) {
        m_edit->SetQuiet(1);
        m_edit->SetListener(&m_listener);
      }
      if (c.press < 0) m_edit->SetFocus();
    }
    if (c.press >= 0) m_runner.Press(100 + c.press, 100 + c.height / 2);
    m_runner.TakeReports();
  }
  CSurfEditText* Edit() const { return m_edit; }
  surftest::CSceneRunner& Runner() { return m_runner; }

  State Snapshot() {
    State s;
    s.text = TextOf(m_edit->GetEditText());
    s.caret = m_edit->GetCaret();
    s.anchor = m_edit->GetAnchor();
    s.firstChar = m_edit->GetFirstVisibleChar();
    s.firstLine = m_edit->GetFirstVisibleLine();
    s.password = m_edit->GetPasswordFlags();
    s.caretRect = m_edit->GetCaretSurface()->GetRect(0);
    s.selectionRect = m_edit->GetSelectionSurface()->GetRect(0);
    s.selectionAlpha = m_edit->GetSelectionSurface()->GetAlpha();
    for (const CEditTextLine* l : m_edit->GetLines()) s.lines.push_back(l->Length());
    for (const std::string& r : m_runner.TakeReports())
      if (r.rfind("id=20185", 0) == 0) s.reports.push_back(r);
    s.listened = m_listener.changes > 0;
    s.listenerSaw = TextOf(m_listener.last);
    return s;
  }

 private:
  surftest::CSceneRunner m_runner;
  CSurfEditText* m_edit = nullptr;
  Listener m_listener;
};

std::vector<Case> Cases() {
  const Text limit8(19990, U'x'), limit16 = Text(4990, U'y') + U"\u20AC";
  std::vector<Case> cases;
  auto add = [&](Case c) { cases.push_back(std::move(c)); };
  add({.name = "a short paste that fits", .run = U"kitchen lights at dusk"});
  add({.name = "a long line scrolls", .run = Words(600)});
  add({.name = "lines of 99 letters", .run = Lines(600)});
  add({.name = "into the middle", .initial = Words(300), .press = 100, .run = Words(300)});
  add({.name = "at the start of a long text",
       .initial = Words(900),
       .press = 1,
       .run = Words(120)});
  add({.name = "over a selection", .initial = U"abcdef", .press = -1, .run = Words(300)});
  add({.name = "a launcher password",
       .quiet = true,
       .password = CSurfEditText::PASSWORD_MASK,
       .run = Lines(500)});
  add({.name = "a launcher name", .quiet = true, .run = Words(500)});
  add({.name = "centred", .align = 0x13, .run = Words(500)});
  add({.name = "narrower than a W", .width = 5, .run = Words(80)});
  add({.name = "control characters between runs",
       .run = U"ab\tcd\x1b"
              U"ef\bgh\rij\x10kl\x01mn\x7fop"});
  // Quiet: a report between a pair's two units holds half a pair, which
  // the tests' describer does not read.
  add({.name = "Latin-1, wide and surrogate units",
       .quiet = true,
       .run = U"caf\u00e9 \u20AC5 \xD83D\xDE00 end \u00fc"});
  add({.name = "up to the 8-bit limit",
       .initial = limit8,
       .press = 199,
       .run = U"abcdef\u20ACghijklmnopqrstuvwxyz0123456789"});
  add({.name = "up to the wide limit",
       .initial = limit16,
       .press = 199,
       .run = U"abcdefghijklmnopqrstuvwxyz0123456789"});
  add({.name = "numeric with a range",
       .mode = 1,
       .minimum = 0,
       .maximum = 5000,
       .run = U"12345678+-.9"});
  add({.name = "numeric, refused characters", .mode = 1, .run = U"12a3.4.5"});
  add({.name = "hexadecimal", .mode = 3, .minimum = 0, .maximum = 0xFFFF, .run = U"ffA0z19"});
  add({.name = "a hexadecimal grid",
       .style = CSurfEditText::STYLE_GRID3,
       .width = 60,
       .height = 40,
       .run = U"12 34x56789ABCDEF"});
  add({.name = "multi-line lines",
       .style = CSurfEditText::STYLE_MULTILINE,
       .height = 100,
       .run = Lines(500) + U"\r\rx"});
  add({.name = "multi-line words",
       .style = CSurfEditText::STYLE_MULTILINE,
       .height = 100,
       .initial = Words(200, 60),
       .press = 30,
       .run = Words(500)});
  add({.name = "read-only", .style = CSurfEditText::STYLE_READ_ONLY, .run = U"abc"});
  return cases;
}

// The reports with every run of consecutive text reports (sub-code 21)
// cut to its last one, which carries the text the run left.
std::vector<std::string> LastTextOfEachRun(const std::vector<std::string>& reports) {
  auto isText = [](const std::string& r) { return r.find(" code=21 ") != std::string::npos; };
  std::vector<std::string> out;
  for (size_t i = 0; i < reports.size(); ++i)
    if (!(isText(reports[i]) && i + 1 < reports.size() && isText(reports[i + 1])))
      out.push_back(reports[i]);
  return out;
}

// Hands the run over as the main window does: the edit text takes a part,
// the rest follows.
void Paste(CSurfEditText* e, const Text& run) {
  const std::vector<uint32_t> chars(run.begin(), run.end());
  for (size_t i = 0; i < chars.size();) {
    const size_t taken = e->TakeChars(chars.data() + i, chars.size() - i, 0);
    ASSERT_GE(taken, 1u);
    i += taken;
  }
}

void ExpectPasteEqualsTyping(CFontServer* server) {
  CFontServer* saved = GetFontServer();
  SetFontServer(server);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // One scene at a time: the scenes' reports share the runner's link.
    State typed, pasted;
    {
      Scene scene(c);
      ASSERT_NE(scene.Edit(), nullptr);
      for (char32_t ch : c.run) scene.Edit()->OnChar((uint32_t)ch, 0);
      typed = scene.Snapshot();
      typed.reports = LastTextOfEachRun(typed.reports);
    }
    {
      Scene scene(c);
      ASSERT_NE(scene.Edit(), nullptr);
      Paste(scene.Edit(), c.run);
      pasted = scene.Snapshot();
    }
    EXPECT_EQ(pasted, typed);
  }
  SetFontServer(saved);
}

TEST(EditTextPaste, EqualsTypingOneByOneWithTheFixedFont) {
  surftest::CFixedFontServer font;
  ExpectPasteEqualsTyping(&font);
}

TEST(EditTextPaste, EqualsTypingOneByOneWithTheTrueTypeServer) {
  CFT_FontServer ft;
  ASSERT_TRUE(ft.SetFontFile(CQVString(kDejaVu))) << "fonts-dejavu-core is needed";
  ExpectPasteEqualsTyping(&ft);
}

TEST(EditTextPaste, EqualsTypingOneByOneWithThePlatformServer) {
  surftest::UseDejaVuFontConfig();
  CmacFontServer mac;
  ExpectPasteEqualsTyping(&mac);
}

// After a paste of 100,000 characters (the field keeps 19,999, the most a
// string holds) every step a user takes next measures the text a few times
// at most, in both layouts: the characters handed to the font server per
// step are counted. Typed one at a time, the paste alone measured the text
// once per character.
TEST(EditTextPaste, StepsAfterALongPasteMeasureTheTextAFewTimesAtMost) {
  surftest::CFixedFontServer font;
  CFontServer* saved = GetFontServer();
  SetFontServer(&font);
  constexpr int64_t kHeld = CQVString::kMaxChars;
  const Text clipboard = Lines(100000);
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi-line" : "one line");
    Case c{.name = "a launcher field",
           .style = multi ? CSurfEditText::STYLE_MULTILINE : 0u,
           .width = 400,
           .height = multi ? 200 : 40,
           .quiet = true};
    Scene scene(c);
    CSurfEditText* e = scene.Edit();
    ASSERT_NE(e, nullptr);
    surftest::CSceneRunner& runner = scene.Runner();
    const int y = 100 + c.height / 2;
    struct Step {
      const char* what;
      std::function<void()> act;
      int64_t most = 4 * kHeld;  // characters it may measure
    };
    const Step steps[] = {
        {"the paste", [&] { Paste(e, clipboard); }},
        {"Backspace at the end", [&] { e->OnChar(8, 0); }},
        {"a key at the end", [&] { e->OnChar('x', 0); }},
        {"left and right", [&] { e->OnKeyDown(37, 0), e->OnKeyDown(39, 0); }},
        {"up and down", [&] { e->OnKeyDown(38, 0), e->OnKeyDown(40, 0); }},
        // Only what lies left of the press is measured.
        {"a press near the start", [&] { runner.Press(102, y), runner.Release(102, y); }, 1000},
        {"a drag near the start",
         [&] {
           runner.Press(104, y);
           for (int x = 106; x < 160; x += 2) runner.Move(x, y);
           runner.Release(160, y);
         },
         30000},
        {"a press near the end", [&] { runner.Press(498, y), runner.Release(498, y); }},
        {"a double click selects all",
         [&] {
           runner.Advance(300);
           runner.Press(300, y), runner.Release(300, y);
           runner.Press(300, y), runner.Release(300, y);
         }},
        {"copy", [&] { EXPECT_EQ(e->GetSelectedText().GetLength(), kHeld); }},
        {"Delete of the selection", [&] { e->OnKeyDown(46, 0); }},
        {"the paste again", [&] { Paste(e, clipboard); }},
        {"focus out and in", [&] { e->KillFocus(), e->SetFocus(); }},
        {"Backspace of the selection", [&] { e->OnChar(8, 0); }},
    };
    for (const Step& step : steps) {
      font.measured = 0;
      {
        CSurfHold hold(runner.Scene()->GetRenderLock());
        step.act();
      }
      EXPECT_LE(font.measured, step.most) << step.what;
    }
    EXPECT_EQ(e->GetEditText().GetLength(), 0);
  }
  SetFontServer(saved);
}

// A press maps to the boundary nearest it among all the prefixes of what
// the field shows, and the caret stands at that boundary, left-aligned or
// centred, on each server: prefixes measured only as far as the press
// needs give what the whole line measured at once gives.
TEST(EditTextPaste, PressesFindTheBoundaryNearestThemInALongLine) {
  surftest::UseDejaVuFontConfig();
  surftest::CFixedFontServer fixed;
  CFT_FontServer ft;
  ASSERT_TRUE(ft.SetFontFile(CQVString(kDejaVu))) << "fonts-dejavu-core is needed";
  CmacFontServer mac;
  CFontServer* saved = GetFontServer();
  for (CFontServer* server : std::vector<CFontServer*>{&fixed, &ft, &mac}) {
    SetFontServer(server);
    for (uint32_t align : {0x11u, 0x13u}) {
      SCOPED_TRACE(testing::Message() << "alignment " << align);
      Case c{.name = "a long line", .align = align, .initial = Words(3000), .press = 1};
      Scene scene(c);
      CSurfEditText* e = scene.Edit();
      ASSERT_NE(e, nullptr);
      const std::vector<uint32_t> shown(c.initial.begin(), c.initial.end());
      // Centred by the line's measure; the caret's places are its pens.
      std::vector<int32_t> widths, stops;
      server->GetPrefixWidths(16, 0, shown.data(), (int)shown.size(), 2, 0, &widths);
      server->GetCaretPositions(16, 0, shown.data(), (int)shown.size(), 0, &stops);
      const int64_t offset = align & 0x02 ? 100 - widths.back() / 2 : 0;
      for (int x = -5; x < 260; x += 3) {
        const int want = CSurfText::NearestBoundary(stops, x - offset, false);
        scene.Runner().Press(100 + x, 110);
        scene.Runner().Release(100 + x, 110);
        scene.Runner().Advance(300);
        if (x < 0 || x >= 200) continue;  // outside: not taken
        ASSERT_EQ(e->GetCaret(), want) << "x " << x;
        // A boundary outside the field (a centred line's ends) has its
        // caret hidden: it shows only inside.
        const int64_t at = offset + (want ? stops[want] : 0);
        const CQVRect caret = e->GetCaretSurface()->GetRect(0);
        if (at >= 0 && at < 200)
          EXPECT_EQ(caret, CQVRect((int)at, 0, 1, 20)) << "x " << x;
        else
          EXPECT_EQ(caret.width, 0) << "x " << x << ", boundary at " << at;
      }
    }
  }
  SetFontServer(saved);
}

}  // namespace
