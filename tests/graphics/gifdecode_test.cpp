// GIF decoding compared with giflib decoding the same files: files written
// by ImageMagick and by a Python GIF writer with its own LZW encoder
// (widths not a multiple of 4, interlacing, local tables, code sizes 2 to 8,
// a full code table without a clear code, animation), plus hostile headers
// and truncated data.
#include "graphics/gifdecode.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "graphics/alphadib.h"
#include "platform/programkind.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
  std::string s = testref::ReadWholeFile(path);
  return Bytes(s.begin(), s.end());
}

CQVDibDC* Decode(const Bytes& b, bool alpha, bool key) {
  return DecodeGIFKeyed(b.data(), (uint32_t)b.size(), alpha, key);
}

// What the decoder must produce for a file, computed from giflib's decode of
// the last frame and the transparency rules.
struct Expected {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // width x height
};

Expected FromGiflib(const std::string& path, bool alpha, bool key) {
  Expected e;
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) return e;
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    DGifCloseFile(gif, &err);
    return e;
  }
  // Transparent entries of the global table stay cleared for later frames.
  bool globalCleared[256] = {};
  int last = gif->ImageCount - 1;
  int transparent = -1;
  for (int i = 0; i <= last; i++) {
    GraphicsControlBlock gcb;
    int t = -1;
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) t = gcb.TransparentColor;
    if (alpha && t >= 0 && gif->SavedImages[i].ImageDesc.ColorMap == nullptr &&
        gif->SColorMap != nullptr && t < gif->SColorMap->ColorCount)
      globalCleared[t] = true;
    if (i == last) transparent = t;
  }
  const SavedImage& img = gif->SavedImages[last];
  const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
  const bool global = img.ImageDesc.ColorMap == nullptr;
  uint32_t pal[256] = {};
  for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; i++) {
    const GifColorType& c = map->Colors[i];
    pal[i] = c.Red | c.Green << 8 | (uint32_t)c.Blue << 16;
    if (global && globalCleared[i]) pal[i] = 0;
  }
  const int w = img.ImageDesc.Width, h = img.ImageDesc.Height, stride = (w + 3) & ~3;
  std::vector<int> idx((size_t)stride * h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < stride; x++) {
      idx[(size_t)y * stride + x] =
          x < w ? img.RasterBits[(size_t)y * w + x] : (alpha && transparent > 0 ? transparent : 0);
    }
  }
  if (transparent < 0 && key) transparent = idx[0];
  e.ok = true;
  e.width = stride;
  e.height = h;
  for (int v : idx) {
    if (!alpha) {
      e.pixels.push_back(pal[v]);
    } else {
      e.pixels.push_back(v == transparent ? 0 : pal[v] | 0xFF000000);
    }
  }
  DGifCloseFile(gif, &err);
  return e;
}

void CompareWithGiflib(const std::string& path, const std::string& name) {
  Bytes data = ReadBytes(path);
  ASSERT_FALSE(data.empty()) << name;
  for (int mode = 0; mode < 4; mode++) {
    const bool alpha = mode & 1, key = mode & 2;
    Expected e = FromGiflib(path, alpha, key);
    ASSERT_TRUE(e.ok) << name << ": giflib cannot read it";
    CQVDibDC* dib = Decode(data, alpha, key);
    ASSERT_NE(dib, nullptr) << name << " alpha " << alpha;
    EXPECT_EQ(dib->GetAlphaDIB() != nullptr, alpha) << name;
    EXPECT_EQ(dib->GetWidth(), e.width) << name;
    EXPECT_EQ(dib->GetHeight(), e.height) << name;
    std::vector<uint32_t> got;
    for (int y = 0; y < e.height; y++)
      for (int x = 0; x < e.width; x++) got.push_back(dib->GetPixel(x, y));
    EXPECT_EQ(got, e.pixels) << name << " alpha " << alpha << " key " << key;
    if (alpha) EXPECT_EQ(dib->GetAlphaDIB()->GetAlphaFlags(), 1u);
    delete dib;
  }
}

