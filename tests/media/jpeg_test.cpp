// RTP/JPEG headers, the JPEG size scanner and both JPEG decoders, against
// JPEG files made by ffmpeg and cjpeg and decoded by libturbojpeg.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <memory>

#include "common/inert_render_object.h"
#include "gl/gl_es.h"
#include "media/jpegscanner.h"
#include "media/rtpjpeg.h"
#include "media/turbojpeg.h"
#include "videoclip.h"

namespace {

using videoclip::Bytes;

// ITU-T T.81 Annex K.1 in natural (row) order, and the zig-zag scan.
constexpr int kLumaNatural[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                  58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                  22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                  77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                  103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int kChromaNatural[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

TEST(RTPJPEG, MakeTables) {
  uint8_t l[64], c[64];
  MakeTables(50, l, c);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(l[i], kLumaNatural[kZigZag[i]]) << i;
    EXPECT_EQ(c[i], kChromaNatural[kZigZag[i]]) << i;
  }
  MakeTables(1, l, c);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(l[i], std::min(255, (kLumaNatural[kZigZag[i]] * 5000 + 50) / 100));
    EXPECT_EQ(c[i], 255);
  }
  MakeTables(99, l, c);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(l[i], kLumaNatural[kZigZag[i]] < 75 ? 1 : 2);
    EXPECT_EQ(c[i], kChromaNatural[kZigZag[i]] < 75 ? 1 : 2);
  }
  uint8_t l2[64], c2[64];
  MakeTables(0, l2, c2);
  MakeTables(1, l, c);
  EXPECT_EQ(Bytes(l, l + 64), Bytes(l2, l2 + 64));
  MakeTables(100, l2, c2);
  MakeTables(99, l, c);
  EXPECT_EQ(Bytes(l, l + 64), Bytes(l2, l2 + 64));
}

// The segments of a JPEG file by marker, in order.
std::vector<std::pair<uint8_t, Bytes>> Segments(const Bytes& f) {
  std::vector<std::pair<uint8_t, Bytes>> out;
  size_t i = 2;
  while (i + 4 <= f.size() && f[i] == 0xFF) {
    const size_t n = (size_t)f[i + 2] << 8 | f[i + 3];
    out.push_back({f[i + 1], Bytes(f.begin() + i, f.begin() + i + 2 + n)});
    if (f[i + 1] == 0xDA) break;
    i += 2 + n;
  }
  return out;
}

Bytes ReadFile(const std::string& path) {
  const std::string s = testref::ReadWholeFile(path);
  return Bytes(s.begin(), s.end());
}

// A JPEG through cjpeg (standard Huffman tables unless told otherwise).
std::string CJpeg(const testref::TempDir& dir, const std::string& name, const std::string& size,
                  const std::string& opts) {
  const std::string ppm = videoclip::MakeClip(
      dir, name + ".ppm", "-f lavfi -i testsrc2=size=" + size + " -frames:v 1 -pix_fmt rgb24");
  if (ppm.empty()) return "";
  const std::string out = dir.File(name);
  videoclip::Command("cjpeg " + opts + " -outfile '" + out + "' '" + ppm + "'");
  return out;
}

