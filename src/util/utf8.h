// UTF-8 output of wide characters (defined beside the wide printf that
// uses it).
#pragma once

#include <string>

// Appends one character as UTF-8; surrogates and values above U+10FFFF
// become U+FFFD.
void AppendUtf8(std::string& out, wchar_t c);
