// The controller's texts in the configurator's window: each text surface of
// the controller's tree is drawn in its colour where its alignment puts it,
// over the controller's backdrop, by the program's own font server and GL
// services. The window's pixels are read back from the X server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;

const char kTitle[] = "OVRA Configurator";
constexpr uint32_t kBackdrop = 0x603020;  // 0x00BBGGRR: rgb 32,48,96
// Ink is looked for this far around each text's rectangle: none may lie there.
constexpr int kMargin = 8;

struct TextCase {
  const char* text;
  int x, y, w, h;
  uint32_t colour;  // 0x00BBGGRR
  int size;
  int alignment;  // 0x02 centre, 0x04 right, 0x10 centre vertically
  int layout;     // 1: wrapped lines
  int maxLines;
};

const TextCase kTexts[] = {
    {"Welcome home", 100, 300, 400, 40, 0xFFFFFF, 24, 0x11, 0, 0},
    {"Top level", 100, 450, 400, 40, 0x00FF00, 20, 0x10, 1, 3},
    {"Right side", 400, 150, 300, 40, 0x0000FF, 20, 0x04, 0, 0},
    {"In the middle", 100, 520, 600, 40, 0xFFFF00, 20, 0x12, 0, 0},
};

uint32_t ToRgb(uint32_t bgr) {
  return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
  return d;
}

// Where a text's ink lies: the pixels of its surroundings that differ from
// the backdrop.
struct Ink {
  bool onBackdrop = false;  // the read saw the backdrop around the text
  int count = 0;
  int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
  uint32_t strongest = 0;  // the pixel farthest from the backdrop, 0xRRGGBB
};

class ConfiguratorTextTest : public e2e::CProgramTest {
 protected:
  bool Launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : BaseEnv()) argv.push_back(e);
    argv.push_back("OVRA_WINDOW_SIZE=800x600");
    argv.push_back(OVRA_CONFIGURATOR);
    argv.insert(argv.end(), args.begin(), args.end());
    return m_app.Start(argv);
  }

  // The ink around one text's rectangle, in window coordinates.
  Ink Read(const TextCase& t) {
    const int x0 = t.x - kMargin, y0 = t.y - kMargin, w = t.w + 2 * kMargin, h = t.h + 2 * kMargin;
    std::vector<uint32_t> px = ReadBox(x0, y0, w, h);
    Ink ink;
    if (px.empty()) return ink;
    const uint32_t back = ToRgb(kBackdrop);
    // Until the tree's first frame the window shows the launcher's.
    ink.onBackdrop = px[0] == back && px[(size_t)w - 1] == back &&
                     px[(size_t)(h - 1) * w] == back && px.back() == back;
    int farthest = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint32_t p = px[(size_t)y * w + x];
        const int d = ChannelDistance(p, back);
        if (d == 0) continue;
        ink.count++;
        ink.minX = std::min(ink.minX, x0 + x);
        ink.maxX = std::max(ink.maxX, x0 + x);
        ink.minY = std::min(ink.minY, y0 + y);
        ink.maxY = std::max(ink.maxY, y0 + y);
        if (d > farthest) {
          farthest = d;
          ink.strongest = p;
        }
      }
    return ink;
  }

  static std::string TreeExpression() {
    std::string records;
    uint32_t id = 2;
    for (const TextCase& t : kTexts) {
      char rec[320];
      snprintf(rec, sizeof rec,
               "%sRecord(%u, 6, (%d, %d, %d, %d), payload=text_payload(6, '%s', 0x%06X, %d, "
               "0x%X, %d, %d))",
               records.empty() ? "" : ", ", id++, t.x, t.y, t.w, t.h, t.text, t.colour, t.size,
               t.alignment, t.layout, t.maxLines);
      records += rec;
    }
    char backdrop[96];
    snprintf(backdrop, sizeof backdrop,
             "Record(1, 1, (0, 0, 800, 600), payload=rect_payload(1, 0x%06X)", kBackdrop);
    return std::string("tree(APPEND_TREE, [(0, ") + backdrop + ", children=[" + records + "]))])";
  }
};

TEST_F(ConfiguratorTextTest, ControllerTextsAreDrawnInTheirColoursWhereTheirAlignmentPutsThem) {
  // The controller's first screen follows its answer to the session start:
  // the launcher cleared, the highlight cursor hidden, then the backdrop
  // holding the texts.
  const std::string script = m_tmp.File("texts.txt");
  std::ofstream(script) << "message(DELETE_CHILDREN, u32(0))\n"
                           "repeated(CURSOR_LOOK, [bytes([0, 0]) + colour3(0) + colour3(0)])\n"
                        << TreeExpression() << "\n";
  ASSERT_NO_FATAL_FAILURE(StartController("pw", {"--session-id", "7", "--tree", script}));
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=pw", "-userid=u", "-access=a"}));
  ASSERT_EQ(Expect("TREE "), "TREE 3");
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");

  // The tree comes in one message, so its first frame holds every text; the
  // wait ends when each rectangle shows ink amid the backdrop.
  std::vector<Ink> inks;
  const long end = NowMs() + kWaitMs;
  bool shown = false;
  do {
    inks.clear();
    for (const TextCase& t : kTexts) inks.push_back(Read(t));
    shown = std::all_of(inks.begin(), inks.end(),
                        [](const Ink& i) { return i.onBackdrop && i.count >= 30; });
    if (!shown) usleep(50000);
  } while (!shown && NowMs() < end);
  Shot("texts");
  if (!shown) {
    for (size_t i = 0; i < inks.size(); i++)
      ADD_FAILURE() << kTexts[i].text << ": " << inks[i].count << " ink pixels"
                    << (inks[i].onBackdrop ? "" : ", no backdrop around it");
    FAIL() << "the controller's texts were not all drawn";
  }

  for (size_t i = 0; i < inks.size(); i++) {
    const TextCase& t = kTexts[i];
    const Ink& ink = inks[i];
    SCOPED_TRACE(t.text);
    // Inside its rectangle, nothing around it.
    EXPECT_GE(ink.minX, t.x);
    EXPECT_LT(ink.maxX, t.x + t.w);
    EXPECT_GE(ink.minY, t.y);
    EXPECT_LT(ink.maxY, t.y + t.h);
    // Fully covered pixels show the text's own colour.
    EXPECT_LE(ChannelDistance(ink.strongest, ToRgb(t.colour)), 12)
        << std::hex << "strongest ink 0x" << ink.strongest << ", colour 0x" << ToRgb(t.colour);
    // Horizontal place: from the left edge, against the right edge (the
    // measure's pad of a tenth of the size stays blank), or about the centre.
    if (t.alignment & 0x04) {
      EXPECT_GE(ink.maxX, t.x + t.w - 1 - t.size / 2);
    } else if (t.alignment & 0x42) {
      EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, t.x + t.w / 2.0, 4);
    } else {
      EXPECT_LE(ink.minX, t.x + 3);
    }
    // Vertical place: about the middle, or from the top.
    if (t.alignment & 0x10)
      EXPECT_NEAR((ink.minY + ink.maxY) / 2.0, t.y + t.h / 2.0, 4);
    else
      EXPECT_LE(ink.minY, t.y + t.size / 2);
  }

  // The controller ends the session: the command-line program ends with 0.
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
  Expect("EOF");
}

}  // namespace
