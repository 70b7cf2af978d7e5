// The launcher's check box, dialog frame, edit box, scroll list, link,
// label and separator.
#include "graphics/mac_fontserver.h"
#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "launcher/launcherdialog.h"
#include "launcher/launcherlink.h"
#include "launcher/launcherscroll.h"
#include "launcher/launchertext.h"
#include "launchertest.h"
#include "surf/roundref.h"
#include "surf/surf_animation.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surf_vbo.h"

using launchertest::COwner;

namespace {

class CProbeDialog : public CLauncherDialog {
 public:
  CProbeDialog(CSurf* parent) : CLauncherDialog(parent, CQVString("Title")) {}
  int LayoutBody(const CQVRect& rect, int index) override {
    bodies.push_back(rect);
    return 5;
  }
  std::vector<CQVRect> bodies;
};

// No rectangle of the subtree has a negative side.
void ExpectNoNegativeSides(CSurf* top) {
  for (CSurf* s = top; s; s = SurfNextInSubtree(s, top)) {
    for (int o = 0; o < 2; ++o) {
      EXPECT_GE(s->GetRect(o).width, 0) << "surface " << s->GetId();
      EXPECT_GE(s->GetRect(o).height, 0) << "surface " << s->GetId();
    }
  }
}

}  // namespace

TEST_P(LauncherScaleTest, CheckBoxTogglesOnAReleaseOutsideAndTellsTheOwnerAfterTheFade) {
  COwner* owner = AddOwner();
  CLauncherCheckBox* box = owner->AddCheckBox(CQVString("Remember"), 0);
  box->SetRect(0, CQVRect(4, 4, 56, 24), 0);
  EXPECT_EQ(box->GetCheckMark()->GetAlpha(), 0u);
  EXPECT_EQ(box->GetCheckMark()->GetImageId(0), 5u);
  EXPECT_EQ(box->GetBox()->GetKind(), 58u);
  EXPECT_EQ(box->GetBox()->GetRadius(), S(10));
  runner->Frame();
  // Layout: the square of the height, at most S(30); the gap; the label.
  const int side = std::min(24, S(30));
  const CQVRect square(12 - side / 2, 12 - side / 2, side, side);
  EXPECT_EQ(box->GetCheckMark()->GetRect(0), square);
  EXPECT_EQ(box->GetBox()->GetRect(0), square);
  const int gap = S(16) / 4 + S(16) / 2;
  const int labelHeight = std::min(24, S(16));
  EXPECT_EQ(box->GetLabelText()->GetRect(0),
            CQVRect(24 + gap, 12 - labelHeight / 2, 56 - 24 - gap, labelHeight));
  EXPECT_EQ(box->GetLabel().Compare("Remember"), 0);

  EXPECT_EQ(runner->HitTest(10, 10), SURF_HIT);
  runner->Press(10, 10);
  runner->Release(63, 63);
  EXPECT_EQ(box->IsChecked(), 1u);
  ASSERT_EQ(owner->checks.size(), 1u);
  EXPECT_EQ(owner->checks[0], 1u);
  EXPECT_TRUE(owner->fadingWhenTold[0]);
  runner->Advance(250);
  EXPECT_EQ(box->GetCheckMark()->GetAlpha(), 255u);
  // The same state: no fade.
  box->SetChecked(1);
  EXPECT_EQ(box->GetCheckMark()->FindAnimation(7), nullptr);
  // Toggled back by the next completed press.
  runner->Press(30, 10);
  runner->Release(30, 10);
  EXPECT_EQ(box->IsChecked(), 0u);
  EXPECT_EQ(owner->checks.size(), 2u);
  // A release without a press changes nothing.
  runner->Release(30, 10);
  EXPECT_EQ(owner->checks.size(), 2u);
}

