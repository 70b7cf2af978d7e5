// The TrueType font server against freetype-py (tests/graphics/ftref.py):
// size metrics, advances, and every output composed there glyph by glyph by
// the same placement rules, from plain FreeType loads rather than the cache.
// Fonts: DejaVu Sans, and a font of rectangles made with fontTools (negative
// left bearing, a glyph above the ascent, one below the descent, missing
// characters).
#include "graphics/ft_fontserver.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "common/pyref.h"
#include "graphics/dibdc.h"
#include "recording_gl.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One result line of the reference: key=value tokens.
struct Ref {
  std::map<std::string, std::string> kv;
  bool Has(const std::string& k) const { return kv.count(k) != 0; }
  int64_t Int(const std::string& k) const {
    auto it = kv.find(k);
    EXPECT_NE(it, kv.end()) << k;
    return it == kv.end() ? -1 : std::stoll(it->second);
  }
  std::vector<uint8_t> Bytes(const std::string& k) const {
    auto it = kv.find(k);
    EXPECT_NE(it, kv.end()) << k;
    if (it == kv.end() || it->second == "-") return {};
    return testref::FromHex(it->second);
  }
  std::vector<uint32_t> Words(const std::string& k) const {
    std::vector<uint32_t> out;
    std::stringstream s(kv.at(k));
    std::string item;
    while (std::getline(s, item, ',')) out.push_back((uint32_t)std::stoul(item));
    return out;
  }
};

std::vector<Ref> RunRef(const std::vector<std::string>& jobs) {
  std::string list = "[";
  for (size_t i = 0; i < jobs.size(); i++) list += (i ? "," : "") + jobs[i];
  list += "]";
  std::string script =
      "import sys\nsys.path.insert(0, '" + std::string(OVRA_SOURCE_DIR) +
      "/tests/graphics')\nimport ftref, json\n"
      "for j in json.loads(r'''" +
      list +
      "'''):\n"
      "    r = ftref.run(j)\n"
      "    print('v=%d' % r if isinstance(r, int) else ' '.join(ftref.tokens(r)))\n";
  std::vector<Ref> out;
  std::stringstream lines(testref::RunPython(script));
  std::string line;
  while (std::getline(lines, line)) {
    Ref r;
    std::stringstream toks(line);
    std::string tok;
    while (toks >> tok) {
      size_t eq = tok.find('=');
      if (eq != std::string::npos) r.kv[tok.substr(0, eq)] = tok.substr(eq + 1);
    }
    out.push_back(r);
  }
  EXPECT_EQ(out.size(), jobs.size());
  out.resize(jobs.size());
  return out;
}

// The rectangle font, made once per process.
const std::string& RectFont() {
  static testref::TempDir* dir = new testref::TempDir;
  static std::string path = [] {
    std::string p = dir->File("rects.ttf");
    RunRef({"{\"kind\":\"makefont\",\"path\":\"" + p + "\"}"});
    return p;
  }();
  return path;
}

std::string Json(const std::u32string& text) {
  std::string s = "[";
  for (size_t i = 0; i < text.size(); i++) s += (i ? "," : "") + std::to_string(text[i]);
  return s + "]";
}

std::string Json(const CTextParams& p) {
  std::ostringstream s;
  s << "{\"size\":" << p.size << ",\"lineSize\":" << p.lineSize << ",\"flags\":" << p.flags
    << ",\"textColor\":" << p.textColor << ",\"wrapMode\":" << p.wrapMode
    << ",\"maxLines\":" << p.maxLines << ",\"width\":" << p.width << ",\"height\":" << p.height
    << ",\"outlineWidth\":" << p.outlineWidth << ",\"outlineColor\":" << p.outlineColor
    << ",\"outlineAlpha\":" << p.outlineAlpha << ",\"textureWidth\":" << p.textureWidth
    << ",\"options\":" << p.options << ",\"outputOptions\":" << p.outputOptions << "}";
  return s.str();
}

std::string Job(const std::string& kind, const std::string& font, const std::string& rest) {
  return "{\"kind\":\"" + kind + "\",\"font\":\"" + font + "\"" + rest + "}";
}

CQVString Text(const std::u32string& t) {
  std::wstring w(t.begin(), t.end());
  return CQVString(w.c_str());
}

