// The launcher's buttons and icons: faces per kind at the pressed and
// alternate levels, what reaches the owner, icon placement and fetching,
// the round and dialog buttons' colours, and the dialog buttons' labels
// shown whole on the platform server.
#include "launcher/launcherbutton.h"

#include "graphics/mac_fontserver.h"
#include "launcher/launchericon.h"
#include "launchertest.h"
#include "surf/surf_animation.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"

using launchertest::COwner;

namespace {

// The faces of a kind, written from the kinds table: fill colours (A and
// B alike) of the normal, pressed and alternate faces, whether the normal
// and pressed faces keep their ring, and the ring colours.
struct KindRow {
  uint32_t kind;
  uint32_t fill[3];
  bool ring[2];        // normal, pressed
  bool whiteRing;      // kinds 3 and 4: white ring of width code 1
  bool blueAlternate;  // alternate ring 0xFFFF7800 with g2 = g3 = 3
};

const KindRow kKinds[] = {
    {0, {0xFF000000, 0xFFFF3232, 0xFFC86464}, {true, true}, false, false},
    {1, {0xFF000000, 0xFFFF3232, 0xFFC86464}, {true, true}, false, false},
    {2, {0, 0, 0xFFC86464}, {false, false}, false, false},
    {3, {0xFF000000, 0xFFFF3232, 0xFF000000}, {true, true}, true, true},
    {4, {0, 0xFFFF3232, 0xFF000000}, {false, true}, true, true},
    {5, {0xFF000000, 0xFFFF3232, 0xFFC86464}, {true, true}, false, false},
    {6, {0, 0xFFFF3232, 0xFFC86464}, {false, true}, false, false},
    {9, {0xFF000000, 0xFFFF3232, 0xFFC86464}, {true, true}, false, false},
};

RoundButtonState ExpectedFace(const KindRow& row, int face, int scale) {
  const uint16_t r = row.kind == 2 ? 1 : (uint16_t)(50 * scale / 8);
  RoundButtonState s;
  s.layer[0].colourA = s.layer[0].colourB = row.fill[face];
  s.layer[0].r = r;
  s.layer[0].p = 1;
  if (face == 2 || row.ring[face]) {
    RoundButtonLayer& ring = s.layer[2];
    ring.colourA = ring.colourB = row.whiteRing ? 0xFFFFFFFF : 0xFF808080;
    ring.r = r;
    ring.p = row.whiteRing ? 1 : 2;
    ring.q = ring.e = 1;
    if (face == 2 && row.blueAlternate) {
      ring.colourA = ring.colourB = 0xFFFF7800;
      ring.q = ring.e = 3;
    }
  }
  return s;
}

void ExpectSameFace(const RoundButtonState& got, const RoundButtonState& want,
                    const std::string& what) {
  for (int i = 0; i < 3; ++i) {
    const RoundButtonLayer& g = got.layer[i];
    const RoundButtonLayer& w = want.layer[i];
    EXPECT_EQ(g.colourA, w.colourA) << what << " layer " << i;
    EXPECT_EQ(g.colourB, w.colourB) << what << " layer " << i;
    EXPECT_EQ(g.r, w.r) << what << " layer " << i;
    EXPECT_EQ(g.p, w.p) << what << " layer " << i;
    EXPECT_EQ(g.q, w.q) << what << " layer " << i;
    EXPECT_EQ(g.e, w.e) << what << " layer " << i;
    EXPECT_EQ(g.flags, 0u) << what << " layer " << i;
  }
}

}  // namespace

TEST_P(LauncherScaleTest, EachKindShowsItsFacesAtLevelsZeroAndThirtyTwo) {
  for (const KindRow& row : kKinds) {
    CLauncherButton* b = Add(new CLauncherButton(runner->Root(), CQVRect(8, 16, 48, 32),
                                                 CQVRect(8, 16, 48, 32), row.kind));
    struct Level {
      int32_t pressed, alternate;
      int face;
    };
    for (const Level& l : {Level{0, 0, 0}, Level{0, 32, 2}, Level{32, 0, 1}, Level{32, 32, 1}}) {
      b->ApplyLevel(BUTTON_ANIM_PRESS, l.pressed);
      b->ApplyLevel(BUTTON_ANIM_TOGGLE, l.alternate);
      const std::string what = "kind " + std::to_string(row.kind) + " levels " +
                               std::to_string(l.pressed) + "/" + std::to_string(l.alternate);
      ExpectSameFace(b->CurrentState(), ExpectedFace(row, l.face, GetParam()), what);
      // The fill shows at the button's centre (opaque fills), or nothing.
      std::vector<uint8_t> px = Draw();
      const uint32_t fill = row.fill[l.face];
      ExpectPixel(px, 32, 32, fill ? (fill & 0xFFFFFF) : kBack);
    }
    runner->Root()->RemoveChild(b);
    runner->Scene()->AddToGarbage(b);
  }
}

