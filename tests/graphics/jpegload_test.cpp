// JPEG decoding against Pillow's and djpeg's decode of the same files, made
// by Pillow (and cjpeg for restart markers); hostile headers and cut files.
#include "graphics/jpegload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "graphics/dibdc.h"
#include "graphics/graphstore.h"

namespace {

// Writes the files into D and prints: name width height pillow-hex djpeg-hex
// (RGB bytes; "-" for an image the decoder must refuse).
const char* kPyJPEG = R"PY(
import io, os, random, subprocess
from PIL import Image

rnd = random.Random(3)

def noisy(w, h, mode='RGB'):
    im = Image.new('RGB', (w, h))
    im.putdata([(min(255, x * 255 // max(w - 1, 1) + rnd.randrange(-20, 20)) % 256,
                 min(255, y * 255 // max(h - 1, 1)) % 256, rnd.randrange(256))
                for y in range(h) for x in range(w)])
    return im.convert(mode)

def djpeg(path):
    out = subprocess.run(['djpeg', '-pnm', path], check=True, capture_output=True).stdout
    # P5/P6 header: magic, width, height, maxval, then one whitespace byte.
    fields, pos = [], 0
    while len(fields) < 4:
        while out[pos:pos + 1].isspace(): pos += 1
        end = pos
        while not out[end:end + 1].isspace(): end += 1
        fields.append(out[pos:end]); pos = end
    data = out[pos + 1:]
    if fields[0] == b'P5':
        data = bytes(b for v in data for b in (v, v, v))
    return data

def emit(name, refuse=False):
    path = os.path.join(D, name)
    if refuse:
        print(name, 0, 0, '-', '-')
        return
    dec = Image.open(path)
    rgb = dec.convert('RGB')
    print(name, rgb.size[0], rgb.size[1], rgb.tobytes().hex(), djpeg(path).hex())

base = noisy(45, 29)
for name, opts in (('s420.jpg', dict(subsampling=2)), ('s422.jpg', dict(subsampling=1)),
                   ('s444.jpg', dict(subsampling=0)), ('prog.jpg', dict(progressive=True))):
    base.save(os.path.join(D, name), quality=85, **opts)
    emit(name)
noisy(31, 17, 'L').save(os.path.join(D, 'grey.jpg'), quality=85)
emit('grey.jpg')
noisy(40, 24).save(os.path.join(D, 'src.ppm'))
with open(os.path.join(D, 'restart.jpg'), 'wb') as f:
    subprocess.run(['cjpeg', '-restart', '1B', '-quality', '85', os.path.join(D, 'src.ppm')],
                   check=True, stdout=f)
emit('restart.jpg')
noisy(1, 1).save(os.path.join(D, 'one.jpg'), quality=90)
emit('one.jpg')
noisy(17, 9).save(os.path.join(D, 'odd.jpg'), quality=90)
emit('odd.jpg')
noisy(16, 16).convert('CMYK').save(os.path.join(D, 'cmyk.jpg'))
emit('cmyk.jpg', refuse=True)
)PY";

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = testref::ReadWholeFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Largest channel difference between the bitmap and RGB bytes.
int MaxDiff(CQVDibDC* dib, const std::vector<unsigned char>& rgb) {
  int worst = 0;
  for (int y = 0; y < dib->GetHeight(); y++)
    for (int x = 0; x < dib->GetWidth(); x++) {
      uint32_t p = dib->GetPixel(x, y);
      size_t i = 3 * ((size_t)y * dib->GetWidth() + x);
      for (int c = 0; c < 3; c++)
        worst = std::max(worst, std::abs((int)((p >> (8 * c)) & 0xFF) - (int)rgb[i + c]));
      if ((p >> 24) != 0xFF) return 999;
    }
  return worst;
}

TEST(JPEGLoad, MatchesPillowAndDjpegWithinOne) {
  testref::TempDir dir;
  std::istringstream in(testref::RunPython("D = '" + dir.Path() + "'\n" + kPyJPEG));
  std::string name, pil, dj;
  int w, h, cases = 0;
  while (in >> name >> w >> h >> pil >> dj) {
    SCOPED_TRACE(name);
    cases++;
    std::vector<uint8_t> bytes = ReadBytes(dir.File(name));
    std::unique_ptr<CQVDibDC> dib(DecodeJPEGToDIB(bytes.data(), (uint32_t)bytes.size()));
    if (pil == "-") {
      EXPECT_EQ(dib, nullptr);
      continue;
    }
    ASSERT_NE(dib, nullptr);
    ASSERT_EQ(dib->GetWidth(), w);
    ASSERT_EQ(dib->GetHeight(), h);
    EXPECT_LE(MaxDiff(dib.get(), testref::FromHex(pil)), 1);
    EXPECT_LE(MaxDiff(dib.get(), testref::FromHex(dj)), 1);

    CDIBDC32* item = LoadJPEGImage(bytes.data(), (uint32_t)bytes.size());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetId(), 0u);
    EXPECT_EQ(item->GetRefCount(), 1);
    EXPECT_EQ(item->GetWidth(), (uint32_t)w);
    item->Release();
  }
  EXPECT_EQ(cases, 9);
}

// Offset of the frame header's height field (SOFn marker + 5).
size_t FrameSizeOffset(const std::vector<uint8_t>& b) {
  for (size_t i = 2; i + 9 < b.size(); i++)
    if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xC2) return i + 5;
  return 0;
}

TEST(JPEGLoad, HostileHeadersAndCutFilesEndFast) {
  testref::TempDir dir;
  testref::RunPython(
      "from PIL import Image\nimport random\nr = random.Random(1)\n"
      "im = Image.new('RGB', (64, 48))\n"
      "im.putdata([(r.randrange(256), x * 4, y * 5) for y in range(48) for x in "
      "range(64)])\nim.save('" +
      dir.File("a.jpg") + "', quality=85)\nim.save('" + dir.File("p.jpg") +
      "', quality=85, progressive=True)\n");
  for (const char* file : {"a.jpg", "p.jpg"}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> good = ReadBytes(dir.File(file));
    size_t at = FrameSizeOffset(good);
    ASSERT_NE(at, 0u);
    auto start = std::chrono::steady_clock::now();
    for (int side : {0, 10000, 8193}) {
      for (int field = 0; field < 2; field++) {
        std::vector<uint8_t> bad = good;
        bad[at + 2 * field] = (uint8_t)(side >> 8);
        bad[at + 2 * field + 1] = (uint8_t)side;
        EXPECT_EQ(DecodeJPEGToDIB(bad.data(), (uint32_t)bad.size()), nullptr) << side;
      }
    }
    for (size_t cut = 0; cut < good.size(); cut += 97) {
      CQVDibDC* dib = DecodeJPEGToDIB(good.data(), (uint32_t)cut);
      if (dib) {
        EXPECT_EQ(dib->GetWidth(), 64);
        EXPECT_EQ(dib->GetHeight(), 48);
      }
      delete dib;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
  }
}

}  // namespace
