// A saved system whose name and password fill their 255 characters, on the
// platform font server, at display scales 1 to 3, read from the frame: the
// row's name (and its "...") ends before the row's pencil in edit mode and
// before its badges outside it; the edit page's password field, focused by
// a press or by Tab, shows bullets up to its edge with no "...", and its
// caret stands in the gap between two bullets. Presses go through the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/syslocator.h"
#include "graphics/mac_fontserver.h"
#include "launcher/controllercell.h"
#include "launcher/controllerlistctrl.h"
#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchericon.h"
#include "launcher/launchertext.h"
#include "launcher/userlaunchaddctlr.h"
#include "startpagetest.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"

namespace {

constexpr uint32_t kPencil = 0xFF0000FF;  // the edit icon's slot, solid red

std::string Long(const std::string& word) {
  std::string s;
  while (s.size() < 255) s += word;
  return s.substr(0, 255);
}

class LongTextTest : public StartPageTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    StartPageTest::SetUp();
    if (!runner) return;
    // A page of 320 x 480 points, drawn whole.
    m_w = 320 * GetParam();
    m_h = 480 * GetParam();
    delete runner;
    runner = nullptr;
    ASSERT_TRUE(s_gl->Resize(m_w, m_h)) << s_gl->Reason();
    runner = new surftest::CSceneRunner(m_w, m_h, s_gl);
    runner->host.scale = GetParam();
    runner->Root()->SetColor(kBack);
    runner->Frame();
    SetFontServer(&m_platform);
    SolidIcon(15, kPencil);
    WriteSystems({{m_name, m_password}, {"Kitchen", ""}});
    const CQVRect r(0, 0, m_w, m_h);
    for (int i = 0; i < 2; ++i) runner->Root()->SetRect(i, r, 0);
    m_start = dynamic_cast<CUserLaunchContentStart*>(MakePage(m_w, m_h));
    ASSERT_NE(m_start, nullptr);
    Settle();
    Draw();  // lays the page out as its first frames do
    ASSERT_EQ(m_start->GetList()->GetCells().size(), 2u);
    m_row = m_start->GetList()->GetCells()[0];
  }
  void TearDown() override {
    if (runner) {
      DeletePage();
      runner->Frame();
    }
    StartPageTest::TearDown();
  }
  int S(int n) const { return n * GetParam(); }
  uint32_t At(const std::vector<uint8_t>& px, int x, int y) const {
    return runner->Pixel(px, x, y);
  }
  static bool White(uint32_t c) {
    return (c & 0xFF) > 0xA0 && ((c >> 8) & 0xFF) > 0xA0 && ((c >> 16) & 0xFF) > 0xA0;
  }
  // The rightmost column of the row's band at or past x0 holding the
  // name's white ink (-1 for none), the rectangle `skip` left out.
  int WhiteFrom(const std::vector<uint8_t>& px, const CQVRect& row, int x0, const CQVRect& skip) {
    int last = -1;
    for (int y = row.y; y < row.y + row.height - S(2); ++y)
      for (int x = std::max(0, x0); x < std::min(m_w, row.x + row.width); ++x)
        if (!skip.Contains(x, y) && White(At(px, x, y))) last = std::max(last, x);
    return last;
  }

  CmacFontServer m_platform;
  const std::string m_name = Long("Living Room Controller ");
  const std::string m_password = Long("secret");
  int m_w = 0, m_h = 0;
  CUserLaunchContentStart* m_start = nullptr;
  CControllerCell* m_row = nullptr;
};

TEST_P(LongTextTest, ARowsNameEndsBeforeThePencilAndTheBadges) {
  // Edit mode, as the menubar's toggle gives it.
  Tap(m_start->GetMenubar()->GetEditToggle());
  Settle();
  ASSERT_TRUE(m_start->GetList()->IsEditMode());
  std::vector<uint8_t> px = Draw();
  const CQVRect row = OnScreen(m_row);
  const CQVRect pencil = OnScreen(m_row->GetEditIcon());
  ASSERT_GT(pencil.width, 0);
  ASSERT_EQ(At(px, pencil.x + pencil.width / 2, pencil.y + pencil.height / 2) | 0xFF000000,
            kPencil);
  ASSERT_GT(WhiteFrom(px, row, row.x, CQVRect()), row.x) << "the name shows";
  EXPECT_EQ(WhiteFrom(px, row, pencil.x - S(4), pencil), -1)
      << "the name runs on to the pencil at " << pencil.x;

  // Out of edit mode, seen on the local network: the badges at the right.
  Tap(m_start->GetMenubar()->GetEditToggle());
  Settle();
  ASSERT_FALSE(m_start->GetList()->IsEditMode());
  QVT_PINGA reply{};
  reply.m_type = 2;
  reply.m_port = 2198;
  memcpy(reply.m_cGatewayName, m_name.data(), sizeof reply.m_cGatewayName);
  sockaddr_in from{};
  bool relayout = false;
  {
    // As the discovery thread takes a reply, and then has the row laid out.
    std::lock_guard<std::mutex> hold(m_start->GetList()->StatusLock());
    m_row->OnLocalReply(reply, from, CControllerListCtrl::Now());
    relayout = m_row->TakeRelayout();
  }
  ASSERT_TRUE(relayout);
  m_row->LayoutAll();
  Settle();
  ASSERT_EQ(m_row->GetLocalBadge()->GetAlpha(), 255u);
  px = Draw();
  // The badges' blue ink, leftmost.
  int badge = m_w;
  for (int y = row.y; y < row.y + row.height; ++y)
    for (int x = row.x; x < row.x + row.width; ++x) {
      const uint32_t c = At(px, x, y);
      if (((c >> 16) & 0xFF) > 0xC0 && (c & 0xFF) < 0x60) badge = std::min(badge, x);
    }
  ASSERT_LT(badge, m_w) << "no badge drawn";
  EXPECT_EQ(WhiteFrom(px, row, badge - S(4), CQVRect()), -1)
      << "the name runs on to the badges at " << badge;
}

