// The picture messages of image stream surfaces: 20125 frames and 20140
// chunks, well formed and hostile.
#include "mediasurf/imageframe.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/qvmsg.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<CQVMSG> Message(uint16_t id, const std::vector<uint32_t>& words,
                                const Bytes& data = {}, const std::vector<uint32_t>& after = {}) {
  auto m = std::make_unique<CQVMSG>(0, id, 64, 0);
  for (uint32_t w : words) m->WriteInt(w);
  if (!data.empty()) m->WriteData(data.data(), (uint32_t)data.size());
  for (uint32_t w : after) m->WriteInt(w);
  m->Rewind();
  return m;
}

TEST(ImageFrame, Frames) {
  const Bytes five = {1, 2, 3, 4, 5};
  Bytes digest(16);
  for (int i = 0; i < 16; ++i) digest[i] = (uint8_t)(0xA0 + i);
  std::vector<uint32_t> digestWords(4);
  memcpy(digestWords.data(), digest.data(), 16);
  struct {
    const char* name;
    std::unique_ptr<CQVMSG> msg;
    bool ok;
    uint32_t length;
    bool hasDigest;
  } cases[] = {
      {"plain", Message(20125, {7, 2, 5}, five), true, 5, false},
      {"both rectangles",
       Message(20125, {7, 2 | kImageRect0 | kImageRect1, 1, 2, 3, 4, 5, 6, 7, 8, 5}, five), true, 5,
       false},
      {"digest after padded data", Message(20125, {7, 2 | kImageToCache, 5}, five, digestWords),
       true, 5, true},
      {"digest missing", Message(20125, {7, 2 | kImageToCache, 5}, five), false, 0, false},
      {"digest cut", Message(20125, {7, 2 | kImageToCache, 5}, five, {1, 2, 3}), false, 0, false},
      {"from cache", Message(20125, {7, 2 | kImageFromCache, 16}, digest), true, 16, true},
      {"from cache, not a digest", Message(20125, {7, 2 | kImageFromCache, 5}, five), false, 0,
       false},
      // Five bytes written are padded to eight: six announced are present.
      {"length into the padding", Message(20125, {7, 2, 6}, five), true, 6, false},
      {"length past the message", Message(20125, {7, 2, 9}, five), false, 0, false},
      {"length far past the message", Message(20125, {7, 2, 0xFFFFFFF0}, five), false, 0, false},
      {"rectangle cut", Message(20125, {7, 2 | kImageRect1, 1, 2}), false, 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageFrame f;
    ASSERT_EQ(ReadImageFrame(c.msg.get(), &f), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(f.surfaceId, 7u);
    EXPECT_EQ(f.flags & kImageFormatMask, 2u);
    EXPECT_EQ(f.data.length, c.length);
    EXPECT_EQ(Bytes(f.data.bytes, f.data.bytes + 5),
              (f.flags & kImageFromCache) ? Bytes(digest.begin(), digest.begin() + 5) : five);
    EXPECT_EQ(f.data.hasDigest, c.hasDigest);
    if (c.hasDigest) EXPECT_EQ(Bytes(f.data.digest, f.data.digest + 16), digest);
    if (f.flags & kImageRect1) {
      EXPECT_EQ(f.rect0.x, 1);
      EXPECT_EQ(f.rect0.height, 4);
      EXPECT_EQ(f.rect1.x, 5);
      EXPECT_EQ(f.rect1.height, 8);
    }
  }
}

TEST(ImageFrame, Chunks) {
  CImageChunks chunks;
  const Bytes a = {1, 2, 3, 4, 5, 6}, b = {7, 8, 9};
  // Out of order: the last chunk first, then the first.
  auto m1 = Message(20140, {6, 3, 9}, b);
  EXPECT_EQ(chunks.Add(m1.get()), CImageChunks::kComplete);
  auto m2 = Message(20140, {0, 6, 9}, a);
  EXPECT_EQ(chunks.Add(m2.get()), CImageChunks::kTaken);
  auto m3 = Message(20140, {6, 3, 9}, b);
  ASSERT_EQ(chunks.Add(m3.get()), CImageChunks::kComplete);
  EXPECT_EQ(Bytes(chunks.Picture(), chunks.Picture() + chunks.Size()),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  struct {
    const char* name;
    std::vector<uint32_t> words;
    Bytes data;
  } hostile[] = {
      {"total over 16 MiB", {0, 3, CImageChunks::kMaxTotal + 1}, b},
      {"total 4 GB", {0, 3, 0xFFFFFFFF}, b},
      {"total 0", {0, 0, 0}, {}},
      {"offset + length wraps", {0xFFFFFFFE, 3, 9}, b},
      {"past the total", {7, 3, 9}, b},
      {"length past the message", {0, 9, 9}, b},
      {"cut header", {0, 3}, {}},
  };
  for (auto& c : hostile) {
    SCOPED_TRACE(c.name);
    auto m = Message(20140, c.words, c.data);
    EXPECT_EQ(chunks.Add(m.get()), CImageChunks::kRefused);
  }
  // Refused chunks left the picture in assembly alone.
  EXPECT_EQ(chunks.Size(), 9u);
  auto m4 = Message(20140, {0, 3, 3}, b);
  EXPECT_EQ(chunks.Add(m4.get()), CImageChunks::kComplete);
  EXPECT_EQ(Bytes(chunks.Picture(), chunks.Picture() + 3), b);
  chunks.Free();
  EXPECT_EQ(chunks.Picture(), nullptr);
}

}  // namespace
