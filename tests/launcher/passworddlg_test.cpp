// The password dialog: the dimmer and the centred content, the content's
// button row and prompt at display scales 1 and 2, the buttons reaching
// the handler (or nobody), the keyboard fading the buttons, and the dialog
// shown and closed through the launch page by its handler.
#include "launcher/passworddlg.h"

#include <gtest/gtest.h>

#include "comm/qvserver.h"
#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "launchertest.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surfscene.h"

using launchertest::ReferenceFade;

namespace {

// Records what the dialog reports; closes it through the page on request.
class CRecordingHandler : public CPasswordHandler {
 public:
  void OnPassword(const CQVString& text) override {
    CQVString copy(text);
    passwords.push_back(std::string(static_cast<char*>(copy)));
    if (page) page->CloseDialog();
  }
  void OnCancel() override {
    ++cancels;
    if (page) page->CloseDialog();
  }
  std::vector<std::string> passwords;
  int cancels = 0;
  CUserLaunchPage* page = nullptr;
};

// A (pos, extent) centred at most size long, as the launcher centres.
void Centre(int32_t* pos, int32_t* extent, int32_t size) {
  if (*extent <= size) return;
  *pos = *pos + *extent / 2 - size / 2;
  *extent = size;
}

}  // namespace

TEST_P(LauncherScaleTest, PasswordDialogPlacesItsPartsInTheCentredContent) {
  CRecordingHandler handler;
  CPasswordDlg* dlg = Add(new CPasswordDlg(runner->Root(), CQVString("Enter Password"), &handler));
  const CQVRect space(0, 0, S(600), S(400));
  dlg->SetRect(0, space, 0);
  dlg->LayoutAll();
  EXPECT_EQ(dlg->GetDimmer()->GetRect(0), space);
  EXPECT_EQ(dlg->GetDimmer()->GetAlpha(), 128u);
  EXPECT_EQ(dlg->GetDimmer()->GetStyle() & 0x8400u, 0x8400u);
  CPasswordDialogContent* content = dlg->GetContent();
  EXPECT_EQ(content->GetRect(0), CQVRect(S(100), S(125), S(400), S(150)));

  content->LayoutAll();
  const int32_t w = S(400), h = S(150);
  EXPECT_EQ(content->GetFrame()->GetRect(0), CQVRect(0, 0, w, h));
  const CQVRect inner(S(2), S(2), w - S(4), h - S(4));
  EXPECT_EQ(content->GetBody()->GetRect(0), inner);
  // The button row, S(60) at the bottom of the inner frame, its lines S(1)
  // thick.
  const int32_t rowY = inner.y + inner.height - S(60), half = inner.width / 2;
  EXPECT_EQ(content->GetSeparator(0)->GetRect(0), CQVRect(inner.x, rowY, inner.width, S(1)));
  EXPECT_EQ(content->GetConnect()->GetRect(0),
            CQVRect(inner.x + half, rowY, inner.width - half, S(60)));
  EXPECT_EQ(content->GetSeparator(1)->GetRect(0),
            CQVRect(inner.x + half - S(1), rowY, S(1), S(60)));
  EXPECT_EQ(content->GetCancel()->GetRect(0), CQVRect(inner.x, rowY, half - S(1), S(60)));
  // Prompt and field: at most S(275) x S(64), centred over the row.
  int32_t x = inner.x, width = inner.width, y = inner.y, height = inner.height - S(60);
  Centre(&x, &width, S(275));
  Centre(&y, &height, S(64));
  EXPECT_EQ(content->GetTitle()->GetRect(0), CQVRect(x, y, width, S(16)));
  EXPECT_EQ(content->GetField()->GetRect(0), CQVRect(x, y + S(24), width, S(40)));
  // The title band of the dialog frame is never placed.
  EXPECT_TRUE(content->GetTitleBand()->GetRect(0).IsEmpty());

  // The prompt: white, 16 high, left-aligned and vertically centred; the
  // field masked, empty, with the hint "1"; buttons round the frame's
  // bottom corners.
  CSurfText* prompt = content->GetTitle();
  EXPECT_EQ(prompt->GetColour(), 0xFFFFFFu);
  EXPECT_EQ(prompt->GetAlignment(), 17u);
  EXPECT_EQ(content->GetField()->GetText().GetLength(), 0);
  EXPECT_EQ(content->GetField()->GetHint().Compare("1"), 0);
  EXPECT_EQ(content->GetSeparator(0)->GetAlpha(), 32u);
}

