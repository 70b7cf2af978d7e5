// The platform font server against references computed apart from it:
// advances from hb-shape (font units), hhea values from fontTools, the
// server's layout rules written out in Python, and hb-view's rendering read
// with Pillow. The fonts are the Liberation and DejaVu folders only, through
// a fontconfig file the test writes.
#include "graphics/mac_fontserver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "common/inkcases.h"
#include "common/pyref.h"
#include "graphics/dibdc.h"
#include "graphics/ft_fontserver.h"
#include "platform/fonts/textfaces.h"
#include "recording_gl.h"

namespace {

// Written once per process, before the first fontconfig call.
const std::string& FontConfigFile() {
  static testref::TempDir* dir = new testref::TempDir;
  static std::string path = [] {
    std::string p = dir->File("fonts.conf");
    std::ofstream f(p);
    f << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
         "<fontconfig>\n"
         "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
         "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
         "  <cachedir>"
      << dir->File("cache")
      << "</cachedir>\n"
         // The distribution's family rules: the metric aliases and the
         // sans-serif preferences that order the fallback list.
         "  <include ignore_missing=\"yes\">/etc/fonts/conf.d/30-metric-aliases.conf</include>\n"
         "  <include ignore_missing=\"yes\">/etc/fonts/conf.d/45-latin.conf</include>\n"
         "  <include ignore_missing=\"yes\">/etc/fonts/conf.d/49-sansserif.conf</include>\n"
         "  <include ignore_missing=\"yes\">/etc/fonts/conf.d/60-latin.conf</include>\n"
         "</fontconfig>\n";
    setenv("FONTCONFIG_FILE", p.c_str(), 1);
    return p;
  }();
  return path;
}

// Python helpers shared by the references.
const char* kRefPy = R"PY(
import json, subprocess
from fontTools.ttLib import TTFont

def fcfile(pattern):
    return subprocess.run(['fc-match', '-f', '%{file}', pattern], capture_output=True,
                          text=True, check=True).stdout

class Face:
    def __init__(self, path):
        t = TTFont(path)
        h = t['hhea']
        self.path = path
        self.upem = t['head'].unitsPerEm
        self.asc, self.desc, self.gap = h.ascent, -h.descent, h.lineGap
        self.cmap = t.getBestCmap()

PRIM = Face(fcfile('Arial'))
FALL = Face(fcfile('Arial:charset=2603'))

_hb_seen = {}

def hb(face, cps):
    # Advances in font units do not depend on the size: each text once.
    key = (face.path, tuple(cps))
    if key not in _hb_seen:
        _hb_seen[key] = _hb(face, cps)
    return _hb_seen[key]

def _hb(face, cps):
    if not cps:
        return []
    out = subprocess.run(['hb-shape', '--output-format=json',
                          '--unicodes=' + ','.join('U+%04X' % c for c in cps), face.path],
                         capture_output=True, text=True, check=True).stdout
    return [(g['cl'], g['ax']) for g in json.loads(out)]

def face_of(c):
    return PRIM if c <= 0x20 or c in PRIM.cmap else FALL

def runs(cps):
    # Characters the primary face lacks are shaped apart, in the fallback.
    i = 0
    while i < len(cps):
        f = face_of(cps[i])
        j = i
        while j < len(cps) and face_of(cps[j]) is f:
            j += 1
        yield f, cps[i:j]
        i = j

def adv(cps, size):
    return sum(sum(a for _, a in hb(f, run)) * (size / f.upem) for f, run in runs(cps))

def line_height(s):
    sc = s / PRIM.upem
    return int(PRIM.asc * sc + PRIM.desc * sc + 1.5)

def corrected(size):
    if size < 1 or size > 255:
        return int(size * 8 / 10)
    for s in range(size, 0, -1):
        if line_height(s) <= size:
            return s
    return 0

def trailing(cps):
    n = 0
    while n < len(cps) and cps[len(cps) - 1 - n] == 0x20:
        n += 1
    return n

def split_lines(cps):
    lines, cur = [], []
    for c in cps:
        if c == 10:
            lines.append(cur)
            cur = []
        else:
            cur.append(c)
    lines.append(cur)
    return lines

def measure(cps, req):
    size = corrected(req)
    if not cps or size < 1:
        return (0, 0)
    sc = size / PRIM.upem
    asc, desc, gap = PRIM.asc * sc, PRIM.desc * sc, PRIM.gap * sc
    pad = size // 10
    W = H = 0.0
    for line in split_lines(cps):
        t = trailing(line)
        w = adv(line[:len(line) - t], size)
        if t:
            w += t * (adv([0x31, 0x20, 0x31], size) - 2 * adv([0x31], size))
        W = max(W, w + pad)
        H += asc + desc + gap + pad - gap
    return (int(W), int(H))
)PY";

