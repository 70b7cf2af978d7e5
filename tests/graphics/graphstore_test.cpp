// The graphic store driven by controller messages over a real link. Images
// come from Pillow and from the Python TQF writer; expected pixels, content
// rectangles and hit spans are computed in Python from the documented rules.
#include "graphics/graphstore.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "comm/resourcemanager.h"
#include "graphics/alphadib.h"
#include "graphics/imagecap.h"
#include "storetest.h"
#include "tqfpy.h"

namespace {

// Writes the fixtures into folder D and prints one line per image:
//   name width height cx cy cw ch | first,last per row | pixels (hex)
// Pixels are what the store's item must hold: premultiplied
// ((c * a) >> 8) for images with alpha, the GIF transparency rule (the
// graphic control extension's index, else the top-left pixel's; width
// rounded up to 4, extra columns take the extension's index when it is
// above 0, else index 0).
const char* kPyImages = R"PY(
import io, os, random, struct
from PIL import Image

rnd = random.Random(5)

def premul(px):
    return [(((p & 0xFF) * (p >> 24) >> 8) | ((((p >> 8) & 0xFF) * (p >> 24) >> 8) << 8)
             | ((((p >> 16) & 0xFF) * (p >> 24) >> 8) << 16) | (p & 0xFF000000)) for p in px]

def rgba_words(im):
    im = im.convert('RGBA')
    return [r | g << 8 | b << 16 | a << 24 for (r, g, b, a) in im.getdata()]

def content(px, w, h):
    vis = [[(px[y * w + x] >> 24) >= 16 for x in range(w)] for y in range(h)]
    cols = [x for x in range(w) if any(vis[y][x] for y in range(h))]
    rows = [y for y in range(h) if any(vis[y])]
    if not cols:
        return (0, 0, w, h)
    top = next((y for y in rows if y <= h - 2), 0)
    return (min(cols), top, max(cols) - min(cols) + 1, max(rows) - top + 1)

def spans(px, w, h):
    out = []
    for y in range(h):
        xs = [x for x in range(w) if px[y * w + x] >> 24]
        out.append('%d,%d' % (xs[0], xs[-1]) if xs else '-')
    return out

def emit(name, w, h, px):
    c = content(px, w, h)
    print(name, w, h, *c, '|', ' '.join(spans(px, w, h)), '|', ' '.join('%x' % p for p in px))

# RGBA with a transparent frame, a transparent row and soft alpha.
w, h = 37, 23
im = Image.new('RGBA', (w, h), (0, 0, 0, 0))
for y in range(3, 20):
    if y == 9:
        continue
    for x in range(5, 31):
        im.putpixel((x, y), (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256),
                             rnd.choice([0, 8, 15, 16, 90, 255, 255])))
im.save(os.path.join(D, 'rgba.png'))
emit('rgba.png', w, h, premul(rgba_words(im)))

# RGB: opaque, colours unchanged.
im = Image.new('RGB', (20, 10))
im.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(200)])
im.save(os.path.join(D, 'rgb.png'))
emit('rgb.png', 20, 10, rgba_words(im))

# Palette with a transparency chunk.
im = Image.new('P', (11, 6))
im.putpalette([v for i in range(8) for v in (i * 30, 255 - i * 30, i * 7)])
im.putdata([rnd.randrange(8) for _ in range(66)])
im.save(os.path.join(D, 'pal.png'), transparency=bytes([0, 128, 255, 255, 40, 255, 255, 255]))
emit('pal.png', 11, 6, premul(rgba_words(Image.open(os.path.join(D, 'pal.png')))))

def gif_expect(path, stride):
    im = Image.open(path)
    idx = list(im.getdata())
    w, h = im.size
    pal = im.getpalette()
    gce = im.info.get('transparency', -1)
    t = gce if gce >= 0 else idx[0]
    out = []
    for y in range(h):
        row = idx[y * w:(y + 1) * w] + [gce if gce > 0 else 0] * (stride - w)
        for i in row:
            out.append(0 if i == t else (pal[3 * i] | pal[3 * i + 1] << 8 | pal[3 * i + 2] << 16
                                         | 0xFF000000))
    return out

# GIF 10 wide with transparent index 3, and one without a control extension.
for name, trans in (('trans.gif', 3), ('key.gif', None)):
    im = Image.new('P', (10, 7))
    im.putpalette([v for i in range(16) for v in (i * 16, 200 - i * 9, 255 - i * 16)])
    im.putdata([rnd.choice([3, 3, 1, 2, 5, 9, 15]) if 1 < x < 9 else 3
                for y in range(7) for x in range(10)])
    path = os.path.join(D, name)
    if trans is None:
        im.save(path)
    else:
        im.save(path, transparency=trans)
    emit(name, 12, 7, gif_expect(path, 12))

