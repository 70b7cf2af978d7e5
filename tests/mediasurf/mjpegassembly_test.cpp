// Motion JPEG assembly against the scripted camera's RTP/JPEG packets of
// JPEG files made by ffmpeg and cjpeg, and against hand-built packets for
// what a hostile or lossy stream does.
#include "mediasurf/mjpegassembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "gl/gl_es.h"
#include "media/jpegscanner.h"
#include "media/rtp.h"
#include "media/turbojpeg.h"
#include "videoclip.h"

namespace {

using videoclip::Bytes;

Bytes ReadFile(const std::string& path) {
  const std::string s = testref::ReadWholeFile(path);
  return Bytes(s.begin(), s.end());
}

// What the camera surface shows of a JPEG: its platform decoder's RGB.
Bytes Shown(const uint8_t* jpeg, size_t n) {
  CPlatformJPEGDecoder d;
  std::unique_ptr<CRGBBuf> b(d.DecodePacket(jpeg, (uint32_t)n, 0));
  if (!b) return {};
  return Bytes(b->m_bits, b->m_bits + b->GetByteSize());
}

struct Collected {
  std::vector<Bytes> frames;
  CMJPEGAssembler assembler{
      [this](const uint8_t* f, uint32_t n) { frames.emplace_back(f, f + n); }};
  void Feed(const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets) assembler.AddPacket(p.data(), p.size());
  }
};

void Renumber(std::vector<Bytes>& packets, uint16_t first) {
  for (Bytes& p : packets) {
    p[2] = (uint8_t)(first >> 8);
    p[3] = (uint8_t)first;
    ++first;
  }
}

// Three pictures, each sent twice so that every one is followed by a start.
struct Stream {
  testref::TempDir dir;
  std::vector<std::string> files;
  std::vector<Bytes> packets;
};

std::unique_ptr<Stream> MakeStream(const std::string& tool, const std::string& opts) {
  auto s = std::make_unique<Stream>();
  for (int i = 0; i < 3; ++i) {
    const std::string name = "f" + std::to_string(i) + ".jpg";
    const std::string src =
        "-f lavfi -i testsrc2=size=160x120:rate=25 -vf trim=start_frame=" + std::to_string(i * 7) +
        " -frames:v 1 ";
    std::string path;
    if (tool == "ffmpeg") {
      path = videoclip::MakeClip(s->dir, name, src + opts);
    } else {
      const std::string ppm = videoclip::MakeClip(s->dir, name + ".ppm", src + "-pix_fmt rgb24");
      path = s->dir.File(name);
      videoclip::Command("cjpeg " + opts + " -outfile '" + path + "' '" + ppm + "'");
    }
    if (path.empty()) return nullptr;
    s->files.push_back(path);
  }
  std::string list;
  for (const std::string& f : s->files) list += (list.empty() ? "" : ",") + f;
  s->packets = videoclip::Packetize(s->dir, "jpeg:" + list + "," + s->files[0], 300);
  return s;
}

TEST(MJPEGAssembly, FramesDecodeLikeTheOriginals) {
  struct {
    const char* name;
    const char* tool;
    const char* opts;
  } cases[] = {
      // ffmpeg writes one table for both planes: the camera sends only it.
      // RTP/JPEG carries no Huffman tables: the files use the standard ones.
      {"ffmpeg 4:2:0", "ffmpeg", "-pix_fmt yuvj420p -huffman default -q:v 5"},
      {"cjpeg 4:2:2", "cjpeg", "-sample 2x1"},
      {"cjpeg restarts", "cjpeg", "-restart 1 -quality 60"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.tool, c.opts);
    ASSERT_TRUE(s);
    ASSERT_GT(s->packets.size(), 8u);  // several packets a frame
    // Sequence numbers wrap inside the second frame.
    Renumber(s->packets, (uint16_t)(65536 - s->packets.size() / 3));
    Collected got;
    got.Feed(s->packets);
    ASSERT_EQ(got.frames.size(), 3u);
    EXPECT_EQ(got.assembler.FramesDropped(), 0u);
    for (size_t i = 0; i < 3; ++i) {
      const Bytes original = ReadFile(s->files[i]);
      const Bytes want = Shown(original.data(), original.size());
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(Shown(got.frames[i].data(), got.frames[i].size()), want) << "frame " << i;
    }
  }
}