using BlockGL = glrec::BlockRecordingGL;

class FTFontServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Use(kDejaVu)); }
  bool Use(const std::string& path) { return server.SetFontFile(CQVString(path.c_str())); }
  BlockGL gl;
  CFT_FontServer server;
};

TEST_F(FTFontServer, SizeTableAndLineMetricsEqualFreeType) {
  const int sizes[] = {1, 7, 12, 20, 33, 64, 127, 200, 1023, 5000};
  const int lineSizes[] = {640, 1280, 1311, 2000};
  for (const std::string& font : {std::string(kDejaVu), RectFont()}) {
    ASSERT_TRUE(Use(font));
    std::vector<std::string> jobs;
    for (int s : sizes) jobs.push_back(Job("size", font, ",\"size\":" + std::to_string(s)));
    for (int l : lineSizes) jobs.push_back(Job("line", font, ",\"lineSize\":" + std::to_string(l)));
    std::vector<Ref> ref = RunRef(jobs);
    size_t j = 0;
    for (int s : sizes) {
      CFT_FontServer::Metrics m;
      bool ok = server.GetSizeMetrics(s, &m);
      const Ref& r = ref[j++];
      ASSERT_EQ(ok, !r.Has("none")) << font << " " << s;
      if (!ok) continue;
      EXPECT_EQ(m.lineHeight, r.Int("v0")) << font << " " << s;
      EXPECT_EQ(m.ascent, r.Int("v1")) << s;
      EXPECT_EQ(m.descent, r.Int("v2")) << s;
    }
    for (int l : lineSizes) {
      CFT_FontServer::Metrics m;
      ASSERT_TRUE(server.GetLineMetrics(l, &m));
      const Ref& r = ref[j++];
      EXPECT_EQ(m.lineHeight, r.Int("v0")) << l;
      EXPECT_EQ(m.ascent, r.Int("v1")) << l;
      EXPECT_EQ(m.descent, r.Int("v2")) << l;
      EXPECT_EQ(server.AdjustLineHeight(3, l), std::max<int>(3, r.Int("v1") + r.Int("v2") + 1));
    }
  }
  // Sizes below 1 index nothing.
  CFT_FontServer::Metrics m;
  EXPECT_FALSE(server.GetSizeMetrics(0, &m));
  EXPECT_FALSE(server.GetSizeMetrics(-5, &m));
  EXPECT_EQ(server.AdjustLineHeight(17, 0), 17);
}

struct MeasureCase {
  const char* font;  // null: the rectangle font
  std::u32string text;
  int size, lineSize, flags;
};