# TQF with straight alpha; the store premultiplies it.
w, h = 13, 9
pal = [0x00000000, 0xFF102030, 0x80FFFFFF, 0x40A08060, 0xFF0000FF]
idxs = [rnd.randrange(len(pal)) for _ in range(w * h)]
block = encode(w, h, pal, idxs, rnd)
open(os.path.join(D, 'img.tqf'), 'wb').write(block)
px = premul([pal[i] for i in idxs])
print('img.tqf', w, h, 0, 0, w, h, '|', ' '.join(spans(px, w, h)), '|', ' '.join('%x' % p for p in px))

# Plain images for the table: 200x100, 40x30 and 1x1 RGB, 30x30 RGBA.
for name, size in (('big.png', (200, 100)), ('small.png', (40, 30)), ('dot.png', (1, 1))):
    im = Image.new('RGB', size)
    im.putdata([(x * 255 // size[0], y * 255 // size[1], 77) for y in range(size[1])
                for x in range(size[0])])
    im.save(os.path.join(D, name))
Image.new('RGBA', (30, 30), (10, 20, 30, 255)).save(os.path.join(D, 'other.png'))
)PY";

struct Expected {
  std::string name;
  int width = 0, height = 0;
  CQVRect content;
  std::vector<std::string> spans;
  std::vector<uint32_t> pixels;
};

std::vector<Expected> MakeImages(const std::string& dir) {
  std::string out =
      testref::RunPython(std::string(kPyTQF) + "D = '" + dir + "'\n" + std::string(kPyImages));
  std::vector<Expected> images;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Expected e;
    std::istringstream in(line);
    std::string bar;
    in >> e.name >> e.width >> e.height >> e.content.x >> e.content.y >> e.content.width >>
        e.content.height >> bar;
    std::string word;
    while (in >> word && word != "|") e.spans.push_back(word);
    std::string rest;
    std::getline(in, rest);
    e.pixels = HexWords(rest);
    images.push_back(e);
  }
  return images;
}

std::string SpanText(const CDIBDC32* item, uint32_t y) {
  uint32_t first, last;
  if (!item->GetHitSpan(y, &first, &last)) return "none";
  if (first > last) return "-";
  return std::to_string(first) + "," + std::to_string(last);
}

std::vector<uint32_t> ItemPixels(CDIBDC32* item) {
  CQVDibDC* b = item->GetBitmap();
  return RowsOf(b->GetBits(), b->GetRowLength(), b->GetWidth(), b->GetRowCount());
}

class GraphicStore : public StoreLink {
 protected:
  void SetUp() override {
    StoreLink::SetUp();
    m_images = MakeImages(m_dir.Path());
  }
  const Expected& Image(const std::string& name) {
    for (const auto& e : m_images)
      if (e.name == name) return e;
    ADD_FAILURE() << "no image " << name;
    return m_images.front();
  }
  // Hex of a file of the test folder.
  std::string Hex(const std::string& name) {
    std::string bytes = testref::ReadWholeFile(m_dir.File(name));
    return testref::ToHex(bytes.data(), bytes.size());
  }
  std::vector<Expected> m_images;
};

// Each image arrives as the controller sends it and is checked against
// Python's decode; then it becomes one texture, its bitmap is freed, and no
// scaled copy can be made any more.
TEST_F(GraphicStore, ImagesMatchAnIndependentDecodeAndBecomeOneTexture) {
  struct {
    const char* file;
    int format;
    bool content;  // content rectangles are computed for PNG and GIF only
  } cases[] = {{"rgba.png", 0, true},  {"rgb.png", 0, true}, {"pal.png", 0, true},
               {"trans.gif", 1, true}, {"key.gif", 1, true}, {"img.tqf", 10, false}};
  uint32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Expected& e = Image(c.file);
    Send("gadd " + std::to_string(id) + " 5 3 4 " + std::to_string(c.format) + " " + At(c.file));
    CDIBDC32* item = m_store->FindItem(id, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetId(), id);
    EXPECT_EQ(item->GetFlags(), 5u);
    EXPECT_EQ(item->GetStretch1(), 3u);
    EXPECT_EQ(item->GetStretch2(), 4u);
    ASSERT_EQ((int)item->GetWidth(), e.width);
    ASSERT_EQ((int)item->GetHeight(), e.height);
    EXPECT_EQ(ItemPixels(item), e.pixels);
    EXPECT_EQ(item->GetContentRect(), c.content ? e.content : CQVRect(0, 0, e.width, e.height));
    ASSERT_EQ(item->GetHitSpanRows(), (uint32_t)e.height);
    for (int y = 0; y < e.height; y++) EXPECT_EQ(SpanText(item, y), e.spans[y]) << "row " << y;

    int made = m_gl.m_made;
    CGLDIB* tex = item->GetRenderObject();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(m_gl.m_made, made + 1);
    EXPECT_EQ(item->GetBitmap(), nullptr);
    EXPECT_EQ(item->GetRenderObject(), tex);
    EXPECT_EQ(m_gl.m_made, made + 1);
    glrec::Texture* t = m_gl.Find(tex);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags, 0u);
    int rowLength = (e.width + 3) / 4 * 4;
    EXPECT_EQ(RowsOf(t->pixels.data(), rowLength, e.width, e.height), e.pixels);
    EXPECT_EQ(item->MakeSized(2), nullptr);
    EXPECT_EQ(m_store->FindItem(id, 2), item);
    id++;
  }
  EXPECT_EQ(m_gl.m_offThreadCalls, 0);
}

