// Shared fixture of the surface tests without GL: a scene runner (recording
// host, hand-advanced clock) with a 1024 x 640 root.
#pragma once

#include <gtest/gtest.h>

#include "surf/scenerunner/scenerunner.h"
#include "surf/surf.h"
#include "surf/surf_animation.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"
#include "surf/surftypes.h"

namespace surftest {

// Words a controller may send in a 32-bit field that holds a byte's value
// (an alpha, a level).
inline constexpr uint32_t kByteWords[] = {0, 254, 255, 256, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

// Such a word as it is drawn: signed, above 255 as 255, below 0 as 0.
inline int HeldByte(uint32_t v) {
  const int32_t s = (int32_t)v;
  return s < 0 ? 0 : (s > 255 ? 255 : s);
}

// A linear alpha animation from 255 towards HeldByte(target) after t of d ms:
// start - t x |target - start| / d.
inline int FadeFrom255(uint32_t target, uint32_t t, uint32_t d) {
  const int to = HeldByte(target);
  return t >= d ? to : 255 - (int)(t * (uint32_t)(255 - to) / d);
}

}  // namespace surftest

class SurfTest : public ::testing::Test {
 protected:
  SurfTest() : runner(1024, 640) {}
  CSurf* Find(uint32_t id) { return runner.Find(id); }
  // Ids of the children of s, in list order.
  static std::vector<uint32_t> ChildIds(CSurf* s) {
    std::vector<uint32_t> ids;
    for (CSurf* c = s->GetFirstChild(); c; c = c->GetNext()) ids.push_back(c->GetId());
    return ids;
  }
  // Every child's links agree with its neighbours and its parent.
  static void ExpectLinksSound(CSurf* s) {
    CSurf* prev = nullptr;
    for (CSurf* c = s->GetFirstChild(); c; c = c->GetNext()) {
      EXPECT_EQ(c->GetPrev(), prev);
      EXPECT_EQ(c->GetParent(), s);
      prev = c;
    }
    EXPECT_EQ(s->GetLastChild(), prev);
  }
  static int CountSubtree(CSurf* s) {
    int n = 0;
    for (CSurf* c = s; c; c = SurfNextInSubtree(c, s)) ++n;
    return n;
  }

  surftest::CSceneRunner runner;
};
