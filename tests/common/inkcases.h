// The texts and sizes the tests of aligned text draw: the launcher's button
// labels and welcome line (widths that are not multiples of 4 at most
// sizes), glyphs that reach left of their pen or past their advance, and
// lines of different widths. The sizes run from below the point where a
// text's measure gains a pad to the launcher's labels at scale 2.
#pragma once

#include <string.h>

namespace inkcases {

inline constexpr const char* kTexts[] = {"Cancel",
                                         "Connect",
                                         "Ok",
                                         "Done",
                                         "Configure my System Now",
                                         "jfj",
                                         "Wave ff",
                                         "Lab\nConnect to Lab",
                                         "Ok\nCancel"};
inline constexpr int kSizes[] = {8, 9, 11, 14, 16, 20, 28, 32, 40};

inline bool SeveralLines(const char* text) {
  return strchr(text, '\n') != nullptr;
}

}  // namespace inkcases