// The ring of a launcher button across its left edge, along the button's
// middle row, against the ring's profile written out here: from the
// outline's outer edge (g2 outside the button) it fades in over g2, holds
// for the inner offset (code 1: a quarter, 2: one) and fades out over g3;
// each of these counts points, S(n) pixels. Under it the fill, whose own
// edge fades in over the button's first pixel, over the root's colour.
TEST_P(LauncherLineTest, ButtonRingsAreAsManyPointsWideAsTheirFacesSay) {
  struct Row {
    const char* what;
    uint32_t kind;
    bool toggled;
    uint32_t fill, ring;  // 0x00BBGGRR
    double offset, e, q;  // points
  };
  const Row rows[] = {
      {"Done, the keypad, welcome, trash and scan (kinds 0 and 5)", 0, false, 0x000000, 0x808080,
       1.0, 1, 1},
      {"the menubar's lock and plus (kind 3)", 3, false, 0x000000, 0xFFFFFF, 0.25, 1, 1},
      {"the edit toggle switched on (kind 4, alternate)", 4, true, 0x000000, 0xFF7800, 0.25, 3, 3},
  };
  const int s = GetParam();
  const CQVRect rect(24, 8, 40, 48);
  const int y = rect.y + rect.height / 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CLauncherButton* b = Add(new CLauncherButton(runner->Root(), rect, rect, row.kind));
    b->ApplyLevel(BUTTON_ANIM_TOGGLE, row.toggled ? 32 : 0);
    const std::vector<uint8_t> px = Draw();
    const double e = row.e * s, hold = row.offset * s, q = row.q * s;
    for (int x = rect.x - 4 * s; x < rect.x + 6 * s; ++x) {
      // The screen's projection may place an edge up to an eighth of a
      // pixel off the grid: the pixel lies between the profile's values
      // there.
      uint32_t lo = 0xFFFFFF, hi = 0;
      for (double shift : {-0.125, 0.125}) {
        const double t = x + 0.5 + shift - rect.x;  // from the button's edge, inwards
        const double fill = std::clamp(t, 0.0, 1.0);
        const double u = t + e;  // from the ring's outer edge
        const double ring = u <= 0         ? 0.0
                            : u < e        ? u / e
                            : u < e + hold ? 1.0
                                           : std::max(0.0, (e + hold + q - u) / q);
        const uint32_t want = Blended(row.ring, ring, Blended(row.fill, fill, kBack));
        for (int c = 0; c < 24; c += 8) {
          const uint32_t v = (want >> c) & 0xFF;
          lo = (lo & ~(0xFFu << c)) | std::min((lo >> c) & 0xFF, v) << c;
          hi = (hi & ~(0xFFu << c)) | std::max((hi >> c) & 0xFF, v) << c;
        }
      }
      const uint32_t got = runner->Pixel(px, x, y);
      for (int c = 0; c < 24; c += 8) {
        const int v = (int)((got >> c) & 0xFF);
        EXPECT_GE(v + glharness::kShaderBlend, (int)((lo >> c) & 0xFF))
            << "at x " << x << ", channel " << c / 8 << ": 0x" << std::hex << got;
        EXPECT_LE(v - glharness::kShaderBlend, (int)((hi >> c) & 0xFF))
            << "at x " << x << ", channel " << c / 8 << ": 0x" << std::hex << got;
      }
    }
    runner->Root()->RemoveChild(b);
    runner->Scene()->AddToGarbage(b);
  }
}