TEST_F(LauncherGLTest, CheckBoxHitTestAnswersByStyleAndVisibility) {
  CLauncherCheckBox* box = Add(new CLauncherCheckBox(runner->Root(), nullptr, CQVString("a"), 1));
  box->SetRect(0, CQVRect(4, 4, 40, 20), 0);
  EXPECT_EQ(runner->HitTest(10, 10), SURF_HIT);
  EXPECT_EQ(runner->HitTest(50, 10), SURF_HIT_NONE);
  box->SetStyle(SURF_STYLE_GROUP_ROOT);
  EXPECT_EQ(runner->HitTest(10, 10), SURF_HIT_2);
  box->SetAlpha(0, 0);
  EXPECT_EQ(runner->HitTest(10, 10), SURF_HIT_NONE);
  EXPECT_EQ(runner->Press(10, 10), kSurfNotHandled);
  runner->Release(10, 10);
  EXPECT_EQ(box->IsChecked(), 1u);  // no owner, no crash, no toggle
}

TEST_P(LauncherScaleTest, DialogFillsSmallSpacesAndCentresInLargeOnes) {
  struct Case {
    CQVRect space;
  };
  const int W = S(640), H = S(480);
  const Case cases[] = {{CQVRect(0, 0, 300, 200)},
                        {CQVRect(0, 0, 2000, 1500)},
                        {CQVRect(10, 20, 1500, 300)},
                        {CQVRect(0, 0, 30, 20)},
                        {CQVRect(0, 0, 3, 3)}};
  for (const Case& c : cases) {
    CProbeDialog* d = Add(new CProbeDialog(runner->Root()));
    EXPECT_EQ(d->GetMaxWidth(), W);
    EXPECT_EQ(d->GetMaxHeight(), H);
    EXPECT_EQ(d->Layout(c.space, 0), 5);
    const int fw = std::min(c.space.width, W), fh = std::min(c.space.height, H);
    const CQVRect frame(c.space.x + c.space.width / 2 - fw / 2,
                        c.space.y + c.space.height / 2 - fh / 2, fw, fh);
    EXPECT_EQ(d->GetFrame()->GetRect(0), frame);
    // Body: the frame less S(2); title row S(48) less S(10) at its left;
    // the content: the rest less S(10) all round. No side below 0.
    auto inset = [](int pos, int extent, int a, int b, int* p, int* e) {
      if (extent - a - b >= 0) {
        *p = pos + a;
        *e = extent - a - b;
      } else {
        *p = pos + (extent > 0 ? extent / 2 : 0);
        *e = 0;
      }
    };
    CQVRect body, content, title;
    inset(frame.x, frame.width, S(2), S(2), &body.x, &body.width);
    inset(frame.y, frame.height, S(2), S(2), &body.y, &body.height);
    EXPECT_EQ(d->GetBody()->GetRect(0), body);
    inset(body.x, body.width, S(10), 0, &title.x, &title.width);
    title.y = body.y;
    title.height = std::min(body.height, S(48));
    EXPECT_EQ(d->GetTitle()->GetRect(0), title);
    CQVRect rest;
    inset(body.x, body.width, S(10), S(10), &content.x, &content.width);
    inset(body.y, body.height, S(48), 0, &rest.y, &rest.height);
    inset(rest.y, rest.height, S(10), S(10), &content.y, &content.height);
    ASSERT_EQ(d->bodies.size(), 1u);
    EXPECT_EQ(d->bodies[0], content) << c.space.width << "x" << c.space.height;
    // The title band stays unplaced.
    EXPECT_EQ(d->GetTitleBand()->GetRect(0), CQVRect(0, 0, 0, 0));
    EXPECT_EQ(d->GetTitleBand()->GetShapeParam(), 6);
    EXPECT_EQ(d->GetFrame()->GetRadius(), S(20));
    EXPECT_EQ(d->GetBody()->GetRadius(), S(20) - S(2));
    ExpectNoNegativeSides(d);
  }
}

