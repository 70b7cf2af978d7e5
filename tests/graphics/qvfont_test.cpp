// The bitmap font server against files written by a Python writer from the
// file's table (tests/graphics/qvfontref.py) and a Python renderer of both
// glyph codings; hostile files must fail without touching the loaded fonts.
#include "graphics/qvfont.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "common/pyref.h"
#include "recording_gl.h"
#include "util/qvmemfile.h"

namespace {

std::string Py(const std::string& body) {
  return "import sys\nsys.path.insert(0, '" + std::string(OVRA_SOURCE_DIR) +
         "/tests/graphics')\nfrom qvfontref import *\n" + body;
}

std::string Json(const std::u32string& text) {
  std::string s = "[";
  for (size_t i = 0; i < text.size(); i++) s += (i ? "," : "") + std::to_string(text[i]);
  return s + "]";
}

CQVString Text(const std::u32string& t) {
  std::wstring w(t.begin(), t.end());
  return CQVString(w.c_str());
}

using BlockGL = glrec::BlockRecordingGL;

// Fonts of heights 11 (2-bit), 16 (run-length), 24 (2-bit) and 40
// (run-length) in the cache folder's "ZELVIEWER.FONT".
class QVFontServer : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", m_dir.Path().c_str(), 1);
    m_path = CQVString(m_dir.File("ovra/ZELVIEWER.FONT").c_str());
    Write("open(sys.argv[1], 'wb').write(font_file([(11, 2), (16, 1), (24, 0), (40, 1)]))");
    ASSERT_TRUE(m_server.LoadFonts(0));
  }
  void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
  // Runs the script with the font file's path as its argument.
  void Write(const std::string& script) {
    std::string full =
        Py("sys.argv = ['', '" + m_dir.File("ovra/ZELVIEWER.FONT") + "']\n" +
           "import os\nos.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\n" + script + "\n");
    testref::RunPython(full);
  }
  testref::TempDir m_dir;
  CQVString m_path;
  BlockGL m_gl;
  CQVFontServer m_server;
};

TEST_F(QVFontServer, LoadsEveryRecordInFileOrder) {
  ASSERT_EQ(m_server.GetFontCount(), 4);
  const uint32_t heights[] = {11, 16, 24, 40}, modes[] = {2, 1, 0, 1};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(m_server.GetFont(i)->GetHeight(), heights[i]);
    EXPECT_EQ(m_server.GetFont(i)->GetMode(), modes[i]);
    EXPECT_EQ(m_server.SizeOfFontIndex(i), (int)heights[i]);
  }
  EXPECT_EQ(m_server.SizeOfFontIndex(4), 0);
  EXPECT_EQ(m_server.SizeOfFontIndex(-1), 0);
}

TEST_F(QVFontServer, SizeSelection) {
  struct Case {
    int size, index, nearest;
  };
  const Case cases[] = {{1, 0, 11},  {10, 0, 11},  {11, 0, 11}, {15, 0, 11},
                        {16, 1, 16}, {23, 1, 16},  {24, 2, 24}, {39, 2, 24},
                        {40, 3, 40}, {500, 3, 40}, {-3, 0, 11}};
  for (const Case& c : cases) {
    EXPECT_EQ(m_server.FontIndexForSize(c.size), c.index) << c.size;
    EXPECT_EQ(m_server.NearestFontSize(c.size), c.nearest) << c.size;
  }
  CQVFontServer empty;
  EXPECT_EQ(empty.FontIndexForSize(20), -1);
  EXPECT_EQ(empty.NearestFontSize(20), 0);
  EXPECT_EQ(empty.GetTextExtent(20, 0, CQVString("abc"), 2, 0, 1, nullptr), 0u);
}

TEST_F(QVFontServer, MeasuresWithTheNearestFontOfTheLimitedSize) {
  std::string out = testref::RunPython(
      Py("for h, m in ((11, 2), (40, 1)):\n"
         "    print(*Font(h, m).measure([ord(c) for c in 'Hall\\nway lights']))\n"));
  std::istringstream in(out);
  int w11, h11, w40, h40;
  in >> w11 >> h11 >> w40 >> h40;
  CQVString text(L"Hall\nway lights");
  // Sizes below 12 measure with the font nearest 11; above 199 with 199's.
  for (int size : {5, 11}) {
    int half = -1;
    uint64_t e = m_server.GetTextExtent(size, 0, text, 2, 0, 1, &half);
    EXPECT_EQ(ExtentWidth(e), (uint32_t)w11) << size;
    EXPECT_EQ(ExtentHeight(e), (uint32_t)h11) << size;
    EXPECT_EQ(half, h11 / 2);
  }
  uint64_t e = m_server.GetTextExtent(500, 0, text, 2, 0, 1, nullptr);
  EXPECT_EQ(ExtentWidth(e), (uint32_t)w40);
  EXPECT_EQ(ExtentHeight(e), (uint32_t)h40);
  // Characters past the glyph table have no advance.
  std::wstring far = L"A";
  far += (wchar_t)0x1F600;
  EXPECT_EQ(ExtentWidth(m_server.GetTextExtent(11, 0, CQVString(far.c_str()), 2, 0, 1, nullptr)),
            ExtentWidth(m_server.GetTextExtent(11, 0, CQVString(L"A"), 2, 0, 1, nullptr)));
  std::vector<uint32_t> chars = {'a'};
  EXPECT_EQ(m_server.GetTextExtent(11, 0, chars.data(), 1, 2, 0, 1, nullptr), 0u);
  EXPECT_EQ(m_server.CharsThatFit(11, chars.data(), 1, 100), 0);
}

