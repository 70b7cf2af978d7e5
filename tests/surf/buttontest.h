// Fixture of the button tests: the scene runner drawing into the headless
// GL harness, with the shader set, the GL services and a graphic store that
// takes the images (message 20110) the tests make with Pillow.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "gl/glservices_gl.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "graphics/graphstore.h"
#include "surftest.h"

class ButtonGLTest : public glharness::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateShaders();
    InstallGLServices();
    SetGraphicStore(&store);
    runner = new surftest::CSceneRunner(kScreenWidth, kScreenHeight, s_gl);
    runner->Root()->SetColor(kBack);
    runner->Frame();
  }
  void TearDown() override {
    if (runner) {
      delete runner;
      runner = nullptr;
      SetGraphicStore(nullptr);
      store.~CGraphicStore();  // items free their textures while GL exists
      new (&store) CGraphicStore();
      RemoveGLServices();
      DestroyShaders();
    }
    GLTest::TearDown();
  }
  // Frames from surfwire.py expressions; graphic-store messages go to the
  // store, the others through the surface dispatcher.
  void Feed(const std::vector<std::string>& expressions) {
    for (const auto& frame : surftest::Wire(expressions)) {
      if (frame.size() >= 4 && (frame[2] | frame[3] << 8) == CGraphicStore::MSG_ADD) {
        std::vector<uint8_t> copy(frame);
        CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(copy.data()));
        store.OnMessage(&msg);
      } else {
        runner->Feed(frame);
      }
    }
  }
  // Two frames: the root's colour clears the second.
  std::vector<uint8_t> Draw() {
    runner->Frame();
    return runner->Frame();
  }
  uint32_t At(const std::vector<uint8_t>& px, int x, int y) { return runner->Pixel(px, x, y); }
  void ExpectPixel(const std::vector<uint8_t>& px, int x, int y, uint32_t want,
                   int tolerance = glharness::kShaderBlend) {
    // The screen's alpha is never shown: only the colour counts.
    uint32_t got = At(px, x, y) | 0xFF000000;
    EXPECT_LE(glharness::ChannelDistance(got, want | 0xFF000000), tolerance)
        << "at (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want;
  }

  // Pixels of the frame that are not the root's colour: those outside
  // `keep`, the first few reported as failures, or with `inside` those
  // within it.
  int Painted(const std::vector<uint8_t>& px, const CQVRect& keep, bool inside = false) {
    int painted = 0;
    for (int y = 0; y < s_gl->Height(); ++y)
      for (int x = 0; x < s_gl->Width(); ++x) {
        if (keep.Contains(x, y) != inside || (At(px, x, y) & 0xFFFFFF) == kBack) continue;
        if (++painted <= 3 && !inside)
          ADD_FAILURE() << "(" << x << ", " << y << ") is 0x" << std::hex << At(px, x, y)
                        << " outside (" << std::dec << keep.x << ", " << keep.y << ", "
                        << keep.width << ", " << keep.height << ")";
      }
    return painted;
  }

  static constexpr uint32_t kBack = 0x302010;  // root colour, 0x00BBGGRR
  CGraphicStore store;
  surftest::CSceneRunner* runner = nullptr;
};
