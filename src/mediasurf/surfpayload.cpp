#include "mediasurf/surfpayload.h"

#include "comm/qvmsg.h"
#include "comm/turnstream.h"
#include "media/rtspprofile.h"
#include "mediasurf/imageframe.h"

void TURNStreamRelease::operator()(CTURNStream* stream) const {
  stream->Release();
}

CameraPayload::CameraPayload() = default;
CameraPayload::~CameraPayload() = default;
CameraPayload& CameraPayload::operator=(CameraPayload&&) = default;
ImagePayload::ImagePayload() = default;
ImagePayload::~ImagePayload() = default;
ImagePayload& ImagePayload::operator=(ImagePayload&&) = default;

namespace {

TURNStreamRef ReadRelay(CQVMSG* msg) {
  TURNStreamRef stream(new CTURNStream());
  if (!stream->ReadRef(msg)) stream.reset();
  return stream;
}

}  // namespace

bool ReadCameraPayload(CQVMSG* msg, CameraPayload* out) {
  *out = CameraPayload();
  if (!msg->ReadInt(&out->linkedId) || !msg->ReadByte(&out->mode)) return false;
  if (out->mode == CameraPayload::kNoProfile) return true;
  // A profile cut short is kept: what it lacks reads as empty and 0.
  out->profile = std::make_unique<CRTSPProfile>();
  if (!out->profile->Read(msg)) return false;
  if (out->mode == CameraPayload::kProfile) return true;
  uint8_t crop[4];
  for (uint8_t& c : crop)
    if (!msg->ReadByte(&c)) return false;
  out->crop = {crop[0], crop[1], crop[2], crop[3]};
  if (out->mode == CameraPayload::kProfileCrop) return true;
  out->relay = ReadRelay(msg);
  return out->relay != nullptr;
}

bool ReadImagePayload(CQVMSG* msg, bool withRelay, ImagePayload* out) {
  *out = ImagePayload();
  if (withRelay && !(out->relay = ReadRelay(msg))) return false;
  if (!msg->ReadInt(&out->linkedId) || !msg->ReadByte(&out->options)) return false;
  if ((out->options & 0x0F) == 1) {
    uint32_t padded = 0;
    if (!msg->ReadInt(&out->option4) || !msg->ReadInt(&padded)) return false;
    out->option2 = (uint16_t)padded;
  }
  if (out->options & 0x10) {
    for (CQVRect& r : out->rects)
      if (!ReadImageRect(msg, &r)) return false;
    out->hasRects = true;
  }
  return true;
}