// A last release on another thread makes no GL call: the texture's name
// waits for the render thread's flush.
TEST_F(GraphicStore, LastReleaseOffTheRenderThreadQueuesTheTexture) {
  Send("gadd 9 0 0 0 0 " + At("rgb.png"));
  CDIBDC32* item = m_store->FindItem(9, 0);
  ASSERT_NE(item, nullptr);
  item->AddRef();  // a surface keeps it
  ASSERT_NE(item->GetRenderObject(), nullptr);
  Send("gdel 9");
  EXPECT_EQ(m_store->FindItem(9, 0), nullptr);
  ASSERT_EQ(m_host.m_garbage.size(), 1u);
  m_host.FreeGarbage();
  EXPECT_EQ(item->GetRefCount(), 1);
  std::thread([item] { item->Release(); }).join();
  EXPECT_EQ(m_gl.m_released, 1);
  EXPECT_EQ(m_gl.m_offThreadCalls, 0);
  EXPECT_TRUE(m_gl.m_deletedTextures.empty());
  CGraphicStore::FlushDeletes();
  EXPECT_EQ(m_gl.m_deletedTextures, std::vector<uint32_t>{1});
  EXPECT_EQ(m_gl.m_offThreadCalls, 0);
}

// The documented edge cases, one row each.
TEST_F(GraphicStore, EdgeCases) {
  struct Row {
    const char* name;
    std::function<void()> run;
  };
  std::vector<Row> rows = {
      {"an id that exists is replaced with its copies; length 0 only removes",
       [&] {
         Send("gadd 5 0 0 0 0 " + At("big.png"));
         ASSERT_NE(m_store->FindItem(5, 64), nullptr);
         EXPECT_EQ(m_store->GetItemCount(), 2);
         Send("gadd 5 0 0 0 0 " + At("other.png"));
         EXPECT_EQ(m_store->GetItemCount(), 1);
         EXPECT_EQ(m_store->FindItem(5, 0)->GetWidth(), 30u);
         EXPECT_EQ(m_host.m_garbage.size(), 2u);
         Send("gadd 5 0 0 0 0 -");  // no bytes: length 0
         EXPECT_EQ(m_store->GetItemCount(), 0);
         EXPECT_EQ(m_host.m_garbage.size(), 3u);
       }},
      {"the 513th image is refused; after a delete the next is accepted",
       [&] {
         std::vector<std::string> cmds;
         for (int id = 1; id <= 513; id++)
           cmds.push_back("gadd " + std::to_string(id) + " 0 0 0 0 " + At("dot.png"));
         SendAll(cmds);
         EXPECT_EQ(m_store->GetItemCount(), 512);
         EXPECT_EQ(m_store->FindItem(513, 0), nullptr);
         Send("gdel 1");
         Send("gadd 513 0 0 0 0 " + At("dot.png"));
         EXPECT_EQ(m_store->GetItemCount(), 512);
         EXPECT_NE(m_store->FindItem(513, 0), nullptr);
         // A full table still takes a new version of an id it holds.
         Send("gadd 2 0 0 0 0 " + At("small.png"));
         EXPECT_EQ(m_store->FindItem(2, 0)->GetWidth(), 40u);
       }},
      {"scaled copies give way to controller images",
       [&] {
         std::vector<std::string> cmds;
         for (int id = 1; id <= 510; id++)
           cmds.push_back("gadd " + std::to_string(id) + " 0 0 0 0 " + At("dot.png"));
         cmds.push_back("gadd 600 0 0 0 0 " + At("big.png"));
         SendAll(cmds);
         CDIBDC32* copy = m_store->FindItem(600, 64);
         ASSERT_EQ(copy->GetSizeKey(), 64u);
         EXPECT_EQ(m_store->GetItemCount(), 512);
         size_t garbage = m_host.m_garbage.size();
         Send("gadd 700 0 0 0 0 " + At("dot.png"));
         EXPECT_NE(m_store->FindItem(700, 0), nullptr);
         EXPECT_EQ(m_store->GetItemCount(), 512);
         ASSERT_EQ(m_host.m_garbage.size(), garbage + 1);
         EXPECT_EQ(m_host.m_garbage.back(), copy);
         // Full of controller images: the full-size item serves.
         EXPECT_EQ(m_store->FindItem(600, 64), m_store->FindItem(600, 0));
         EXPECT_EQ(m_store->GetItemCount(), 512);
       }},
      {"size 0 after a scaled copy gives the full-size item",
       [&] {
         Send("gadd 7 0 0 0 0 " + At("big.png"));
         CDIBDC32* full = m_store->FindItem(7, 0);
         ASSERT_NE(m_store->FindItem(7, 64), full);
         EXPECT_EQ(m_store->FindItem(7, 0), full);
       }},
      {"size 64 of 200 x 100 is a 64 x 32 copy, kept; 40 x 30 is itself",
       [&] {
         Send("gadd 8 0 0 0 0 " + At("big.png"));
         Send("gadd 9 0 0 0 0 " + At("small.png"));
         CDIBDC32* copy = m_store->FindItem(8, 64);
         ASSERT_NE(copy, nullptr);
         EXPECT_EQ(copy->GetWidth(), 64u);
         EXPECT_EQ(copy->GetHeight(), 32u);
         EXPECT_EQ(copy->GetSizeKey(), 64u);
         EXPECT_EQ(copy->GetId(), 8u);
         EXPECT_EQ(m_store->FindItem(8, 64), copy);
         EXPECT_EQ(m_store->GetItemCount(), 3);
         EXPECT_EQ(m_store->FindItem(9, 64), m_store->FindItem(9, 0));
         EXPECT_EQ(m_store->GetItemCount(), 3);
       }},
      {"a 20167 TQF image is cached as type 2 and reloads by 20166 with the same pixels",
       [&] {
         const std::string tqf = DigestOf("img.tqf"), digest = HexDigestOf("img.tqf");
         Send("gaddd 11 0 0 0 10 " + digest + " " + At("img.tqf"));
         CResourceData data;
         ASSERT_EQ(m_cache->LoadResource((const uint8_t*)tqf.data(), &data), 1);
         EXPECT_EQ(data.GetType(), 2u);
         EXPECT_EQ(std::string((const char*)data.GetData(), data.GetSize()),
                   testref::ReadWholeFile(m_dir.File("img.tqf")));
         Send("gload 12 4 0 0 10 " + digest);
         CDIBDC32* first = m_store->FindItem(11, 0);
         CDIBDC32* again = m_store->FindItem(12, 0);
         ASSERT_NE(first, nullptr);
         ASSERT_NE(again, nullptr);
         EXPECT_EQ(ItemPixels(again), ItemPixels(first));
         EXPECT_EQ(ItemPixels(again), Image("img.tqf").pixels);
         EXPECT_EQ(again->GetHitSpanRows(), 0u);  // 20166 builds none
       }},
      {"a 20167 PNG and GIF are cached as types 2 and 4 and reload by 20166",
       [&] {
         const std::string gif = DigestOf("trans.gif"), digest = HexDigestOf("rgba.png");
         Send("gaddd 13 0 0 0 1 " + HexDigestOf("trans.gif") + " " + At("trans.gif"));
         Send("gaddd 14 0 0 0 0 " + digest + " " + At("rgba.png"));
         CResourceData data;
         ASSERT_EQ(m_cache->LoadResource((const uint8_t*)gif.data(), &data), 1);
         EXPECT_EQ(data.GetType(), 4u);
         Send("gload 15 0 0 0 0 " + HexDigestOf("trans.gif"));
         Send("gload 16 0 0 0 1 " + digest);
         ASSERT_NE(m_store->FindItem(15, 0), nullptr);
         ASSERT_NE(m_store->FindItem(16, 0), nullptr);
         EXPECT_EQ(ItemPixels(m_store->FindItem(15, 0)), Image("trans.gif").pixels);
         EXPECT_EQ(ItemPixels(m_store->FindItem(16, 0)), Image("rgba.png").pixels);
         EXPECT_EQ(m_store->FindItem(16, 0)->GetContentRect(), Image("rgba.png").content);
       }},
      {"20174 removes primitives by id; 20175 removes them all",
       [&] {
         std::string prim = "00000000000000000400000002000000";  // no layers, 4 x 2
         SendAll({"padd 1 0 0 0 10 " + prim + " 0 0 0 0 0 0 0 0",
                  "padd 2 0 0 0 10 " + prim + " 0 0 0 0 0 0 0 0",
                  "padd 1 1 7 8 10 " + prim + " -3 4 5 16 1 2 3 4"});
         EXPECT_EQ(m_store->GetPrimitiveCount(), 2);
         CDIBPrimitive* p = m_store->FindPrimitive(1);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->m_word1, 7u);
         EXPECT_EQ(p->m_word2, 8u);
         EXPECT_EQ(p->m_offsetX, -3);
         EXPECT_EQ(p->m_offsetY, 4);
         EXPECT_EQ(p->m_reserved, 5);
         EXPECT_EQ(p->m_style, 16u);
         EXPECT_EQ(p->m_glossEdgeRows, 4);
         Send("pdel 1");
         EXPECT_EQ(m_store->GetPrimitiveCount(), 1);
         EXPECT_EQ(m_store->FindPrimitive(1), nullptr);
         EXPECT_NE(m_store->FindPrimitive(2), nullptr);
         Send("pclear");
         EXPECT_EQ(m_store->GetPrimitiveCount(), 0);
       }},
      {"20186 writes kind 5 as type 2, kind 2 as type 3, kind 7 as type 0",
       [&] {
         const std::string d = testref::MD5Digest("\x01\x02\x03\x04\x05");
         for (auto [kind, type] : {std::pair{5, 2}, {2, 3}, {7, 0}}) {
           Send("gsave " + std::to_string(kind) + " " + testref::ToHex(d.data(), 16) +
                " 0102030405");
           CResourceData data;
           ASSERT_EQ(m_cache->LoadResource((const uint8_t*)d.data(), &data), 1);
           EXPECT_EQ(data.GetType(), (uint32_t)type);
           EXPECT_EQ(data.GetSize(), 5u);
         }
       }},
      {"hit tests: always true without spans; false on a transparent row",
       [&] {
         Send("gadd 20 0 0 0 0 " + At("rgba.png"));
         Send("gadd 21 4 0 0 0 " + At("rgba.png"));
         CDIBDC32* plain = m_store->FindItem(20, 0);
         CDIBDC32* spans = m_store->FindItem(21, 0);
         EXPECT_TRUE(plain->HitTest(0, 0));
         EXPECT_TRUE(plain->HitTest(-5, 1000));
         EXPECT_FALSE(spans->HitTest(10, 9));  // row 9 is transparent
         EXPECT_FALSE(spans->HitTest(10, 0));
         EXPECT_FALSE(spans->HitTest(10, -1));
         EXPECT_FALSE(spans->HitTest(10, 23));
         uint32_t first, last;
         ASSERT_TRUE(spans->GetHitSpan(5, &first, &last));
         EXPECT_TRUE(spans->HitTest(first, 5));
         EXPECT_TRUE(spans->HitTest(last, 5));
         EXPECT_FALSE(spans->HitTest(last + 1, 5));
       }},
      {"icon slot 32 gives null; a slot's rows run bottom-up",
       [&] {
         uint32_t px[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3, stride 8 bytes
         m_store->SetIconPixels((const uint8_t*)px, 8, 2, 3, 32);
         EXPECT_EQ(m_store->GetIcon(32), nullptr);
         EXPECT_EQ(m_store->GetIcon(-1), nullptr);
         m_store->SetIconPixels((const uint8_t*)px, 8, 2, 3, 4);
         CDIBDC32* icon = m_store->GetIcon(4);
         ASSERT_NE(icon, nullptr);
         EXPECT_EQ(icon->GetId(), 4u);
         EXPECT_EQ(ItemPixels(icon), (std::vector<uint32_t>{5, 6, 3, 4, 1, 2}));
       }},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.run();
    Send("gclear");
    Send("pclear");
    m_host.FreeGarbage();
  }
  EXPECT_EQ(m_host.m_releaseGraphics, (int)rows.size());
}

