// JPEG decoders on the libjpeg API (libjpeg-turbo).
//
// CTurboJPEGDecoder decodes to YUV planes (Decode) or to an RGB buffer
// (DecodePacket). Baseline 4:2:0 pictures are read as raw YCbCr, straight
// into the planes; other samplings (4:2:2, 4:4:4, grey) are read as full-size
// YCbCr or grey scanlines and reduced to 4:2:0, since raw data of those
// layouts would not fit half-size chroma planes. Planes are full-range
// BT.601. CPlatformJPEGDecoder is the RGB-only decoder of camera streams: a
// buffer whose width is rounded up to 4 pixels, no size limit.
//
// libjpeg errors jump back into the decode call, which cleans up and reports
// nothing decoded. Each decoder is used by one thread at a time.
#pragma once

#include <stdint.h>

#include <memory>

#include "media/videodecoder.h"

class CTurboJPEGDecoder : public CVideoDecoder {
 public:
  // Output mode 0: RGB images only (DecodesToYUV false).
  explicit CTurboJPEGDecoder(int outputMode);
  ~CTurboJPEGDecoder() override;

  // The picture in the decoder's planes: width as in the file, height
  // rounded up to 16 with the rest as bottom margin. kDecodeFrame, or
  // kDecodeNothing for a picture that cannot be decoded.
  //
  // With an owner the picture goes to its render object (kDecodeInOwner):
  // the current one when it accepts the size, else a new YUV object. When
  // the object lends a buffer (PrepareFrame) large enough for every row the
  // decoder writes, the planes are decoded straight into it and the object
  // moves on (NextBuffer); otherwise it gets the decoder's planes through
  // SetYUVFrame.
  int Decode(const uint8_t* data, uint32_t length, YUVFrameDesc* frame, int flag,
             CRenderObjectOwner* owner, void* extra) override;
  // With a maximum size the picture is decoded at 1/2 or 1/4 scale when
  // fitting it into that size would shrink it that much.
  CRGBBuf* DecodePacket(const uint8_t* data, uint32_t length, uint64_t maxSize) override;
  int Reserved7() override { return 0; }
  int OutputKind() override { return 1; }
  void Reserved9() override {}

  class Target;

 private:
  std::unique_ptr<CYUVBuffer> m_buffer;  // made on demand
};

class CPlatformJPEGDecoder : public CVideoDecoder {
 public:
  CPlatformJPEGDecoder() { m_decodesToYUV = 0; }
  CRGBBuf* DecodePacket(const uint8_t* data, uint32_t length, uint64_t maxSize) override;
};