std::string PyList(const std::vector<uint16_t>& units) {
  std::string s = "[";
  for (uint16_t u : units) s += std::to_string(u) + ",";
  return s + "]";
}

std::vector<uint16_t> U16(const std::u16string& s) {
  return std::vector<uint16_t>(s.begin(), s.end());
}

std::vector<uint32_t> Chars(const std::vector<uint16_t>& units) {
  return std::vector<uint32_t>(units.begin(), units.end());
}

CQVString Text(const std::vector<uint16_t>& units) {
  std::wstring w(units.begin(), units.end());
  return CQVString(w.c_str());
}

// A text record for wrapped text (wrap mode 1) in a box.
CTextParams Wrapped(uint32_t size, uint32_t width, uint32_t height) {
  CTextParams params;
  params.size = size;
  params.width = width;
  params.height = height;
  params.wrapMode = 1;
  return params;
}

class MacFontServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FontConfigFile(); }
  CmacFontServer server;
};

TEST_F(MacFontServer, ArialIsLiberationSansAndSnowmanFallsBackToDejaVuSans) {
  std::string file = textfaces::FaceFile("Arial");
  EXPECT_NE(file.find("LiberationSans-Regular.ttf"), std::string::npos) << file;
  // The snowman is not in Liberation Sans: it is shaped in a face of its own.
  std::vector<textfaces::Glyph> glyphs;
  std::vector<uint16_t> text = U16(u"a\u2603b");
  textfaces::Shape("Arial", text.data(), (int)text.size(), 20, &glyphs);
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[0].face, glyphs[2].face);
  EXPECT_NE(glyphs[1].face, glyphs[0].face);
  EXPECT_EQ(glyphs[1].cluster, 1u);
  std::string dejavu = testref::RunPython(
      "import subprocess\n"
      "print(subprocess.run(['fc-match', '-f', '%{family[0]}', 'Arial:charset=2603'],"
      " capture_output=True, text=True).stdout)\n",
      {"FONTCONFIG_FILE=" + FontConfigFile()});
  EXPECT_EQ(dejavu, "DejaVu Sans\n");
}

TEST_F(MacFontServer, CorrectedSizesFollowTheLineHeights) {
  std::string script = std::string(kRefPy) +
                       "print(' '.join(str(corrected(s)) for s in list(range(-3, 260)) + [300, "
                       "1000, 65536]))\n";
  std::istringstream ref(testref::RunPython(script, {"FONTCONFIG_FILE=" + FontConfigFile()}));
  std::vector<int> sizes;
  for (int s = -3; s < 260; s++) sizes.push_back(s);
  sizes.insert(sizes.end(), {300, 1000, 65536});
  for (int s : sizes) {
    int want = -999;
    ref >> want;
    EXPECT_EQ(CmacFontServer::CorrectedSize(s), want) << "size " << s;
  }
  // The fixed points: 20 gives 17 with Liberation Sans, 300 gives 240, 0 stays 0.
  EXPECT_EQ(CmacFontServer::CorrectedSize(20), 17);
  EXPECT_EQ(CmacFontServer::CorrectedSize(300), 240);
  EXPECT_EQ(CmacFontServer::CorrectedSize(0), 0);
  // A second look-up answers from the table.
  EXPECT_EQ(CmacFontServer::CorrectedSize(20), 17);
}