// A GIF writer with its own LZW encoder. `freeze` keeps coding with a full
// table instead of sending a clear code (a valid stream that a decoder must
// follow with the table frozen).
const char* kPyGif = R"PY(
import random, struct

def lzw(indexes, m, freeze=False, clear_every=None):
    clear, end = 1 << m, (1 << m) + 1
    out = []  # (code, width)
    table = {}
    nxt = end + 1
    width = m + 1
    out.append((clear, width))
    cur = None
    since = 0
    for v in indexes:
        if cur is None:
            cur = (v,)
            continue
        cand = cur + (v,)
        if cand in table:
            cur = cand
            continue
        out.append((table[cur] if len(cur) > 1 else cur[0], width))
        since += 1
        if nxt < 4096:
            table[cand] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        elif not freeze:
            out.append((clear, width))
            table = {}; nxt = end + 1; width = m + 1
        if clear_every and since >= clear_every and nxt < 4096:
            out.append((clear, width))
            table = {}; nxt = end + 1; width = m + 1; since = 0
        cur = (v,)
    if cur is not None:
        out.append((table[cur] if len(cur) > 1 else cur[0], width))
    out.append((end, width))
    acc = nbits = 0
    data = bytearray()
    for code, w in out:
        acc |= code << nbits; nbits += w
        while nbits >= 8:
            data.append(acc & 255); acc >>= 8; nbits -= 8
    if nbits: data.append(acc & 255)
    return bytes(data)

def blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out) + b'\0'

def table(colours, bits):
    colours = list(colours) + [(0, 0, 0)] * ((1 << bits) - len(colours))
    return b''.join(bytes(c) for c in colours)

def interlace_order(h):
    return list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))

def gif(sw, sh, frames, gbits=None, gcolours=None):
    out = bytearray(b'GIF89a' + struct.pack('<HH', sw, sh))
    if gbits:
        out += bytes([0x80 | (gbits - 1), 0, 0]) + table(gcolours, gbits)
    else:
        out += bytes([0, 0, 0])
    for f in frames:
        if f.get('transparent') is not None:
            out += bytes([0x21, 0xF9, 4, 1, 0, 0, f['transparent'], 0])
        if f.get('comment'):
            out += b'\x21\xFE' + blocks(f['comment'])
        w, h = f['w'], f['h']
        packed = 0
        if f.get('interlaced'): packed |= 0x40
        if f.get('lbits'): packed |= 0x80 | (f['lbits'] - 1)
        out += b'\x2C' + struct.pack('<HHHH', f.get('x', 0), f.get('y', 0), w, h) + bytes([packed])
        if f.get('lbits'): out += table(f['lcolours'], f['lbits'])
        rows = [f['px'][y * w:(y + 1) * w] for y in range(h)]
        if f.get('interlaced'):
            rows = [rows[y] for y in interlace_order(h)]
        flat = [v for r in rows for v in r]
        m = f['m']
        out += bytes([m]) + blocks(lzw(flat, m, f.get('freeze', False), f.get('clear_every')))
    return bytes(out) + b';'

rnd = random.Random(7)
def colours(n):
    return [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(n)]
def pixels(w, h, n, runs=True):
    px = []
    while len(px) < w * h:
        px += [rnd.randrange(n)] * (rnd.choice([1, 1, 3, 9]) if runs else 1)
    return px[:w * h]
)PY";

class GifFiles : public ::testing::Test {
 protected:
  testref::TempDir m_dir;
  std::vector<std::string> Names(const std::string& script) {
    std::istringstream in(testref::RunPython(std::string(kPyGif) + "import os\nD = '" +
                                             m_dir.Path() + "'\n" + script));
    std::vector<std::string> names;
    for (std::string n; in >> n;) names.push_back(n);
    return names;
  }
};