// Primitives written in Python: layer A fully covered with strength 0 and no
// gloss renders the documented ramp and opacity rules, premultiplied once
// more by the store; layer B alone keeps its own size.
const char* kPyPrimitive = R"PY(
import struct
rnd = random.Random(8)

def words(px):
    return ' '.join('%x' % p for p in px)

def primitive(w, h, a, b):
    return struct.pack('<iiII', len(a), len(b), w, h) + a + b

def premul(px):
    out = []
    for p in px:
        A = p >> 24
        out.append(((p & 0xFF) * A >> 8) | ((((p >> 8) & 0xFF) * A >> 8) << 8)
                   | ((((p >> 16) & 0xFF) * A >> 8) << 16) | (A << 24))
    return out

W, H0 = 12, 5
layer_a = encode(W, H0, [0x00000010], [0] * (W * H0), rnd)  # coverage 16, light 0, strength 0
open(D + '/prim_a', 'wb').write(primitive(W, H0, layer_a, b''))
top, bottom = 0x00204080, 0x00F0C010
for H, alpha in ((H0, 255), (9, 128), (1, 200)):
    px = []
    for y in range(H):
        t = (y * 255) // H
        ch = [(t * ((bottom >> s) & 255) + (255 - t) * ((top >> s) & 255)) >> 8 for s in (0, 8, 16)]
        A = 255
        if alpha != 255:
            ch = [(c * alpha) >> 8 for c in ch]
            A = alpha
        px += [ch[0] | ch[1] << 8 | ch[2] << 16 | A << 24] * W
    print('A', H, alpha, struct.pack('<5I', 7, top, bottom, alpha, H).hex(), words(premul(px)))

