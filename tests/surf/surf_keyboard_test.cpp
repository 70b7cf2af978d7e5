// The on-screen keyboard header and the text-entry overlay on a 1024 x 640
// root at scale 1.
#include "surf/surf_keyboard.h"

#include "comm/qvmsg.h"
#include "edittexttest.h"
#include "surf/surf_textentry.h"
#include "surf/surf_vbo.h"

namespace {

const CQVRect kScreen(0, 0, 1024, 640);

class KeyboardTest : public EditTextTest {
 protected:
  // A header of the message form under the root.
  CKeyboardHeader* MessageForm(uint32_t target, const std::string& label, const std::string& text,
                               uint32_t icon = 0) {
    auto frame = surftest::Wire("message(20132, u32(" + std::to_string(target) + ") + qvstring('" +
                                label + "') + qvstring('" + text + "') + u32(" +
                                std::to_string(icon) + ", 0, 0, 0))");
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
    CSurfHold hold(runner.Scene()->GetRenderLock());
    auto* header = new CKeyboardHeader(runner.Root(), kScreen, kScreen, &msg);
    runner.Root()->AddChild(header);
    return header;
  }
  // A text surface (code 6) made by the controller.
  CSurfText* Target(uint32_t id, const std::string& rect, const std::string& text,
                    uint32_t style = 0) {
    runner.FeedExpr("tree(20114, [(0, Record(" + std::to_string(id) + ", 6, " + rect +
                    ", style=" + std::to_string(style) + ", payload=text_payload(6, '" + text +
                    "', size=18)))])");
    return dynamic_cast<CSurfText*>(Find(id));
  }
  CSurfTextEntry* Overlay(CSurfText* target, const KeyStateBlock* block) {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    auto* overlay = new CSurfTextEntry(runner.Root(), kScreen, kScreen, target, block);
    runner.Root()->AddChild(overlay);
    return overlay;
  }
  // Surface 40, a page filling the screen, holding text surface 41.
  CSurfText* PagedTarget(const std::string& rect = "(10, 10, 100, 20)") {
    runner.FeedExpr("tree(20114, [(0, Record(40, 0, (0, 0, 1024, 640), children=[Record(41, 6, " +
                    rect + ", payload=text_payload(6, 'in page'))]))])");
    return dynamic_cast<CSurfText*>(Find(41));
  }
  void EmptyGarbage() {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    runner.Scene()->EmptyGarbage();
  }
};

TEST_F(KeyboardTest, MessageFormLaysOutBarCloseAndCentredField) {
  CKeyboardHeader* k = MessageForm(77, "Room name", "Kitchen");
  EXPECT_EQ(k->GetBar()->GetRect(0), CQVRect(0, 0, 1024, 50));
  EXPECT_EQ(k->GetBarLine()->GetRect(0), CQVRect(0, 50, 1024, 1));
  EXPECT_EQ(k->GetCloseButton()->GetRect(0), CQVRect(976, 2, 46, 46));
  EXPECT_EQ(k->GetLabel()->GetRect(1), CQVRect(8, 0, 966, 50));
  EXPECT_EQ(Narrow(k->GetLabel()->GetText()), "Room name");
  EXPECT_EQ(k->GetLabel()->GetColour(), 0xC8C8C8u);
  // No target surface: at most 800 x 40, centred.
  EXPECT_EQ(k->GetFieldBackground()->GetRect(0), CQVRect(112, 300, 800, 40));
  EXPECT_EQ(k->GetFieldFrame()->GetRect(1), CQVRect(112, 300, 800, 40));
  EXPECT_EQ(k->GetFieldFrame()->GetRadius(), 10);
  EXPECT_EQ(k->GetFieldBackground()->GetAlpha(), 64u);
  CSurfEditText* e = k->GetEditText();
  // Off the sides by 10 and off the frame's ring (3 rows deep), so that a
  // selection leaves the frame whole.
  EXPECT_EQ(e->GetRect(0), CQVRect(122, 303, 780, 34));
  EXPECT_EQ(Text(e), "Kitchen");
  EXPECT_EQ(e->GetLineHeight(0), 16);
  EXPECT_EQ(k->GetTargetId(), 77u);
  EXPECT_TRUE(k->IsCentred());
  EXPECT_EQ(k->GetIcon(), nullptr);
  // An icon takes a square left of the field and a gap.
  CKeyboardHeader* withIcon = MessageForm(78, "x", "", 12);
  ASSERT_NE(withIcon->GetIcon(), nullptr);
  EXPECT_EQ(withIcon->GetIcon()->GetRect(0), CQVRect(112, 300, 40, 40));
  EXPECT_EQ(withIcon->GetFieldFrame()->GetRect(0), CQVRect(168, 300, 744, 40));
}

TEST_F(KeyboardTest, ScaleTwoDoublesTheLengths) {
  runner.host.scale = 2;
  CKeyboardHeader* k = MessageForm(1, "a", "b");
  EXPECT_EQ(k->GetBar()->GetRect(0), CQVRect(0, 0, 1024, 100));
  EXPECT_EQ(k->GetCloseButton()->GetRect(0), CQVRect(928, 4, 92, 92));
  EXPECT_EQ(k->GetEditText()->GetLineHeight(0), 32);
  // The lines are a point wide too.
  EXPECT_EQ(k->GetBarLine()->GetRect(0), CQVRect(0, 100, 1024, 2));
  EXPECT_EQ(k->GetFieldFrame()->GetBorder(), 2);
  // The edit text keeps off the thicker ring.
  EXPECT_EQ(k->GetEditText()->GetRect(0), CQVRect(20, 285, 984, 70));
}

TEST_F(KeyboardTest, SurfaceFormFollowsTargetOrAnchor) {
  CSurfText* target = Target(30, "(100, 300, 200, 30)", "Hall");
  Target(31, "(500, 100, 100, 20)", "anchor");
  CKeyboardHeader* k;
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    k = new CKeyboardHeader(runner.Root(), kScreen, kScreen, target, nullptr, nullptr);
    runner.Root()->AddChild(k);
  }
  EXPECT_EQ(k->GetId(), CKeyboardHeader::kSurfaceFormId);
  EXPECT_FALSE(k->IsCentred());
  EXPECT_EQ(k->GetLabel(), nullptr);
  ASSERT_NE(k->GetFieldContainer(), nullptr);
  EXPECT_EQ(k->GetFieldContainer()->GetAlpha(), 0u);
  EXPECT_EQ(k->GetFieldContainer()->GetRect(0), kScreen);
  EXPECT_EQ(k->GetCloseButton()->GetAlpha(), 0u);
  EXPECT_EQ(k->GetFieldFrame()->GetRect(0), CQVRect(90, 295, 220, 40));
  CSurfEditText* e = k->GetEditText();
  EXPECT_EQ(e->GetId(), CKeyboardHeader::kEditId);
  EXPECT_EQ(e->GetParent(), k->GetFieldContainer());
  EXPECT_EQ(e->GetRect(0), CQVRect(100, 298, 200, 34));
  EXPECT_EQ(Text(e), "Hall");
  EXPECT_EQ(e->GetLineHeight(0), 18);
  // An anchor in the block wins over the target; the label comes from it.
  KeyStateBlock block;
  block.SetWord(24, 31);
  const char* label = "Anchored";
  for (int i = 0; label[i]; ++i) block.SetWord(300 + 4 * i, (uint8_t)label[i]);
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    k = new CKeyboardHeader(runner.Root(), kScreen, kScreen, target, nullptr, &block);
    runner.Root()->AddChild(k);
  }
  EXPECT_EQ(k->GetFieldFrame()->GetRect(0), CQVRect(490, 90, 120, 40));
  EXPECT_EQ(Narrow(k->GetLabel()->GetText()), "Anchored");
  EXPECT_EQ(k->GetKeyState().AnchorId(), 31u);
  // An anchor id naming no surface leaves the field over the target.
  block.SetWord(24, 999);
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    k = new CKeyboardHeader(runner.Root(), kScreen, kScreen, target, nullptr, &block);
    runner.Root()->AddChild(k);
  }
  EXPECT_EQ(k->GetFieldFrame()->GetRect(0), CQVRect(90, 295, 220, 40));
}