TEST_F(GifFiles, PythonWriterMatchesGiflib) {
  std::vector<std::string> names = Names(R"PY(
cases = {}
for m in range(2, 9):
    bits = min(m, 8)
    w, h = rnd.randint(1, 37), rnd.randint(1, 23)
    cases['global_m%d' % m] = gif(w, h, [dict(w=w, h=h, m=m, px=pixels(w, h, 1 << bits))],
                                  gbits=bits, gcolours=colours(1 << bits))
# Code size above the palette's bits, local tables, transparency, interlacing.
cases['m8_two_colours'] = gif(9, 3, [dict(w=9, h=3, m=8, px=pixels(9, 3, 2))], 1, colours(2))
cases['local_table'] = gif(13, 5, [dict(w=13, h=5, m=4, lbits=4, lcolours=colours(16),
                                   px=pixels(13, 5, 16))], 2, colours(4))
cases['ten_wide_transparent_3'] = gif(10, 4, [dict(w=10, h=4, m=3, transparent=3,
                                      px=pixels(10, 4, 8))], 3, colours(8))
cases['transparent_0'] = gif(7, 4, [dict(w=7, h=4, m=2, transparent=0, px=pixels(7, 4, 4))],
                             2, colours(4))
for h in (1, 2, 3, 4, 5, 8, 9, 17, 33):
    cases['interlaced_h%d' % h] = gif(6, h, [dict(w=6, h=h, m=3, interlaced=True,
                                      px=pixels(6, h, 8))], 3, colours(8))
cases['no_global_table'] = gif(5, 5, [dict(w=5, h=5, m=8, px=pixels(5, 5, 256))])
# Full table without a clear code: noise over 256 colours fills 4096 codes.
cases['full_table_frozen'] = gif(150, 120, [dict(w=150, h=120, m=8, freeze=True,
                                 px=pixels(150, 120, 256, runs=False))], 8, colours(256))
cases['full_table_cleared'] = gif(150, 120, [dict(w=150, h=120, m=8,
                                  px=pixels(150, 120, 256, runs=False))], 8, colours(256))
cases['early_clears'] = gif(31, 9, [dict(w=31, h=9, m=5, clear_every=7,
                            px=pixels(31, 9, 32))], 5, colours(32))
# Animation: the last frame alone is the result; an earlier frame's
# transparent global entry stays cleared.
cases['animated'] = gif(12, 8, [
    dict(w=12, h=8, m=4, transparent=2, px=pixels(12, 8, 16)),
    dict(w=5, h=3, x=2, y=2, m=4, comment=b'frame', px=pixels(5, 3, 16)),
    dict(w=9, h=6, m=4, lbits=3, lcolours=colours(8), transparent=5, px=pixels(9, 6, 8)),
    dict(w=11, h=7, m=4, px=[2] * 10 + pixels(11, 7, 16)[10:]),
], 4, colours(16))
for name, data in cases.items():
    open(os.path.join(D, name + '.gif'), 'wb').write(data)
    print(name)
)PY");
  ASSERT_GE(names.size(), 25u);
  for (const std::string& n : names) CompareWithGiflib(m_dir.File(n + ".gif"), n);

  // The Part's own examples, spelled out.
  Bytes ten = ReadBytes(m_dir.File("ten_wide_transparent_3.gif"));
  CQVDibDC* dib = Decode(ten, true, false);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->GetWidth(), 12);
  for (int y = 0; y < 4; y++) {
    EXPECT_EQ(dib->GetPixel(10, y), 0u);
    EXPECT_EQ(dib->GetPixel(11, y), 0u);
  }
  delete dib;
}

TEST_F(GifFiles, ImageMagickFilesMatchGiflib) {
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {
      {"gradient", "-size 13x7 gradient:red-blue"},
      {"plasma_interlaced", "-seed 3 -size 30x21 plasma:fractal -interlace GIF"},
      {"transparent", "-size 10x6 xc:none -fill red -draw 'rectangle 2,1 6,4'"},
      {"two_colours", "-size 17x3 pattern:checkerboard -colors 2"},
      {"animated", "-delay 10 -size 9x5 xc:red xc:blue -size 6x3 xc:green"},
      {"wide", "-size 1001x2 gradient:white-black"},
  };
  for (const Case& c : cases) {
    std::string path = m_dir.File(std::string(c.name) + ".gif");
    std::string cmd = std::string("/usr/bin/convert ") + c.args + " '" + path + "' 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    CompareWithGiflib(path, c.name);
  }
}

