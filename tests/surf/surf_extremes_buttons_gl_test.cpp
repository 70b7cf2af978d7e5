// Buttons whose sizes come from a controller that sends extreme values: the
// picture button's border, outline width and picture rectangles, stored
// images' stretch borders drawn as nine- and three-slices, the button bar's
// caps and the tool-bar button's size, through payloads, 20117 updates,
// commands and animations, with presses and drags routed through the scene;
// then border boxes and fading panels of extreme sizes.
// Drawn in a 1024 x 640 window under the sanitizers: each button draws only
// inside its own rectangle (the picture button's outline at most 255 pixels
// around it), so a pixel far from it, and every pixel outside that area,
// keeps the root's colour.
#include <algorithm>
#include <string>
#include <vector>

#include "buttontest.h"
#include "gl/gl_es.h"
#include "surf/surf_button.h"
#include "surf/surf_buttonext.h"
#include "surf/surf_panel.h"

namespace {

constexpr int kW = 1024, kH = 640;
// 0xAABBGGRR: an opaque orange fill, a green outline.
constexpr uint32_t kFill = 0xFFE0A020, kOutline = 0x00FF00;
// The widest outline a picture button draws around its picture rectangle.
constexpr int kOutlineMost = 255;
// The sizes a controller may send: in range, at the 16-bit limits, at the
// 32-bit limits and negative.
constexpr uint32_t kSizeWords[] = {0,          1,          1000,       32767,     0xFFFF,
                                   0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFC18, 0x80000000};

std::string N(int64_t v) {
  return std::to_string(v);
}

// The picture button (type 71) of the faults: 80 x 40 at (700, 60).
std::string ExtButton(uint32_t style, const std::string& border, const std::string& outlineWidth,
                      const std::string& pictureRect = "(0, 0, 80, 40)") {
  return "tree(APPEND_TREE, [(0, Record(9, 71, (700, 60, 80, 40), style=" + N(style) +
         ", payload=buttonext_payload(" + border + ", " + N(kFill) + ", 0x2080, " + pictureRect +
         ", outline=" + N(kOutline) + ", outline_width=" + outlineWidth +
         ", outline_alpha=255)))])";
}

// Image 1292, a 16 x 16 PNG of two colours, stored with stretch borders.
std::string StretchImage(int64_t first, int64_t second) {
  return "image_add(1292, png_halves(16, 16, (32, 160, 224, 255), (224, 32, 96, 255)), stretch=(" +
         N(first & 0xFFFFFFFF) + ", " + N(second & 0xFFFFFFFF) + "))";
}

// A type-4 button at (500, 300) showing image 1292 in all three states.
std::string ImageButton(int w, int h, uint32_t style = BUTTON_STYLE_TOGGLE) {
  return "tree(APPEND_TREE, [(0, Record(9, 4, (500, 300, " + N(w) + ", " + N(h) +
         "), style=" + N(style) + ", payload=button_payload((1292, 1292, 1292))))])";
}

CQVRect Around(const CQVRect& r, int64_t by) {
  const int64_t x0 = std::max<int64_t>((int64_t)r.x - by, -1),
                y0 = std::max<int64_t>((int64_t)r.y - by, -1);
  const int64_t x1 = std::min<int64_t>((int64_t)r.x + std::max(r.width, 0) + by, kW + 1);
  const int64_t y1 = std::min<int64_t>((int64_t)r.y + std::max(r.height, 0) + by, kH + 1);
  return CQVRect((int)x0, (int)y0, (int)std::max<int64_t>(x1 - x0, 0),
                 (int)std::max<int64_t>(y1 - y0, 0));
}

const CQVRect kExtRect(700, 60, 80, 40);
const CQVRect kExtOutlined = Around(kExtRect, kOutlineMost);
const CQVRect kImageRect(500, 300, 80, 40);

class ExtremeButtonTest : public ButtonGLTest {
 protected:
  void SetUp() override {
    ButtonGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    delete runner;
    runner = nullptr;
    ASSERT_TRUE(s_gl->Resize(kW, kH)) << s_gl->Reason();
    runner = new surftest::CSceneRunner(kW, kH, s_gl);
    runner->Root()->SetColor(kBack);
    runner->Frame();
  }
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) runner->Advance(10);
  }
  // A press, a drag across the button and out of it, and a release, all
  // routed through the scene.
  void PressAndDrag(int x, int y) {
    runner->Press(x, y);
    Run(50);
    runner->Move(x + 7, y + 3);
    runner->Move(x - 300, y + 200);
    runner->Move(x, y);
    runner->Release(x, y);
    Run(400);
  }
  // The frame keeps the root's colour outside `keep`, at (100, 600) in
  // particular.
  void ExpectOnlyInside(const CQVRect& keep) {
    const std::vector<uint8_t> px = Draw();
    EXPECT_EQ(At(px, 100, 600) & 0xFFFFFF, kBack) << "the far pixel took a colour";
    EXPECT_EQ(Painted(px, keep), 0);
  }
};