TEST_F(LauncherGLTest, KindTwoIsInvisibleYetPressableUntilChecked) {
  COwner* owner = AddOwner();
  CLauncherButton* b = new CLauncherButton(owner, CQVString(""), CLauncherButton::kInvisible);
  owner->AddChild(b);
  b->SetRect(0, CQVRect(8, 16, 48, 32), 0);
  std::vector<uint8_t> px = Draw();
  for (int x : {9, 20, 32, 55}) ExpectPixel(px, x, 32, kBack, 0);
  runner->Press(32, 32);
  px = Draw();
  ExpectPixel(px, 32, 32, kBack, 0);  // pressed: still nothing
  runner->Release(32, 32);
  ASSERT_EQ(owner->commands.size(), 1u);
  EXPECT_EQ(owner->commands[0], b);
  b->SetChecked(1);
  EXPECT_EQ(b->IsChecked(), 1u);
  runner->Advance(250);
  EXPECT_EQ(b->GetToggleLevel(), 32);
  ExpectPixel(Draw(), 32, 32, 0xC86464);
  // The same state again restarts nothing.
  b->SetChecked(1);
  EXPECT_EQ(b->FindAnimation(BUTTON_ANIM_TOGGLE), nullptr);
}

TEST_F(LauncherGLTest, DisabledShowsThePressedFaceAndNotifiesNobody) {
  COwner* owner = AddOwner();
  CLauncherButton* b = new CLauncherButton(owner, CQVString(""), 0);
  owner->AddChild(b);
  b->SetRect(0, CQVRect(8, 16, 48, 32), 0);
  b->SetEnabled(0);
  runner->Advance(125);
  EXPECT_GT(b->GetAlpha(), 128u);
  runner->Advance(125);
  EXPECT_EQ(b->GetAlpha(), 128u);
  runner->Press(32, 32);
  EXPECT_EQ(b->GetPressLevel(), 32);
  ExpectPixel(Draw(), 32, 32, Blended(0xFF3232, 128 / 255.0, kBack));
  runner->Release(32, 32);
  EXPECT_TRUE(owner->commands.empty());
  // Enabled again: a press released far outside still notifies.
  b->SetEnabled(1);
  runner->Advance(250);
  runner->Press(32, 32);
  runner->Release(1, 1);
  ASSERT_EQ(owner->commands.size(), 1u);
  // A release without a press notifies nobody.
  runner->Release(32, 32);
  EXPECT_EQ(owner->commands.size(), 1u);
}

TEST_P(LauncherScaleTest, IconsAreCentredSquaresNeverLargerThanTheButton) {
  struct Case {
    uint32_t kind;
    CQVRect rect;
  };
  const Case cases[] = {{3, CQVRect(0, 0, 40, 10)},
                        {4, CQVRect(0, 0, 30, 50)},
                        {0, CQVRect(0, 0, 40, 24)},
                        {0, CQVRect(0, 0, 10, 60)}};
  for (const Case& c : cases) {
    CLauncherButton* b =
        Add(new CLauncherButton(runner->Root(), 7, CLauncherButton::IconForm{}, c.kind));
    ASSERT_NE(b->GetIcon(), nullptr);
    EXPECT_EQ(b->GetIcon()->GetImageId(0), 7u);
    EXPECT_EQ(b->GetIcon()->GetStyle(), 0x30000u);
    b->SetRect(0, c.rect, 0);
    runner->Frame();
    int side = (c.kind == 3 || c.kind == 4) ? c.rect.height * 85 / 100 : S(16);
    const int w = std::min(side, c.rect.width), h = std::min(side, c.rect.height);
    const CQVRect want(c.rect.width / 2 - w / 2, c.rect.height / 2 - h / 2, w, h);
    EXPECT_EQ(b->GetIcon()->GetRect(0), want)
        << "kind " << c.kind << " " << c.rect.width << "x" << c.rect.height;
  }
  // The edge case by name: kind 3, 10 high, gets 8 x 8.
  CLauncherButton* b = Add(new CLauncherButton(runner->Root(), 7, CLauncherButton::IconForm{}, 3));
  b->SetRect(0, CQVRect(0, 0, 40, 10), 0);
  runner->Frame();
  EXPECT_EQ(b->GetIcon()->GetRect(0), CQVRect(16, 1, 8, 8));
}

