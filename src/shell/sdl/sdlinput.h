// How the SDL shell turns SDL's input into the main window's calls: key
// codes, pointer flags, wheel deltas, cursor kinds and text units. Plain
// functions, so the tables are tested without a window.
//
// The main window was written for a desktop whose Command key is the
// shortcut modifier; here Ctrl takes its place, so Ctrl and Command are one
// modifier.
#pragma once

#include <SDL2/SDL.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sdlinput {

// Modifier masks of the main window's flag words.
enum : uint32_t { MOD_SHIFT = 1u << 17, MOD_CONTROL = 1u << 18, MOD_COMMAND = 1u << 20 };

// The modifier word of an SDL modifier state (Ctrl sets Control and Command).
uint32_t Modifiers(uint16_t sdlMod);

// The edit texts' modifier word of an SDL modifier state: bit 0 for Shift.
uint32_t EditModifiers(uint16_t sdlMod);

// The window's key code of an SDL key: Page Up 116, Delete 117, Page Down
// 121, Left 123, Right 124, Down 125, Up 126, Return and keypad Enter 36,
// Backspace 51; -1 for any other key.
int KeyCode(SDL_Keycode key);

// The flags of a press or release of an SDL mouse button; -1 for buttons
// the window does not take (middle and extra buttons).
int PressFlags(uint8_t button, uint32_t modifiers);
// The flags of a move with SDL's button state: -1 when no button is held
// (a hover, which takes a top-down point and answers a cursor kind).
int DragFlags(uint32_t buttons, uint32_t modifiers);

// The wheel delta of SDL's precise vertical scroll amount: one notch of 1.0
// is 10 (the desktop's 40 points of a notch times 0.25).
int WheelDelta(float preciseY);

// The system cursor of a cursor kind (0, 1 arrow; 2 I-beam; 3 left-right
// resize; 4-7 hand); false for kinds that leave the cursor as it is.
bool CursorFor(int kind, SDL_SystemCursor* cursor);

// UTF-8 text as UTF-16 code units (characters above U+FFFF as surrogate
// pairs); invalid bytes are skipped.
std::vector<uint16_t> Utf16Units(const char* utf8);
// UTF-32 text as UTF-8 (invalid code points as U+FFFD).
std::string Utf8Of(const wchar_t* text, size_t length);

}  // namespace sdlinput
