// Shared fixture of the surface tests that draw: the shader set and a scene
// runner on the headless GL harness's 64 x 64 screen, the root in a known
// colour.
#pragma once

#include <string>
#include <vector>

#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "surftest.h"

class SurfGLTest : public glharness::GLTest {
 protected:
  static constexpr uint32_t kBack = 0x302010;  // root colour

  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateShaders();
    runner = new surftest::CSceneRunner(kScreenWidth, kScreenHeight, s_gl);
    runner->Frame();  // the first frame's clear colour is the harness's
  }
  void TearDown() override {
    if (runner) {
      delete runner;
      runner = nullptr;
      DestroyShaders();
    }
    GLTest::TearDown();
  }
  // Appends records (surfwire.py tree entries) under the root in kBack.
  void Build(const std::string& records) {
    runner->Root()->SetColor(kBack);
    runner->FeedExpr("tree(APPEND_TREE, [" + records + "])");
  }
  // Two frames: the root's colour clears the second.
  std::vector<uint8_t> Draw() {
    runner->Frame();
    return runner->Frame();
  }

  // colour (0x00BBGGRR) at alpha (0..1) blended with GL_SRC_ALPHA, dst
  // onto an opaque background.
  static uint32_t Blended(uint32_t colour, double alpha, uint32_t background,
                          GLenum dst = GL_ONE_MINUS_SRC_ALPHA) {
    glharness::RGBA src = glharness::ToRGBA(0xFF000000 | colour);
    src.a = alpha;
    return glharness::FromRGBA(
        glharness::Blend(src, glharness::ToRGBA(0xFF000000 | background), GL_SRC_ALPHA, dst));
  }

  surftest::CSceneRunner* runner = nullptr;
};