TEST_F(GifFiles, InterlacedThreeRowsAndTopLeftKey) {
  Names(R"PY(
open(os.path.join(D, 'i3.gif'), 'wb').write(
    gif(1, 3, [dict(w=1, h=3, m=2, interlaced=True, px=[1, 2, 3])], 2,
        [(0, 0, 0), (10, 0, 0), (20, 0, 0), (30, 0, 0)]))
)PY");
  Bytes data = ReadBytes(m_dir.File("i3.gif"));
  // Stream order is rows 0, 2, 1: the image reads 1, 2, 3 from the top.
  CQVDibDC* dib = Decode(data, true, false);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->GetPixel(0, 0), 0xFF00000Au);
  EXPECT_EQ(dib->GetPixel(0, 1), 0xFF000014u);
  EXPECT_EQ(dib->GetPixel(0, 2), 0xFF00001Eu);
  delete dib;
  // Without a transparent index, the key makes the top-left index clear.
  dib = Decode(data, true, true);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->GetPixel(0, 0), 0u);
  EXPECT_EQ(dib->GetPixel(0, 1), 0xFF000014u);
  delete dib;
  {
    // The viewer keeps such an image opaque; the configurator keys it.
    CProgramKindScope viewer(PROGRAM_VIEWER);
    dib = DecodeGIF(data.data(), (uint32_t)data.size(), true);
    EXPECT_EQ(dib->GetPixel(0, 0), 0xFF00000Au);
    delete dib;
  }
  dib = DecodeGIF(data.data(), (uint32_t)data.size(), true);
  EXPECT_EQ(dib->GetPixel(0, 0), 0u);
  delete dib;
}

