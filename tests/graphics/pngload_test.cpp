// PNG loading against an independent decode: files of every colour type and
// bit depth made with Python's PIL and ImageMagick, decoded by PIL, with the
// loader's rules applied in Python (16-bit samples keep their high byte;
// alpha kept for alpha channels and palette transparency only; premultiplied
// by (c * a) >> 8).
#include "graphics/pngload.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "dibtest.h"
#include "graphics/alphadib.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
  std::string s = testref::ReadWholeFile(path);
  return Bytes(s.begin(), s.end());
}

const char* kPyMake = R"PY(
import os, random, struct, subprocess, zlib
from PIL import Image

rnd = random.Random(3)
files = []

def noise(mode, w, h, chans, top=256):
    im = Image.new(mode, (w, h))
    im.putdata([tuple(rnd.randrange(top) for _ in range(chans)) if chans > 1 else rnd.randrange(top)
                for _ in range(w * h)])
    return im

def pil(name, im, **kw):
    im.save(os.path.join(D, name), **kw)
    files.append(name)

def magick(name, *args):
    src = os.path.join(D, 'src_rgba.png')
    prefix = name[:name.index(':') + 1] if ':' in name else ''
    subprocess.run(['/usr/bin/convert', src] + list(args) + [prefix + os.path.join(D, name.split(':')[-1])],
                   check=True)
    files.append(name.split(':')[-1])

noise('RGBA', 13, 7, 4).save(os.path.join(D, 'src_rgba.png'))
pil('gray1.png', noise('1', 11, 5, 1, 2))
pil('gray8.png', noise('L', 9, 6, 1))
g16 = Image.new('I;16', (7, 5)); g16.putdata([rnd.randrange(65536) for _ in range(35)])
pil('gray16.png', g16)
pil('gray_trns.png', noise('L', 6, 4, 1, 4), transparency=2)
pil('rgb8.png', noise('RGB', 10, 3, 3))
pil('rgb_trns.png', noise('RGB', 5, 5, 3, 2), transparency=(1, 0, 1))
pil('la8.png', noise('LA', 7, 3, 2))
pil('rgba8.png', noise('RGBA', 9, 9, 4))
for bits in (1, 2, 4, 8):
    p = noise('P', 11, 6, 1, 1 << bits)
    p.putpalette([rnd.randrange(256) for _ in range(3 << bits)])
    pil('pal%d.png' % bits, p, bits=bits)
    pil('pal%d_trns.png' % bits, p, bits=bits,
        transparency=bytes(rnd.randrange(256) for _ in range(min(3, 1 << bits))))
magick('gray2.png', '-colorspace', 'gray', '-depth', '2', '-define', 'png:color-type=0',
       '-define', 'png:bit-depth=2')
magick('gray4.png', '-colorspace', 'gray', '-depth', '4', '-define', 'png:color-type=0',
       '-define', 'png:bit-depth=4')
magick('PNG48:rgb16.png', '-depth', '16')
magick('PNG64:rgba16.png', '-depth', '16')
magick('la16.png', '-colorspace', 'gray', '-depth', '16', '-define', 'png:color-type=4')
magick('PNG32:adam7_rgba.png', '-interlace', 'PNG')
magick('PNG24:adam7_rgb.png', '-interlace', 'PNG')
magick('PNG8:adam7_pal.png', '-interlace', 'PNG')
magick('PNG48:adam7_rgb16.png', '-interlace', 'PNG', '-depth', '16')
pil('wide8000.png', noise('RGB', 8000, 1, 3))
pil('wide8001.png', noise('RGB', 8001, 1, 3))

def chunks(data):
    pos, out = 8, {}
    while pos + 8 <= len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        out.setdefault(kind, data[pos + 8:pos + 8 + n])
        pos += 12 + n
    return out

