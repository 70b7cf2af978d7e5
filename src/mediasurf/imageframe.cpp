#include "mediasurf/imageframe.h"

#include <string.h>

#include "comm/qvmsg.h"

namespace {

uint32_t Left(const CQVMSG* msg) {
  return msg->GetPosition() < msg->GetLength() ? msg->GetLength() - msg->GetPosition() : 0;
}

}  // namespace

bool ReadImageRect(CQVMSG* msg, CQVRect* out) {
  int32_t v[4];
  for (int32_t& x : v)
    if (!msg->ReadInt(reinterpret_cast<uint32_t*>(&x))) return false;
  *out = CQVRect(v[0], v[1], v[2], v[3]);
  return true;
}

bool ReadImageData(CQVMSG* msg, uint32_t flags, ImageData* out) {
  *out = ImageData();
  uint32_t length = 0;
  if (!msg->ReadInt(&length) || length > Left(msg)) return false;
  out->bytes = msg->GetReadPtr();
  out->length = length;
  const uint64_t padded = ((uint64_t)length + 3) & ~(uint64_t)3;
  msg->Skip(padded < Left(msg) ? (uint32_t)padded : Left(msg));
  if (flags & kImageFromCache) {
    if (length != kDigestSize) return false;
    memcpy(out->digest, out->bytes, kDigestSize);
    out->hasDigest = true;
  } else if (flags & kImageToCache) {
    if (!msg->ReadData(out->digest, kDigestSize)) return false;
    out->hasDigest = true;
  }
  return true;
}

bool ReadImageFrame(CQVMSG* msg, ImageFrame* out) {
  *out = ImageFrame();
  if (!msg->ReadInt(&out->surfaceId) || !msg->ReadInt(&out->flags)) return false;
  if ((out->flags & kImageRect0) && !ReadImageRect(msg, &out->rect0)) return false;
  if ((out->flags & kImageRect1) && !ReadImageRect(msg, &out->rect1)) return false;
  return ReadImageData(msg, out->flags, &out->data);
}

void CImageChunks::Free() {
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  m_total = 0;
}

CImageChunks::Result CImageChunks::Add(CQVMSG* msg) {
  uint32_t offset = 0, length = 0, total = 0;
  if (!msg->ReadInt(&offset) || !msg->ReadInt(&length) || !msg->ReadInt(&total)) return kRefused;
  if (total == 0 || total > kMaxTotal) return kRefused;
  if (length > Left(msg) || (uint64_t)offset + length > total) return kRefused;
  if (total != m_total) {
    Free();
    m_total = total;
  }
  const bool complete = (uint64_t)offset + length >= total;
  // The whole picture once it completes, whatever came before.
  const size_t need = complete ? total : (size_t)offset + length;
  if (m_buffer.size() < need) m_buffer.resize(need);
  if (length) memcpy(m_buffer.data() + offset, msg->GetReadPtr(), length);
  msg->Skip(length);
  return complete ? kComplete : kTaken;
}