// A minimal GIF around one image descriptor and raw LZW data.
Bytes RawGif(int sw, int sh, int w, int h, int m, const Bytes& lzw) {
  Bytes b = {'G',
             'I',
             'F',
             '8',
             '9',
             'a',
             (uint8_t)sw,
             (uint8_t)(sw >> 8),
             (uint8_t)sh,
             (uint8_t)(sh >> 8),
             0x80,
             0,
             0,
             0,
             0,
             0,
             0xFF,
             0xFF,
             0xFF,
             0x2C,
             0,
             0,
             0,
             0,
             (uint8_t)w,
             (uint8_t)(w >> 8),
             (uint8_t)h,
             (uint8_t)(h >> 8),
             0,
             (uint8_t)m,
             (uint8_t)lzw.size()};
  b.insert(b.end(), lzw.begin(), lzw.end());
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

TEST(GifHostile, BadHeadersAndCodes) {
  // m = 2: clear (4), 1, 1, end (5) in 3-bit codes for a 2 x 1 image.
  const Bytes good = {0x4C, 0x0A};
  struct Case {
    const char* name;
    Bytes data;
    bool ok;
  } cases[] = {
      {"valid", RawGif(2, 1, 2, 1, 2, good), true},
      {"code size 1 tolerated", RawGif(2, 1, 2, 1, 1, {0x00}), true},
      {"code size 0", RawGif(2, 1, 2, 1, 0, good), false},
      {"code size 9", RawGif(2, 1, 2, 1, 9, good), false},
      {"code size 12", RawGif(2, 1, 2, 1, 12, good), false},
      {"code size 255", RawGif(2, 1, 2, 1, 255, good), false},
      // clear, then code 6: nothing has been added, so it refers to no entry.
      {"first code after clear undefined", RawGif(2, 1, 2, 1, 2, {0x34, 0x00}), false},
      {"screen 65535 x 65535", RawGif(65535, 65535, 2, 1, 2, good), false},
      {"screen 8001 wide", RawGif(8001, 1, 2, 1, 2, good), false},
      {"image 65535 x 65535", RawGif(2, 1, 65535, 65535, 2, good), false},
      {"image 8001 x 1", RawGif(2, 1, 8001, 1, 2, good), false},
      {"image 0 x 1", RawGif(2, 1, 0, 1, 2, good), false},
      {"GI but no GIF", Bytes{'G', 'I', 'R', 'A', 'F', 'F', 'E', 0, 0, 0, 0, 0, 0, 0x3B}, false},
      {"too short", Bytes{'G', 'I', 'F', '8', '9', 'a'}, false},
      {"not GI", Bytes{'P', 'N', 'G', 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    CQVDibDC* dib = Decode(c.data, true, false);
    EXPECT_EQ(dib != nullptr, c.ok) << c.name;
    delete dib;
  }
  // Image 8000 x 8000 with almost no data: the buffer is zeroed, so every
  // pixel past the two decoded ones shows index 0 (black in this table).
  CQVDibDC* big = Decode(RawGif(8000, 8000, 8000, 8000, 2, good), false, false);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->GetPixel(1, 0), 0xFFFFFFu);
  EXPECT_EQ(big->GetPixel(2, 0), 0u);
  EXPECT_EQ(big->GetPixel(7999, 7999), 0u);
  delete big;
}

TEST(GifHostile, ManyHugeFramesCostOneFrame) {
  // 2000 image descriptors of 8000 x 8000 in 70 KB: only the last decodes.
  Bytes one = RawGif(8000, 8000, 8000, 8000, 2, {0x4C, 0x0A});
  Bytes frame(one.begin() + 19, one.end() - 1);
  Bytes data(one.begin(), one.begin() + 19);
  for (int i = 0; i < 2000; i++) data.insert(data.end(), frame.begin(), frame.end());
  data.push_back(0x3B);
  CQVDibDC* dib = Decode(data, true, false);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->GetWidth(), 8000);
  delete dib;
}

TEST_F(GifFiles, TruncationAtEveryByte) {
  Names(R"PY(
open(os.path.join(D, 't.gif'), 'wb').write(gif(11, 9, [
    dict(w=11, h=9, m=4, transparent=1, px=pixels(11, 9, 16)),
    dict(w=7, h=5, m=3, lbits=3, lcolours=colours(8), interlaced=True, px=pixels(7, 5, 8))],
    4, colours(16)))
)PY");
  Bytes data = ReadBytes(m_dir.File("t.gif"));
  ASSERT_GT(data.size(), 60u);
  for (size_t len = 0; len <= data.size(); len++) {
    Bytes cut(data.begin(), data.begin() + len);
    // The size query names the frame that decodes, without decoding it.
    int w = 0, h = 0;
    const bool sized = GIFGetSize(cut.data(), (uint32_t)cut.size(), &w, &h);
    for (int alpha = 0; alpha < 2; alpha++) {
      CQVDibDC* dib = Decode(cut, alpha, true);
      if (dib != nullptr) {
        EXPECT_LE(dib->GetWidth(), 12);
        EXPECT_TRUE(sized) << len;
        EXPECT_EQ(dib->GetWidth(), (w + 3) / 4 * 4) << len;
        EXPECT_EQ(dib->GetHeight(), h) << len;
        delete dib;
      }
    }
  }
  int w = 0, h = 0;
  ASSERT_TRUE(GIFGetSize(data.data(), (uint32_t)data.size(), &w, &h));
  EXPECT_EQ(w, 7);  // the last frame
  EXPECT_EQ(h, 5);
  EXPECT_FALSE(GIFGetSize(data.data(), 6, &w, &h));
  const Bytes huge = RawGif(8001, 2, 2, 2, 2, {0x4C, 0x0A});
  EXPECT_FALSE(GIFGetSize(huge.data(), (uint32_t)huge.size(), &w, &h));
}

}  // namespace