TEST_P(LauncherScaleTest, EditBoxInsetsItsTextAndDimsWhenDisabled) {
  COwner* owner = AddOwner();
  CEditBox* plain = owner->AddEditBox(CQVString("abc"), CQVString("hint"), 0, 0);
  CEditBox* framed = owner->AddEditBox(CQVString(""), CQVString(""), 1, 1);
  EXPECT_EQ(plain->GetOutline(), nullptr);
  ASSERT_NE(framed->GetOutline(), nullptr);
  EXPECT_EQ(framed->GetOutline()->GetKind(), 58u);
  EXPECT_EQ(plain->GetBackground()->GetAlpha(), 64u);
  EXPECT_EQ(plain->GetEditText()->GetLineHeight(0), S(16));
  EXPECT_EQ(framed->GetEditText()->GetPasswordFlags() & CSurfEditText::PASSWORD_MASK, 1u);
  EXPECT_EQ(plain->GetHint().Compare("hint"), 0);
  plain->Layout(CQVRect(0, 0, 60, 20), 0);
  EXPECT_EQ(plain->GetBackground()->GetRect(0), CQVRect(0, 0, 60, 20));
  EXPECT_EQ(plain->GetEditText()->GetRect(0), CQVRect(S(10), 0, 60 - 2 * S(10), 20));
  // An outline's lines are kept clear of the edit text: the ring fades in
  // over its point of border, holds for a quarter pixel and fades out over
  // another point; the text keeps off every pixel that reaches into.
  framed->Layout(CQVRect(0, 0, 60, S(40)), 0);
  EXPECT_EQ(framed->GetOutline()->GetRect(0), CQVRect(0, 0, 60, S(40)));
  const int32_t reach = S(2) + 1;
  EXPECT_EQ(framed->GetEditText()->GetRect(0),
            CQVRect(S(10), reach, 60 - 2 * S(10), S(40) - 2 * reach));
  // Smaller than its margins: the text's width is 0, not negative.
  plain->Layout(CQVRect(0, 0, 15, 20), 0);
  EXPECT_EQ(plain->GetEditText()->GetRect(0).width, 0);
  ExpectNoNegativeSides(plain);

  // Text changes reach the owner; SetText is quiet.
  plain->GetEditText()->SetText(CQVString("abcd"));
  ASSERT_EQ(owner->texts.size(), 1u);
  EXPECT_EQ(owner->texts[0], plain->GetEditText());
  plain->SetText(CQVString("xyz"));
  EXPECT_EQ(owner->texts.size(), 1u);
  EXPECT_EQ(plain->GetText().Compare("xyz"), 0);
  plain->SetTabNext(framed);

  // Disabled: background 32, outline 128, the edit text 128.
  plain->SetRect(0, CQVRect(2, 2, 60, 20), 0);
  plain->SetText(CQVString(""));
  ExpectPixel(Draw(), 32, 12, Blended(0x000000, 64 / 255.0, kBack));
  plain->SetEnabled(0);
  framed->SetEnabled(0);
  runner->Advance(250);
  EXPECT_EQ(plain->GetBackground()->GetAlpha(), 32u);
  EXPECT_EQ(framed->GetOutline()->GetAlpha(), 128u);
  EXPECT_EQ(plain->GetEditText()->GetAlpha(), 128u);
  ExpectPixel(Draw(), 32, 12, Blended(0x000000, 32 / 255.0, kBack));
}