TEST_F(MacFontServer, ExtentsMatchTheShapedAdvancesAndHheaMetrics) {
  const std::vector<std::vector<uint16_t>> texts = {U16(u"Hello World"),
                                                    U16(u"trailing  "),
                                                    U16(u"   "),
                                                    U16(u"two\nlines"),
                                                    U16(u"a\n\nb"),
                                                    U16(u"end\n"),
                                                    U16(u"caf\u00e9 na\u00efve"),
                                                    U16(u"cafe\u0301"),
                                                    U16(u"snow \u2603 man"),
                                                    U16(u"\u2603"),
                                                    U16(u"AVATAR Ty. To"),
                                                    U16(u"x \n  ")};
  const int sizes[] = {12, 20, 33, 300};
  std::string script = std::string(kRefPy) + "for t in [";
  for (const auto& t : texts) script += PyList(t) + ",";
  script += "]:\n  for s in [12, 20, 33, 300]:\n    print(*measure(t, s))\n";
  std::istringstream ref(testref::RunPython(script, {"FONTCONFIG_FILE=" + FontConfigFile()}));
  for (const auto& t : texts) {
    for (int size : sizes) {
      int w = -1, h = -1;
      ref >> w >> h;
      std::vector<uint32_t> chars = Chars(t);
      int half = -1;
      uint64_t e = server.GetTextExtent(size, 0, chars.data(), (int)chars.size(), 1, 0, 1, &half);
      SCOPED_TRACE("text " + PyList(t) + " size " + std::to_string(size));
      EXPECT_NEAR((int)ExtentWidth(e), w, 1);
      EXPECT_NEAR((int)ExtentHeight(e), h, 1);
      EXPECT_EQ(half, (int)ExtentHeight(e) / 2);
      // The string form measures the same.
      EXPECT_EQ(server.GetTextExtent(size, 0, Text(t), 1, 0, 1, nullptr), e);
    }
  }
  // A string of spaces keeps a width; nothing and a negative count give 0.
  std::vector<uint32_t> spaces = {' ', ' '};
  EXPECT_GT(ExtentWidth(server.GetTextExtent(20, 0, spaces.data(), 2, 1, 0, 1, nullptr)), 0u);
  EXPECT_EQ(server.GetTextExtent(20, 0, spaces.data(), 0, 1, 0, 1, nullptr), 0u);
  EXPECT_EQ(server.GetTextExtent(20, 0, spaces.data(), -1, 1, 0, 1, nullptr), 0u);
  // Size 0 corrects to 0: nothing to measure.
  EXPECT_EQ(server.GetTextExtent(0, 0, spaces.data(), 2, 1, 0, 1, nullptr), 0u);
}

const char* kParagraph =
    "The quick brown fox jumps over the lazy dog while the controller keeps every light in "
    "the house exactly where the evening wants it, and the garden sprinklers wait for the "
    "sun to go down before they start their slow round of the lawn, the beds and the old "
    "apple tree by the fence.";

TEST_F(MacFontServer, WrappingBreaksWhereAGreedyWrapAtSpacesBreaks) {
  std::vector<uint16_t> text;
  for (const char* p = kParagraph; *p; p++) text.push_back((uint8_t)*p);
  const int widths[] = {300, 157, 1000};
  for (int width : widths) {
    CTextParams params = Wrapped(16, width, 10000);
    std::vector<uint16_t> laid = server.LayOut(text, params);
    std::string script = std::string(kRefPy) + "text = " + PyList(text) + "\n" +
                         "width = " + std::to_string(width) + R"PY(
size = corrected(16)

def fit(cps):
    # Greedy: the last break after a run of spaces whose line, without its
    # trailing spaces, fits; the prefix widths come from one shaping.
    pre = [0.0] * (len(cps) + 1)
    for cl, ax in hb(PRIM, cps):
        pre[cl + 1] += ax * size / PRIM.upem
    for k in range(1, len(pre)):
        pre[k] += pre[k - 1]
    best = 0
    for k in range(1, len(cps) + 1):
        if k < len(cps) and not (cps[k - 1] == 0x20 and cps[k] != 0x20):
            continue
        j = k
        while j > 0 and cps[j - 1] == 0x20:
            j -= 1
        if pre[j] > width:
            break
        best = k
    return best

lines, rest = [], text
while rest and len(lines) < 100:
    if measure(rest, 16)[0] < width:
        lines.append(rest)
        break
    n = fit(rest)
    lines.append(rest[:n])
    rest = rest[n:]
    while rest and rest[0] == 0x20:
        rest = rest[1:]
print(json.dumps(lines))
)PY";
    std::string ref = testref::RunPython(script, {"FONTCONFIG_FILE=" + FontConfigFile()});
    std::string got = "[";
    size_t start = 0;
    for (size_t i = 0; i <= laid.size(); i++) {
      if (i < laid.size() && laid[i] != 10) continue;
      got += std::string(start ? ", [" : "[");
      for (size_t k = start; k < i; k++) got += (k > start ? ", " : "") + std::to_string(laid[k]);
      got += "]";
      start = i + 1;
    }
    got += "]\n";
    EXPECT_EQ(got, ref) << "width " << width;
  }
}

