// Fixture of the surface tests that draw text: the GL services that font
// servers make textures through, fontconfig on the DejaVu folder alone (the
// platform server that text falls back to), and the fixed-cell font
// installed as the font server for the test's life.
#pragma once

#include "fixedfont/fixedfont.h"
#include "gl/glservices_gl.h"
#include "surfgltest.h"

class TextGLTest : public SurfGLTest {
 protected:
  void SetUp() override {
    SurfGLTest::SetUp();
    if (!runner) return;
    InstallGLServices();
    surftest::UseDejaVuFontConfig();
    SetFontServer(&font);
  }
  void TearDown() override {
    if (runner) {
      // Textures go while the context exists.
      runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
      runner->Frame();
      SetFontServer(nullptr);
      RemoveGLServices();
    }
    SurfGLTest::TearDown();
  }

  surftest::CFixedFontServer font;
};