struct RenderCase {
  const char* name;
  std::u32string text;
  int size, height;  // requested size, height of the font used
  int mode;          // of that font
  uint32_t width, wrap, maxLines, flags;
};

TEST_F(QVFontServer, TexturesEqualThePythonRendererOfBothCodings) {
  const std::u32string para = U"Porch light, garden-path and gate/door sensors report here";
  const RenderCase cases[] = {
      {"fits2bit", U"Kitchen 21", 12, 11, 2, 400, 0, 0, 0},
      {"fitsRle", U"Kitchen 21", 17, 16, 1, 400, 0, 0, 0},
      {"fitsEvenWrapping", U"Short", 24, 24, 0, 400, 1, 3, 0},
      {"cutEllipsis2bit", para, 24, 24, 0, 90, 0, 0, 0},
      {"cutEllipsisRle", para, 40, 40, 1, 150, 0, 0, 0},
      {"wrap2bit", para, 11, 11, 2, 70, 1, 4, 0},
      {"wrapRleLeft", para, 16, 16, 1, 90, 1, 0, 1},
      {"wrapLastLineCut", para, 24, 24, 0, 110, 1, 2, 0},
      {"lineFeeds", U"one\ntwo\r\n\nthree", 16, 16, 1, 400, 0, 0, 0},
      {"tooNarrow", U"WWWW", 40, 40, 1, 3, 1, 5, 0},
  };
  std::string script;
  for (const RenderCase& c : cases)
    script += "r = Font(" + std::to_string(c.height) + ", " + std::to_string(c.mode) + ").render(" +
              Json(c.text) + ", " + std::to_string(c.width) + ", " + std::to_string(c.wrap) + ", " +
              std::to_string(c.maxLines) + ", " + std::to_string(c.flags) +
              ")\nprint('none' if r is None else '%d %d %d %d %s' % (r['stride'], r['rows'], "
              "r['w'], r['h'], r['px']))\n";
  std::istringstream out(testref::RunPython(Py(script)));
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    CTextParams p;
    p.size = c.size;
    p.width = c.width;
    p.wrapMode = c.wrap;
    p.maxLines = c.maxLines;
    p.flags = c.flags;
    p.height = 1000;
    size_t before = m_gl.blocks.size();
    CGLDIB* dib = m_server.RenderTextTexture(Text(c.text), &p);
    if (line == "none") {
      EXPECT_EQ(dib, nullptr);
      continue;
    }
    ASSERT_NE(dib, nullptr);
    ASSERT_EQ(m_gl.blocks.size(), before + 1);
    std::istringstream f(line);
    int stride, rows, w, h;
    std::string hex;
    f >> stride >> rows >> w >> h >> hex;
    const CGLTextureBlock& b = m_gl.blocks.back();
    EXPECT_EQ(b.stride, stride);
    EXPECT_EQ(b.rows, rows);
    EXPECT_EQ(b.usedWidth, w);
    EXPECT_EQ(b.usedHeight, h);
    EXPECT_EQ(b.centre, h / 2);
    EXPECT_EQ(m_gl.pixels.back(), testref::FromHex(hex));
    m_gl.ReleaseDIB(dib);
  }
  // Text that does not fit ends in the ellipsis.
  const CQVFont* f24 = m_server.GetFont(2);
  CTextParams p;
  p.size = 24;
  p.width = 90;
  std::vector<uint32_t> laid = m_server.LayOut(*f24, CFontServer::ToChars(Text(para)), p);
  ASSERT_GE(laid.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(laid.end() - 3, laid.end()),
            (std::vector<uint32_t>{'.', '.', '.'}));
}