// The launcher's fields holding more than they show, all selected as a user
// selects them (a double click, or Tab from the field before), then the
// window made narrower: outside the edit text the frame is the frame of the
// empty box at that size, and the selection shows inside. On the platform
// server, which cuts a line at its field as the program shows it.
TEST_P(LauncherScaleTest, ALongFieldsSelectionAndCaretStayInItsText) {
  CmacFontServer platform;
  SetFontServer(&platform);
  struct Case {
    const char* name;
    uint32_t modeFlags;
    int outline;
    bool tab;
  };
  const std::vector<Case> cases = {
      {"the edit page's name, double clicked", 4, 1, false},
      {"the edit page's password, tabbed into", 5, 1, true},
      {"the password dialog's field, double clicked", 1, 0, false},
  };
  std::string name;
  for (int i = 0; i < 255; ++i) name += (char)('a' + i % 26);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
    COwner* owner = AddOwner();
    CEditBox* before = owner->AddEditBox(CQVString(""), CQVString(""), 4, 1);
    CEditBox* box = owner->AddEditBox(CQVString(""), CQVString(""), c.modeFlags, c.outline);
    before->SetTabNext(box);
    before->SetRect(0, CQVRect(2, 46, 60, 16), 0);
    CSurfEditText* edit = box->GetEditText();
    // Tall enough for a row of the selection above and below the text.
    const CQVRect wide(2, 2, 60, S(20) + 4), narrow(2, 2, 60 - S(8), S(20) + 4);
    // The edit text's rectangle on the screen: off the sides by S(10), and
    // off the outline's lines, so the selection leaves them as they were.
    const int32_t edge = c.outline ? S(2) + 1 : 0;
    auto text = [&](const CQVRect& r) {
      return CQVRect(r.x + S(10), r.y + edge, r.width - 2 * S(10), r.height - 2 * edge);
    };
    box->SetRect(0, narrow, 0);
    const std::vector<uint8_t> narrowFrame = Draw();
    box->SetRect(0, wide, 0);
    const std::vector<uint8_t> wideFrame = Draw();
    box->SetText(CQVString(name.c_str()));
    ASSERT_EQ(edit->GetRect(0),
              CQVRect(S(10), edge, wide.width - 2 * S(10), wide.height - 2 * edge));
    const CQVRect field = text(wide);
    const int x = field.x + field.width / 2, y = field.y + field.height / 2;
    if (c.tab) {
      runner->Press(32, 54);
      runner->Release(32, 54);
      ASSERT_EQ(runner->Scene()->GetFocusSurface(), before->GetEditText());
      runner->Scene()->GetFocusSurface()->OnChar(9, 0);
    } else {
      runner->Press(x, y);
      runner->Release(x, y);
      runner->Advance(100);
      runner->Press(x, y);
      runner->Release(x, y);
    }
    ASSERT_TRUE(edit->IsFocused());
    ASSERT_EQ(edit->GetAnchor(), 0);
    ASSERT_EQ(edit->GetCaret(), (int)name.size());
    runner->Advance(300);  // faded in and out
    ASSERT_LT(edit->GetBlinkPhase(), 3u);
    auto expectOnlyInside = [&](const std::vector<uint8_t>& unfocused, const CQVRect& inside) {
      const std::vector<uint8_t> frame = Draw();
      int changed = 0, grey = 0;
      for (int row = 0; row < kScreenHeight; ++row)
        for (int col = 0; col < kScreenWidth; ++col) {
          const uint32_t was = runner->Pixel(unfocused, col, row);
          const uint32_t is = runner->Pixel(frame, col, row);
          if (inside.Contains(col, row))
            grey += glharness::ChannelDistance(is, 0xFF808080) <= glharness::kShaderBlend;
          else if (was != is && ++changed <= 3)
            ADD_FAILURE() << "(" << col << ", " << row << ") went from 0x" << std::hex << was
                          << " to 0x" << is << " outside the text";
        }
      EXPECT_EQ(changed, 0);
      EXPECT_GT(grey, 0) << "the selection shows";
    };
    {
      SCOPED_TRACE("wide");
      expectOnlyInside(wideFrame, field);
    }
    box->SetRect(0, narrow, 0);
    {
      SCOPED_TRACE("made narrower");
      expectOnlyInside(narrowFrame, text(narrow));
    }
  }
  SetFontServer(&font);
}

namespace {

// A framed field as the edit page has it, reaching past the screen's left
// and right so that its text starts at x 8 at every scale, with its
// outline's straight lines across the screen (the lower one below it at
// scale 3) and rows of the selection showing around the text, whose test
// font fills its whole line. Less high, its rounded ends would leave the
// outline less room than its border.
constexpr int kFieldTop = 1, kFieldHeight = 26;
CEditBox* AddWideField(COwner* owner, const char* text, int scale) {
  CEditBox* box = owner->AddEditBox(CQVString(text), CQVString(""), 4, 1);
  box->SetRect(0, CQVRect(8 - 10 * scale, kFieldTop, 64 + 20 * scale, kFieldHeight * scale), 0);
  return box;
}

}  // namespace

