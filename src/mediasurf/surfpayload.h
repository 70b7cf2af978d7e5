// The creation payloads of the camera stream surface (type 19) and the
// image stream surface (types 3 and 43), read apart from the surfaces so
// that the rules on what a payload holds are checked on their own.
//
// Reading is bounded by the message: a payload that ends before a field it
// announces reads as false, and what was read before stays usable only as
// the surface decides. A camera profile cut short is kept with its missing
// fields empty and 0 (it plays when its codec is there).
#pragma once

#include <stdint.h>

#include <memory>

#include "mediasurf/videoview.h"
#include "util/qvrect.h"

class CQVMSG;
class CRTSPProfile;
class CTURNStream;

// Releases a relay stream reference.
struct TURNStreamRelease {
  void operator()(CTURNStream* stream) const;
};
using TURNStreamRef = std::unique_ptr<CTURNStream, TURNStreamRelease>;

struct CameraPayload {
  // Stream modes: what follows the linked surface id.
  enum : uint8_t { kNoProfile = 0, kProfile = 1, kProfileCrop = 2, kProfileCropRelay = 3 };

  CameraPayload();
  ~CameraPayload();
  CameraPayload& operator=(CameraPayload&&);

  uint32_t linkedId = 0;  // a surface whose render object is shown until ours
  uint8_t mode = kNoProfile;
  std::unique_ptr<CRTSPProfile> profile;
  CropMinimum crop;
  TURNStreamRef relay;
};

// u32 linked id, u8 mode, then by mode the profile, 4 x u8 crop minimum
// (left, right, top, bottom) and a relay-stream record. Modes above 3
// carry a profile, a crop and a relay stream as 3 does.
bool ReadCameraPayload(CQVMSG* msg, CameraPayload* out);

struct ImagePayload {
  ImagePayload();
  ~ImagePayload();
  ImagePayload& operator=(ImagePayload&&);

  TURNStreamRef relay;  // type 43 only
  uint32_t linkedId = 0;
  uint8_t options = 0;
  uint32_t option4 = 0;  // low 4 bits of the options equal to 1; not used
  uint16_t option2 = 0;
  bool hasRects = false;  // option bit 4
  CQVRect rects[2];       // source rectangles in thousandths, orientation 0 and 1
};

// For type 43 first a relay-stream record; then u32 linked id, u8 options,
// the two option fields (each padded to 4) when the options' low 4 bits are
// 1, and two image rectangles with option bit 4.
bool ReadImagePayload(CQVMSG* msg, bool withRelay, ImagePayload* out);