// The password field's ink, column by column, with the caret hidden.
struct FieldInk {
  std::vector<int> rows;  // inked rows per column of the field
  int caretInk = 0;       // inked pixels in the caret's columns
};

TEST_P(LongTextTest, AFocusedPasswordShowsBulletsToItsEdgeWithTheCaretBetweenTwo) {
  Tap(m_start->GetMenubar()->GetEditToggle());
  Settle();
  Tap(m_row->GetNameText());
  Settle();
  Draw();
  auto* edit = dynamic_cast<CUserLaunchAddCtlr*>(page->GetTopContent());
  ASSERT_NE(edit, nullptr);
  CSurfEditText* field = edit->GetPasswordField()->GetEditText();
  ASSERT_EQ(field->GetEditText().GetLength(), 255);
  // The page gives the name the focus once it has slid in.
  // (Its timer, on the scene's clock, waits for the real time too.)
  ASSERT_TRUE(PumpUntil([&] {
    runner->Advance(50);
    return edit->GetNameField()->GetEditText()->IsFocused() != 0;
  }));
  for (const char* how : {"pressed", "tabbed into"}) {
    SCOPED_TRACE(how);
    const CQVRect r = OnScreen(field);
    if (std::string(how) == "pressed") {
      Tap(SurfPoint{r.x + r.width / 2, r.y + r.height / 2});
    } else {
      Tap(edit->GetNameField()->GetEditText());
      ASSERT_TRUE(edit->GetNameField()->GetEditText()->IsFocused());
      runner->Scene()->GetFocusSurface()->OnChar(9, 0);
    }
    runner->Advance(300);
    ASSERT_TRUE(field->IsFocused());
    const CQVRect caret = OnScreen(field->GetCaretSurface());
    ASSERT_GT(caret.width, 0) << "the caret shows";
    ASSERT_TRUE(r.Contains(caret.x, caret.y)) << "the caret is in the field";
    // The frame without the caret: the bullets alone.
    CSurfRect* mark = field->GetCaretSurface();
    const uint32_t alpha = mark->GetAlpha();
    mark->SetAlphaQuiet(0);
    const std::vector<uint8_t> px = Draw();
    mark->SetAlphaQuiet(alpha);
    // Above the bullets, at the field's top, the field's own colour.
    // Rows clear of the outline's edge; above the bullets each column's
    // own colour (the field's, or the selection's).
    const int top = r.y + S(2), bottom = r.y + r.height - S(2);
    auto inked = [&](int x, int y) {
      const uint32_t c = At(px, x, y), back = At(px, x, top);
      for (int shift : {0, 8, 16})
        if ((int)((c >> shift) & 0xFF) < (int)((back >> shift) & 0xFF) + 0x30) return false;
      return true;
    };
    FieldInk ink;
    for (int x = r.x; x < r.x + r.width; ++x) {
      int n = 0;
      for (int y = top; y < bottom; ++y) {
        const bool on = inked(x, y);
        n += on;
        if (on && x >= caret.x && x < caret.x + caret.width) ++ink.caretInk;
      }
      ink.rows.push_back(n);
    }
    // Runs of inked columns: each as tall as a bullet, none a dot.
    std::vector<int> heights;
    for (size_t i = 0; i < ink.rows.size(); ++i) {
      if (!ink.rows[i]) continue;
      int h = 0;
      for (; i < ink.rows.size() && ink.rows[i]; ++i) h = std::max(h, ink.rows[i]);
      heights.push_back(h);
    }
    ASSERT_GE(heights.size(), 5u) << "bullets show";
    const int tallest = *std::max_element(heights.begin(), heights.end());
    for (size_t i = 0; i < heights.size(); ++i)
      EXPECT_GE(heights[i] * 2, tallest) << "ink " << i << " of " << heights.size()
                                         << " is a dot of \"...\", " << heights[i] << " high";
    EXPECT_EQ(ink.caretInk, 0) << "the caret at " << caret.x << " crosses a bullet";
    int before = 0;
    for (int x = std::max(0, caret.x - r.x - S(8)); x < caret.x - r.x; ++x) before += ink.rows[x];
    EXPECT_GT(before, 0) << "a bullet just before the caret";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, LongTextTest, ::testing::Values(1, 2, 3));

}  // namespace
