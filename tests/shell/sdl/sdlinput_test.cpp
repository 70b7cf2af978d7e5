#include "shell/sdl/sdlinput.h"

#include <gtest/gtest.h>

namespace {

using namespace sdlinput;

TEST(SdlInput, KeyCodesOfTheWindow) {
  struct {
    SDL_Keycode key;
    int code;
  } cases[] = {
      {SDLK_PAGEUP, 116}, {SDLK_DELETE, 117},   {SDLK_PAGEDOWN, 121},  {SDLK_LEFT, 123},
      {SDLK_RIGHT, 124},  {SDLK_DOWN, 125},     {SDLK_UP, 126},        {SDLK_RETURN, 36},
      {SDLK_KP_ENTER, 36}, {SDLK_BACKSPACE, 51}, {SDLK_a, -1},          {SDLK_HOME, -1},
      {SDLK_F1, -1},      {SDLK_TAB, -1},       {SDLK_ESCAPE, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyCode(c.key), c.code) << SDL_GetKeyName(c.key);
}

TEST(SdlInput, CtrlStandsForCommand) {
  EXPECT_EQ(Modifiers(0), 0u);
  EXPECT_EQ(Modifiers(KMOD_LSHIFT), MOD_SHIFT);
  EXPECT_EQ(Modifiers(KMOD_RCTRL), MOD_CONTROL | MOD_COMMAND);
  EXPECT_EQ(Modifiers(KMOD_LGUI | KMOD_LSHIFT), MOD_CONTROL | MOD_COMMAND | MOD_SHIFT);
  EXPECT_EQ(Modifiers(KMOD_LALT | KMOD_NUM), 0u);
}

// Edit texts read Shift from bit 0 of their modifiers (Tab's direction).
TEST(SdlInput, EditTextsSeeShiftInBitZero) {
  const struct {
    uint16_t mod;
    uint32_t edit;
  } cases[] = {{0, 0},           {KMOD_LSHIFT, 1}, {KMOD_RSHIFT, 1},
               {KMOD_LCTRL, 0},  {KMOD_LALT, 0},   {KMOD_CAPS | KMOD_NUM, 0},
               {KMOD_LSHIFT | KMOD_LCTRL, 1}};
  for (const auto& c : cases) EXPECT_EQ(EditModifiers(c.mod), c.edit) << c.mod;
}

TEST(SdlInput, PointerFlags) {
  uint32_t none = Modifiers(0), shift = Modifiers(KMOD_SHIFT), ctrl = Modifiers(KMOD_CTRL);
  struct {
    uint8_t button;
    uint32_t mods;
    int flags;
  } presses[] = {
      {SDL_BUTTON_LEFT, none, 0},   {SDL_BUTTON_LEFT, shift, 4},   {SDL_BUTTON_LEFT, ctrl, 8},
      {SDL_BUTTON_LEFT, shift | ctrl, 12}, {SDL_BUTTON_RIGHT, none, 2}, {SDL_BUTTON_RIGHT, ctrl, 10},
      {SDL_BUTTON_RIGHT, shift, 6}, {SDL_BUTTON_MIDDLE, none, -1}, {SDL_BUTTON_X1, ctrl, -1},
  };
  for (const auto& p : presses)
    EXPECT_EQ(PressFlags(p.button, p.mods), p.flags) << (int)p.button << " " << p.mods;
  struct {
    uint32_t buttons;
    uint32_t mods;
    int flags;
  } drags[] = {
      {0, none, -1},
      {0, ctrl, -1},
      {SDL_BUTTON_LMASK, none, 0},
      {SDL_BUTTON_LMASK, shift, 0},
      {SDL_BUTTON_LMASK, ctrl, 3},
      {SDL_BUTTON_RMASK, none, 2},
      {SDL_BUTTON_RMASK, ctrl, 3},
      {SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, none, 0},
      {SDL_BUTTON_MMASK, none, -1},
  };
  for (const auto& d : drags)
    EXPECT_EQ(DragFlags(d.buttons, d.mods), d.flags) << d.buttons << " " << d.mods;
}

TEST(SdlInput, WheelNotchIsTenAndHeld) {
  EXPECT_EQ(WheelDelta(1.0f), 10);
  EXPECT_EQ(WheelDelta(-1.0f), -10);
  EXPECT_EQ(WheelDelta(0.25f), 2);
  EXPECT_EQ(WheelDelta(0.0f), 0);
  EXPECT_EQ(WheelDelta(1e9f), 32767);
  EXPECT_EQ(WheelDelta(-1e9f), -32768);
}

TEST(SdlInput, CursorKinds) {
  SDL_SystemCursor expected[] = {SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_ARROW,
                                 SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_SIZEWE,
                                 SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_HAND,
                                 SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_HAND};
  for (int kind = 0; kind < 8; kind++) {
    SDL_SystemCursor c = SDL_SYSTEM_CURSOR_WAIT;
    EXPECT_TRUE(CursorFor(kind, &c)) << kind;
    EXPECT_EQ(c, expected[kind]) << kind;
  }
  for (int kind : {-1, 8, 255}) {
    SDL_SystemCursor c = SDL_SYSTEM_CURSOR_WAIT;
    EXPECT_FALSE(CursorFor(kind, &c)) << kind;
    EXPECT_EQ(c, SDL_SYSTEM_CURSOR_WAIT);
  }
}

TEST(SdlInput, TextAsUtf16Units) {
  struct {
    const char* utf8;
    std::vector<uint16_t> units;
  } cases[] = {
      {"aB", {97, 66}},
      {"\xC3\xA4", {0xE4}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      // A stray continuation byte, a cut sequence, an overlong form and an
      // encoded surrogate are skipped; what follows is kept.
      {"\x80" "a", {97}},
      {"\xC3" "b", {98}},
      {"\xC0\xAF" "c", {99}},
      {"\xED\xA0\x80" "d", {100}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Units(c.utf8), c.units) << c.utf8;
  // And back: the clipboard's text of a copy.
  const wchar_t wide[] = {L'a', 0xE4, 0x20AC, 0x1F600, 0xD800};
  EXPECT_EQ(Utf8Of(wide, 5), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