TEST_F(LauncherGLTest, IconMovesAnimateOnlyFromAPlacedIcon) {
  CLauncherButton* b = Add(new CLauncherButton(runner->Root(), 7, CLauncherButton::IconForm{}, 3));
  CLauncherSurf::BeginAnimation(250);
  b->SetRectAnimated(CQVRect(0, 0, 40, 20), 0);  // the icon has {0, 0, 1, 1}: moves
  CLauncherSurf::EndAnimation();
  EXPECT_NE(b->GetIcon()->FindAnimation(6), nullptr);
  runner->Advance(250);
  EXPECT_EQ(b->GetIcon()->GetRect(0), CQVRect(12, 2, 17, 17));
  b->GetIcon()->SetRect(0, CQVRect(0, 0, 0, 0), 0);
  CLauncherSurf::BeginAnimation(250);
  b->SetRectAnimated(CQVRect(0, 0, 40, 10), 0);
  CLauncherSurf::EndAnimation();
  EXPECT_EQ(b->GetIcon()->GetRect(0), CQVRect(16, 1, 8, 8));  // jumped
}

TEST_P(LauncherScaleTest, RoundButtonColoursScaleHalveAndBrighten) {
  const uint32_t colours[] = {0x00C8F007, 0x00000000, 0x00FFFFFF, 0x009C9B9A};
  for (uint32_t c : colours) {
    CLauncherRoundButton* b = Add(new CLauncherRoundButton(runner->Root(), CQVString("Go"), c));
    EXPECT_EQ(b->GetId(), 1u);
    uint32_t scaled = 0, half = 0, bright = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int v = (int)((c >> shift) & 0xFF);
      scaled |= (uint32_t)(int)(v * 0.75) << shift;
      half |= (uint32_t)(v / 2) << shift;
      bright |= (uint32_t)std::min(v + 0x64, 255) << shift;
    }
    const RoundButtonState& normal = b->GetRecord(CSurfRoundButton::kIdle);
    EXPECT_EQ(normal.layer[0].colourA, 0x80000000u | c);
    EXPECT_EQ(normal.layer[0].colourB, 0x80000000u | scaled);
    EXPECT_EQ(normal.layer[0].r, S(6));
    EXPECT_EQ(normal.layer[2].colourA, 0xFF000000u | half);
    EXPECT_EQ(normal.layer[2].colourB, 0xFF000000u | half);
    EXPECT_EQ(normal.layer[2].r, S(6));
    EXPECT_EQ(normal.layer[2].p, 1);
    const RoundButtonState& pressed = b->GetRecord(CSurfRoundButton::kPressed);
    EXPECT_EQ(pressed.layer[0].colourA, 0xFF000000u | bright);
    EXPECT_EQ(pressed.layer[0].colourB, 0xFF000000u | bright);
    EXPECT_EQ(pressed.layer[2].colourA, 0u);
    const RoundButtonState& alternate = b->GetRecord(CSurfRoundButton::kToggled);
    for (const RoundButtonLayer& l : alternate.layer) EXPECT_EQ(l.colourA | l.colourB, 0u);
    // Drawn pressed, the field beside the label shows the brightened colour.
    b->SetRect(0, CQVRect(8, 16, 48, 32), 0);
    b->ApplyLevel(BUTTON_ANIM_PRESS, 32);
    ExpectPixel(Draw(), 12, 32, bright);
    runner->Root()->RemoveChild(b);
    runner->Scene()->AddToGarbage(b);
  }
}

TEST_F(LauncherGLTest, RoundButtonNotifiesOnlyWhenEnabledAndFadesToSixtyFour) {
  COwner* owner = AddOwner();
  CLauncherRoundButton* b = new CLauncherRoundButton(owner, CQVString("Go"), 0x00336699);
  owner->AddChild(b);
  b->SetRect(0, CQVRect(8, 16, 48, 32), 0);
  runner->Press(30, 30);
  runner->Release(60, 60);
  EXPECT_EQ(owner->commands.size(), 1u);
  b->SetEnabled(0);
  runner->Advance(250);
  EXPECT_EQ(b->GetAlpha(), 64u);
  runner->Press(30, 30);
  runner->Release(30, 30);
  EXPECT_EQ(owner->commands.size(), 1u);
  // The label is laid over the button when drawn.
  runner->Frame();
  EXPECT_EQ(b->GetLabel()->GetRect(0), CQVRect(0, 0, 48, 32));
}