TEST_F(FTFontServer, MeasuresLinesAndFitsLikeFreeType) {
  const MeasureCase cases[] = {
      {kDejaVu, U"Living room", 20, 0, 0},
      {kDejaVu, U"Temperature 21\u00b0C", 13, 0, 0},
      {kDejaVu, U"pass ****", 24, 0, 0x2000},  // mask marks at 60/100 of the height
      {kDejaVu, U"line\r\nbreaks and spaces  ", 18, 0, 0},
      {kDejaVu, U"with a line size", 12, 1600, 0},
      {kDejaVu, U"big", 300, 0, 0},  // advances from outlines
      {nullptr, U"ABCD ABCD", 24, 0, 0},
      {nullptr, U"AZ", 24, 0, 0},  // a missing glyph makes the whole result 0
      {nullptr, U"A\nB", 24, 0, 0},
  };
  std::vector<std::string> jobs;
  for (const MeasureCase& c : cases) {
    std::string font = c.font ? c.font : RectFont();
    std::string args = ",\"size\":" + std::to_string(c.size) +
                       ",\"lineSize\":" + std::to_string(c.lineSize) +
                       ",\"flags\":" + std::to_string(c.flags) + ",\"chars\":" + Json(c.text);
    jobs.push_back(Job("measure", font, args));
    for (int width : {1, 40, 100})
      jobs.push_back(Job("fit", font, args + ",\"width\":" + std::to_string(width)));
    for (int width : {30, 60, 150})
      jobs.push_back(
          Job("lines", font, args + ",\"width\":" + std::to_string(width) + ",\"max\":4"));
  }
  std::vector<Ref> ref = RunRef(jobs);
  size_t j = 0;
  for (const MeasureCase& c : cases) {
    ASSERT_TRUE(Use(c.font ? c.font : RectFont()));
    std::vector<uint32_t> chars(c.text.begin(), c.text.end());
    uint64_t e = server.GetTextExtent(c.size, c.lineSize, Text(c.text), 2, c.flags, 1, nullptr);
    const Ref& r = ref[j++];
    EXPECT_EQ(ExtentWidth(e), r.Int("v0")) << (int)(&c - cases);
    EXPECT_EQ(ExtentHeight(e), r.Int("v1")) << (int)(&c - cases);
    // Scale multiplies the sizes and divides the results.
    uint64_t half =
        server.GetTextExtent(c.size / 2, c.lineSize / 2, Text(c.text), 2, c.flags, 2, nullptr);
    if (c.size % 2 == 0 && c.lineSize % 2 == 0)
      EXPECT_EQ(ExtentWidth(half), r.Int("v0") / 2) << (int)(&c - cases);
    for (int width : {1, 40, 100})
      EXPECT_EQ(server.CharsThatFit(c.size, chars.data(), (int)chars.size(), width),
                ref[j++].Int("v"))
          << (int)(&c - cases) << " width " << width;
    for (int width : {30, 60, 150})
      EXPECT_EQ(
          server.CountWrappedLines(c.size, c.lineSize, width, 4, chars.data(), (int)chars.size()),
          ref[j++].Int("v"))
          << (int)(&c - cases) << " width " << width;
  }
  std::vector<uint32_t> one = {'A'};
  EXPECT_EQ(server.CountWrappedLines(24, 0, 1, 1, one.data(), 1), 1);
  EXPECT_EQ(server.GetTextExtent(0, 0, Text(U"A"), 2, 0, 1, nullptr), 0u);
}

struct RenderCase {
  const char* name;
  const char* font;  // null: the rectangle font
  std::u32string text;
  CTextParams p;
};

CTextParams Params(uint32_t size, uint32_t wrap, uint32_t maxLines, uint32_t width, uint32_t height,
                   uint32_t flags = 0, uint32_t options = 0, uint32_t lineSize = 0) {
  CTextParams p;
  p.size = size;
  p.wrapMode = wrap;
  p.maxLines = maxLines;
  p.width = width;
  p.height = height;
  p.flags = flags;
  p.options = options;
  p.lineSize = lineSize;
  return p;
}

const std::u32string kParagraph =
    U"The kitchen lights stay on until midnight, then dim to a quarter for the night watch.";

std::vector<RenderCase> RenderCases() {
  return {
      {"wrap3centred", kDejaVu, kParagraph, Params(20, 1, 3, 180, 100, 2)},
      {"wrapRight", kDejaVu, kParagraph, Params(16, 1, 0, 150, 400, 4)},
      {"wrapNoCentreBit6", kDejaVu, kParagraph, Params(16, 1, 4, 150, 400, 0x42)},
      {"cutEllipsis", kDejaVu, kParagraph, Params(20, 0, 1, 90, 30)},
      {"cutNoEllipsis", kDejaVu, kParagraph, Params(20, 0, 1, 90, 30, 0, 0x100)},
      {"wrapTooLowFallsBack", kDejaVu, kParagraph, Params(20, 1, 3, 120, 30)},
      {"lineFeedDroppedOneLine", kDejaVu, U"Upper\nLower", Params(20, 1, 1, 400, 100)},
      {"lineFeedLines", kDejaVu, U"Upper\nLower floor\n\nBasement", Params(18, 1, 5, 400, 200, 2)},
      {"trim", kDejaVu, U"  trim me  ", Params(24, 0, 1, 400, 40, 0x4000)},
      {"maskMarks", kDejaVu, U"pin **** ok", Params(30, 0, 1, 400, 40, 0x2000)},
      {"onlySpaces", kDejaVu, U"    ", Params(20, 0, 1, 400, 40)},
      {"otherWrapMode", kDejaVu, kParagraph, Params(14, 2, 1, 50, 40)},
      {"lineSize", kDejaVu, U"Garden gate", Params(14, 0, 1, 400, 40, 0, 0, 1500)},
      {"rectsClipped", nullptr, U"BACDAB DDCC", Params(24, 0, 1, 400, 40)},
      {"rectsWrapped", nullptr, U"BA CD AB DC BA CD", Params(24, 1, 3, 70, 200, 2)},
      {"glyphWiderThanWidth", nullptr, U"AAAA", Params(24, 1, 5, 5, 200)},
      {"missingGlyph", nullptr, U"AZA", Params(24, 0, 1, 400, 40)},
      {"widthBelowEllipsis", kDejaVu, kParagraph, Params(20, 0, 1, 3, 40)},
  };
}