TEST_F(MacFontServer, LayoutEdgeCases) {
  CTextParams params;
  params.size = 20;
  // A text of three characters never gets an ellipsis, whatever the width.
  for (uint32_t width : {0u, 1u, 5u, 1000u}) {
    params.width = width;
    EXPECT_EQ(server.LayOut(U16(u"abc"), params), U16(u"abc"));
  }
  // Four characters that do not fit: cut, down to nothing, then "...".
  params.width = 1;
  EXPECT_EQ(server.LayOut(U16(u"abcd"), params), U16(u"..."));
  params.width = 1000;
  EXPECT_EQ(server.LayOut(U16(u"abcd"), params), U16(u"abcd"));
  // A cut line fits the width once the dots are on.
  params.width = 120;
  std::vector<uint16_t> cut = server.LayOut(U16(u"An evening in the garden"), params);
  ASSERT_GE(cut.size(), 4u);
  EXPECT_EQ(std::vector<uint16_t>(cut.end() - 3, cut.end()), U16(u"..."));
  std::vector<uint32_t> cutChars = Chars(cut);
  EXPECT_LE(ExtentWidth(server.GetTextExtent(20, 0, cutChars.data(), (int)cutChars.size(), 1, 0, 1,
                                             nullptr)),
            120u + 1);
  // Wrap mode 1, maximum lines 0 and a height of twice the size: at most
  // two lines.
  std::vector<uint16_t> text;
  for (const char* p = kParagraph; *p; p++) text.push_back((uint8_t)*p);
  params.wrapMode = 1;
  params.maxLines = 0;
  params.width = 150;
  params.height = 40;
  std::vector<uint16_t> two = server.LayOut(text, params);
  EXPECT_EQ(std::count(two.begin(), two.end(), 10), 1);
  // A width too small for any word still moves on by a character a line.
  params.width = 1;
  params.height = 1000;
  params.maxLines = 5;
  std::vector<uint16_t> narrow = server.LayOut(U16(u"abc def"), params);
  EXPECT_EQ(narrow, U16(u"a\nb\nc\nd\ne"));
  // A surrogate pair is never split.
  std::vector<uint32_t> pair = {0xD83D, 0xDE00, 'x'};
  EXPECT_EQ(server.CharsThatFit(20, pair.data(), 3, 0), 2);
}

// A one-line text is cut where the longest prefix that fits with its dots
// ends, however long the text: lines of a few characters to one far wider
// than the box, with line feeds in it and a surrogate pair at the cut,
// against every prefix measured on its own.
TEST_F(MacFontServer, LongLinesAreCutWhereTheLongestFittingPrefixEnds) {
  CTextParams params;
  params.size = 16;
  auto width = [&](const std::vector<uint16_t>& units, size_t n) {
    std::vector<uint32_t> chars(units.begin(), units.begin() + (ptrdiff_t)n);
    return (uint32_t)ExtentWidth(
        server.GetTextExtent(16, 0, chars.data(), (int)chars.size(), 1, 0, 1, nullptr));
  };
  std::vector<uint16_t> dots = U16(u"...");
  std::vector<uint16_t> words;
  for (int i = 0; words.size() < 3000; i++)
    for (const char16_t* p = i % 7 == 6 ? u"AVA\n" : u"Wave to the kitchen "; *p; ++p)
      words.push_back(*p);
  std::vector<uint16_t> pairs = U16(u"abcdefghijklmnopqrstuvwxyz");
  for (int i = 0; i < 200; i++) pairs.insert(pairs.end(), {0xD83D, 0xDE00, 'x'});
  for (const auto& text : {words, pairs})
    for (size_t length : {4, 40, 63, 64, 65, 129, 300, 3000})
      for (uint32_t box : {30u, 200u, 1000u}) {
        if (length > text.size()) continue;
        SCOPED_TRACE(testing::Message() << "length " << length << " box " << box);
        std::vector<uint16_t> line(text.begin(), text.begin() + (ptrdiff_t)length);
        params.width = box;
        std::vector<uint16_t> want = line;
        if (width(line, length) > box) {
          const uint32_t room = box - std::min(box, width(dots, 3));
          size_t keep = 0;
          // Never between the two halves of a pair.
          for (size_t n = 1; n < length; n++)
            if ((line[n] < 0xDC00 || line[n] > 0xDFFF) && width(line, n) <= room &&
                box >= width(dots, 3))
              keep = n;
          want.assign(line.begin(), line.begin() + (ptrdiff_t)keep);
          want.insert(want.end(), dots.begin(), dots.end());
        }
        EXPECT_EQ(server.LayOut(line, params), want);
      }
}

