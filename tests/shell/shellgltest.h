// A headless GL test of the main window's drawing: a W x H frame with the
// shader set made for each test and the harness's screen size restored
// after it.
#pragma once

#include <gtest/gtest.h>

#include "gl/harness/glharness.h"
#include "gl/shaders.h"

namespace shelltest {

template <int W, int H>
class CShellGLTest : public glharness::GLTest {
 protected:
  static constexpr int kW = W, kH = H;
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(s_gl->Resize(kW, kH));
    CreateShaders();
    shaders = true;
  }
  void TearDown() override {
    if (shaders) DestroyShaders();
    if (s_gl && s_gl->IsOpen()) s_gl->Resize(kScreenWidth, kScreenHeight);
    GLTest::TearDown();
  }
  bool shaders = false;
};

}  // namespace shelltest