TEST_F(KeyboardTest, RecordFormCutsItsFieldsAndAddsTheEditFlags) {
  CKeyboardHeader::Record record;
  record.target = 9;
  memset(record.label, 'L', sizeof(record.label));  // no terminating 0
  strcpy(record.text, "secret");
  record.editFlags = CSurfEditText::PASSWORD_MASK;
  record.centred = 1;
  record.icon = 5;
  CKeyboardHeader* k;
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    k = new CKeyboardHeader(runner.Root(), kScreen, kScreen, record);
    runner.Root()->AddChild(k);
  }
  EXPECT_EQ(Narrow(k->GetLabel()->GetText()), std::string(63, 'L'));
  EXPECT_EQ(Text(k->GetEditText()), "secret");
  EXPECT_EQ(k->GetEditText()->GetPasswordFlags(), CSurfEditText::PASSWORD_MASK);
  EXPECT_EQ(Narrow(k->GetEditText()->GetDisplayText()), "??????");
  ASSERT_NE(k->GetIcon(), nullptr);
}

TEST_F(KeyboardTest, CloseButtonEndsTheEntryWithAnEmptyText) {
  CKeyboardHeader* k = MessageForm(77, "Name", "abc");
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    k->GetEditText()->SetFocus();
  }
  EXPECT_EQ(runner.Press(999, 25), 1);
  EXPECT_EQ(runner.Release(999, 25), 1);
  ASSERT_EQ(runner.host.closedEntries, std::vector<uint32_t>{77});
  EXPECT_EQ(runner.host.closedFlags, std::vector<uint32_t>{0});
  EXPECT_EQ(runner.host.closedTexts[0].GetLength(), 0);
  EXPECT_FALSE(k->GetEditText()->IsFocused());
  // A release outside the button does not end it; the key handler does.
  runner.Press(999, 25);
  runner.Release(500, 500);
  EXPECT_EQ(runner.host.closedEntries.size(), 1u);
  static_cast<CKeyHandler*>(k)->OnKeyActivated();
  EXPECT_EQ(runner.host.closedEntries.size(), 2u);
}