// A field focused with a press: its caret is a point wide, S(1) pixels of
// white across the field's middle row where its empty text starts.
TEST_P(LauncherLineTest, AFocusedFieldsCaretIsAPointWide) {
  COwner* owner = AddOwner();
  CEditBox* box = AddWideField(owner, "", GetParam());
  CSurfEditText* edit = box->GetEditText();
  const int y = kFieldTop + S(kFieldHeight) / 2;
  Draw();
  runner->Press(32, y);
  runner->Release(32, y);
  ASSERT_TRUE(edit->IsFocused());
  runner->Advance(300);  // faded in
  ASSERT_LT(edit->GetBlinkPhase(), 3u);
  ASSERT_EQ(edit->GetCaretSurface()->GetAlpha(), 255u);
  const std::vector<uint8_t> px = Draw();
  std::vector<int> white;
  for (int x = 0; x < kScreenWidth; ++x)
    if (glharness::ChannelDistance(runner->Pixel(px, x, y) | 0xFF000000, 0xFFFFFFFF) <=
        glharness::kShaderBlend)
      white.push_back(x);
  std::vector<int> want;
  for (int x = 8; x < 8 + S(1); ++x) want.push_back(x);
  EXPECT_EQ(white, want);
}

// The edit page's name field, its text selected with a double click: every
// pixel its outline paints keeps its colour, so the outline is as thick
// along the selection as elsewhere.
TEST_P(LauncherLineTest, AFieldsOutlineKeepsItsColourUnderASelection) {
  COwner* owner = AddOwner();
  CEditBox* box = AddWideField(owner, "abcdefghijklmnopqrstuvwxyz", GetParam());
  CSurfEditText* edit = box->GetEditText();
  // The outline's pixels: those it changes, drawn without it and with it.
  box->GetOutline()->SetAlphaQuiet(0);
  const std::vector<uint8_t> bare = Draw();
  box->GetOutline()->SetAlphaQuiet(255);
  const std::vector<uint8_t> framed = Draw();
  const int y = kFieldTop + S(kFieldHeight) / 2;
  runner->Press(32, y);
  runner->Release(32, y);
  runner->Advance(100);
  runner->Press(32, y);
  runner->Release(32, y);
  ASSERT_TRUE(edit->IsFocused());
  ASSERT_EQ(edit->GetAnchor(), 0);
  ASSERT_EQ(edit->GetCaret(), 26);
  runner->Advance(300);
  const std::vector<uint8_t> selected = Draw();
  int outline = 0, changed = 0, grey = 0;
  for (int row = 0; row < kScreenHeight; ++row)
    for (int col = 0; col < kScreenWidth; ++col) {
      const uint32_t is = runner->Pixel(selected, col, row) | 0xFF000000;
      grey += glharness::ChannelDistance(is, 0xFF808080) <= glharness::kShaderBlend;
      if (runner->Pixel(bare, col, row) == runner->Pixel(framed, col, row)) continue;
      ++outline;
      const uint32_t was = runner->Pixel(framed, col, row) | 0xFF000000;
      if (glharness::ChannelDistance(is, was) > glharness::kShaderBlend && ++changed <= 3)
        ADD_FAILURE() << "the outline at (" << col << ", " << row << ") went from 0x" << std::hex
                      << was << " to 0x" << is;
    }
  EXPECT_GT(outline, 2 * kScreenWidth) << "the outline's lines show";
  EXPECT_EQ(changed, 0);
  EXPECT_GT(grey, 0) << "the selection shows";
}