# Layer B alone: 4 x 3 grey picture at offset (2, 1) in a 10 x 6 image.
pal = [0x00000000, 0x80400000, 0xFF900000, 0x20FF0000]
idx = [rnd.randrange(4) for _ in range(12)]
open(D + '/prim_b', 'wb').write(primitive(10, 6, b'', encode(4, 3, pal, idx, rnd)))
px = [0] * 60
for y in range(3):
    for x in range(4):
        v = pal[idx[y * 4 + x]]
        g, a = (v >> 16) & 255, v >> 24
        px[(y + 1) * 10 + x + 2] = g | (g | a) << 8 | (g | a) << 16 | a << 24
print('B', 6, 0, struct.pack('<5I', 8, 0, 0, 255, 0).hex(), words(premul(px)))
)PY";

TEST_F(GraphicStore, PrimitivesRenderTheRampAndOpacityRules) {
  std::istringstream in(
      testref::RunPython(std::string(kPyTQF) + "D = '" + m_dir.Path() + "'\n" + kPyPrimitive));
  Send("padd 7 0 0 0 10 " + At("prim_a") + " 0 0 0 0 0 0 0 0");
  Send("padd 8 0 0 0 10 " + At("prim_b") + " 2 1 0 0 0 0 0 0");
  ASSERT_EQ(m_store->GetPrimitiveCount(), 2);
  std::string layer, request, line;
  int height, alpha, cases = 0;
  const uint8_t kDigest[16] = {0x11};
  while (in >> layer >> height >> alpha >> request) {
    SCOPED_TRACE(layer + " " + std::to_string(height) + " " + std::to_string(alpha));
    std::getline(in, line);
    // Format 11 through 20167: rendered, but never cached.
    Send("gaddd 50 0 0 0 11 " + testref::ToHex(kDigest, 16) + " " + request);
    CDIBDC32* item = m_store->FindItem(50, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetHeight(), (uint32_t)height);
    EXPECT_EQ(ItemPixels(item), HexWords(line));
    CResourceData data;
    EXPECT_EQ(m_cache->LoadResource(kDigest, &data), 0);
    cases++;
  }
  EXPECT_EQ(cases, 4);
}