TEST_F(KeyboardTest, OverlayShiftAndPage) {
  // Bottom below the middle (320): shift 320 - (400 + 30).
  CSurfText* low = Target(30, "(100, 400, 200, 30)", "low");
  CSurfTextEntry* o = Overlay(low, nullptr);
  EXPECT_EQ(o->GetShift(), 320 - 430);
  EXPECT_EQ(o->GetPage(), low);
  // Wholly in the upper half, at least 68 from the top: no shift.
  CSurfText* high = Target(31, "(100, 100, 200, 30)", "high");
  EXPECT_EQ(Overlay(high, nullptr)->GetShift(), 0);
  // Too near the top: moved down to 68.
  CSurfText* top = Target(32, "(100, 20, 200, 30)", "top");
  EXPECT_EQ(Overlay(top, nullptr)->GetShift(), 48);
  // The keyboard starts one overlay height below.
  EXPECT_EQ(o->GetKeyboard()->GetRect(0), CQVRect(0, 640, 1024, 640));
  // A block names the page (word 7) and the flags (word 8); a page id that
  // names nothing falls back to the target's top-level ancestor.
  CSurfText* inPage = PagedTarget();
  KeyStateBlock block;
  block.SetWord(28, 999);
  block.SetWord(32, CSurfTextEntry::FLAG_NO_DIM);
  CSurfTextEntry* paged = Overlay(inPage, &block);
  EXPECT_EQ(paged->GetPage(), Find(40));
  EXPECT_EQ(paged->GetEntryFlags(), CSurfTextEntry::FLAG_NO_DIM);
  block.SetWord(28, 30);
  EXPECT_EQ(Overlay(inPage, &block)->GetPage(), low);
}