TEST_F(LauncherGLTest, TheSameSlotFetchesNothingAgain) {
  SolidIcon(12, 0xFF0000FF);  // red
  CLauncherIcon* icon =
      Add(new CLauncherIcon(runner->Root(), 77, CQVRect(16, 16, 32, 32), CQVRect(16, 16, 32, 32)));
  icon->SetImageId(12);
  ExpectPixel(Draw(), 32, 32, 0x0000FF, 0);
  const void* cached = icon->GetItem();
  SolidIcon(12, 0xFF00FF00);  // the slot now holds green
  icon->SetImageId(12);
  EXPECT_EQ(icon->GetItem(), cached);
  ExpectPixel(Draw(), 32, 32, 0x0000FF, 0);
  icon->SetImageId(13);
  icon->SetImageId(12);
  ExpectPixel(Draw(), 32, 32, 0x00FF00, 0);
  // An empty slot draws nothing.
  icon->SetImageId(30);
  ExpectPixel(Draw(), 32, 32, kBack, 0);
}

TEST_F(LauncherGLTest, IconsFitTheirAspectAndTint) {
  SolidIcon(20, 0xFFFFFFFF, 8, 4);  // 2:1, white
  CLauncherIcon* icon =
      Add(new CLauncherIcon(runner->Root(), 78, CQVRect(16, 16, 32, 32), CQVRect(16, 16, 32, 32)));
  icon->SetImageId(20);
  icon->SetStyle(CLauncherIcon::kIconStyle);
  EXPECT_EQ(icon->FitImageRect(CQVRect(0, 0, 32, 32)), CQVRect(0, 8, 32, 16));
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 32, 20, kBack, 0);  // above the fitted band
  ExpectPixel(px, 32, 30, 0xFFFFFF, 0);
  icon->SetTintColor(0x0000FF);
  EXPECT_NE(icon->GetStyle() & SURF_IMAGE_CORNERS, 0u);
  ExpectPixel(Draw(), 32, 30, 0x0000FF);
  EXPECT_EQ(icon->FitImageRect(CQVRect(0, 0, 10, 10)), CQVRect(0, 3, 10, 5));
  icon->SetImageId(31);  // empty: the rectangle as it is
  EXPECT_EQ(icon->FitImageRect(CQVRect(0, 0, 10, 10)), CQVRect(0, 0, 10, 10));
}

TEST_F(LauncherGLTest, DialogButtonFieldFollowsPressTimesAlphaOverThirtyTwo) {
  struct Case {
    int alpha;
    int32_t level;
    int want;
  };
  const Case cases[] = {{1, 31, -1},  {1, 32, 1},     {31, 1, -1},    {32, 1, 1},
                        {255, 0, -1}, {255, 16, 127}, {255, 32, 255}, {128, 32, 128}};
  for (const Case& c : cases)
    EXPECT_EQ(CLauncherDialogButton::FieldAlpha(c.alpha, c.level), c.want)
        << c.alpha << " x " << c.level;
  COwner* owner = AddOwner();
  CLauncherDialogButton* b = new CLauncherDialogButton(owner, CQVString(""), 6, 15);
  owner->AddChild(b);
  b->SetRect(0, CQVRect(8, 16, 48, 32), 0);
  ExpectPixel(Draw(), 32, 32, kBack, 0);
  b->ApplyLevel(BUTTON_ANIM_PRESS, 16);
  ExpectPixel(Draw(), 32, 32, Blended(0xFF7800, 127 / 255.0, kBack));
  b->ApplyLevel(BUTTON_ANIM_PRESS, 0);
  runner->Press(32, 32);
  ExpectPixel(Draw(), 32, 32, 0xFF7800);
  runner->Release(63, 63);
  ASSERT_EQ(owner->commands.size(), 1u);
  EXPECT_EQ(owner->commands[0], b);
}