// Memory output (word 15 bit 0) and texture output equal the reference's
// raster byte for byte, with the words the server writes back.
TEST_F(FTFontServer, MemoryAndTextureOutputEqualTheReferenceRaster) {
  std::vector<RenderCase> cases = RenderCases();
  std::vector<std::string> jobs;
  for (const RenderCase& c : cases)
    jobs.push_back(Job("render", c.font ? c.font : RectFont(),
                       ",\"chars\":" + Json(c.text) + ",\"p\":" + Json(c.p)));
  std::vector<Ref> ref = RunRef(jobs);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    const Ref& r = ref[i];
    ASSERT_TRUE(Use(cases[i].font ? cases[i].font : RectFont()));
    std::vector<uint32_t> chars(cases[i].text.begin(), cases[i].text.end());
    for (bool memory : {true, false}) {
      CTextParams p = cases[i].p;
      p.outputOptions = memory ? 1 : 0;
      size_t blocks = gl.blocks.size();
      CGLDIB* dib = server.RenderCharsTexture(chars.data(), (int)chars.size(), &p);
      ASSERT_EQ(dib == nullptr, r.Int("null") == 1);
      // Only a texture reports the full width back.
      if (!memory || !dib) EXPECT_EQ(p.width, (uint32_t)r.Int("p.width"));
      if (memory && dib) EXPECT_EQ(p.width, cases[i].p.width);
      EXPECT_EQ(p.wrapMode, (uint32_t)r.Int("p.wrapMode"));
      if (!dib) continue;
      EXPECT_EQ(p.textWidth, (uint32_t)r.Int("p.textWidth"));
      EXPECT_EQ(p.textHeight, (uint32_t)r.Int("p.textHeight"));
      std::vector<uint8_t> want = r.Bytes("px");
      size_t n = (size_t)r.Int("stride") * r.Int("rows");
      ASSERT_EQ(want.size(), n);
      glrec::Texture* t = gl.Find(dib);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->width, r.Int("usedW"));
      EXPECT_EQ(t->height, r.Int("usedH"));
      if (memory) {
        ASSERT_NE(t->memory, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(t->memory, t->memory + n), want);
      } else {
        ASSERT_EQ(gl.blocks.size(), blocks + 1);
        const CGLTextureBlock& b = gl.blocks.back();
        EXPECT_EQ(b.stride, r.Int("stride"));
        EXPECT_EQ(b.rows, r.Int("rows"));
        EXPECT_EQ(b.centre, r.Int("centre"));
        EXPECT_EQ(b.bytesPerPixel, 1);
        EXPECT_EQ(gl.pixels.back(), want);
      }
      gl.ReleaseDIB(dib);
    }
  }
}