// --- Faults seen ---------------------------------------------------------------------------

struct FaultCase {
  const char* what;
  std::vector<std::string> frames;
  bool press;            // a press and release at the button's centre
  CQVRect keep;          // where the button may draw
  int insideX, insideY;  // a pixel the button colours
};

const FaultCase kFaults[] = {
    {"toggled picture button, border 0xFFFF, outline width 0x7FFFFFFF",
     {ExtButton(BUTTON_STYLE_TOGGLE | BUTTON_STYLE_TOGGLED, "0xFFFF", "0x7FFFFFFF")},
     false,
     kExtOutlined,
     740,
     80},
    {"picture button toggled by a press, border 0xFFFF, outline width 0x7FFFFFFF",
     {ExtButton(BUTTON_STYLE_TOGGLE, "0xFFFF", "0x7FFFFFFF")},
     true,
     kExtOutlined,
     740,
     80},
    {"picture button, border 0xFFFF, opaque fill",
     {ExtButton(BUTTON_STYLE_TOGGLE, "0xFFFF", "0")},
     false,
     kExtRect,
     740,
     80},
    {"nine-slice, stretch borders (0x7FFFFFFF, 8)",
     {StretchImage(0x7FFFFFFF, 8), ImageButton(80, 40)},
     false,
     kImageRect,
     540,
     320},
    {"nine-slice, stretch borders (1000, 8)",
     {StretchImage(1000, 8), ImageButton(80, 40)},
     false,
     kImageRect,
     540,
     320},
    {"nine-slice, stretch borders (12, 8): above half the image's side, kept as given",
     {StretchImage(12, 8), ImageButton(80, 40)},
     false,
     kImageRect,
     540,
     320},
    {"nine-slice, stretch borders (16, 8): the image's whole side",
     {StretchImage(16, 8), ImageButton(80, 40)},
     false,
     kImageRect,
     540,
     320},
    {"three-slice, stretch borders (-16, 8)",
     {StretchImage(-16, 8), ImageButton(80, 16)},
     false,
     CQVRect(500, 300, 80, 16),
     540,
     308},
};

class ButtonFaultTest : public ExtremeButtonTest, public testing::WithParamInterface<int> {};

TEST_P(ButtonFaultTest, DrawsOnlyWithinTheButton) {
  const FaultCase& c = kFaults[GetParam()];
  SCOPED_TRACE(c.what);
  Feed(c.frames);
  if (c.press) {
    runner->Press(c.insideX, c.insideY);
    runner->Release(c.insideX, c.insideY);
    Run(400);
    auto* b = dynamic_cast<CSurfButton*>(runner->Find(9));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetToggleLevel(), 32) << "the press toggled the button";
  }
  const std::vector<uint8_t> px = Draw();
  EXPECT_EQ(At(px, 100, 600) & 0xFFFFFF, kBack) << "the far pixel took a colour";
  EXPECT_NE(At(px, c.insideX, c.insideY) & 0xFFFFFF, kBack) << "the button is drawn";
  EXPECT_EQ(Painted(px, c.keep), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ButtonFaultTest,
                         testing::Range(0, (int)(sizeof(kFaults) / sizeof(kFaults[0]))));

// --- Extreme sizes through every way in ---------------------------------------------------

// One way a size reaches a button class: the frames that carry it ({V}
// replaced by the size) and where the button may then draw.
struct Way {
  const char* what;
  std::vector<std::string> frames;
  CQVRect keep;
};

std::string With(std::string s, uint32_t v) {
  for (size_t at; (at = s.find("{V}")) != std::string::npos;) s.replace(at, 3, N(v));
  return s;
}

const std::string kBar =
    "tree(APPEND_TREE, [(0, Record(20, 12, (300, 400, 200, 40), payload=button_payload((1293, 0, "
    "0)), children=[Record(21, 13, (0, 0, 10, 40)), Record(22, 13, (10, 0, 180, 40))]))])";