// The ink box and summed coverage of a rendered line against hb-view's
// rendering of the same text at the same size.
TEST_F(MacFontServer, RenderedLineInksLikeHbView) {
  const std::vector<std::vector<uint16_t>> texts = {U16(u"Hello World"), U16(u"AVATAR jpqy"),
                                                    U16(u"snow \u2603")};
  for (const auto& t : texts) {
    CTextParams params;
    params.size = 24;
    params.width = 10000;
    CmacFontServer::Coverage cov;
    ASSERT_TRUE(server.RenderCoverage(Text(t), params, &cov));
    int size = CmacFontServer::CorrectedSize(24);
    int x0 = cov.stride, y0 = cov.rows, x1 = -1, y1 = -1;
    long sum = 0;
    for (int y = 0; y < cov.rows; y++)
      for (int x = 0; x < cov.stride; x++) {
        int c = cov.pixels[y * cov.stride + x];
        sum += c;
        if (!c) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    ASSERT_GE(x1, 0);
    testref::TempDir dir;
    std::string script = std::string(kRefPy) + "from PIL import Image, ImageChops\n" +
                         "cps = " + PyList(t) + "\nsize = " + std::to_string(size) + "\n" +
                         "png = '" + dir.File("ref.png") + "'\n" + R"PY(
# One run per face, each drawn by hb-view white on black and pasted at its pen
# position; the baseline sits one hhea ascent below the top in both.
sc = size / PRIM.upem
top = PRIM.asc * sc
canvas = Image.new('L', (2000, 200), 0)
pen = 0.0
for f, run in runs(cps):
    subprocess.run(['hb-view', '--font-size=%d' % size, '--margin=0', '--background=000000',
                    '--foreground=ffffff', '--output-format=png', '-o', png,
                    '--unicodes=' + ','.join('U+%04X' % c for c in run), f.path], check=True)
    im = Image.open(png).convert('L')
    # hb-view puts the baseline at the face's own ascent.
    asc = TTFont(f.path)['hhea'].ascent * size / f.upem
    box = (round(pen), round(top - asc))
    region = canvas.crop(box + (box[0] + im.width, box[1] + im.height))
    canvas.paste(ImageChops.lighter(region, im), box)
    pen += adv(run, size)
print(*canvas.getbbox(), sum(canvas.getdata()))
)PY";
    std::istringstream ref(testref::RunPython(script, {"FONTCONFIG_FILE=" + FontConfigFile()}));
    int rx0, ry0, rx1, ry1;
    long rsum;
    ref >> rx0 >> ry0 >> rx1 >> ry1 >> rsum;
    SCOPED_TRACE("text " + PyList(t));
    EXPECT_NEAR(x0, rx0, 1);
    EXPECT_NEAR(y0, ry0, 1);
    EXPECT_NEAR(x1, rx1 - 1, 1);
    EXPECT_NEAR(y1, ry1 - 1, 1);
    EXPECT_NEAR((double)sum, (double)rsum, rsum * 0.03);
  }
}

// Records the pixels of every block that becomes a texture.
class BlockRecorder : public glrec::RecordingGL {
 public:
  CGLDIB* MakeBlockTexture(const CGLTextureBlock& block) override {
    blocks.push_back(block);
    pixels.emplace_back(block.pixels,
                        block.pixels + (size_t)block.stride * block.rows * block.bytesPerPixel);
    return glrec::RecordingGL::MakeBlockTexture(block);
  }
  std::vector<CGLTextureBlock> blocks;
  std::vector<std::vector<uint8_t>> pixels;
};