std::string U32(uint32_t v) {
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  return testref::ToHex(b, 4);
}

// Hostile messages as byte fixtures: each stores nothing (an image message
// still removes the items of its id first) and ends at once.
TEST_F(GraphicStore, HostileMessagesStoreNothing) {
  const std::string digest = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0";
  const std::string tqf0x0 = "00000000010001000000000000f0";
  const std::string tqfBig = "88138813010001000000000000f0";  // 5000 x 5000
  const std::string tqf4097 = "01100100010001000000000000f0";
  struct Row {
    const char* name;
    int id;
    std::string payload;
  } rows[] = {
      {"length past the message", 20110,
       U32(30) + U32(0) + U32(0) + U32(1000) + "0102030405060708"},
      {"negative length", 20110, U32(30) + U32(0) + U32(0) + U32(0x80000000)},
      {"format 11 under 20 bytes", 20110,
       U32(30) + U32(0) + U32(11) + U32(12) + U32(1) + U32(2) + U32(3)},
      {"format 11 of no primitive", 20110,
       U32(30) + U32(0) + U32(11) + U32(20) + U32(99) + U32(1) + U32(2) + U32(255) + U32(4)},
      {"format 11 taller than 4096", 20110,
       U32(30) + U32(0) + U32(11) + U32(20) + U32(3) + U32(1) + U32(2) + U32(255) + U32(4097)},
      {"TQF of 0 x 0", 20110, U32(30) + U32(0) + U32(10) + U32(14) + tqf0x0 + "0000"},
      {"TQF of 5000 x 5000", 20110, U32(30) + U32(0) + U32(10) + U32(14) + tqfBig + "0000"},
      {"20167 past the message", 20167, U32(30) + U32(0) + U32(0) + digest + U32(64)},
      {"20166 of a missing resource", 20166, U32(30) + U32(0) + U32(0) + digest},
      {"primitive layers whose sum wraps", 20173,
       U32(31) + U32(0) + U32(10) + U32(24) + U32(0x7FFFFFFF) + U32(0x7FFFFFFF) + U32(4) + U32(4) +
           U32(0) + U32(0)},
      {"primitive 5000 wide", 20173,
       U32(31) + U32(0) + U32(10) + U32(16) + U32(0) + U32(0) + U32(5000) + U32(4)},
      {"primitive layer 4097 wide", 20173,
       U32(31) + U32(0) + U32(10) + U32(30) + U32(14) + U32(0) + U32(4) + U32(4) + tqf4097 +
           "0000"},
      {"primitive past the message", 20173,
       U32(31) + U32(0) + U32(10) + U32(400) + U32(0) + U32(0)},
      {"20186 negative length", 20186, U32(5) + U32(0) + U32(0) + U32(0xFFFFFFF0) + digest},
      {"20186 past the message", 20186, U32(5) + U32(0) + U32(0) + U32(100) + digest + "00"},
  };
  // A primitive for the format-11 rows: 4 x 4, no layers.
  Send("padd 3 0 0 0 10 00000000000000000400000004000000 0 0 0 0 0 0 0 0");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Send("gadd 30 0 0 0 0 " + At("dot.png"));
    ASSERT_EQ(m_store->GetItemCount(), 1);
    auto start = std::chrono::steady_clock::now();
    Send("send 0 " + std::to_string(row.id) + " " + row.payload);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    bool imageMessage = row.id == 20110 || row.id == 20166 || row.id == 20167;
    EXPECT_EQ(m_store->GetItemCount(), imageMessage ? 0 : 1);
    EXPECT_EQ(m_store->GetPrimitiveCount(), 1);
    CResourceData data;
    uint8_t d[16];
    for (int i = 0; i < 16; i++) d[i] = (uint8_t)(0xa1 + i);
    EXPECT_EQ(m_cache->LoadResource(d, &data), 0);
    Send("gclear");
  }
}