TEST(RTPJPEG, MakeHeaders) {
  uint8_t l[64], c[64];
  MakeTables(75, l, c);
  uint8_t buf[kJPEGHeaderMax + 16];
  memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(MakeHeaders(buf, 1, 40, 30, l, c, 0), 623u);
  EXPECT_EQ(buf[623], 0xAA);
  EXPECT_EQ(MakeHeaders(buf, 65, 40, 30, l, c, 5), 629u);
  EXPECT_EQ(buf[629], 0xAA);
  const Bytes ours(buf, buf + 629);

  // The Huffman segments are those of the standard tables cjpeg writes.
  testref::TempDir dir;
  const std::string file = CJpeg(dir, "std.jpg", "64x48", "-baseline");
  ASSERT_FALSE(file.empty());
  std::vector<Bytes> theirs;
  for (auto& s : Segments(ReadFile(file)))
    if (s.first == 0xC4) theirs.push_back(s.second);
  ASSERT_EQ(theirs.size(), 4u);
  std::vector<Bytes> mine;
  for (auto& s : Segments(ours))
    if (s.first == 0xC4) mine.push_back(s.second);
  EXPECT_EQ(mine, theirs);
  // DRI, SOF0 with the sampling of type 1 and the size in 8-pixel units.
  bool sawDRI = false;
  for (auto& s : Segments(ours)) {
    if (s.first == 0xDD) {
      sawDRI = true;
      EXPECT_EQ(s.second, (Bytes{0xFF, 0xDD, 0, 4, 0, 5}));
    }
    if (s.first == 0xC0) {
      EXPECT_EQ(s.second, (Bytes{0xFF, 0xC0, 0, 17, 8, 0, 240, 1, 64, 3, 0, 0x22, 0, 1, 0x11, 1, 2,
                                 0x11, 1}));
    }
  }
  EXPECT_TRUE(sawDRI);
}

// The frames of RTP/JPEG packets (RFC 2435) rebuilt into JPEG files.
std::vector<Bytes> Rebuild(const std::vector<Bytes>& packets) {
  std::vector<Bytes> frames;
  Bytes scan, tables;
  int type = 0, w8 = 0, h8 = 0, dri = 0;
  for (const Bytes& p : packets) {
    size_t i = 12;  // the camera sends plain 12-byte RTP headers
    const uint32_t offset = (uint32_t)p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3];
    type = p[i + 4];
    const int q = p[i + 5];
    w8 = p[i + 6];
    h8 = p[i + 7];
    i += 8;
    if (type >= 64) {
      dri = p[i] << 8 | p[i + 1];
      i += 4;
    }
    if (offset == 0) {
      scan.clear();
      if (q >= 128) {
        const size_t n = (size_t)p[i + 2] << 8 | p[i + 3];
        tables.assign(p.begin() + i + 4, p.begin() + i + 4 + n);
        i += 4 + n;
        // ffmpeg quantises chroma with the luma table and sends only that.
        if (tables.size() == 64) {
          const Bytes luma = tables;
          tables.insert(tables.end(), luma.begin(), luma.end());
        }
        if (tables.size() != 128) return {};
      } else {
        tables.resize(128);
        MakeTables(q, tables.data(), tables.data() + 64);
      }
    }
    scan.insert(scan.end(), p.begin() + i, p.end());
    if (p[1] & 0x80) {
      Bytes f(kJPEGHeaderMax);
      f.resize(
          MakeHeaders(f.data(), type, w8, h8, tables.data(), tables.data() + 64, (uint16_t)dri));
      f.insert(f.end(), scan.begin(), scan.end());
      f.insert(f.end(), {0xFF, 0xD9});
      frames.push_back(f);
    }
  }
  return frames;
}

Bytes RGB(const Bytes& jpeg) {
  CTurboJPEGDecoder d(0);
  std::unique_ptr<CRGBBuf> b(d.DecodePacket(jpeg.data(), (uint32_t)jpeg.size(), 0));
  if (!b) return {};
  Bytes out;
  for (int y = 0; y < b->m_height; ++y)
    out.insert(out.end(), b->GetPixelPtr(0, y), b->GetPixelPtr(0, y) + b->m_width * 3);
  return out;
}