TEST_F(MacFontServer, RenderTextTextureUploadsTheCoverageAsAnAlphaTexture) {
  CTextParams params = Wrapped(20, 200, 100);
  params.flags = CTextParams::TEXT_CENTER;
  CQVString text(L"Lights on\nin the hall");
  EXPECT_EQ(server.RenderTextTexture(text, &params), nullptr);  // no GL services yet
  BlockRecorder gl;
  CGLDIB* tex = server.RenderTextTexture(text, &params);
  ASSERT_NE(tex, nullptr);
  ASSERT_EQ(gl.blocks.size(), 1u);
  const CGLTextureBlock& b = gl.blocks[0];
  CmacFontServer::Coverage cov;
  ASSERT_TRUE(server.RenderCoverage(text, params, &cov));
  uint64_t e = server.GetTextExtent(20, 0, text, 1, 0, 1, nullptr);
  EXPECT_EQ(b.usedWidth, (int)ExtentWidth(e));
  EXPECT_EQ(b.usedHeight, (int)ExtentHeight(e));
  EXPECT_EQ(b.stride, (b.usedWidth + 3) / 4 * 4);
  EXPECT_EQ(b.rows, (b.usedHeight + 3) / 4 * 4);
  EXPECT_EQ(b.bytesPerPixel, 1);
  EXPECT_EQ(b.centre, b.usedHeight / 2);
  EXPECT_EQ(b.flags, 1u);
  EXPECT_EQ(b.reuseTexture, CGLTextureBlock::kNoTexture);
  EXPECT_EQ(gl.pixels[0], cov.pixels);
  // Two lines, the second centred: ink in the upper and the lower half.
  long upper = 0, lower = 0;
  for (int y = 0; y < cov.rows; y++)
    for (int x = 0; x < cov.stride; x++)
      (y < cov.height / 2 ? upper : lower) += cov.pixels[y * cov.stride + x];
  EXPECT_GT(upper, 0);
  EXPECT_GT(lower, 0);
  gl.ReleaseDIB(tex);
  // Empty text and a size that corrects to 0 make no texture.
  EXPECT_EQ(server.RenderTextTexture(CQVString(L""), &params), nullptr);
  params.size = 0;
  EXPECT_EQ(server.RenderTextTexture(text, &params), nullptr);
  // A size whose texture would pass the bound is refused before allocating.
  params.size = 60000;
  params.wrapMode = 0;
  params.width = 100000;
  EXPECT_EQ(server.RenderTextTexture(CQVString(L"big letters"), &params), nullptr);
  EXPECT_EQ(gl.blocks.size(), 1u);
}

TEST_F(MacFontServer, DrawTextToDCIsTheCoverageTimesTheColour) {
  CTextParams params;
  params.size = 18;
  params.width = 300;
  CQVString text(L"Kitchen 21\u00b0");
  CmacFontServer::Coverage cov;
  ASSERT_TRUE(server.RenderCoverage(text, params, &cov));
  const uint32_t colour = 0x00336699;  // 0x00BBGGRR
  const uint32_t marker = 0x12345678;
  CQVDibDC dib(cov.stride + 10, cov.rows + 10);
  for (int i = 0; i < dib.GetRowLength() * dib.GetRowCount(); i++) dib.GetBits()[i] = marker;
  // Placed partly outside: the cut-off part is dropped, the rest drawn.
  const int ox = 13, oy = -3;
  EXPECT_EQ(server.DrawTextToDC(text, &params, ox, oy, &dib, colour), 1);
  long drawn = 0;
  for (int y = 0; y < dib.GetHeight(); y++)
    for (int x = 0; x < dib.GetWidth(); x++) {
      int cx = x - ox, cy = y - oy;
      uint32_t c = (cx >= 0 && cy >= 0 && cx < cov.stride && cy < cov.rows)
                       ? cov.pixels[cy * cov.stride + cx]
                       : 0;
      uint32_t want =
          c ? (0x99 * c / 255) | ((0x66 * c / 255) << 8) | ((0x33 * c / 255) << 16) | (c << 24)
            : marker;
      ASSERT_EQ(*dib.GetPixelAddress(x, y), want) << x << "," << y;
      drawn += c != 0;
    }
  EXPECT_GT(drawn, 20);
  EXPECT_EQ(server.DrawTextToDC(CQVString(L""), &params, 0, 0, &dib, colour), 0);
  EXPECT_EQ(server.DrawTextToDC(text, &params, 0, 0, nullptr, colour), 0);
}

