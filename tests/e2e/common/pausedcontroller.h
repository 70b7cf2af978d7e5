// What the programs' end-to-end tests of a controller that stops reading
// share: a single-line edit text of the controller's holding a long text,
// focused by the controller, and a 100 KB clipboard to paste into it.
#pragma once

#include <string>

#include "e2e/common/programtest.h"

namespace e2e {

inline constexpr int kPauseEditId = 5;
// The controller's text: a string field holds at most 10,000 bytes.
inline constexpr size_t kPauseInitialChars = 9000;
// What a text field holds (a string's limit).
inline constexpr size_t kFieldChars = 19999;
// Keys whose reports (each the whole text, about 20 KB once the field is
// full) add up to more than both sockets take (4 MB) before a write on the
// window's thread would have had to wait.
inline constexpr int kPauseBackspaces = 250;

inline std::string PauseInitialText() {
  std::string text;
  for (size_t i = 0; i < kPauseInitialChars; i++) text += (char)('a' + (i * 7) % 26);
  return text;
}

// 100 KB to paste: one line (of which the field keeps far less than the
// whole) and its line feed.
inline std::string PauseClipboard() {
  std::string text;
  for (size_t i = 0; i + 1 < 102400; i++) text += (char)('A' + i % 26);
  return text + "\n";
}

// The controller's tree: the edit text alone at (x, y, width, 40).
inline std::string PauseEditTree(int x, int y, int width) {
  return "tree(20114, [(0, Record(" + std::to_string(kPauseEditId) + ", 63, (" + std::to_string(x) +
         ", " + std::to_string(y) + ", " + std::to_string(width) +
         ", 40), payload=edit_payload(0, ''.join(chr(97 + i * 7 % 26) for i in range(" +
         std::to_string(kPauseInitialChars) + ")), line_height=20)))])";
}

// The controller's focus request, and the edit text's report of it (sub-code
// 22) as controller.py prints it.
inline std::string PauseFocus() {
  return "edit_focus(" + std::to_string(kPauseEditId) + ", 25)";
}
inline constexpr char kPauseFocusReport[] = "RECV 0 20185 0500000016000000";

}  // namespace e2e
