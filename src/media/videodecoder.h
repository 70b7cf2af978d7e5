// The seams between the media surfaces, their video decoders and the render
// objects the frames end up in.
//
// A decoder either fills a `YUVFrameDesc` (planes it keeps valid until its
// next call), writes straight into a render object that a
// `CRenderObjectOwner` lends it, or makes a `CRGBBuf`. Each decoder is used by
// one thread at a time.
#pragma once

#include <stdint.h>

#include "gl/yuv.h"

class CRGBBuf;
class CRenderObject;

// What `CVideoDecoder::Decode` reports, as the surfaces act on it.
enum : int {
  kDecodeNothing = 0,   // nothing to show yet
  kDecodeBusy = 1,      // the decoder holds frames back
  kDecodeFrame = 2,     // a picture is in the frame descriptor
  kDecodeInOwner = 3,   // the picture is already in the owner's render object
  kDecodeFailed = 5,    // the caller deletes the decoder
  kDecodeCannotGo = 6,  // the decoder cannot go on with this stream
};

// The surface whose render object a decoder may fill directly. Called on the
// decoder's thread; the owner releases what it discards on its render thread.
class CRenderObjectOwner {
 public:
  virtual ~CRenderObjectOwner() = default;
  virtual CRenderObject* GetRenderObject() = 0;
  virtual void DiscardRenderObject(CRenderObject* object) = 0;
  virtual void SetRenderObject(CRenderObject* object) = 0;
  // Discards the current object and makes a new YUV render object.
  virtual CRenderObject* AllocRenderObjectYUV() = 0;
  virtual int GetOwnerKind() = 0;
};

// Receives decoded frames from decoders that push them.
class CVideoDecoderSink {
 public:
  virtual ~CVideoDecoderSink() = default;
  virtual void OnVideoFrame(YUVFrameDesc* frame) = 0;
};

class CVideoDecoder {
 public:
  CVideoDecoder() = default;
  virtual ~CVideoDecoder() = default;
  CVideoDecoder(const CVideoDecoder&) = delete;
  CVideoDecoder& operator=(const CVideoDecoder&) = delete;

  // Called before the decoder is replaced.
  virtual void Shutdown() {}
  virtual int IsHardware() { return 0; }
  // One coded unit into a picture; one of the kDecode results. `flag` and
  // `extra` are for decoders that need them.
  virtual int Decode(const uint8_t* data, uint32_t length, YUVFrameDesc* frame, int flag,
                     CRenderObjectOwner* owner, void* extra) {
    return kDecodeNothing;
  }
  // One picture as RGB; `maxSize` packs the largest wanted width in the low
  // and height in the high 32 bits (0: no limit). A new buffer or null.
  virtual CRGBBuf* DecodePacket(const uint8_t* data, uint32_t length, uint64_t maxSize) {
    return nullptr;
  }
  virtual void Reset() {}
  virtual int Reserved7() { return 0; }
  // 0 frame descriptor, 1 YUV planes, 4 GL texture.
  virtual int OutputKind() { return 0; }
  // Called by the surfaces before each draw, on the render thread, perhaps
  // while their decoding thread is inside Decode: a decoder that does
  // something here guards what the two share.
  virtual void Reserved9() {}
  // The decoder forgets a render object it made.
  virtual void DropRenderObject() {}
  // True: callers use Decode; false: DecodePacket.
  virtual bool DecodesToYUV() { return m_decodesToYUV != 0; }

 protected:
  uint32_t m_decodesToYUV = 1;
  uint32_t m_reserved = 0;
};