TEST_F(LauncherGLTest, PasswordButtonsReachTheHandlerOrNobody) {
  CRecordingHandler handler;
  CPasswordDlg* dlg = Add(new CPasswordDlg(runner->Root(), CQVString("P"), &handler));
  CPasswordDialogContent* content = dlg->GetContent();
  content->GetField()->SetText(CQVString("s3cret"));
  EXPECT_EQ(content->OnChildCommand(content->GetConnect(), 0, 0), 1);
  EXPECT_EQ(handler.passwords, std::vector<std::string>{"s3cret"});
  EXPECT_EQ(content->OnChildCommand(content->GetCancel(), 0, 0), 1);
  EXPECT_EQ(handler.cancels, 1);
  EXPECT_EQ(content->OnChildCommand(content->GetField(), 0, 0), 0);

  CPasswordDlg* orphan = Add(new CPasswordDlg(runner->Root(), CQVString("P"), nullptr));
  EXPECT_EQ(orphan->GetContent()->OnChildCommand(orphan->GetContent()->GetConnect(), 0, 0), 0);
  EXPECT_EQ(orphan->GetContent()->OnChildCommand(orphan->GetContent()->GetCancel(), 0, 0), 0);
}

TEST_F(LauncherGLTest, PasswordButtonsFadeOutWhileTheKeyboardShows) {
  CPasswordDlg* dlg = Add(new CPasswordDlg(runner->Root(), CQVString("P"), nullptr));
  CPasswordDialogContent* content = dlg->GetContent();
  CSIPSink* sink = content;
  sink->OnSIPVisible(1);
  runner->Advance(125);
  EXPECT_EQ(content->GetCancel()->GetAlpha(), ReferenceFade(255, 0, 250, 125));
  EXPECT_EQ(content->GetConnect()->GetAlpha(), ReferenceFade(255, 0, 250, 125));
  runner->Advance(125);
  EXPECT_EQ(content->GetConnect()->GetAlpha(), 0u);
  sink->OnSIPVisible(0);
  runner->Advance(250);
  EXPECT_EQ(content->GetCancel()->GetAlpha(), 255u);
  EXPECT_EQ(content->GetConnect()->GetAlpha(), 255u);
}

TEST_F(LauncherGLTest, TheHandlerClosesThePasswordDialogThroughThePage) {
  SetQVServer(nullptr);
  CUserLaunchPage* page =
      Add(new CUserLaunchPage(runner->Root(), CQVRect(0, 0, kScreenWidth, kScreenHeight),
                              CQVRect(0, 0, kScreenWidth, kScreenHeight), 1));
  CRecordingHandler handler;
  handler.page = page;
  CPasswordDlg* dlg = new CPasswordDlg(page, CQVString("Enter Password for Home"), &handler);
  page->ShowDialog(dlg);
  EXPECT_EQ(page->GetDialog(), dlg);
  runner->Advance(250);
  EXPECT_EQ(dlg->GetAlpha(), 255u);
  runner->Frame();  // lays the dialog out at the page's size
  EXPECT_EQ(dlg->GetDimmer()->GetRect(0), CQVRect(0, 0, kScreenWidth, kScreenHeight));
  EXPECT_EQ(dlg->GetContent()->GetRect(0), CQVRect(0, 0, kScreenWidth, kScreenHeight));

  dlg->GetContent()->OnChildCommand(dlg->GetContent()->GetCancel(), 0, 0);
  EXPECT_EQ(handler.cancels, 1);
  EXPECT_EQ(page->GetDialog(), nullptr);
  EXPECT_EQ(dlg->GetFlags2() & 1, 1u);
  runner->Advance(251);
  {
    CSurfHold render(runner->Scene()->GetRenderLock());
    runner->Root()->PurgeDeletedChildren();
  }
  // Gone: the page's last child is its first level's menubar again.
  EXPECT_EQ(page->GetLastChild(), (CSurf*)page->GetMenubar(0));
}