TEST_F(LauncherGLTest, ListItemSelectsOverTwoFiftyAndCheckButtonFades) {
  COwner* owner = AddOwner();
  CListItemButton* row = new CListItemButton(owner);
  owner->AddChild(row);
  EXPECT_EQ(row->GetId(), 1u);
  row->SetRect(0, CQVRect(0, 0, 64, 20), 0);
  ExpectPixel(Draw(), 32, 10, kBack, 0);  // transparent row
  row->SetSelected(1);
  runner->Advance(250);
  EXPECT_EQ(row->GetToggleLevel(), 32);
  ExpectPixel(Draw(), 32, 10, 0xC80000);
  runner->Press(32, 10);
  runner->Release(32, 40);
  EXPECT_EQ(owner->commands.size(), 1u);

  CLauncherButtonCheck* check = new CLauncherButtonCheck(owner, CQVString("x"), 0, 0);
  owner->AddChild(check);
  EXPECT_EQ(check->IsChecked(), 0u);
  check->SetChecked(1);
  runner->Advance(50);
  EXPECT_EQ(check->IsChecked(), 1u);
  check->SetRect(0, CQVRect(0, 30, 60, 20), 0);
  runner->Frame();
  const int side = std::min(20, S(30));
  EXPECT_EQ(check->GetCheckMark()->GetRect(0), CQVRect(10 - side / 2, 10 - side / 2, side, side));
  EXPECT_EQ(check->GetBox()->GetRect(0), check->GetCheckMark()->GetRect(0));
  EXPECT_EQ(check->GetLabel()->GetRect(0), CQVRect(0, 0, 60, 20));
}

TEST_F(LauncherGLTest, InstalledHooksMakeLauncherButtonsAndIcons) {
  COwner* owner = Add(new COwner(runner->Root()));
  CSurf* button = GetSurfLauncherHooks()->MakeIconButton(owner, 26, 0);
  CLauncherButton* b = dynamic_cast<CLauncherButton*>(button);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetParent(), owner);
  EXPECT_EQ(b->GetIcon()->GetImageId(0), 26u);
  CSurf* icon =
      GetSurfLauncherHooks()->MakeIcon(owner, 5, CQVRect(0, 0, 1, 1), CQVRect(0, 0, 1, 1));
  EXPECT_NE(dynamic_cast<CLauncherIcon*>(icon), nullptr);
  EXPECT_EQ(owner->GetLastChild(), icon);
}

// The dialogs' button labels ("Cancel" and "Connect" of the password
// dialog, "Ok" of the delete confirmation) on the platform server at the
// launcher's label size: centred in their button, each shows all of its
// ink, the same ink as the same text left-aligned.
TEST_P(LauncherScaleTest, DialogButtonLabelsShowTheirWholeInk) {
  CmacFontServer platform;
  SetFontServer(&platform);
  for (const char* text : {"Cancel", "Connect", "Ok"}) {
    CLauncherDialogButton* b = new CLauncherDialogButton(runner->Root(), CQVString(text), 6, 15);
    Add(b);
    for (int o : {0, 1}) b->SetRect(o, CQVRect(0, 0, S(120), S(30)), 0);
    Draw();
    // The same box as the button's layout gives its label.
    const CQVRect box = b->GetLabel()->GetRect(0);
    CSurfText* left = Add(new CSurfText(runner->Root(), 9, box, box, 6));
    left->SetText(CQVString(text));
    left->SetLineHeights(b->GetLabel()->GetLineHeight(0));
    left->SetAlignment(CSurfText::ALIGN_VCENTRE);
    Draw();
    const TextInk centred = TextureInk(b->GetLabel()), want = TextureInk(left);
    const std::string what = std::string(text) + " at scale " + std::to_string(GetParam());
    ASSERT_GT(want.total, 0) << what;
    EXPECT_EQ(centred.hidden, 0) << what;
    EXPECT_EQ(want.hidden, 0) << what;
    EXPECT_EQ(centred.columns, want.columns) << what;
    runner->Root()->RemoveChild(b);
    runner->Root()->RemoveChild(left);
    runner->Scene()->AddToGarbage(b);
    runner->Scene()->AddToGarbage(left);
  }
  SetFontServer(&font);
}

INSTANTIATE_TEST_SUITE_P(Scales, LauncherLineTest, ::testing::Values(1, 2, 3));