// Images of side 64 and 65 for the side cap, written with Pillow and the
// Python TQF writer: GIF 65 wide, PNG 65 high, TQF 65 wide, a primitive 65
// wide without layers, one whose layer A is 65 wide, and a format-11
// request of primitive 3 at height 65.
const char* kPyCapped = R"PY(
import os, struct
from PIL import Image
rnd = random.Random(11)

def put(name, data):
    open(os.path.join(D, name), 'wb').write(data)

def primitive(w, h, a):
    return struct.pack('<iiII', len(a), 0, w, h) + a

for n in (64, 65):
    im = Image.new('P', (n, 3))
    im.putpalette([0, 0, 0, 200, 100, 50])
    im.putdata([(x + y) & 1 for y in range(3) for x in range(n)])
    im.save(os.path.join(D, 'c%d.gif' % n))
    Image.new('RGBA', (3, n), (9, 8, 7, 255)).save(os.path.join(D, 'c%d.png' % n))
    put('tqf%d' % n, encode(n, 2, [0xFF102030, 0x80FFFFFF], [rnd.randrange(2) for _ in range(2 * n)], rnd))
    put('wide%d' % n, primitive(n, 4, b''))
    put('layer%d' % n, primitive(4, 4, encode(n, 2, [0x00000010], [0] * (2 * n), rnd)))
    put('render%d' % n, struct.pack('<5I', 3, 0x102030, 0x405060, 255, n))
)PY";

// With a side cap (what fuzz targets install), every path on which the store
// decodes refuses a side one above the cap as it refuses one above the
// format's own bound, and keeps a side at the cap; a cap of 0 lifts it.
TEST_F(GraphicStore, SideCapRefusesLargerImagesOnEveryPath) {
  testref::RunPython(std::string(kPyTQF) + "D = '" + m_dir.Path() + "'\n" + kPyCapped);
  struct CapReset {
    ~CapReset() { SetImageSideCap(0); }
  } reset;
  // In the commands "{}" stands for the side and "@" for the test folder.
  // "#name" stands for the MD5 digest of that file of the test folder.
  struct Row {
    const char* name;
    uint32_t id;
    bool primitive;
    std::vector<std::string> commands;
  } rows[] = {
      {"GIF", 60, false, {"gadd 60 0 0 0 1 @c{}.gif"}},
      {"PNG", 61, false, {"gadd 61 0 0 0 0 @c{}.png"}},
      {"TQF", 62, false, {"gadd 62 0 0 0 10 @tqf{}"}},
      {"cached TQF", 63, false, {"gsave 5 #tqf{} @tqf{}", "gload 63 0 0 0 10 #tqf{}"}},
      {"rendered height", 64, false, {"gadd 64 0 0 0 11 @render{}"}},
      {"primitive width", 70, true, {"padd 70 0 0 0 10 @wide{} 0 0 0 0 0 0 0 0"}},
      {"primitive layer", 71, true, {"padd 71 0 0 0 10 @layer{} 0 0 0 0 0 0 0 0"}},
  };
  auto stored = [&](const Row& row, int side) {
    for (std::string command : row.commands) {
      for (size_t at; (at = command.find("{}")) != std::string::npos;)
        command.replace(at, 2, std::to_string(side));
      for (size_t at; (at = command.find('#')) != std::string::npos;) {
        const size_t end = std::min(command.find(' ', at), command.size());
        command.replace(at, end - at, HexDigestOf(command.substr(at + 1, end - at - 1)));
      }
      const size_t at = command.find('@');
      if (at != std::string::npos) command.replace(at, 1, At(""));
      Send(command);
    }
    return row.primitive ? m_store->FindPrimitive(row.id) != nullptr
                         : m_store->FindItem(row.id, 0) != nullptr;
  };
  // Primitive 3 for the format-11 requests: 4 x 4, no layers.
  Send("padd 3 0 0 0 10 00000000000000000400000004000000 0 0 0 0 0 0 0 0");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetImageSideCap(64);
    EXPECT_TRUE(stored(row, 64));
    EXPECT_FALSE(stored(row, 65));
    SetImageSideCap(0);
    EXPECT_TRUE(stored(row, 65));
  }
}