for name in files:
    data = open(os.path.join(D, name), 'rb').read()
    c = chunks(data)
    w, h, depth, ct, _, _, lace = struct.unpack('>IIBBBBB', c[b'IHDR'])
    keeps = ct in (4, 6) or (ct == 3 and b'tRNS' in c)
    im = Image.open(os.path.join(D, name))
    if ct == 3:
        px = [tuple(p) for p in im.convert('RGBA' if keeps else 'RGB').getdata()]
        px = [p if keeps else p + (255,) for p in px]
    elif im.mode in ('I', 'I;16', 'I;16B'):
        px = [(v >> 8,) * 3 + (255,) for v in im.getdata()]
    elif im.mode in ('1', 'L'):
        px = [(v, v, v, 255) for v in im.getdata()]
    elif im.mode == 'LA':
        px = [(l, l, l, a) for l, a in im.getdata()]
    elif im.mode == 'RGB':
        px = [p + (255,) for p in im.getdata()]
    else:
        assert im.mode == 'RGBA', im.mode
        px = list(im.getdata())
    def word(p):
        return p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24
    pre = [(r * a >> 8, g * a >> 8, b * a >> 8, a) if keeps else (r, g, b, a) for r, g, b, a in px]
    print(name, w, h, ct, depth, lace, int(keeps), int(ct in (4, 6)),
          ''.join('%08x' % word(p) for p in px), ''.join('%08x' % word(p) for p in pre))
)PY";

struct PngCase {
  std::string name;
  int w = 0, h = 0, ct = 0, depth = 0, lace = 0, keeps = 0, channel = 0;
  std::vector<uint32_t> straight, premultiplied;
};

std::vector<uint32_t> Words(const std::string& hex) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i + 8 <= hex.size(); i += 8)
    v.push_back((uint32_t)std::stoul(hex.substr(i, 8), nullptr, 16));
  return v;
}

std::vector<uint32_t> Pixels(CQVDibDC* dib) {
  std::vector<uint32_t> v;
  for (int y = 0; y < dib->GetHeight(); y++)
    for (int x = 0; x < dib->GetWidth(); x++) v.push_back(dib->GetPixel(x, y));
  return v;
}

class PngFiles : public ::testing::Test {
 protected:
  testref::TempDir m_dir;
  std::vector<PngCase> Make() {
    std::istringstream in(
        testref::RunPython("D = '" + m_dir.Path() + "'\n" + std::string(kPyMake)));
    std::vector<PngCase> cases;
    PngCase c;
    std::string s1, s2;
    while (in >> c.name >> c.w >> c.h >> c.ct >> c.depth >> c.lace >> c.keeps >> c.channel >> s1 >>
           s2) {
      c.straight = Words(s1);
      c.premultiplied = Words(s2);
      cases.push_back(c);
    }
    return cases;
  }
};

TEST_F(PngFiles, EveryColourTypeAndDepthMatchesPIL) {
  std::vector<PngCase> cases = Make();
  std::set<std::pair<int, int>> kinds;
  std::set<int> interlaced;
  int checked = 0;
  for (const PngCase& c : cases) {
    Bytes data = ReadBytes(m_dir.File(c.name));
    const bool tooWide = c.w > 8000;
    CAlphaDIB* straight = LoadPNG(data.data(), (uint32_t)data.size(), PNGLOAD_STRAIGHT_ALPHA);
    if (tooWide) {
      EXPECT_EQ(straight, nullptr) << c.name;
      EXPECT_EQ(LoadPNGOpaque(data.data(), (uint32_t)data.size(), 0), nullptr) << c.name;
      continue;
    }
    kinds.insert({c.ct, c.depth});
    interlaced.insert(c.lace);
    ASSERT_NE(straight, nullptr) << c.name;
    EXPECT_EQ(straight->GetWidth(), c.w) << c.name;
    EXPECT_EQ(straight->GetHeight(), c.h) << c.name;
    EXPECT_EQ(Pixels(straight), c.straight) << c.name;
    EXPECT_EQ(straight->GetAlphaFlags(), 0u) << c.name;
    delete straight;

    CAlphaDIB* pre = LoadPNG(data.data(), (uint32_t)data.size(), 0);
    ASSERT_NE(pre, nullptr) << c.name;
    EXPECT_EQ(Pixels(pre), c.premultiplied) << c.name;
    EXPECT_EQ(pre->GetAlphaFlags(), c.keeps ? (uint32_t)ALPHADIB_PREMULTIPLIED : 0u) << c.name;
    delete pre;

    // The opaque loader: an alpha bitmap only for alpha channels, never
    // premultiplied.
    CQVDibDC* opaque = LoadPNGOpaque(data.data(), (uint32_t)data.size(), 0);
    ASSERT_NE(opaque, nullptr) << c.name;
    EXPECT_EQ(opaque->GetAlphaDIB() != nullptr, c.channel == 1) << c.name;
    EXPECT_EQ(Pixels(opaque), c.straight) << c.name;
    delete opaque;
    if (c.channel) {
      CQVDibDC* left = LoadPNGOpaque(data.data(), (uint32_t)data.size(), PNGLOAD_LEAVE_ALPHA);
      ASSERT_NE(left, nullptr);
      EXPECT_EQ(left->GetPixel(0, 0), 0u) << c.name;
      delete left;
    }
    checked++;
  }
  EXPECT_EQ(checked, (int)cases.size() - 1);
  // Every colour type at every bit depth it allows, and Adam7.
  const std::pair<int, int> want[] = {{0, 1}, {0, 2},  {0, 4},  {0, 8}, {0, 16},
                                      {2, 8}, {2, 16}, {3, 1},  {3, 2}, {3, 4},
                                      {3, 8}, {4, 8},  {4, 16}, {6, 8}, {6, 16}};
  for (const auto& k : want) EXPECT_TRUE(kinds.count(k)) << k.first << "/" << k.second;
  EXPECT_TRUE(interlaced.count(1));
}