// Each hostile file fails cleanly and leaves the loaded fonts as they were.
TEST_F(QVFontServer, HostileFilesFailAndKeepTheFonts) {
  struct Hostile {
    const char* name;
    std::string script;
  };
  const std::string one = "font_record(12, 2, [65, 66])";
  const Hostile cases[] = {
      {"compressed 20,000,001", "d = font_file([(12, 2)], packed_size=20000001)"},
      {"uncompressed 40,000,001", "d = font_file([(12, 2)], plain_size=40000001)"},
      {"negative compressed", "d = font_file([(12, 2)], packed_size=-5)"},
      {"negative uncompressed", "d = font_file([(12, 2)], plain_size=-1)"},
      {"uncompressed smaller than the stream", "d = font_file([(12, 2)], plain_size=1000)"},
      {"compressed past the end", "d = font_file([(12, 2)])\nd = d[:-10]"},
      {"record past the end", "d = font_file([], count=1, records=" + one + "[:-7])"},
      {"record length past the data",
       "r = " + one + "\nd = font_file([], count=1, records=struct.pack('<I', 999999) + r[4:])"},
      {"stride x rows over 32 bits",
       "r = bytearray(" + one +
           ")\nr[12:20] = struct.pack('<II', 0x10000, 0x10001)\nd = font_file([], count=1, "
           "records=bytes(r))"},
      {"height 0", "r = bytearray(" + one +
                       ")\nr[4:8] = struct.pack('<I', 0)\nd = font_file([], count=1, "
                       "records=bytes(r))"},
      {"height 1025", "r = bytearray(" + one +
                          ")\nr[4:8] = struct.pack('<I', 1025)\nd = font_file([], count=1, "
                          "records=bytes(r))"},
      {"no records", "d = font_file([], count=0, records=b'x')"},
      {"not zlib", "d = font_file([(12, 2)])\nd = d[:-40] + bytes(40)"},
      {"cut header", "d = string_record('Arial') + b'\\0\\0'"},
      {"empty", "d = b''"},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.script + "\nopen(sys.argv[1], 'wb').write(d)");
    EXPECT_FALSE(m_server.LoadFonts(0));
    ASSERT_EQ(m_server.GetFontCount(), 4);
    EXPECT_EQ(m_server.GetFont(3)->GetHeight(), 40u);
  }
  unlink(m_dir.File("ovra/ZELVIEWER.FONT").c_str());
  EXPECT_FALSE(m_server.LoadFonts(0));
  EXPECT_EQ(m_server.GetFontCount(), 4);
}

// Glyph offsets past the bitmap, advances wider than the rows: reads stay in
// the font's bitmap, writes in the text bitmap (the sanitizers watch both).
TEST_F(QVFontServer, GlyphsPointingPastTheBitmapRenderWithinBounds) {
  Write(
      "r = bytearray(font_record(12, 2, [65, 66]))\n"
      "t = 20\n"
      "r[t + 65 * 4:t + 66 * 4] = struct.pack('<I', 200 | (0xFFFFFF << 8))\n"
      "r[t + 66 * 4:t + 67 * 4] = struct.pack('<I', 255 | (3 << 8))\n"
      "r2 = bytearray(font_record(16, 1, [65, 66]))\n"
      "r2[t + 65 * 4:t + 66 * 4] = struct.pack('<I', 255 | (0xFFFF00 << 8))\n"
      "d = font_file([], count=2, records=bytes(r) + bytes(r2))\n"
      "open(sys.argv[1], 'wb').write(d)");
  ASSERT_TRUE(m_server.LoadFonts(0));
  ASSERT_EQ(m_server.GetFontCount(), 2);
  for (int size : {12, 16}) {
    CTextParams p;
    p.size = size;
    p.width = 5000;
    CGLDIB* dib = m_server.RenderTextTexture(CQVString("ABAB\nBA"), &p);
    ASSERT_NE(dib, nullptr);
    m_gl.ReleaseDIB(dib);
  }
}

TEST_F(QVFontServer, TextTheHeapCannotHoldDrawsNothing) {
  // One line of 150 characters 22 wide in the 40-pixel font, then 400 empty
  // lines: 3304 x 16001 bytes, more than 32 MB. The small_heap run refuses
  // blocks above that: then no texture.
  std::string text(150, 'E');
  text += std::string(400, '\n');
  CTextParams p;
  p.size = 40;
  p.width = 16000;
  CGLDIB* dib = m_server.RenderTextTexture(CQVString(text.c_str()), &p);
  if (dib) {
    ASSERT_FALSE(m_gl.blocks.empty());
    EXPECT_GT((uint64_t)m_gl.blocks.back().stride * m_gl.blocks.back().rows, (uint64_t)32 << 20);
    m_gl.ReleaseDIB(dib);
  }
}

TEST_F(QVFontServer, ACheckingLoadWantsTheExpectedNameAndSize) {
  CQVFontServer fresh;
  EXPECT_TRUE(fresh.LoadFonts(0));
  // The expected size is 0, which no file has.
  EXPECT_FALSE(fresh.LoadFonts(1));
  std::string bytes = testref::ReadWholeFile(m_dir.File("ovra/ZELVIEWER.FONT"));
  CMemoryFile mem;
  ASSERT_TRUE(mem.Open(CQVFile::MODE_WRITE));
  mem.Write(bytes.data(), (uint32_t)bytes.size());
  mem.Seek(0, 0);
  EXPECT_TRUE(fresh.LoadFontsFrom(&mem, 0, 0));
  mem.Seek(0, 0);
  EXPECT_FALSE(fresh.LoadFontsFrom(&mem, 1, (uint32_t)bytes.size()));
  mem.Seek(0, 0);
  EXPECT_TRUE(fresh.LoadFontsFrom(&mem, 1, 0));  // name "Arial", size as expected
}

}  // namespace