// A PNG's text, profile and private chunks are skipped as the image
// arrives: one carrying them is stored like the image without them, and one
// whose text chunk claims 1.4 GB that it does not hold is refused without
// that memory being taken, after which images are stored as before.
TEST_F(GraphicStore, PNGChunksTheStoreDoesNotUseCostNothing) {
  testref::RunPython("D = '" + m_dir.Path() + "'\n" + R"PY(
import os
from PIL import Image, PngImagePlugin
src = os.path.join(D, 'rgba.png')
info = PngImagePlugin.PngInfo()
info.add_text('Comment', 'x' * 300000)
info.add_text('Title', 'y' * 5000, zip=True)
info.add(b'prVt', bytes(2000))
Image.open(src).save(os.path.join(D, 'chunky.png'), pnginfo=info, icc_profile=bytes(3000))
head = open(src, 'rb').read()[:33]
open(os.path.join(D, 'claims.png'), 'wb').write(head + bytes.fromhex('59000025') + b'tEXt' + b'd' * 40)
)PY");
  Send("gadd 80 0 0 0 0 " + At("chunky.png"));
  CDIBDC32* chunky = m_store->FindItem(80, 0);
  ASSERT_NE(chunky, nullptr);
  EXPECT_EQ(ItemPixels(chunky), Image("rgba.png").pixels);

  struct rusage before = {}, after = {};
  getrusage(RUSAGE_SELF, &before);
  Send("gadd 81 0 0 0 0 " + At("claims.png"));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(m_store->FindItem(81, 0), nullptr);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "peak resident KB grew";

  Send("gadd 82 0 0 0 0 " + At("rgba.png"));
  ASSERT_NE(m_store->FindItem(82, 0), nullptr);
  EXPECT_EQ(ItemPixels(m_store->FindItem(82, 0)), Image("rgba.png").pixels);
}

// Items by digest come from the resource cache: PNG (type 2) and JPEG
// (type 3), once each; other types and missing resources give null.
TEST_F(GraphicStore, ResourceItemsComeFromTheCacheOnce) {
  testref::RunPython("from PIL import Image\nImage.new('RGB', (6, 4), (200, 100, 50)).save('" +
                     m_dir.File("c.jpg") + "', quality=95)\n");
  const std::string pngDigest = DigestOf("rgba.png"), jpegDigest = DigestOf("c.jpg"),
                    gifDigest = DigestOf("trans.gif");
  const uint8_t* png = (const uint8_t*)pngDigest.data();
  const uint8_t* jpeg = (const uint8_t*)jpegDigest.data();
  const uint8_t* gif = (const uint8_t*)gifDigest.data();
  const uint8_t none[16] = {0x24};
  Send("gsave 5 " + HexDigestOf("rgba.png") + " " + At("rgba.png"));
  Send("gsave 2 " + HexDigestOf("c.jpg") + " " + At("c.jpg"));
  Send("gsave 7 " + HexDigestOf("trans.gif") + " " + At("trans.gif"));
  CDIBDC32* a = m_store->FindResourceItem(png);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetId(), CDIBDC32::kResourceId);
  EXPECT_EQ(memcmp(a->GetDigest(), png, 16), 0);
  EXPECT_EQ(ItemPixels(a), Image("rgba.png").pixels);
  EXPECT_EQ(a->GetContentRect(), CQVRect(0, 0, 37, 23));  // none computed
  EXPECT_EQ(m_store->FindResourceItem(png), a);
  CDIBDC32* j = m_store->FindResourceItem(jpeg);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->GetWidth(), 6u);
  uint32_t p = j->GetBitmap()->GetPixel(2, 2);
  EXPECT_NEAR((int)(p & 0xFF), 200, 3);
  EXPECT_NEAR((int)((p >> 16) & 0xFF), 50, 3);
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_EQ(m_store->FindResourceItem(gif), nullptr);
  EXPECT_EQ(m_store->FindResourceItem(none), nullptr);
  EXPECT_EQ(m_store->GetItemCount(), 2);
}

// The context-loss pair: textures are let go without deleting, queued
// names are forgotten, and the items have nothing left to draw.
TEST_F(GraphicStore, ContextLossForgetsTexturesWithoutDeleting) {
  Send("gadd 40 0 0 0 0 " + At("rgb.png"));
  CDIBDC32* item = m_store->FindItem(40, 0);
  // Until the GL layer installs its services nothing becomes a texture.
  SetGLServices(nullptr);
  EXPECT_EQ(item->GetRenderObject(), nullptr);
  EXPECT_NE(item->GetBitmap(), nullptr);
  SetGLServices(&m_gl);
  ASSERT_NE(item->GetRenderObject(), nullptr);
  CGraphicStore::DeleteBuffer(77);
  m_store->OnGLContextLost();
  m_store->OnGLContextRestore();
  EXPECT_EQ(item->GetRenderObject(), nullptr);
  EXPECT_EQ(m_gl.LiveCount(), 0u);
  CGraphicStore::FlushDeletes();
  EXPECT_TRUE(m_gl.m_deletedTextures.empty());
  EXPECT_TRUE(m_gl.m_deletedBuffers.empty());
}

}  // namespace