const Way kWays[] = {
    {"picture button payload: border and outline width",
     {ExtButton(BUTTON_STYLE_TOGGLE | BUTTON_STYLE_TOGGLED, "{V} & 0xFFFF", "{V}")},
     kExtOutlined},
    {"picture button payload: picture rectangle",
     {ExtButton(BUTTON_STYLE_TOGGLE | BUTTON_STYLE_TOGGLED, "{V} & 0xFFFF", "{V}",
                "({V}, {V}, {V}, {V})")},
     kExtOutlined},
    {"picture button payload: picture size",
     {ExtButton(BUTTON_STYLE_TOGGLE | BUTTON_STYLE_TOGGLED, "20", "3", "(0, 0, {V}, {V})")},
     kExtOutlined},
    {"picture button 20117 update",
     {ExtButton(BUTTON_STYLE_TOGGLE, "4", "2"),
      "repeated(PAYLOAD, [u32(9) + buttonext_payload({V} & 0xFFFF, " + N(kFill) +
          ", 0x2080, (-{V}, 0, {V}, {V}), outline=0xFF, outline_width={V}, outline_alpha={V})])",
      "repeated(COMMAND, [command(9, 2, 1, 0)])"},
     kExtOutlined},
    {"picture button commands",
     {ExtButton(BUTTON_STYLE_TOGGLE, "0xFFFF", "{V}"),
      "repeated(COMMAND, [command(9, 2, {V}, 0), command(9, 4, {V}, 100), command(9, 0x10000, {V}, "
      "{V})])"},
     kExtOutlined},
    {"picture button rectangle animated to size {V}",
     {ExtButton(BUTTON_STYLE_TOGGLE | BUTTON_STYLE_TOGGLED, "0xFFFF", "{V}",
                "(0, 0, 0x7FFF, 0x7FFF)"),
      "script(9, timing(ms=100), [step(OP_MOVE, 9, (700, 60, {V}, {V}))])"},
     CQVRect(700 - kOutlineMost, 60 - kOutlineMost, 2 * kW, 2 * kH)},
    {"stored image stretch borders ({V}, {V}) on a nine-slice",
     {"image_add(1292, png_halves(16, 16, (32, 160, 224, 255), (224, 32, 96, 255)), "
      "stretch=({V}, {V}))",
      ImageButton(80, 40)},
     kImageRect},
    {"stored image stretch borders ({V}, 8) and (8, {V}) on three-slices",
     {"image_add(1292, png_halves(16, 16, (32, 160, 224, 255), (224, 32, 96, 255)), "
      "stretch=({V}, 8))",
      "image_add(1294, png_halves(16, 16, (32, 160, 224, 255), (224, 32, 96, 255)), "
      "stretch=(8, {V}))",
      ImageButton(80, 16),
      "tree(APPEND_TREE, [(0, Record(10, 4, (500, 330, 80, 16), payload=button_payload((1294, "
      "1294, 1294))))])"},
     CQVRect(500, 300, 80, 46)},
    {"image button 20117 update and commands",
     {StretchImage(1000, 8), ImageButton(80, 40),
      "image_add(1295, png_halves(16, 16, (32, 160, 224, 255), (224, 32, 96, 255)), "
      "stretch=({V}, {V}))",
      "repeated(PAYLOAD, [u32(9) + button_payload((1295, 1295, 1295))])",
      "repeated(COMMAND, [command(9, 2, {V}, 0), command(9, 4, {V}, 0)])"},
     kImageRect},
    {"image button rectangle animated to size {V}",
     {StretchImage(8, 8), ImageButton(80, 40),
      "script(9, timing(ms=100), [step(OP_MOVE, 9, (500, 300, {V}, {V}))])"},
     CQVRect(500, 300, kW, kH)},
    {"button bar caps ({V}, {V})",
     {"image_add(1293, png_halves(16, 16, (32, 160, 224, 255), (224, 32, 96, 255)), "
      "stretch=({V}, {V}))",
      kBar},
     CQVRect(300, 400, 200, 40)},
    {"button bar caps (20, {V}): a button wholly within the left cap",
     {"image_add(1293, png_halves(16, 16, (32, 160, 224, 255), (224, 32, 96, 255)), "
      "stretch=(20, {V}))",
      "tree(APPEND_TREE, [(0, Record(20, 12, (300, 400, 200, 40), payload=button_payload((1293, "
      "0, 0)), children=[Record(21, 13, (0, 0, 10, 40))]))])"},
     CQVRect(300, 400, 10, 40)},
    {"tool-bar button rectangle animated to size {V}",
     {"tree(APPEND_TREE, [(0, Record(9, 8, (600, 100, 40, 20), style=" + N(BUTTON_STYLE_TOGGLE) +
          ", payload=toolbar_payload(8, [(0xFF, 0xFF00, 0xFF0000, 0xFFFF)] * 3)))])",
      "script(9, timing(ms=100), [step(OP_MOVE, 9, (600, 100, {V}, {V}))])"},
     CQVRect(600, 100, kW, kH)},
};

class ButtonSizeTest : public ExtremeButtonTest,
                       public testing::WithParamInterface<std::tuple<int, uint32_t>> {};