TEST_P(LauncherScaleTest, ScrollListIsTheDesktopListWithAWhiteThumb) {
  CLauncherScrollSurf* list = Add(new CLauncherScrollSurf(runner->Root()));
  EXPECT_EQ(list->GetKind(), 5u);
  EXPECT_EQ(list->GetId(), 1u);
  EXPECT_NE(list->GetStyle() & SURF_STYLE_CLIP, 0u);
  EXPECT_EQ(list->GetDragMode(), 2u);
  EXPECT_EQ(list->VBar().enabled, 1u);
  EXPECT_EQ(list->VBar().thickness, (uint32_t)S(16));
  // A size change makes the container measure its content again.
  list->SetFlags(list->GetFlags() & ~SURF_FLAG_CHILDREN);
  list->SetRectAnimated(CQVRect(0, 0, 64, 64), 0);
  EXPECT_NE(list->GetFlags() & SURF_FLAG_CHILDREN, 0u);
  list->SetFlags(list->GetFlags() & ~SURF_FLAG_CHILDREN);
  list->SetRectAnimated(CQVRect(0, 0, 64, 64), 0);
  EXPECT_EQ(list->GetFlags() & SURF_FLAG_CHILDREN, 0u);
}

TEST_F(LauncherGLTest, ScrollListDrawsItsThumbWhenContentOverflows) {
  CLauncherScrollSurf* list = Add(new CLauncherScrollSurf(runner->Root()));
  list->SetRect(0, CQVRect(0, 0, 64, 64), 0);
  list->SetRect(1, CQVRect(0, 0, 64, 64), 0);
  for (int i = 0; i < 4; ++i) {
    CSurfRect* row = new CSurfRect(list, 100 + i, CQVRect(0, i * 40, 40, 40),
                                   CQVRect(0, i * 40, 40, 40), 0x000000, 1);
    list->AddChild(row);
  }
  list->SetContentSize(0, (uint64_t)160 << 32 | 40);
  list->SetContentSize(1, (uint64_t)160 << 32 | 40);
  list->LayoutBar(0, list->VBar(), 0);
  ASSERT_GT(list->VBar().thumbLength, 0);
  std::vector<uint8_t> px = Draw();
  const CQVRect bar = list->VBar().rect;
  // The thumb is white at the bar's top, the track beside it the rows'
  // background.
  bool white = false;
  for (int y = bar.y + 2; y < bar.y + list->VBar().thumbLength - 2 && !white; ++y)
    white = (runner->Pixel(px, bar.x + 8, y) & 0xFFFFFF) != (kBack & 0xFFFFFF);
  EXPECT_TRUE(white) << "no thumb at x " << bar.x + 8;
}

TEST_F(LauncherGLTest, LinkPressReachesTheBrowserOnce) {
  CLauncherLinkSurf* link = Add(new CLauncherLinkSurf(
      runner->Root(), CQVString("Help"), CQVString("https://example.com/help"), 18, 0xFFFFFF, 3));
  EXPECT_EQ(link->GetFontSize(), S(14));
  EXPECT_EQ(link->GetButton()->GetButtonKind(), 2u);
  link->SetRect(0, CQVRect(4, 4, 40, 16), 0);
  runner->Frame();
  EXPECT_EQ(link->GetButton()->GetRect(0), CQVRect(0, 0, 40, 16));
  EXPECT_EQ(link->GetText()->GetRect(0), CQVRect(3, 3, 34, 10));
  runner->Press(50, 50);
  runner->Release(50, 50);
  EXPECT_TRUE(launcherHost.urls.empty());
  runner->Press(10, 10);
  runner->Release(10, 10);
  ASSERT_EQ(launcherHost.urls.size(), 1u);
  EXPECT_EQ(launcherHost.urls[0], "https://example.com/help");
}