// The k x k means of a reference image (the last partial blocks left out).
std::vector<uint32_t> BlockMeans(const std::vector<uint32_t>& px, int w, int h, int k) {
  std::vector<uint32_t> out;
  const uint32_t area = (uint32_t)(k * k);
  for (int oy = 0; oy < h / k; oy++)
    for (int ox = 0; ox < w / k; ox++) {
      uint32_t word = 0;
      for (int c = 0; c < 4; c++) {
        uint32_t sum = 0;
        for (int y = oy * k; y < oy * k + k; y++)
          for (int x = ox * k; x < ox * k + k; x++)
            sum += (px[(size_t)y * w + x] >> (8 * c)) & 0xFF;
        word |= ((sum + area / 2) / area) << (8 * c);
      }
      out.push_back(word);
    }
  return out;
}

// Read to fit a box: every k x k block becomes its mean, k the largest whole
// factor that keeps the result at least the box (1 for a box as large as
// the image, and for interlaced files, which are read whole); premultiplied
// images are averaged after the premultiply.
TEST_F(PngFiles, ReadToFitABoxGivesBlockMeans) {
  std::vector<PngCase> cases = Make();
  int shrunk = 0;
  for (const PngCase& c : cases) {
    if (c.w > 8000) continue;
    Bytes data = ReadBytes(m_dir.File(c.name));
    const struct {
      int bw, bh;
    } boxes[] = {{c.w, c.h}, {c.w / 2, c.h / 2}, {c.w / 3, c.h}, {1, 1}, {2 * c.w, c.h}};
    for (const auto& box : boxes) {
      if (box.bw < 1 || box.bh < 1) continue;
      SCOPED_TRACE(c.name + " to " + std::to_string(box.bw) + "x" + std::to_string(box.bh));
      const int k = c.lace ? 1 : std::max(1, std::min(c.w / box.bw, c.h / box.bh));
      for (uint32_t flags : {0u, (uint32_t)PNGLOAD_STRAIGHT_ALPHA}) {
        CAlphaDIB* dib = LoadPNGToFit(data.data(), (uint32_t)data.size(), flags, (uint32_t)box.bw,
                                      (uint32_t)box.bh);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(dib->GetWidth(), c.w / k);
        EXPECT_EQ(dib->GetHeight(), c.h / k);
        const bool pre = flags == 0;
        EXPECT_EQ(Pixels(dib), BlockMeans(pre ? c.premultiplied : c.straight, c.w, c.h, k));
        EXPECT_EQ(dib->GetAlphaFlags(), pre && c.keeps ? (uint32_t)ALPHADIB_PREMULTIPLIED : 0u);
        delete dib;
      }
      if (k > 1) shrunk++;
    }
  }
  EXPECT_GT(shrunk, 20);
  // Damaged data fails as the whole-image read does.
  Bytes bad = ReadBytes(m_dir.File("rgba8.png"));
  bad.resize(bad.size() / 2);
  EXPECT_EQ(LoadPNGToFit(bad.data(), (uint32_t)bad.size(), 0, 2, 2), nullptr);
}