// Short-lived servers on two threads share the faces: each thread's results
// equal the ones measured alone (and ThreadSanitizer sees the sharing).
TEST_F(MacFontServer, TwoThreadsMeasureAndRenderAlike) {
  CTextParams params = Wrapped(22, 180, 400);
  CQVString text(kParagraph);
  CmacFontServer::Coverage alone;
  ASSERT_TRUE(server.RenderCoverage(text, params, &alone));
  uint64_t extent = server.GetTextExtent(31, 0, text, 1, 0, 1, nullptr);
  std::atomic<int> mismatches{0};
  auto work = [&] {
    for (int i = 0; i < 4; i++) {
      CmacFontServer local;
      CmacFontServer::Coverage cov;
      if (!local.RenderCoverage(text, params, &cov) || cov.pixels != alone.pixels) mismatches++;
      if (local.GetTextExtent(31, 0, text, 1, 0, 1, nullptr) != extent) mismatches++;
      // Sizes whose corrections are not known yet are filled from both threads.
      CmacFontServer::CorrectedSize(100 + i);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

// What a text texture shows: the block's columns from 0 to the drawn width
// (the used width, or the ink's end where the ink runs past it).
struct Shown {
  std::vector<long> columns;  // ink per column, zero columns at both ends left out
  std::vector<long> rows;     // ink per row of the block
  long hidden = 0;            // ink in columns that are not drawn
  bool withinUsed = true;     // all ink inside the used width
  int span = 0;               // columns from the first inked to the last
};

Shown ShownInk(const CGLTextureBlock& b, const std::vector<uint8_t>& px) {
  Shown s;
  const int drawn = std::max(b.usedWidth, b.inkWidth),
            drawnRows = std::max(b.usedHeight, b.inkHeight);
  std::vector<long> columns(b.stride, 0);
  s.rows.assign(b.rows, 0);
  for (int y = 0; y < b.rows; y++)
    for (int x = 0; x < b.stride; x++) {
      long c = px[(size_t)y * b.stride + x];
      if (!c) continue;
      if (x >= drawn || y >= drawnRows) s.hidden += c;
      if (x >= b.usedWidth) s.withinUsed = false;
      columns[x] += c;
      s.rows[y] += c;
    }
  size_t a = 0, e = columns.size();
  while (a < e && columns[a] == 0) a++;
  while (e > a && columns[e - 1] == 0) e--;
  s.columns.assign(columns.begin() + a, columns.begin() + e);
  s.span = (int)(e - a);
  return s;
}

// Centred and right-aligned lines show the same ink as left-aligned ones,
// none of it outside what is drawn, and inside the used width wherever it
// fits there; whole lines and lines cut with "...", on the platform server
// and the TrueType server, with faces whose glyphs reach past their
// advances.
TEST_F(MacFontServer, AlignedTextShowsAllItsInk) {
  std::vector<std::pair<std::string, CFontServer*>> servers = {{"platform", &server}};
  std::vector<std::unique_ptr<CFT_FontServer>> faces;
  for (const char* f : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf"}) {
    faces.emplace_back(new CFT_FontServer);
    ASSERT_TRUE(faces.back()->SetFontFile(CQVString(f))) << f;
    servers.push_back({f, faces.back().get()});
  }
  BlockRecorder gl;
  for (auto& [name, fs] : servers)
    for (const char* text : inkcases::kTexts)
      for (int size : inkcases::kSizes) {
        const bool lines = inkcases::SeveralLines(text);
        // Single lines also in a box that cuts the longer ones with "...".
        for (uint32_t box : {4000, lines ? 4000 : 3 * size}) {
          Shown left;
          for (uint32_t flags :
               {0u, (uint32_t)CTextParams::TEXT_CENTER, (uint32_t)CTextParams::TEXT_RIGHT}) {
            CTextParams p = Wrapped(size, box, 4000);
            p.wrapMode = lines ? 1 : 0;
            p.maxLines = 4;
            p.flags = flags;
            gl.blocks.clear();
            gl.pixels.clear();
            CGLDIB* tex = fs->RenderTextTexture(CQVString(text), &p);
            const std::string what = name + " \"" + text + "\" size " + std::to_string(size) +
                                     " box " + std::to_string(box) + " flags " +
                                     std::to_string(flags);
            ASSERT_NE(tex, nullptr) << what;
            gl.ReleaseDIB(tex);
            ASSERT_EQ(gl.blocks.size(), 1u) << what;
            Shown s = ShownInk(gl.blocks[0], gl.pixels[0]);
            EXPECT_EQ(s.hidden, 0) << what;
            if (s.span <= gl.blocks[0].usedWidth) EXPECT_TRUE(s.withinUsed) << what;
            if (flags == 0) {
              left = s;
              continue;
            }
            EXPECT_EQ(s.rows, left.rows) << what;
            if (!lines) EXPECT_EQ(s.columns, left.columns) << what;
          }
        }
      }
}