TEST_P(ButtonSizeTest, DrawsOnlyWithinTheButton) {
  const Way& way = kWays[std::get<0>(GetParam())];
  const uint32_t v = std::get<1>(GetParam());
  SCOPED_TRACE(std::string(way.what) + ", V = " + N(v));
  std::vector<std::string> frames;
  for (const std::string& f : way.frames) frames.push_back(With(f, v));
  Feed(frames);
  Run(200);
  ExpectOnlyInside(way.keep);
  // Presses and drags where each way's buttons lie: the picture button,
  // the image buttons, the bar and the tool-bar button.
  for (const SurfPoint p : {SurfPoint{740, 80}, SurfPoint{540, 320}, SurfPoint{540, 338},
                            SurfPoint{305, 420}, SurfPoint{400, 420}, SurfPoint{620, 110}})
    PressAndDrag(p.x, p.y);
  ExpectOnlyInside(way.keep);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ButtonSizeTest,
                         testing::Combine(testing::Range(0,
                                                         (int)(sizeof(kWays) / sizeof(kWays[0]))),
                                          testing::ValuesIn(kSizeWords)));

// --- The other widgets' sizes -------------------------------------------------------------

// A surface whose current frame is a one-colour texture made here: what a
// fading panel (type 36) shows.
struct SolidFrameSource : CSurf, CSurfFrameSource {
  SolidFrameSource(CSurf* parent, uint32_t id) : CSurf(parent, id, CQVRect(), CQVRect(), 0) {
    const std::vector<uint32_t> texels(16, 0xFF00C0C0);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    parent->AddChild(this);
  }
  ~SolidFrameSource() override { glDeleteTextures(1, &texture); }
  uint32_t GetFrameTexture() override { return texture; }
  GLuint texture = 0;
};

struct WidgetCase {
  const char* what;
  std::string frame;
  CQVRect keep;
  int insideX, insideY;  // a pixel the widget colours
};

// A border box at (300, 300) in one opaque colour.
std::string BorderBox(int w, int h, int border) {
  return "tree(APPEND_TREE, [(0, Record(5, 20, (300, 300, " + N(w) + ", " + N(h) +
         "), payload=(colour3(0x0000FF) + bytes([255])) * 6 + bytes([" + N(border) + "])))])";
}

// A 200 x 40 fading panel (type 36) at (300, y) showing surface 50, fading
// at its top (edge 2) or bottom (edge 1) over `extent` pixels.
std::string FadingPanel(int y, int edge, int64_t extent) {
  return "tree(APPEND_TREE, [(0, Record(6, 36, (300, " + N(y) +
         ", 200, 40), style=0x10000, payload=u32(50, " + N(edge) + ", " + N(extent) + ")))])";
}

// Border boxes one pixel wide or high and fading panels whose fade extent
// passes their height or is negative.
const WidgetCase kWidgets[] = {
    {"border box 1 pixel wide, border 9", BorderBox(1, 40, 9), CQVRect(300, 300, 1, 40), 300, 320},
    {"border box 1 pixel high, border 0", BorderBox(40, 1, 0), CQVRect(300, 300, 40, 1), 320, 300},
    {"fading panel, extent 1000 on a 40-pixel panel, from the top", FadingPanel(100, 2, 1000),
     CQVRect(300, 100, 200, 40), 400, 135},
    {"fading panel, extent 1000 from the bottom", FadingPanel(300, 1, 1000),
     CQVRect(300, 300, 200, 40), 400, 305},
    {"fading panel, extent -1000 from the top", FadingPanel(300, 2, -1000),
     CQVRect(300, 300, 200, 40), 400, 320},
    {"fading panel, extent 0x7FFFFFFF from the bottom", FadingPanel(300, 1, 0x7FFFFFFF),
     CQVRect(300, 300, 200, 40), 400, 305},
};

class WidgetSizeTest : public ExtremeButtonTest, public testing::WithParamInterface<int> {};

TEST_P(WidgetSizeTest, DrawsOnlyWithinTheWidget) {
  const WidgetCase& c = kWidgets[GetParam()];
  SCOPED_TRACE(c.what);
  new SolidFrameSource(runner->Root(), 50);
  Feed({c.frame});
  Run(500);
  ExpectOnlyInside(c.keep);
  EXPECT_NE(At(Draw(), c.insideX, c.insideY) & 0xFFFFFF, kBack) << "the widget is drawn";
  PressAndDrag(c.keep.x + c.keep.width / 2, c.keep.y + c.keep.height / 2);
  ExpectOnlyInside(c.keep);
}

INSTANTIATE_TEST_SUITE_P(Widgets, WidgetSizeTest,
                         testing::Range(0, (int)(sizeof(kWidgets) / sizeof(kWidgets[0]))));

}  // namespace