TEST_F(KeyboardTest, OverlayModesDimAndHide) {
  CSurfText* target = Target(30, "(100, 400, 200, 30)", "abc");
  CSurfTextEntry* o = Overlay(target, nullptr);
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    o->ShowEditor(0, 1);
  }
  runner.Advance(300);
  // Mode 1 neither hides the target nor dims its page (the target here).
  EXPECT_EQ(target->GetAlpha(), 255u);
  EXPECT_EQ(target->GetViewRect(), CQVRect(0, o->GetShift(), 1000, 1000));
  EXPECT_EQ(o->GetKeyboard()->GetAlpha(), 255u);
  EXPECT_EQ(o->GetKeyboard()->GetFieldContainer()->GetAlpha(), 255u);
  EXPECT_EQ(o->GetKeyboard()->GetFieldContainer()->GetRect(0).y, o->GetShift());
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    o->ShowEditor(0, 2);
  }
  runner.Advance(300);
  EXPECT_EQ(target->GetViewRect(), CQVRect(0, 0, 1000, 1000));
  EXPECT_EQ(o->GetKeyboard()->GetAlpha(), 0u);
  EXPECT_EQ(o->GetKeyboard()->GetFieldContainer()->GetRect(0).y, 0);
  // Mode 0 hides the target and dims its page, unless the flags say not to.
  for (uint32_t flags : {0u, (uint32_t)CSurfTextEntry::FLAG_NO_DIM}) {
    CSurfText* inPage = PagedTarget();
    KeyStateBlock block;
    block.SetWord(28, 40);
    block.SetWord(32, flags);
    CSurfTextEntry* paged = Overlay(inPage, &block);
    {
      CSurfHold hold(runner.Scene()->GetRenderLock());
      paged->ShowEditor(0, 0);
    }
    runner.Advance(300);
    EXPECT_EQ(inPage->GetAlpha(), 0u);
    EXPECT_EQ(Find(40)->GetAlpha(), flags ? 255u : 64u);
    runner.FeedExpr("message(20115, remove_child(0, 40))");
  }
  // A free entry slides the keyboard up from below and dims.
  auto frame =
      surftest::Wire("message(20132, u32(55) + qvstring('Free') + qvstring('') + u32(0, 0, 0, 0))");
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  CSurfTextEntry* free;
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    free = new CSurfTextEntry(runner.Root(), kScreen, kScreen, &msg);
    runner.Root()->AddChild(free);
    free->ShowEditor(0, 0);
  }
  runner.Advance(300);
  EXPECT_EQ(free->GetKeyboard()->GetRect(0), kScreen);
  EXPECT_EQ(free->GetBackground()->GetAlpha(), 200u);
}

TEST_F(KeyboardTest, EnterWritesTheTargetAndPressesStayOnTheOverlay) {
  runner.FeedExpr("tree(20114, [(0, Record(20, 0, (0, 0, 1024, 640), style=0x400))])");
  CSurfText* target = Target(30, "(100, 400, 200, 30)", "old");
  CSurfTextEntry* o = Overlay(target, nullptr);
  runner.TakeReports();
  // Presses anywhere stay on the overlay: the clickable surface below
  // reports nothing.
  EXPECT_EQ(runner.Press(5, 600), 1);
  EXPECT_EQ(runner.Release(5, 600), 1);
  EXPECT_TRUE(runner.TakeReports().empty());
  o->SetFocus();
  o->OnKey(1);    // ignored
  o->OnKey('x');  // the whole text was selected: replaced
  o->OnKeyDown(37, 0);
  o->OnKey('y');
  EXPECT_EQ(Text(o->GetKeyboard()->GetEditText()), "yx");
  o->OnKey(13);
  EXPECT_EQ(Narrow(target->GetText()), "yx");
  ASSERT_EQ(runner.host.closedEntries, std::vector<uint32_t>{30});
  EXPECT_EQ(runner.host.closedFlags, std::vector<uint32_t>{1});
  EXPECT_EQ(Narrow(runner.host.closedTexts[0]), "yx");
}

TEST_F(KeyboardTest, EnterWithAnEmptyFieldWritesAnEmptyText) {
  CSurfText* target = Target(30, "(100, 400, 200, 30)", "");
  CSurfTextEntry* o = Overlay(target, nullptr);
  o->OnKey(13);
  EXPECT_EQ(target->GetText().GetLength(), 0);
  ASSERT_EQ(runner.host.closedTexts.size(), 1u);
  EXPECT_EQ(runner.host.closedTexts[0].GetLength(), 0);
}

TEST_F(KeyboardTest, TargetRemovedThenEnter) {
  CSurfText* target = PagedTarget("(10, 400, 100, 20)");
  KeyStateBlock block;
  block.SetWord(28, 40);
  CSurfTextEntry* o = Overlay(target, &block);
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    o->ShowEditor(0, 0);
  }
  runner.FeedExpr("message(20115, remove_child(0, 40))");  // the page and its target go
  EmptyGarbage();
  EXPECT_EQ(o->GetTarget(), nullptr);
  EXPECT_EQ(o->GetPage(), nullptr);
  o->OnKey('z');
  o->OnKey(13);  // freed memory is never written (ASan)
  ASSERT_EQ(runner.host.closedEntries, std::vector<uint32_t>{41});
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    o->ShowEditor(0, 2);
  }
  runner.Advance(300);
  // A surface made later with the same id is found again.
  CSurfText* again = Target(41, "(0, 0, 50, 20)", "new");
  EXPECT_EQ(o->GetTarget(), again);
}

}  // namespace