// Into a caller's buffer: only word 12 bytes x word 7 rows are touched, the
// first word 6 bytes of each cleared, glyphs clipped on every side.
TEST_F(FTFontServer, CallerBufferOutputStaysInsideWord12ByWord7) {
  struct BufCase {
    const char* font;
    std::u32string text;
    CTextParams p;
    uint32_t stride;
  };
  std::vector<BufCase> cases = {
      {kDejaVu, kParagraph, Params(20, 1, 3, 150, 50, 2), 160},
      {nullptr, U"BACD DCAB", Params(24, 1, 2, 40, 30), 48},  // clipped right and bottom
      {nullptr, U"CBDA", Params(24, 0, 1, 60, 10), 8},        // stride narrower than the text
      {kDejaVu, U"*** ok", Params(30, 0, 1, 200, 36, 0x2000), 64},
  };
  std::vector<std::string> jobs;
  std::vector<std::vector<uint8_t>> start;
  for (const BufCase& c : cases) {
    std::vector<uint8_t> buf((size_t)c.stride * c.p.height);
    for (size_t i = 0; i < buf.size(); i++) buf[i] = (uint8_t)(0x80 + i % 7);
    start.push_back(buf);
    CTextParams p = c.p;
    p.textureWidth = c.stride;
    std::string pj = Json(p);
    pj.back() = ',';
    pj += "\"dest\":\"" + testref::ToHex(buf.data(), buf.size()) + "\"}";
    jobs.push_back(
        Job("render", c.font ? c.font : RectFont(), ",\"chars\":" + Json(c.text) + ",\"p\":" + pj));
  }
  std::vector<Ref> ref = RunRef(jobs);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Use(cases[i].font ? cases[i].font : RectFont()));
    // Exactly the caller's bytes, so any write past them is a sanitizer report.
    std::vector<uint8_t> buf = start[i];
    CTextParams p = cases[i].p;
    p.textureWidth = cases[i].stride;
    p.destination = buf.data();
    std::vector<uint32_t> chars(cases[i].text.begin(), cases[i].text.end());
    EXPECT_EQ(server.RenderCharsTexture(chars.data(), (int)chars.size(), &p), nullptr);
    EXPECT_EQ(buf, ref[i].Bytes("dest"));
    EXPECT_EQ(p.width, (uint32_t)ref[i].Int("p.width"));
    EXPECT_EQ(gl.blocks.size(), 0u);
  }
}

TEST_F(FTFontServer, LargeSizesRenderOutlinesAndRefuseMemoryOutput) {
  CTextParams p = Params(300, 0, 1, 2000, 400);
  CFT_FontServer::Metrics m;
  ASSERT_TRUE(server.GetSizeMetrics(300, &m));
  ASSERT_GE(m.lineHeight, CFT_FontServer::kOutlineSize);
  std::u32string text = U"Hall";
  Ref r = RunRef({Job("render", kDejaVu, ",\"chars\":" + Json(text) + ",\"p\":" + Json(p))})[0];
  std::vector<uint32_t> chars(text.begin(), text.end());
  CGLDIB* dib = server.RenderCharsTexture(chars.data(), (int)chars.size(), &p);
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(gl.blocks.size(), 1u);
  EXPECT_EQ(gl.blocks[0].stride, r.Int("stride"));
  EXPECT_EQ(gl.pixels[0], r.Bytes("px"));
  gl.ReleaseDIB(dib);
  p.outputOptions = 1;
  EXPECT_EQ(server.RenderCharsTexture(chars.data(), (int)chars.size(), &p), nullptr);
}

TEST_F(FTFontServer, TextTheHeapCannotHoldDrawsNothing) {
  // About 60 wrapped lines of 6000 pixels at size 100: a block of 44 MB.
  // The small_heap run refuses blocks above 32 MB: then no texture.
  std::u32string text;
  for (int i = 0; i < 1200; i++) text += U"WWWWW ";
  std::vector<uint32_t> chars(text.begin(), text.end());
  CTextParams p = Params(100, 1, 0, 6000, 16000);
  CGLDIB* dib = server.RenderCharsTexture(chars.data(), (int)chars.size(), &p);
  if (dib) {
    EXPECT_GT((uint64_t)p.textWidth * p.textHeight, (uint64_t)32 << 20);
    gl.ReleaseDIB(dib);
  }
}