TEST(RTPJPEG, RebuiltFramesDecodeLikeTheOriginals) {
  struct {
    const char* name;
    std::string (*make)(const testref::TempDir&);
  } cases[] = {
      {"ffmpeg 4:2:0",
       [](const testref::TempDir& d) {
         return videoclip::MakeClip(d, "a.jpg",
                                    "-f lavfi -i testsrc2=size=320x240 -frames:v 1 "
                                    "-pix_fmt yuvj420p -huffman default -q:v 4");
       }},
      // ffmpeg writes yuvj422p as luma 2x2 over chroma 1x2, which no RFC
      // 2435 type describes; cjpeg's 4:2:2 is type 0 (2x1 over 1x1).
      {"cjpeg 4:2:2",
       [](const testref::TempDir& d) { return CJpeg(d, "a.jpg", "320x240", "-sample 2x1"); }},
      {"cjpeg 4:2:0 with restarts",
       [](const testref::TempDir& d) {
         return CJpeg(d, "a.jpg", "256x128", "-restart 2 -quality 60");
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testref::TempDir dir;
    const std::string file = c.make(dir);
    ASSERT_FALSE(file.empty());
    const Bytes original = ReadFile(file);
    const std::vector<Bytes> frames = Rebuild(videoclip::Packetize(dir, "jpeg:" + file, 600));
    ASSERT_EQ(frames.size(), 1u);
    const Bytes want = RGB(original);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(RGB(frames[0]), want);
  }
}

TEST(JPEGScanner, Sizes) {
  testref::TempDir dir;
  const std::string file = CJpeg(dir, "a.jpg", "250x170", "");
  ASSERT_FALSE(file.empty());
  const Bytes jpeg = ReadFile(file);
  uint32_t w = 0, h = 0;
  ASSERT_EQ(ScanJPEGSize(jpeg.data(), (uint32_t)jpeg.size(), &w, &h), 1);
  EXPECT_EQ(w, 250u);
  EXPECT_EQ(h, 170u);
  Bytes progressive = ReadFile(CJpeg(dir, "p.jpg", "250x170", "-progressive"));
  EXPECT_EQ(ScanJPEGSize(progressive.data(), (uint32_t)progressive.size(), &w, &h), 0);

  const Bytes app = {0xFF, 0xE0, 0, 4, 1, 2};
  auto sof = [](uint8_t marker, uint16_t width, uint16_t height) {
    return Bytes{0xFF,
                 marker,
                 0,
                 11,
                 8,
                 (uint8_t)(height >> 8),
                 (uint8_t)height,
                 (uint8_t)(width >> 8),
                 (uint8_t)width,
                 1,
                 1,
                 0x11,
                 0};
  };
  struct {
    const char* name;
    Bytes bytes;
    int ok;
    uint32_t w, h;
  } cases[] = {
      {"SOF1 after junk",
       [&] {
         Bytes b = {0x12, 0xFF, 0xD8};
         b.insert(b.end(), app.begin(), app.end());
         Bytes s = sof(0xC1, 640, 480);
         b.insert(b.end(), s.begin(), s.end());
         return b;
       }(),
       1, 640, 480},
      {"width 0", sof(0xC0, 0, 480), 0, 0, 0},
      {"width 10000", sof(0xC0, 10000, 480), 0, 0, 0},
      {"height 8193", sof(0xC0, 64, 8193), 0, 0, 0},
      {"largest", sof(0xC0, 8192, 8192), 1, 8192, 8192},
      {"frame header cut", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 1}, 0, 0, 0},
      {"segment length past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0xFF, 0xC0}, 0, 0,
       0},
      {"no frame header", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, 0, 0, 0},
      {"empty", Bytes{}, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes exact = c.bytes;  // an exact-size copy so overreads show
    uint32_t cw = 0, ch = 0;
    EXPECT_EQ(ScanJPEGSize(exact.data(), (uint32_t)exact.size(), &cw, &ch), c.ok);
    if (c.ok) {
      EXPECT_EQ(cw, c.w);
      EXPECT_EQ(ch, c.h);
    }
  }
}

struct TJPlanes {
  int w = 0, h = 0, sub = 0;
  Bytes planes[3];
  int pw[3] = {}, ph[3] = {};
};

TJPlanes TurboPlanes(const Bytes& jpeg) {
  TJPlanes t;
  tjhandle tj = tjInitDecompress();
  int cs = 0;
  if (tjDecompressHeader3(tj, jpeg.data(), (unsigned long)jpeg.size(), &t.w, &t.h, &t.sub, &cs) ==
      0) {
    unsigned char* dst[3] = {};
    const int n = t.sub == TJSAMP_GRAY ? 1 : 3;
    for (int i = 0; i < n; ++i) {
      t.pw[i] = tjPlaneWidth(i, t.w, t.sub);
      t.ph[i] = tjPlaneHeight(i, t.h, t.sub);
      t.planes[i].resize((size_t)t.pw[i] * t.ph[i]);
      dst[i] = t.planes[i].data();
    }
    EXPECT_EQ(tjDecompressToYUVPlanes(tj, jpeg.data(), (unsigned long)jpeg.size(), dst, t.w,
                                      nullptr, t.h, 0),
              0);
  }
  tjDestroy(tj);
  return t;
}

TEST(TurboJPEG, YUVPlanesEqualLibturbojpeg) {
  struct {
    const char* name;
    const char* size;
    const char* opts;
  } cases[] = {
      {"4:2:0", "320x240", "-sample 2x2"}, {"4:2:0 odd size", "250x170", "-sample 2x2"},
      {"4:2:2", "250x170", "-sample 2x1"}, {"4:4:4", "250x170", "-sample 1x1"},
      {"grey", "100x75", "-grayscale"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testref::TempDir dir;
    const Bytes jpeg = ReadFile(CJpeg(dir, "a.jpg", c.size, c.opts));
    ASSERT_FALSE(jpeg.empty());
    const TJPlanes t = TurboPlanes(jpeg);
    CTurboJPEGDecoder dec(1);
    EXPECT_TRUE(dec.DecodesToYUV());
    YUVFrameDesc f;
    ASSERT_EQ(dec.Decode(jpeg.data(), (uint32_t)jpeg.size(), &f, 0, nullptr, nullptr),
              kDecodeFrame);
    EXPECT_EQ(f.width, t.w);
    EXPECT_EQ(f.height, (t.h + 15) & ~15);
    EXPECT_EQ(f.bottom, f.height - t.h);
    EXPECT_EQ(f.range, YUVRange::kFull);
    for (int y = 0; y < t.h; ++y)
      ASSERT_EQ(Bytes(f.planeY + (size_t)y * f.strideY, f.planeY + (size_t)y * f.strideY + t.w),
                Bytes(t.planes[0].begin() + (size_t)y * t.pw[0],
                      t.planes[0].begin() + (size_t)y * t.pw[0] + t.w))
          << "row " << y;
    const int cw = (t.w + 1) / 2, chh = (t.h + 1) / 2;
    for (int k = 1; k <= 2; ++k) {
      const uint8_t* plane = k == 1 ? f.planeU : f.planeV;
      const int stride = k == 1 ? f.strideU : f.strideV;
      int worst = 0;
      for (int y = 0; y < chh; ++y) {
        for (int x = 0; x < cw; ++x) {
          int want = 128;
          if (t.sub != TJSAMP_GRAY) {
            // The 2 x 2 block's mean in tj's plane at its own resolution.
            const int sx = t.pw[k] == t.pw[0] ? 2 : 1, sy = t.ph[k] == t.ph[0] ? 2 : 1;
            int sum = 0;
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) {
                const int px = std::min((x * sx + dx * (sx - 1)), t.pw[k] - 1);
                const int py = std::min((y * sy + dy * (sy - 1)), t.ph[k] - 1);
                sum += t.planes[k][(size_t)py * t.pw[k] + px];
              }
            want = (sum + 2) / 4;
          }
          worst = std::max(worst, std::abs(plane[(size_t)y * stride + x] - want));
        }
      }
      // 4:2:0 is read raw: exact. Reduced layouts: the mean of the
      // edge-replicated block, exact but for the odd last column or row.
      EXPECT_LE(worst, t.sub == TJSAMP_420 ? 0 : 1) << "plane " << k;
    }
  }
}

TEST(TurboJPEG, RGBScales) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "big.jpg", "-f lavfi -i testsrc2=size=2000x1500 -frames:v 1 -pix_fmt yuvj420p -q:v 20");
  ASSERT_FALSE(file.empty());
  const Bytes jpeg = ReadFile(file);
  struct {
    uint32_t maxW, maxH;
    int w, h;
  } cases[] = {{400, 300, 500, 375},  {800, 600, 1000, 750},    {0, 0, 2000, 1500},
               {1500, 0, 2000, 1500}, {1999, 1499, 2000, 1500}, {499, 2000, 500, 375}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.maxW);
    CTurboJPEGDecoder d(0);
    EXPECT_FALSE(d.DecodesToYUV());
    EXPECT_EQ(d.OutputKind(), 1);
    std::unique_ptr<CRGBBuf> b(
        d.DecodePacket(jpeg.data(), (uint32_t)jpeg.size(), (uint64_t)c.maxH << 32 | c.maxW));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->m_width, c.w);
    EXPECT_EQ(b->m_height, c.h);
    EXPECT_EQ(b->m_bytesPerPixel, 3u);
  }
}