TEST_F(PngFiles, BadAndTruncatedDataFailQuietly) {
  std::vector<PngCase> cases = Make();
  Bytes data = ReadBytes(m_dir.File("adam7_rgba.png"));
  ASSERT_GT(data.size(), 100u);
  // Cut anywhere before the end of the image data: no bitmap, no abort.
  size_t dataEnd = 0;
  for (size_t pos = 8; pos + 8 <= data.size();) {
    size_t n = (size_t)data[pos] << 24 | data[pos + 1] << 16 | data[pos + 2] << 8 | data[pos + 3];
    if (memcmp(&data[pos + 4], "IDAT", 4) == 0) dataEnd = pos + 12 + n;
    pos += 12 + n;
  }
  ASSERT_GT(dataEnd, 50u);
  for (size_t len = 0; len < dataEnd; len++) {
    CAlphaDIB* dib = LoadPNG(data.data(), (uint32_t)len, 0);
    EXPECT_EQ(dib, nullptr) << len;
    delete dib;
  }
  // A damaged chunk checksum and a damaged signature.
  Bytes bad = data;
  bad[29] ^= 0x40;  // IHDR CRC
  EXPECT_EQ(LoadPNG(bad.data(), (uint32_t)bad.size(), 0), nullptr);
  bad = data;
  bad[1] = 'Q';
  EXPECT_EQ(LoadPNG(bad.data(), (uint32_t)bad.size(), 0), nullptr);
  EXPECT_EQ(LoadPNG(nullptr, 0, 0), nullptr);

  // The fuzzing mode: damaged chunk checksums (IHDR and the last IDAT) and a
  // damaged Adler-32 are refused normally, and decode to the image itself
  // when checksums are ignored.
  const uint32_t size = (uint32_t)data.size();
  bad = data;
  bad[29] ^= 0x40;
  bad[dataEnd - 1] ^= 0x01;
  bad[dataEnd - 5] ^= 0x01;
  EXPECT_EQ(LoadPNG(bad.data(), size, 0), nullptr);
  EXPECT_EQ(LoadPNGOpaque(bad.data(), size, 0), nullptr);
  CAlphaDIB* good = LoadPNG(data.data(), size, PNGLOAD_STRAIGHT_ALPHA);
  CAlphaDIB* loose = LoadPNG(bad.data(), size, PNGLOAD_STRAIGHT_ALPHA | PNGLOAD_IGNORE_CHECKSUMS);
  CQVDibDC* looseOpaque = LoadPNGOpaque(bad.data(), size, PNGLOAD_IGNORE_CHECKSUMS);
  ASSERT_NE(good, nullptr);
  ASSERT_NE(loose, nullptr);
  ASSERT_NE(looseOpaque, nullptr);
  EXPECT_EQ(dibtest::Pixels(*loose), dibtest::Pixels(*good));
  EXPECT_EQ(dibtest::Pixels(*looseOpaque), dibtest::Pixels(*good));
  delete good;
  delete loose;
  delete looseOpaque;

  // Hand-made headers: 0 x 0 and 65535 x 65535 with valid checksums.
  std::string hdrs = testref::RunPython(R"PY(
import struct, zlib
def chunk(k, d):
    return struct.pack('>I', len(d)) + k + d + struct.pack('>I', zlib.crc32(k + d))
for w, h in ((0, 0), (65535, 65535), (8000, 8001)):
    ihdr = struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b'')
    print(png.hex())
)PY");
  std::istringstream in(hdrs);
  int n = 0;
  for (std::string hex; in >> hex; n++) {
    std::vector<unsigned char> png = testref::FromHex(hex);
    EXPECT_EQ(LoadPNG(png.data(), (uint32_t)png.size(), 0), nullptr) << n;
    EXPECT_EQ(LoadPNGOpaque(png.data(), (uint32_t)png.size(), 0), nullptr) << n;
  }
  EXPECT_EQ(n, 3);
}