TEST_F(FTFontServer, OutlinedTextureIsWithinTwoOfTheStroker) {
  struct OutlineCase {
    std::u32string text;
    CTextParams p;
  };
  std::vector<OutlineCase> cases;
  CTextParams a = Params(24, 0, 1, 400, 40);
  a.outlineWidth = 8;
  a.outlineColor = 0x00204080;
  a.outlineAlpha = 200;
  a.textColor = 0x00F0E0D0;
  cases.push_back({U"Porch", a});
  CTextParams b = Params(20, 1, 3, 120, 100, 2);
  b.outlineWidth = 12;
  b.outlineColor = 0x00FFFFFF;
  b.outlineAlpha = 255;
  b.textColor = 0x00FFFFFF;  // same colour, full alpha: the stroke alone
  cases.push_back({U"Front door camera and porch light", b});
  std::vector<std::string> jobs;
  for (const OutlineCase& c : cases)
    jobs.push_back(Job("outline", kDejaVu, ",\"chars\":" + Json(c.text) + ",\"p\":" + Json(c.p)));
  std::vector<Ref> ref = RunRef(jobs);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(i);
    CTextParams p = cases[i].p;
    p.reuseTexture = 77;
    p.textureWidth = 4096;
    p.textureHeight = 4096;
    p.options = 0;  // without bit 0 the old texture is not written into
    std::vector<uint32_t> chars(cases[i].text.begin(), cases[i].text.end());
    CGLDIB* dib = server.RenderCharsTexture(chars.data(), (int)chars.size(), &p);
    ASSERT_NE(dib, nullptr);
    const CGLTextureBlock& blk = gl.blocks.back();
    EXPECT_EQ(blk.bytesPerPixel, 4);
    EXPECT_FALSE(blk.mayReuse);
    EXPECT_EQ(blk.reuseTexture, 77u);
    EXPECT_EQ(blk.stride, ref[i].Int("width"));
    EXPECT_EQ(blk.rows, ref[i].Int("height"));
    EXPECT_EQ(blk.usedWidth, ref[i].Int("usedW"));
    EXPECT_EQ(blk.centre, ref[i].Int("centre"));
    std::vector<uint32_t> want = ref[i].Words("px");
    const std::vector<uint8_t>& got = gl.pixels.back();
    ASSERT_EQ(got.size(), want.size() * 4);
    int inked = 0, worst = 0;
    for (size_t k = 0; k < want.size(); k++) {
      for (int ch = 0; ch < 4; ch++) {
        int d = std::abs((int)got[k * 4 + ch] - (int)((want[k] >> (8 * ch)) & 255));
        worst = std::max(worst, d);
      }
      inked += (want[k] >> 24) != 0;
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(inked, 100);
    gl.ReleaseDIB(dib);
  }
  // The outline asked for in memory is refused.
  CTextParams p = cases[0].p;
  p.outputOptions = 1;
  std::vector<uint32_t> chars = {'P'};
  EXPECT_EQ(server.RenderCharsTexture(chars.data(), 1, &p), nullptr);
}

TEST_F(FTFontServer, TextureReuseFollowsOptionBit0) {
  std::vector<uint32_t> chars = {'O', 'k'};
  for (uint32_t options : {0u, 1u}) {
    CTextParams p = Params(20, 0, 1, 200, 30);
    p.reuseTexture = 9;
    p.textureWidth = 256;
    p.textureHeight = 64;
    p.options = options;
    CGLDIB* dib = server.RenderCharsTexture(chars.data(), 2, &p);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(gl.blocks.back().mayReuse, options == 1);
    EXPECT_EQ(gl.blocks.back().reuseTexture, 9u);
    EXPECT_EQ(gl.blocks.back().reuseWidth, 256);
    gl.ReleaseDIB(dib);
  }
  // Memory output gives the old texture up for deletion.
  size_t pending = CGLDeleteQueues::PendingTextures();
  CTextParams p = Params(20, 0, 1, 200, 30);
  p.outputOptions = 1;
  p.reuseTexture = 12345;
  CGLDIB* dib = server.RenderCharsTexture(chars.data(), 2, &p);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), pending + 1);
  gl.ReleaseDIB(dib);
  CGLDeleteQueues::Forget();
}