TEST(TurboJPEG, PlatformDecoderRoundsTheWidth) {
  testref::TempDir dir;
  const Bytes jpeg = ReadFile(CJpeg(dir, "a.jpg", "250x170", ""));
  const Bytes grey = ReadFile(CJpeg(dir, "g.jpg", "250x170", "-grayscale"));
  CPlatformJPEGDecoder d;
  EXPECT_FALSE(d.DecodesToYUV());
  const Bytes want = RGB(jpeg);
  for (const Bytes* j : {&jpeg, &grey}) {
    std::unique_ptr<CRGBBuf> b(
        d.DecodePacket(j->data(), (uint32_t)j->size(), (uint64_t)10 << 32 | 10));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->m_width, 252);
    EXPECT_EQ(b->m_height, 170);
    EXPECT_EQ(b->m_bytesPerPixel, 3u);
  }
  // Same pixels as the full-size RGB decode, white beyond the picture.
  std::unique_ptr<CRGBBuf> b(d.DecodePacket(jpeg.data(), (uint32_t)jpeg.size(), 0));
  for (int y = 0; y < 170; ++y) {
    ASSERT_EQ(Bytes(b->GetPixelPtr(0, y), b->GetPixelPtr(0, y) + 750),
              Bytes(want.begin() + y * 750, want.begin() + y * 750 + 750));
    EXPECT_EQ(Bytes(b->GetPixelPtr(250, y), b->GetPixelPtr(250, y) + 6), Bytes(6, 0xFF));
  }
}