TEST_P(LauncherScaleTest, TextSizeIsTheFontExtentNotTheRectangle) {
  struct Row {
    uint32_t style;
    int size;
    uint32_t colour;
  };
  const Row rows[] = {{0, 16, 0xFFFFFF},
                      {1, 20, 0xFFFFFF},
                      {2, 14, 0xFF7800},
                      {3, 14, 0x00FF00},
                      {7, 16, 0xFFFFFF}};
  for (const Row& r : rows) {
    CLauncherText* t = Add(new CLauncherText(runner->Root(), CQVString("Hello"), r.style, 17));
    t->SetRect(0, CQVRect(0, 0, 60, 40), 0);
    EXPECT_EQ(t->GetFontSize(), S(r.size));
    EXPECT_EQ(t->GetTextSurface()->GetColour(), r.colour);
    EXPECT_EQ(t->GetTextSurface()->GetAlignment(), 17u);
    int32_t w = -1, h = -1;
    t->GetSize(0, &w, &h);
    EXPECT_EQ(w, font.Width(S(r.size), 5));
    EXPECT_EQ(h, S(r.size));
  }
  CLauncherText* empty = Add(new CLauncherText(runner->Root(), CQVString(""), 0, 17));
  empty->SetRect(0, CQVRect(0, 0, 60, 40), 0);
  int32_t w = -1, h = -1;
  empty->GetSize(0, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, S(16));
  empty->SetText(CQVString("abc"));
  empty->SetFontSize(S(10));
  empty->GetSize(1, &w, &h);
  EXPECT_EQ(w, font.Width(S(10), 3));
  empty->SetWrapped(2);
  EXPECT_EQ(empty->GetTextSurface()->GetLayoutMode(), CSurfText::LAYOUT_WRAP);
  EXPECT_EQ(empty->GetTextSurface()->GetMaxLines(), 2u);
}

TEST_F(LauncherGLTest, SeparatorFollowsItsVertexTableAtAnyWidthAndNothingAtHeightZero) {
  SurfVertexRecord v[CHzSeparator::kVertices];
  CHzSeparator::MakeVertices(v);
  const int32_t xs[] = {0, 0, 100, 100, 900, 900, 1000, 1000};
  const uint32_t alphas[] = {0x30, 0x30, 0x5A, 0x5A, 0x5A, 0x5A, 0x30, 0x30};
  for (int i = 0; i < CHzSeparator::kVertices; ++i) {
    EXPECT_EQ(v[i].x, xs[i]);
    EXPECT_EQ(v[i].y, i % 2 ? 1000 : 0);
    EXPECT_EQ(v[i].colour, alphas[i] << 24 | 0xFFFFFF);
    EXPECT_EQ(v[i].xMode, 2u);
  }
  // The alpha the table gives at a point of the width (thousandths).
  auto alphaAt = [](double t) {
    if (t <= 100) return 0x30 + (0x5A - 0x30) * t / 100;
    if (t >= 900) return 0x30 + (0x5A - 0x30) * (1000 - t) / 100;
    return (double)0x5A;
  };
  for (int width : {60, 40}) {
    CHzSeparator* sep = Add(new CHzSeparator(runner->Root()));
    sep->SetRect(0, CQVRect(2, 20, width, 8), 0);
    std::vector<uint8_t> px = Draw();
    // Vertex lists lie at z = -5: the pixel centre's point on that plane.
    const roundref::Unprojection plane(kScreenWidth, kScreenHeight, -5.0);
    for (int percent : {5, 50, 95}) {
      const int x = width * percent / 100;
      double planeX = 0, planeY = 0;
      plane.At(2 + x, 24, &planeX, &planeY);
      const double t = (planeX - 2) * 1000.0 / width;
      // Blend mode 1 of the vertex list adds the white at its alpha.
      ExpectPixel(px, 2 + x, 24, Blended(0xFFFFFF, alphaAt(t) / 255.0, kBack, GL_ONE), 3);
    }
    ExpectPixel(px, 2 + width + 1, 24, kBack, 0);
    sep->SetRect(0, CQVRect(2, 20, width, 0), 0);
    px = Draw();
    for (int x = 0; x < 64; x += 4)
      for (int y = 16; y < 32; y += 2) ExpectPixel(px, x, y, kBack, 0);
    runner->Root()->RemoveChild(sep);
    runner->Scene()->AddToGarbage(sep);
  }
}