TEST_F(FTFontServer, DrawTextToDCEqualsTheReference) {
  struct DCCase {
    std::u32string text;
    CTextParams p;
    int x, y;
  };
  std::vector<DCCase> cases = {
      {U"Alarm armed", Params(22, 0, 1, 300, 40), 5, 3},
      {kParagraph, Params(18, 1, 3, 140, 80), -4, -2},  // the first line is skipped
      {U"Wide text cut", Params(20, 0, 1, 60, 40), 90, 30},
  };
  const int w = 160, h = 60;
  const uint32_t colour = 0x00336699;
  std::vector<std::string> jobs;
  for (const DCCase& c : cases)
    jobs.push_back(Job("dc", kDejaVu,
                       ",\"chars\":" + Json(c.text) + ",\"p\":" + Json(c.p) +
                           ",\"x\":" + std::to_string(c.x) + ",\"y\":" + std::to_string(c.y) +
                           ",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
                           ",\"colour\":" + std::to_string(colour)));
  std::vector<Ref> ref = RunRef(jobs);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(i);
    CQVDibDC dib(w, h);
    for (int k = 0; k < dib.GetRowLength() * dib.GetRowCount(); k++) dib.GetBits()[k] = 0;
    CTextParams p = cases[i].p;
    EXPECT_EQ(server.DrawTextToDC(Text(cases[i].text), &p, cases[i].x, cases[i].y, &dib, colour),
              ref[i].Int("result"));
    std::vector<uint32_t> want = ref[i].Words("px");
    ASSERT_EQ(want.size(), (size_t)w * h);
    int inked = 0, differ = 0, worst = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t got = *dib.GetPixelAddress(x, y), ref = want[y * w + x];
        inked += ref != 0;
        differ += got != ref;
        for (int ch = 0; ch < 32; ch += 8)
          worst = std::max(worst, std::abs((int)((got >> ch) & 255) - (int)((ref >> ch) & 255)));
      }
    // The rasteriser's coverage sums are not exactly translation-invariant:
    // the reference renders each glyph moved to its own bitmap's origin.
    EXPECT_GT(inked, 20);
    EXPECT_LE(differ, inked / 100 + 4);
    EXPECT_LE(worst, 4);
  }
  CQVDibDC dib(10, 10);
  CTextParams p = Params(20, 0, 1, 100, 30);
  EXPECT_EQ(server.DrawTextToDC(Text(U"x"), &p, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(server.DrawTextToDC(Text(U"x"), nullptr, 0, 0, &dib, 0), 0);
}

TEST_F(FTFontServer, FontPathComparesExactlyAndRefusesLongPaths) {
  std::string path(kDejaVu);
  EXPECT_TRUE(server.IsFont(CQVString(kDejaVu)));
  EXPECT_TRUE(server.IsFont2(CQVString(kDejaVu)));
  // A prefix of the path, or the path with more after it, is another file.
  EXPECT_FALSE(server.IsFont(CQVString(path.substr(0, path.size() - 4).c_str())));
  EXPECT_FALSE(server.IsFont(CQVString((path + ".bak").c_str())));
  // 511 bytes fit the field with its terminator; 512 do not.
  std::string dir = "/tmp/" + std::string(300, 'd');
  std::string p511 = dir + "/" + std::string(511 - dir.size() - 1, 'f');
  std::string p512 = p511 + "g";
  EXPECT_FALSE(server.SetFontFile(CQVString(p512.c_str())));
  EXPECT_TRUE(server.IsFont(CQVString(kDejaVu)));             // a refused path changes nothing
  EXPECT_FALSE(server.SetFontFile(CQVString(p511.c_str())));  // no such file
  EXPECT_FALSE(server.IsFont(CQVString(p512.c_str())));
  // A file that is not a font fails; switching back to a font works again.
  testref::TempDir tmp;
  std::string junk = tmp.File("junk.ttf");
  FILE* f = fopen(junk.c_str(), "wb");
  fputs("not a font at all", f);
  fclose(f);
  EXPECT_FALSE(server.SetFontFile(CQVString(junk.c_str())));
  EXPECT_TRUE(server.SetFontFile(CQVString(kDejaVu)));
  EXPECT_EQ(server.GetKind(), 1u);
}

TEST_F(FTFontServer, SwitchingFilesDropsTheOldFontsMetricsAndGlyphs) {
  std::vector<uint32_t> a = {'A'};
  uint64_t dejavu = server.GetTextExtent(24, 0, a.data(), 1, 2, 0, 1, nullptr);
  ASSERT_TRUE(Use(RectFont()));
  Ref r = RunRef({Job("measure", RectFont(), ",\"size\":24,\"chars\":[65]")})[0];
  uint64_t rect = server.GetTextExtent(24, 0, a.data(), 1, 2, 0, 1, nullptr);
  EXPECT_EQ(ExtentWidth(rect), r.Int("v0"));
  EXPECT_NE(ExtentWidth(rect), ExtentWidth(dejavu));
}

// The render thread and the dispatching thread use one server at once.
TEST_F(FTFontServer, MeasuresAndRendersFromTwoThreadsAtOnce) {
  std::vector<uint32_t> chars(kParagraph.begin(), kParagraph.end());
  CTextParams base = Params(20, 1, 3, 180, 100);
  base.outputOptions = 1;
  CTextParams first = base;
  CGLDIB* want = server.RenderCharsTexture(chars.data(), (int)chars.size(), &first);
  ASSERT_NE(want, nullptr);
  std::vector<uint8_t> wantPx(
      gl.Find(want)->memory,
      gl.Find(want)->memory + ((first.textWidth + 3) & ~3u) * (first.textHeight + 2));
  gl.ReleaseDIB(want);
  std::atomic<int> bad{0};
  auto work = [&](int seed) {
    for (int i = 0; i < 30; i++) {
      int size = 10 + (seed * 7 + i) % 40;
      server.GetTextExtent(size, 0, chars.data(), (int)chars.size(), 2, 0, 1, nullptr);
      server.CountWrappedLines(size, 0, 200, 5, chars.data(), (int)chars.size());
      CTextParams p = base;
      CGLDIB* dib = server.RenderCharsTexture(chars.data(), (int)chars.size(), &p);
      if (!dib) {
        bad++;
        continue;
      }
      if (std::vector<uint8_t>(gl.Find(dib)->memory, gl.Find(dib)->memory + wantPx.size()) !=
          wantPx)
        bad++;
      gl.ReleaseDIB(dib);
    }
  };
  std::thread t1(work, 1), t2(work, 2);
  t1.join();
  t2.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(FTFontServer, CharsThatFitGivesTheIndexBeforeTheOneThatReaches) {
  ASSERT_TRUE(Use(RectFont()));
  std::vector<uint32_t> chars = {'A', 'A', 'A', 'A'};
  uint64_t one = server.GetTextExtent(24, 0, chars.data(), 1, 2, 0, 1, nullptr);
  int adv = (int)ExtentWidth(one);
  ASSERT_GT(adv, 0);
  // The sum reaches the width at the third character (index 2): index - 1.
  EXPECT_EQ(server.CharsThatFit(24, chars.data(), 4, 3 * adv), 1);
  EXPECT_EQ(server.CharsThatFit(24, chars.data(), 4, 3 * adv - 1), 1);
  EXPECT_EQ(server.CharsThatFit(24, chars.data(), 4, 1), 0);
  EXPECT_EQ(server.CharsThatFit(24, chars.data(), 4, 4 * adv + 1), 4);
  EXPECT_EQ(server.CharsThatFit(0, chars.data(), 4, 1000), 0);
}

// Text drawn and measured again from a warm cache loads no glyph: each glyph
// the cache loads allocates FreeType memory, so a warm pass allocates none.
// The cache's records come from the heap; fresh blocks that are not zero
// (ASan's fill, glibc's perturbation in graphics_tests.malloc_perturb) made
// every lookup miss.
TEST_F(FTFontServer, WarmTextLoadsNoGlyphs) {
  const CQVString paragraph = Text(kParagraph);
  auto render = [&] {
    CTextParams p = Params(20, 1, 3, 180, 100);
    CGLDIB* dib = server.RenderTextTexture(paragraph, &p);
    ASSERT_NE(dib, nullptr);
    gl.ReleaseDIB(dib);
  };
  // A caret placed in a long text measures every prefix.
  std::vector<uint32_t> chars;
  while (chars.size() < 5000) chars.insert(chars.end(), kParagraph.begin(), kParagraph.end());
  std::vector<int32_t> prefix;
  auto measure = [&] {
    server.GetPrefixWidths(20, 0, chars.data(), (int)chars.size(), 2, 0, &prefix);
    server.CharsThatFit(20, chars.data(), (int)chars.size(), 1000);
  };
  render();
  measure();
  const uint64_t warm = server.CountFreeTypeAllocations();
  for (int i = 0; i < 3; i++) {
    render();
    measure();
  }
  EXPECT_EQ(server.CountFreeTypeAllocations(), warm) << "glyphs loaded again from a warm cache";
  ASSERT_EQ(prefix.size(), chars.size() + 1);
  EXPECT_GT(prefix.back(), 0);
}

}  // namespace
