// The controller's picture messages for image stream surfaces: the frame
// message 20125 (on the controller link, where the dispatcher has read the
// surface id, flags and rectangles, or on a relay stream, read whole here)
// and the chunks of message 20140, assembled into one picture.
//
// Every length is checked against the bytes the message holds; nothing is
// read past it and nothing is allocated for bytes that are not there.
#pragma once

#include <stdint.h>

#include <vector>

#include "util/qvrect.h"

class CQVMSG;

// Frame flags of 20125.
enum : uint32_t {
  kImageFormatMask = 0xFFFF,
  kImageRect0 = 1u << 16,      // a rectangle for orientation 0 follows
  kImageRect1 = 1u << 17,      // one for orientation 1
  kImageFromCache = 1u << 19,  // the data are a resource digest
  kImageToCache = 1u << 20,    // a digest follows the data: store the picture under it
};

constexpr uint32_t kDigestSize = 16;

// The data part of a frame: the bytes point into the message.
struct ImageData {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  bool hasDigest = false;  // kImageToCache, or the data of a kImageFromCache frame
  uint8_t digest[kDigestSize] = {};
};

// u32 length and the data (padded to 4), then with kImageToCache the
// digest; a kImageFromCache frame's data must be exactly a digest. False
// when the message does not hold what the flags announce.
bool ReadImageData(CQVMSG* msg, uint32_t flags, ImageData* out);

// Four i32: x, y, width, height (a `CDXYRect` on the wire).
bool ReadImageRect(CQVMSG* msg, CQVRect* out);

// A whole 20125 record as a relay stream carries it.
struct ImageFrame {
  uint32_t surfaceId = 0;
  uint32_t flags = 0;
  CQVRect rect0, rect1;  // as the flags say
  ImageData data;
};
bool ReadImageFrame(CQVMSG* msg, ImageFrame* out);

// One picture sent in 20140 chunks: u32 offset, u32 length, u32 total, then
// the bytes.
class CImageChunks {
 public:
  // A picture this large is refused (no buffer, the chunk dropped).
  static constexpr uint32_t kMaxTotal = 16u << 20;

  enum Result { kRefused, kTaken, kComplete };

  // One chunk from the message's read position. kComplete when it reached
  // the total: the picture is then in Picture() until the next call or
  // Free(). A total other than the last one starts a new buffer. The
  // buffer grows with the chunks (bytes not sent are 0), so an announced
  // total costs nothing until its bytes come.
  Result Add(CQVMSG* msg);
  const uint8_t* Picture() const { return m_buffer.empty() ? nullptr : m_buffer.data(); }
  uint32_t Size() const { return m_total; }
  void Free();

 private:
  std::vector<uint8_t> m_buffer;
  uint32_t m_total = 0;
};