// Chunks the loader has no use for (text, profiles, metadata, unknown
// kinds) are skipped as they stream past: a file carrying them decodes to
// the same pixels, and a header claiming a huge text chunk that is not
// there costs no memory. libpng would otherwise allocate and zero the whole
// claimed length first (1.4 GB here) and only then find the data missing.
TEST_F(PngFiles, UnusedChunksAreSkippedUnbuffered) {
  std::string made = testref::RunPython("D = '" + m_dir.Path() + "'\n" + R"PY(
import os, random, zlib
from PIL import Image, PngImagePlugin
rnd = random.Random(5)
im = Image.new('RGBA', (12, 9))
im.putdata([tuple(rnd.randrange(256) for _ in range(4)) for _ in range(108)])
info = PngImagePlugin.PngInfo()
info.add_text('Comment', 'x' * 300000)
info.add_text('Title', 'y' * 5000, zip=True)
info.add_itxt('Author', 'z' * 4000, lang='en', tkey='Author', zip=True)
info.add(b'prVt', bytes(rnd.randrange(256) for _ in range(2000)))
im.save(os.path.join(D, 'chunky.png'), pnginfo=info, icc_profile=bytes(3000), dpi=(72, 72))
im.save(os.path.join(D, 'plain.png'))
kinds = []
data = open(os.path.join(D, 'chunky.png'), 'rb').read()
pos = 8
while pos + 8 <= len(data):
    n = int.from_bytes(data[pos:pos + 4], 'big')
    kinds.append(data[pos + 4:pos + 8].decode())
    pos += 12 + n
print(' '.join(sorted(set(kinds))))
)PY");
  for (const char* kind : {"tEXt", "zTXt", "iTXt", "iCCP", "pHYs", "prVt"})
    EXPECT_NE(made.find(kind), std::string::npos) << kind << " missing from " << made;
  Bytes chunky = ReadBytes(m_dir.File("chunky.png"));
  Bytes plain = ReadBytes(m_dir.File("plain.png"));
  CAlphaDIB* want = LoadPNG(plain.data(), (uint32_t)plain.size(), PNGLOAD_STRAIGHT_ALPHA);
  CAlphaDIB* got = LoadPNG(chunky.data(), (uint32_t)chunky.size(), PNGLOAD_STRAIGHT_ALPHA);
  ASSERT_NE(want, nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(dibtest::Pixels(*got), dibtest::Pixels(*want));
  delete want;
  delete got;

  // After IHDR, a tEXt chunk claiming 0x59000025 bytes with 40 present.
  Bytes hostile(plain.begin(), plain.begin() + 33);
  const uint8_t header[] = {0x59, 0x00, 0x00, 0x25, 't', 'E', 'X', 't'};
  hostile.insert(hostile.end(), header, header + sizeof header);
  hostile.insert(hostile.end(), 40, 'd');
  struct rusage before = {};
  getrusage(RUSAGE_SELF, &before);
  for (uint32_t flags : {0u, (uint32_t)PNGLOAD_IGNORE_CHECKSUMS}) {
    EXPECT_EQ(LoadPNG(hostile.data(), (uint32_t)hostile.size(), flags), nullptr) << flags;
    EXPECT_EQ(LoadPNGOpaque(hostile.data(), (uint32_t)hostile.size(), flags), nullptr) << flags;
  }
  struct rusage after = {};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "peak resident KB grew";
}

TEST(PngMemory, WriteCallbackStopsAtTheEnd) {
  uint8_t buf[5] = {0};
  PNGMemory sink{buf, 5, 3};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  ASSERT_NE(png, nullptr);
  png_set_write_fn(png, &sink, PNGWriteMemory, nullptr);
  uint8_t src[4] = {1, 2, 3, 4};
  PNGWriteMemory(png, src, 4);
  EXPECT_EQ(sink.position, 5u);
  EXPECT_EQ(buf[3], 1);
  EXPECT_EQ(buf[4], 2);
  png_destroy_write_struct(&png, nullptr);
}

}  // namespace
