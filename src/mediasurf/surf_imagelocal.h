// CSurfImageLocal (types 3 and 43): pictures the controller streams itself
// in message 20125 (GIF, JPEG, PNG, H.264 access units), on the controller
// link or, for type 43, on a relay stream the surface opens; single
// pictures may also come in 20140 chunks. Decoded pictures go into a render
// object drawn on the render thread; pictures may be kept in the resource
// cache under a digest and shown from it later.
//
// Threads and locks: frames come on the message thread or the relay
// stream's thread, drawing and the scene's timer run on the render thread.
// m_objectLock (the surface's own; only the render objects' hand-over
// locks come after it) guards the render objects, the decoders, the frame
// pacer and the chunk buffer. A frame-rate limit never sleeps: the newest
// decoded picture is held and the scene's timer hands it over when due.
// Render objects are released through the scene's render-object garbage.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>

#include "comm/turnstream.h"
#include "media/videodecoder.h"
#include "mediasurf/framepacer.h"
#include "mediasurf/imageframe.h"
#include "mediasurf/surfpayload.h"
#include "mediasurf/videoview.h"
#include "surf/surf.h"

class CSurfImageLocal : public CSurf,
                        public CRenderObjectOwner,
                        public CTURNStreamReceiver,
                        public CVideoDecoderSink {
 public:
  enum : uint32_t { kFramePending = 0x20, kDecoderChoice = 0x200, kDrawingSuspended = 0x400 };
  enum : uint32_t {
    kStyleFit = 0x20000,
    kStyleFitBoth = 0x10000,  // with kStyleFit: JPEG pictures at most the client size
    kStyleReport20211 = 0x100000,
    kStyleReportJPEGSize = 0x800000,
    kStyleSoftware = 0x2000000,
  };
  // Pictures larger than this are not kept in the resource cache.
  static constexpr uint32_t kMaxCachedBytes = 1000000;
  static constexpr uint32_t kMinJPEGBytes = 1024;

  CSurfImageLocal(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                  uint32_t kind);
  ~CSurfImageLocal() override;

  // --- CSurf ---------------------------------------------------------------------
  void PrepareRender() override;
  // The picture on a render delegate's triangles (surf_renderdelegate.cpp).
  int PreparePicture(float* uScale, float* vScale) override;
  int RenderWithBuffer(const RenderContext* ctx, const float* matrix, int alpha, uint32_t buffer,
                       int count) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void SetZoom(int32_t scale, int32_t centreX, int32_t centreY, int32_t panX, int32_t panY,
               int index) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  // The dispatcher has read the surface id, the flags and the rectangles.
  void OnImageData(uint32_t flags, CQVMSG* msg) override;
  void OnImageChunk(CQVMSG* msg) override;
  void OnTimer() override;
  void OnAnimation(CSurfAnimation* animation) override;

  // --- Relay stream ------------------------------------------------------------------
  void ProcessTURNMessage(CQVMSG* msg) override;

  // --- CVideoDecoderSink --------------------------------------------------------------
  void OnVideoFrame(YUVFrameDesc* frame) override;

  // --- CRenderObjectOwner (m_objectLock held by the caller) ----------------------
  CRenderObject* GetRenderObject() override { return m_render; }
  void DiscardRenderObject(CRenderObject* object) override;
  void SetRenderObject(CRenderObject* object) override { m_render = object; }
  CRenderObject* AllocRenderObjectYUV() override;
  int GetOwnerKind() override;

  // --- For tests -----------------------------------------------------------------------
  uint32_t GetFormat();
  uint32_t GetOrientationMode() const { return m_orientationMode; }
  uint32_t GetFrameRateLimit();
  bool HoldsPicture();

 private:
  // One frame from either road: `flags` of 20125 and its data.
  void HandleFrame(uint32_t flags, const ImageData& data);
  // Decodes by format; true when a picture resulted.
  bool Decode(uint32_t format, const uint8_t* bytes, uint32_t length);
  bool DecodeJPEG(const uint8_t* bytes, uint32_t length);
  bool DecodePNG(const uint8_t* bytes, uint32_t length);
  bool DecodeGIF(const uint8_t* bytes, uint32_t length);
  bool DecodeH264(uint32_t format, const uint8_t* bytes, uint32_t length);
  // A YUV picture into the render object (a new one when its size does not
  // suit).
  void ShowYUV(const YUVFrameDesc& frame);
  // The RGB render object, made when the current one is none or YUV.
  CRenderObject* RGBObject();
  void SetEncoderMode(uint32_t format);
  void ReportSize();
  void Wake();
  uint32_t Now();
  void TakeOrientationFromStyle();

  std::mutex m_objectLock;
  CRenderObject* m_render = nullptr;
  CRenderObject* m_previous = nullptr;
  bool m_renderIsRGB = false;
  std::unique_ptr<CVideoDecoder> m_h264;
  uint32_t m_h264Divisor = 0;
  std::unique_ptr<CVideoDecoder> m_jpeg;
  CFramePacer m_pacer;
  bool m_pacerTimer = false;
  CImageChunks m_chunks;
  uint32_t m_format = 0xFFFFFFFF;
  uint32_t m_state = 0;
  uint32_t m_orientationMode = 0;
  uint32_t m_linkedId = 0;
  ZoomView m_zoom;
  bool m_zoomDirty = false;
  CSizeReport m_sizeReport;
  uint32_t m_fill = 0;
  CQVRect m_imageRect[2];
  TURNStreamRef m_relay;
};

CSurf* MakeImageLocalSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                          uint32_t code);
