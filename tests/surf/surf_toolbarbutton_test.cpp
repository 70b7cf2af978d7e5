// Tool-bar buttons (bevelled colour frames) and button bars (children that
// show the slice of the bar's image under them), probed as pixels and as
// the vertices their buffers hold.
#include "surf/surf_toolbarbutton.h"

#include <string.h>

#include <sstream>

#include "buttontest.h"
#include "common/pyref.h"
#include "gl/gl_es.h"

namespace {

constexpr uint32_t kFillTop = 0x2040C0, kLight = 0xE0E0E0, kDark = 0x202020;

class ToolBarTest : public ButtonGLTest {
 protected:
  CSurfToolBarButton* Build(uint32_t code, const std::string& alphas = "") {
    std::string state = "(" + std::to_string(kFillTop) + ", " + std::to_string(kFillTop) + ", " +
                        std::to_string(kLight) + ", " + std::to_string(kDark) + ")";
    Feed({"tree(APPEND_TREE, [(0, Record(6, " + std::to_string(code) +
          ", (4, 4, 40, 20), payload=toolbar_payload(" + std::to_string(code) + ", [" + state +
          ", " + state + ", " + state + "]" + alphas + ")))])"});
    auto* b = dynamic_cast<CSurfToolBarButton*>(runner->Find(6));
    EXPECT_NE(b, nullptr);
    return b;
  }
};

TEST(ToolBarImage, FiveQuadsOfSixVertices) {
  CToolBarImage frame(0x010203, 0x040506, 0x070809, 0x0A0B0C, 200, 100, 40, 20);
  CToolBarImage::Vertices v = frame.Build();
  auto at = [&](int i, float* x, float* y, uint32_t* rgba) {
    memcpy(x, &v[i * 16], 4);
    memcpy(y, &v[i * 16 + 4], 4);
    memcpy(rgba, &v[i * 16 + 12], 4);
  };
  struct Want {
    float x, y;
    uint32_t rgba;  // bytes R, G, B, A read little-endian: alpha << 24 | 0x00BBGGRR
  } want[] = {
      // inner area (1, 1)-(39, 19), colour 1 at the top, 2 at the bottom
      {1, 1, 0xC8010203},
      {1, 19, 0xC8040506},
      {39, 1, 0xC8010203},
      {39, 1, 0xC8010203},
      {1, 19, 0xC8040506},
      {39, 19, 0xC8040506},
      // top edge (0, 0)-(40, 1) in colour 3
      {0, 0, 0x64070809},
      {0, 1, 0x64070809},
      {40, 0, 0x64070809},
      {40, 0, 0x64070809},
      {0, 1, 0x64070809},
      {40, 1, 0x64070809},
      // bottom edge (0, 19)-(40, 20) in colour 4
      {0, 19, 0x640A0B0C},
      {0, 20, 0x640A0B0C},
      {40, 19, 0x640A0B0C},
      {40, 19, 0x640A0B0C},
      {0, 20, 0x640A0B0C},
      {40, 20, 0x640A0B0C},
      // left edge (0, 1)-(1, 19), colour 3 to colour 4
      {0, 1, 0x64070809},
      {0, 19, 0x640A0B0C},
      {1, 1, 0x64070809},
      {1, 1, 0x64070809},
      {0, 19, 0x640A0B0C},
      {1, 19, 0x640A0B0C},
      // right edge (39, 1)-(40, 19)
      {39, 1, 0x64070809},
      {39, 19, 0x640A0B0C},
      {40, 1, 0x64070809},
      {40, 1, 0x64070809},
      {39, 19, 0x640A0B0C},
      {40, 19, 0x640A0B0C},
  };
  for (int i = 0; i < 30; ++i) {
    float x, y;
    uint32_t rgba, z;
    at(i, &x, &y, &rgba);
    memcpy(&z, &v[i * 16 + 8], 4);
    EXPECT_EQ(x, want[i].x) << "vertex " << i;
    EXPECT_EQ(y, want[i].y) << "vertex " << i;
    EXPECT_EQ(z, 0u);
    EXPECT_EQ(rgba, want[i].rgba) << "vertex " << i;
  }
}

TEST_F(ToolBarTest, OpaqueFramesThroughTheColourProgram) {
  CSurfToolBarButton* b = Build(8);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetToolBarType(), 8u);
  EXPECT_EQ(b->GetKind(), 4u);
  EXPECT_EQ(b->GetFillAlpha(CSurfToolBarButton::kPressed), 255u);
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 20, 4, kLight, glharness::kExact);  // top edge
  ExpectPixel(px, 20, 23, kDark, glharness::kExact);  // bottom edge
  ExpectPixel(px, 20, 14, kFillTop, glharness::kExact);
  ExpectPixel(px, 44, 14, kBack, glharness::kExact);
}

TEST_F(ToolBarTest, FillAlphaThroughThePerVertexProgram) {
  CSurfToolBarButton* b = Build(23, ", alphas=[(128, 255), (255, 255), (255, 255)]");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetFillAlpha(CSurfToolBarButton::kIdle), 128u);
  std::vector<uint8_t> px = Draw();
  auto over = [](uint32_t c, uint32_t bg, int a) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
      double v = ((c >> s) & 0xFF) * a / 255.0 + ((bg >> s) & 0xFF) * (1 - a / 255.0);
      out |= (uint32_t)(v + 0.5) << s;
    }
    return out;
  };
  ExpectPixel(px, 20, 14, over(kFillTop, kBack, 128));
  ExpectPixel(px, 20, 4, kLight, glharness::kOneBlend);
  // The pressed frame fades in over it by the press level.
  b->ApplyLevel(BUTTON_ANIM_PRESS, 16);
  px = Draw();
  ExpectPixel(px, 20, 14, over(kFillTop, over(kFillTop, kBack, 128), 255 * 16 / 32));
}