TEST(TurboJPEG, BrokenDataDecodesNothingOrPartly) {
  testref::TempDir dir;
  const Bytes jpeg = ReadFile(CJpeg(dir, "a.jpg", "96x64", ""));
  ASSERT_FALSE(jpeg.empty());
  CTurboJPEGDecoder yuv(1), rgb(0);
  CPlatformJPEGDecoder platform;
  for (size_t n :
       {size_t(0), size_t(3), size_t(20), size_t(200), jpeg.size() / 2, jpeg.size() - 1}) {
    SCOPED_TRACE(n);
    const Bytes cut(jpeg.begin(), jpeg.begin() + n);
    YUVFrameDesc f;
    yuv.Decode(cut.data(), (uint32_t)cut.size(), &f, 0, nullptr, nullptr);
    delete rgb.DecodePacket(cut.data(), (uint32_t)cut.size(), 0);
    delete platform.DecodePacket(cut.data(), (uint32_t)cut.size(), 0);
  }
  Bytes bad = jpeg;
  bad[3] ^= 0xFF;  // the first segment's marker
  YUVFrameDesc f;
  EXPECT_EQ(yuv.Decode(bad.data(), (uint32_t)bad.size(), &f, 0, nullptr, nullptr), kDecodeNothing);
  EXPECT_EQ(rgb.DecodePacket(bad.data(), (uint32_t)bad.size(), 0), nullptr);
}