TEST(MJPEGAssembly, DamagedFramesAreDropped) {
  auto s = MakeStream("ffmpeg", "-pix_fmt yuvj420p -huffman default -q:v 5");
  ASSERT_TRUE(s);
  Renumber(s->packets, 100);
  // Where each frame starts: the packets whose fragment offset is 0.
  std::vector<size_t> starts;
  for (size_t i = 0; i < s->packets.size(); ++i)
    if (s->packets[i][13] == 0 && s->packets[i][14] == 0 && s->packets[i][15] == 0)
      starts.push_back(i);
  ASSERT_EQ(starts.size(), 4u);
  const size_t mid = (starts[1] + starts[2]) / 2;  // inside the second frame
  ASSERT_GT(mid, starts[1]);
  struct {
    const char* name;
    void (*change)(std::vector<Bytes>&, size_t at);
    size_t frames;
  } cases[] = {
      {"lost packet", [](std::vector<Bytes>& p, size_t at) { p.erase(p.begin() + at); }, 2},
      {"repeated packet", [](std::vector<Bytes>& p, size_t at) { p.insert(p.begin() + at, p[at]); },
       2},
      {"swapped packets", [](std::vector<Bytes>& p, size_t at) { std::swap(p[at], p[at + 1]); }, 2},
      {"other payload type", [](std::vector<Bytes>& p, size_t at) { p[at][1] = 96; }, 2},
      {"cut to its RTP header", [](std::vector<Bytes>& p, size_t at) { p[at].resize(12); }, 2},
      {"cut into its JPEG header", [](std::vector<Bytes>& p, size_t at) { p[at].resize(17); }, 2},
      {"lost last packet of a frame",
       [](std::vector<Bytes>& p, size_t at) {
         while (p[at][13] || p[at][14] || p[at][15]) ++at;
         p.erase(p.begin() + at - 1);
       },
       2},
      {"fragment offset that does not continue",
       [](std::vector<Bytes>& p, size_t at) { p[at][15] ^= 1; }, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> packets = s->packets;
    c.change(packets, mid);
    // Exact-size copies, so that a read past a packet shows.
    Collected got;
    for (const Bytes& p : packets) {
      std::unique_ptr<uint8_t[]> exact(new uint8_t[p.size()]);
      std::copy(p.begin(), p.end(), exact.get());
      got.assembler.AddPacket(exact.get(), p.size());
    }
    ASSERT_EQ(got.frames.size(), c.frames);
    EXPECT_EQ(got.assembler.FramesDropped(), 3 - c.frames);
    const Bytes third = ReadFile(s->files[2]);
    EXPECT_EQ(Shown(got.frames.back().data(), got.frames.back().size()),
              Shown(third.data(), third.size()));
  }
}

// A hand-built RTP/JPEG packet.
struct Piece {
  uint16_t seq;
  uint32_t offset;
  uint8_t type = 1, q = 50, width8 = 20, height8 = 15;
  Bytes extra;  // restart and quantisation headers
  size_t scan = 100;
};

Bytes Build(const Piece& p) {
  Bytes b(12);
  WriteRTPHeader(b.data(), 26, 0, p.seq, 0, 1);
  b.insert(b.end(), {0, (uint8_t)(p.offset >> 16), (uint8_t)(p.offset >> 8), (uint8_t)p.offset,
                     p.type, p.q, p.width8, p.height8});
  b.insert(b.end(), p.extra.begin(), p.extra.end());
  b.insert(b.end(), p.scan, 0x55);
  return b;
}

// The assembled frame's quantisation tables (DQT segments, in order).
std::vector<Bytes> Tables(const Bytes& frame) {
  std::vector<Bytes> out;
  for (size_t i = 2; i + 4 <= frame.size() && frame[i] == 0xFF && frame[i + 1] != 0xDA;) {
    const size_t n = (size_t)frame[i + 2] << 8 | frame[i + 3];
    if (frame[i + 1] == 0xDB) out.emplace_back(frame.begin() + i + 5, frame.begin() + i + 2 + n);
    i += 2 + n;
  }
  return out;
}

TEST(MJPEGAssembly, HeadersAndBounds) {
  Bytes wide = {0, 1, 0, 128};  // one table of two-byte entries
  for (int i = 0; i < 64; ++i) wide.insert(wide.end(), {(uint8_t)(i & 1), (uint8_t)(i * 4)});
  Bytes two = {0, 0, 0, 128};
  for (int i = 0; i < 128; ++i) two.push_back((uint8_t)(i + 1));
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    size_t frames;
    uint32_t width = 0, height = 0;
  };
  std::vector<Case> cases = {
      {"two pieces", {{.seq = 1, .offset = 0}, {.seq = 2, .offset = 100}}, 1, 160, 120},
      {"width byte 0 is 2040", {{.seq = 1, .offset = 0, .width8 = 0}}, 1, 2040, 120},
      {"restart header",
       {{.seq = 1, .offset = 0, .type = 65, .extra = {0, 4, 0xFF, 0xFF}}},
       1,
       160,
       120},
      {"restart header cut", {{.seq = 1, .offset = 0, .type = 64, .extra = {0, 4}, .scan = 0}}, 0},
      {"unknown type", {{.seq = 1, .offset = 0, .type = 2}}, 0},
      {"tables in the packet", {{.seq = 1, .offset = 0, .q = 255, .extra = two}}, 1, 160, 120},
      {"two-byte table", {{.seq = 1, .offset = 0, .q = 200, .extra = wide}}, 1, 160, 120},
      {"table length past the packet",
       {{.seq = 1, .offset = 0, .q = 255, .extra = {0, 0, 0, 128}, .scan = 127}},
       0},
      {"table length not a table", {{.seq = 1, .offset = 0, .q = 255, .extra = {0, 0, 0, 3}}}, 0},
      {"no tables", {{.seq = 1, .offset = 0, .q = 255, .extra = {0, 0, 0, 0}}}, 0},
      {"start not seen", {{.seq = 1, .offset = 100}, {.seq = 2, .offset = 200}}, 0},
  };
  // Pieces that continue the frame until it passes the buffer's end.
  Case full{"past the frame buffer", {{.seq = 1, .offset = 0, .scan = 1000}}, 0};
  for (uint32_t off = 1000; off < CMJPEGAssembler::kFrameBufferSize; off += 1000)
    full.pieces.push_back({.seq = (uint16_t)(off / 1000 + 1), .offset = off, .scan = 1000});
  cases.push_back(full);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collected got;
    for (const Piece& p : c.pieces) {
      const Bytes b = Build(p);
      got.assembler.AddPacket(b.data(), b.size());
    }
    // The next start hands the frame before it over.
    const Bytes next = Build({.seq = (uint16_t)(c.pieces.back().seq + 1), .offset = 0});
    got.assembler.AddPacket(next.data(), next.size());
    ASSERT_EQ(got.frames.size(), c.frames);
    if (!c.frames) continue;
    const Bytes& f = got.frames[0];
    uint32_t w = 0, h = 0;
    ASSERT_EQ(ScanJPEGSize(f.data(), (uint32_t)f.size(), &w, &h), 1);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    size_t scan = 0;
    for (const Piece& p : c.pieces) scan += p.scan;
    EXPECT_EQ(f.size(), (c.pieces[0].type >= 64 ? 629u : 623u) + scan);
    const std::vector<Bytes> t = Tables(f);
    ASSERT_EQ(t.size(), 2u);
    if (std::string(c.name) == "tables in the packet") {
      EXPECT_EQ(t[0], Bytes(two.begin() + 4, two.begin() + 68));
      EXPECT_EQ(t[1], Bytes(two.begin() + 68, two.end()));
    }
    if (std::string(c.name) == "two-byte table") {
      for (int i = 0; i < 64; ++i) EXPECT_EQ(t[0][i], (i & 1) ? 255 : i * 4) << i;
      EXPECT_EQ(t[1], t[0]);
    }
  }
}

}  // namespace
