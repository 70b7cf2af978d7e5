// Fixture of the edit-text, keyboard and overlay tests: the scene runner
// without GL and the fixed-advance font (20-pixel lines, 10-pixel cells) as
// the global font server.
#pragma once

#include <string>
#include <vector>

#include "surf/fixedfont/fixedfont.h"
#include "surf/surf_edittext.h"
#include "surftest.h"

class EditTextTest : public SurfTest {
 protected:
  EditTextTest() {
    m_saved = GetFontServer();
    SetFontServer(&font);
  }
  ~EditTextTest() override { SetFontServer(m_saved); }

  // An edit text made by the controller (code 63) at rect under the root.
  CSurfEditText* Make(uint32_t id, const std::string& payload, const std::string& rect,
                      uint32_t style = 0) {
    runner.FeedExpr("tree(20114, [(0, Record(" + std::to_string(id) + ", 63, " + rect +
                    ", style=" + std::to_string(style) + ", payload=" + payload + "))])");
    return dynamic_cast<CSurfEditText*>(Find(id));
  }
  // Characters typed one by one, as the main window hands them over.
  static void Type(CSurfEditText* e, const std::string& s, uint32_t modifiers = 0) {
    for (char c : s) e->OnChar((uint8_t)c, modifiers);
  }
  static std::string Text(CSurfEditText* e) { return Narrow(e->GetEditText()); }
  static std::string Narrow(CQVString s) {
    std::string out;
    const wchar_t* w = s;
    for (int i = 0; i < s.GetLength(); ++i) out += w[i] < 128 ? (char)w[i] : '?';
    return out;
  }
  // Reports of the edit texts only.
  std::vector<std::string> EditReports() {
    std::vector<std::string> out;
    for (const std::string& r : runner.TakeReports())
      if (r.rfind("id=20185", 0) == 0) out.push_back(r);
    return out;
  }

  surftest::CFixedFontServer font;

 private:
  CFontServer* m_saved;
};