// --- Button bars ---------------------------------------------------------------------------

class ButtonBarTest : public ButtonGLTest {};

std::vector<float> Contents(CVBO* vbo) {
  std::vector<float> out((size_t)vbo->m_vertexCount * 5);
  glBindBuffer(GL_ARRAY_BUFFER, vbo->m_bufferID);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(out.size() * sizeof(float)), out.data());
  return out;
}

TEST_F(ButtonBarTest, SliceCoordinatesFollowTheThreeSliceMap) {
  // A 60-pixel image with 20-pixel caps over a 200-pixel bar; buttons of
  // 50, 100 and 50.
  Feed({"image_add(301, png_gradient(60, 20), stretch=(20, 20))",
        "tree(APPEND_TREE, [(0, Record(20, 12, (0, 0, 200, 20), payload=button_payload((301, 0, "
        "0)), children=[Record(21, 13, (0, 0, 50, 20)), Record(22, 13, (50, 0, 100, 20)), "
        "Record(23, 13, (150, 0, 50, 20))]))])"});
  CGLDIB* texture = store.FindItem(301, 0)->GetRenderObject();
  ASSERT_NE(texture, nullptr);
  const float U = texture->m_uScale;
  std::ostringstream script;
  script << "U = " << U << R"PY(
W, iw, L, R = 200, 60, 20, 20
uL = L / iw * U; uR = (iw - R) / iw * U; M = W - R
def m(px):
    if px < L: return uL * px / L
    if px > M: return uR + (U - uR) * (px - M) / R
    return uL + (uR - uL) * (px - L) / (M - L)
for x, w in ((0, 50), (50, 100), (150, 50)):
    if x < L: us = [m(x), m(x), m(L), m(L), m(x + w), m(x + w)]
    elif x + w > M: us = [m(x), m(x), m(M), m(M), m(x + w), m(x + w)]
    else: us = [m(x), m(x), m(x + w), m(x + w)]
    print(" ".join(repr(u) for u in us))
)PY";
  std::istringstream want(testref::RunPython(script.str()));
  const uint32_t ids[3] = {21, 22, 23};
  const int counts[3] = {6, 4, 6};
  for (int i = 0; i < 3; ++i) {
    auto* b = dynamic_cast<CSurfButtonBarButton*>(runner->Find(ids[i]));
    ASSERT_NE(b, nullptr);
    b->ReadPayload(nullptr, 0);
    b->LoadImages(0);
    CVBO* vbo = b->CreateImageVBO(0, 0);
    ASSERT_NE(vbo, nullptr);
    ASSERT_EQ(vbo->m_vertexCount, counts[i]);
    std::vector<float> v = Contents(vbo);
    for (int k = 0; k < counts[i]; ++k) {
      float u;
      want >> u;
      EXPECT_NEAR(v[k * 5 + 3], u, 1e-6) << "button " << ids[i] << " vertex " << k;
      EXPECT_EQ(v[k * 5 + 4], (k & 1) ? texture->m_vScale : 0.0f);
    }
    delete vbo;
  }
}

TEST_F(ButtonBarTest, PixelsContinueAcrossTheButtons) {
  // Bar as wide as its image: the map is one to one, so the three buttons
  // together show the image's columns unchanged.
  Feed({"image_add(301, png_gradient(60, 8), stretch=(6, 6))",
        "tree(APPEND_TREE, [(0, Record(20, 12, (2, 10, 60, 8), payload=button_payload((301, 0, "
        "0)), children=[Record(21, 13, (0, 0, 15, 8)), Record(22, 13, (15, 0, 30, 8)), "
        "Record(23, 13, (45, 0, 15, 8)), Record(24, 11, (0, 0, 15, 8))]))])"});
  EXPECT_EQ(runner->Find(24), nullptr);  // the bar builds only code 13 of the codes left to it
  std::vector<uint8_t> px = Draw();
  // Premultiplied texels lose a level or two at small values.
  for (int x = 0; x < 60; ++x)
    ExpectPixel(px, 2 + x, 13, (uint32_t)(x * 4) | (uint32_t)(255 - x * 4) << 16);
}

TEST_F(ButtonBarTest, BarsWithoutAMapDrawNothing) {
  // A cap of 0 with a button reaching past the bar, and a bar of width 0.
  Feed({"image_add(302, png_gradient(60, 8), stretch=(6, 0))",
        "tree(APPEND_TREE, [(0, Record(20, 12, (0, 0, 60, 8), payload=button_payload((302, 0, "
        "0)), children=[Record(21, 13, (50, 0, 20, 8))])), (0, Record(30, 12, (0, 20, 0, 8), "
        "payload=button_payload((302, 0, 0)), children=[Record(31, 13, (0, 0, 20, 8))]))])"});
  for (uint32_t id : {21u, 31u}) {
    auto* b = dynamic_cast<CSurfButtonBarButton*>(runner->Find(id));
    ASSERT_NE(b, nullptr);
    b->ReadPayload(nullptr, 0);
    b->LoadImages(0);
    EXPECT_EQ(b->CreateImageVBO(0, 0), nullptr) << id;
  }
  Draw();
}

}  // namespace