// A render object that records what the decoder does with it and, when
// told, lends buffers of exactly the size it was made for (so a write past
// them shows under AddressSanitizer).
class RecordingObject : public CInertRenderObject {
 public:
  RecordingObject(bool accept, int lendWidth, int lendRows) : m_accept(accept) {
    if (lendWidth <= 0) return;
    m_lent.strideY = lendWidth;
    m_lent.strideU = m_lent.strideV = lendWidth / 2;
    m_lent.width = lendWidth;
    m_lent.height = lendRows;
    m_y.resize((size_t)lendWidth * lendRows);
    m_u.resize((size_t)(lendWidth / 2) * (lendRows / 2));
    m_v.resize(m_u.size());
  }

  void SetYUVFrame(const YUVFrameDesc& f) override {
    ++sets;
    handed = Planes(f);
  }
  int MatchesSize(int w, int h, int) override {
    asked.push_back({w, h});
    return m_accept;
  }
  int PrepareFrame(YUVFrameDesc* f) override {
    if (m_y.empty()) return 0;
    *f = m_lent;
    f->planeY = m_y.data();
    f->planeU = m_u.data();
    f->planeV = m_v.data();
    return 1;
  }
  void NextBuffer() override { ++nexts; }

  // The shown picture's Y, U and V samples, row by row.
  static Bytes Planes(const YUVFrameDesc& f) {
    Bytes out;
    const int h = f.height - f.bottom, cw = (f.width + 1) / 2, ch = (h + 1) / 2;
    for (int y = 0; y < h; ++y)
      out.insert(out.end(), f.planeY + (size_t)y * f.strideY,
                 f.planeY + (size_t)y * f.strideY + f.width);
    for (int k = 0; k < 2; ++k)
      for (int y = 0; y < ch; ++y) {
        const uint8_t* p = (k ? f.planeV : f.planeU) + (size_t)y * (k ? f.strideV : f.strideU);
        out.insert(out.end(), p, p + cw);
      }
    return out;
  }
  Bytes LentPlanes(int w, int h) const {
    YUVFrameDesc f = m_lent;
    f.planeY = const_cast<uint8_t*>(m_y.data());
    f.planeU = const_cast<uint8_t*>(m_u.data());
    f.planeV = const_cast<uint8_t*>(m_v.data());
    f.width = w;
    f.bottom = f.height - h;
    return Planes(f);
  }

  int sets = 0, nexts = 0;
  Bytes handed;
  std::vector<std::pair<int, int>> asked;

 private:
  bool m_accept;
  YUVFrameDesc m_lent;
  Bytes m_y, m_u, m_v;
};

// Lends its current object and makes a new one on request.
class RecordingOwner : public CRenderObjectOwner {
 public:
  CRenderObject* GetRenderObject() override { return current; }
  void DiscardRenderObject(CRenderObject* o) override { ++discards; }
  void SetRenderObject(CRenderObject* o) override { current = o; }
  CRenderObject* AllocRenderObjectYUV() override {
    ++allocs;
    if (current) DiscardRenderObject(current);
    current = next;
    return next;
  }
  int GetOwnerKind() override { return 3; }

  CRenderObject* current = nullptr;
  CRenderObject* next = nullptr;
  int allocs = 0, discards = 0;
};

struct ReleaseObject {
  void operator()(CRenderObject* o) const { o->Release(); }
};
using ObjectPtr = std::unique_ptr<RecordingObject, ReleaseObject>;

