#include "shell/sdl/sdlinput.h"

#include "util/utf8.h"

namespace sdlinput {

uint32_t Modifiers(uint16_t sdlMod) {
  uint32_t m = 0;
  if (sdlMod & KMOD_SHIFT) m |= MOD_SHIFT;
  if (sdlMod & (KMOD_CTRL | KMOD_GUI)) m |= MOD_CONTROL | MOD_COMMAND;
  return m;
}

uint32_t EditModifiers(uint16_t sdlMod) {
  return (sdlMod & KMOD_SHIFT) ? 1 : 0;
}

int KeyCode(SDL_Keycode key) {
  switch (key) {
    case SDLK_PAGEUP: return 116;
    case SDLK_DELETE: return 117;
    case SDLK_PAGEDOWN: return 121;
    case SDLK_LEFT: return 123;
    case SDLK_RIGHT: return 124;
    case SDLK_DOWN: return 125;
    case SDLK_UP: return 126;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 36;
    case SDLK_BACKSPACE: return 51;
    default: return -1;
  }
}

int PressFlags(uint8_t button, uint32_t modifiers) {
  int shift = (modifiers & MOD_SHIFT) ? 4 : 0;
  int control = (modifiers & (MOD_CONTROL | MOD_COMMAND)) ? 8 : 0;
  if (button == SDL_BUTTON_LEFT) return control | shift;
  if (button == SDL_BUTTON_RIGHT) return 2 | control | shift;
  return -1;
}

int DragFlags(uint32_t buttons, uint32_t modifiers) {
  bool control = (modifiers & MOD_CONTROL) != 0;
  if (buttons & SDL_BUTTON_LMASK) return ((modifiers & MOD_COMMAND) ? 2 : 0) | (control ? 1 : 0);
  if (buttons & SDL_BUTTON_RMASK) return control ? 3 : 2;
  return -1;
}

int WheelDelta(float preciseY) {
  float d = preciseY * 10.0f;
  if (d > 32767.0f) return 32767;
  if (d < -32768.0f) return -32768;
  return (int)d;
}

bool CursorFor(int kind, SDL_SystemCursor* cursor) {
  switch (kind) {
    case 0:
    case 1: *cursor = SDL_SYSTEM_CURSOR_ARROW; return true;
    case 2: *cursor = SDL_SYSTEM_CURSOR_IBEAM; return true;
    case 3: *cursor = SDL_SYSTEM_CURSOR_SIZEWE; return true;
    case 4:
    case 5:
    case 6:
    case 7: *cursor = SDL_SYSTEM_CURSOR_HAND; return true;
    default: return false;
  }
}

std::vector<uint16_t> Utf16Units(const char* utf8) {
  std::vector<uint16_t> out;
  const unsigned char* p = (const unsigned char*)utf8;
  while (p && *p) {
    uint32_t c = *p;
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
      p++;
      continue;
    }
    c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
    bool bad = false;
    for (int i = 1; i <= extra; i++) {
      if ((p[i] & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      c = (c << 6) | (p[i] & 0x3F);
    }
    if (bad) {
      p++;
      continue;
    }
    p += 1 + extra;
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back((uint16_t)(0xD800 | (c >> 10)));
      out.push_back((uint16_t)(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back((uint16_t)c);
    }
  }
  return out;
}

std::string Utf8Of(const wchar_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; i++) AppendUtf8(out, text[i]);
  return out;
}

}  // namespace sdlinput