TEST(TurboJPEG, PicturesGoToTheOwnersRenderObject) {
  testref::TempDir dir;
  const Bytes j420 = ReadFile(CJpeg(dir, "a.jpg", "250x170", "-sample 2x2"));
  const Bytes j422 = ReadFile(CJpeg(dir, "b.jpg", "250x170", "-sample 2x1"));
  ASSERT_FALSE(j420.empty());
  ASSERT_FALSE(j422.empty());
  constexpr int kW = 250, kH = 170, kRows = 176, kWide = 256;
  enum Holder { kNone, kAccepting, kRefusing };
  struct {
    const char* name;
    const Bytes* jpeg;
    Holder holder;
    int lendWidth, lendRows;  // of the object the picture ends in; 0: lends nothing
    bool direct;
  } cases[] = {
      {"no object yet", &j420, kNone, 0, 0, false},
      {"object takes the size", &j420, kAccepting, 0, 0, false},
      {"object refuses the size", &j420, kRefusing, 0, 0, false},
      {"lent buffer, raw rows", &j420, kAccepting, kWide, kRows, true},
      {"lent buffer, scanlines", &j422, kAccepting, kWide, kRows, true},
      {"lent buffer one row short", &j420, kAccepting, kWide, kRows - 1, false},
      {"lent buffer too narrow for raw rows", &j420, kAccepting, kW + 2, kRows, false},
      {"new object lends", &j422, kRefusing, kWide, kRows, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTurboJPEGDecoder reference(1);
    YUVFrameDesc rf;
    ASSERT_EQ(reference.Decode(c.jpeg->data(), (uint32_t)c.jpeg->size(), &rf, 0, nullptr, nullptr),
              kDecodeFrame);
    const Bytes want = RecordingObject::Planes(rf);

    RecordingOwner owner;
    ObjectPtr held;
    ObjectPtr made(new RecordingObject(
        true, c.holder == kNone || c.holder == kRefusing ? c.lendWidth : 0, c.lendRows));
    if (c.holder != kNone) {
      held.reset(new RecordingObject(c.holder == kAccepting, c.lendWidth, c.lendRows));
      owner.current = held.get();
    }
    owner.next = made.get();
    RecordingObject* target = c.holder == kAccepting ? held.get() : made.get();

    CTurboJPEGDecoder dec(1);
    YUVFrameDesc f;
    ASSERT_EQ(dec.Decode(c.jpeg->data(), (uint32_t)c.jpeg->size(), &f, 0, &owner, nullptr),
              kDecodeInOwner);
    EXPECT_EQ(owner.allocs, c.holder == kAccepting ? 0 : 1);
    EXPECT_EQ(owner.discards, c.holder == kRefusing ? 1 : 0);
    if (held) EXPECT_EQ(held->asked, (std::vector<std::pair<int, int>>{{kW, kRows}}));
    EXPECT_EQ(target->sets, c.direct ? 0 : 1);
    EXPECT_EQ(target->nexts, c.direct ? 1 : 0);
    if (c.holder == kRefusing) EXPECT_EQ(held->sets + held->nexts, 0);
    EXPECT_EQ(f.width, kW);
    EXPECT_EQ(f.height - f.bottom, kH);
    EXPECT_EQ(c.direct ? target->LentPlanes(kW, kH) : target->handed, want);
  }
}

TEST(TurboJPEG, OwnerWithAYUVRenderObject) {
  testref::TempDir dir;
  const Bytes jpeg = ReadFile(CJpeg(dir, "a.jpg", "96x40", ""));
  ASSERT_FALSE(jpeg.empty());
  struct Owner : RecordingOwner {
    CRenderObject* AllocRenderObjectYUV() override {
      ++allocs;
      if (current) current->Release();
      return current = new CYUVDIB();
    }
    ~Owner() override {
      if (current) current->Release();
    }
  } owner;
  CTurboJPEGDecoder dec(1);
  for (int i = 0; i < 2; ++i) {
    YUVFrameDesc f;
    ASSERT_EQ(dec.Decode(jpeg.data(), (uint32_t)jpeg.size(), &f, 0, &owner, nullptr),
              kDecodeInOwner);
  }
  // Any size suits a YUV object: made once, holding the picture.
  EXPECT_EQ(owner.allocs, 1);
  ASSERT_TRUE(owner.current);
  EXPECT_EQ(owner.current->GetSize(), (uint64_t)48 << 32 | 96);
}

}  // namespace
