// CSurfImageLocal (types 3 and 43): pictures the controller streams itself
// in message 20125 (GIF, JPEG, PNG, H.264 access units), on the controller
// link or, for type 43, on a relay stream the surface opens; single
// pictures may also come in 20140 chunks. Decoded pictures go into a render
// object drawn on the render thread; pictures may be kept in the resource
// cache under a digest and shown from it later.
//
// Threads and locks: frames come on the message thread (which holds the
// render-tree lock) or the relay stream's thread (which holds none and
// takes none), drawing and the scene's timer run on the render thread.
// Neither road decodes: each frame (and each picture the chunks complete)
// is copied into the job queue (m_jobLock, a leaf) of the surface's
// "Image Decode" thread, which reads the resource cache, decodes outside
// every lock and hands the finished picture over under m_objectLock; the
// thread ends when it has been idle a while and starts again with the next
// job. A queue that falls behind drops its oldest jobs.
// m_objectLock (the surface's own; only the render objects' hand-over
// locks come after it) guards the render objects, the decoder pointers
// (replaced only by the decode thread, which alone decodes), the frame
// pacer and the chunk buffer. What a relay-stream message changes in the
// tree (rectangles, commands, the redraw) waits in m_inbox (a leaf lock)
// for a one-shot scene timer, which applies it on the render thread under
// the render-tree lock; so does what a decoded frame changes in the tree.
// Removed from the tree, the surface stops its decode thread and forgets
// the stream when the scene first tries to free it (StillInUse), without
// waiting, and stays in the scene's garbage until neither runs. The style and the client size are
// mirrored in atomics for the relay thread. A frame-rate limit never sleeps: the newest decoded
// picture is held and the scene's timer hands it over when due. Scene timers are added and removed
// without m_objectLock held. Render objects are released through the scene's render-object garbage.
#pragma once

#include <stdint.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/turnstream.h"
#include "media/videodecoder.h"
#include "mediasurf/framepacer.h"
#include "mediasurf/imageframe.h"
#include "mediasurf/statstext.h"
#include "mediasurf/streamstats.h"
#include "mediasurf/surfpayload.h"
#include "mediasurf/videoview.h"
#include "surf/surf.h"
#include "surf/surf_panel.h"

class CGraphicEncoder;

class CSurfImageLocal : public CSurf,
                        public CRenderObjectOwner,
                        public CTURNStreamReceiver,
                        public CVideoDecoderSink,
                        public CSurfFrameSource {
 public:
  enum : uint32_t { kFramePending = 0x20, kDecoderChoice = 0x200, kDrawingSuspended = 0x400 };
  enum : uint32_t {
    kStyleFit = 0x20000,
    kStyleFitBoth = 0x10000,  // with kStyleFit: JPEG pictures at most the client size
    kStyleReport20211 = 0x100000,
    kStyleReportJPEGSize = 0x800000,
    kStyleSoftware = 0x2000000,
    kStylePanelSource = 0x8000000,  // its alpha is the panels' source alpha
  };
  // Pictures larger than this are not kept in the resource cache.
  static constexpr uint32_t kMaxCachedBytes = 1000000;
  static constexpr uint32_t kMinJPEGBytes = 1024;
  // Bounds of the decode queue.
  static constexpr size_t kMaxJobs = 32;
  static constexpr size_t kMaxJobBytes = 32u << 20;

  CSurfImageLocal(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                  uint32_t kind);
  ~CSurfImageLocal() override;

  // --- CSurf ---------------------------------------------------------------------
  CSurf* CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                     const CQVRect& rect1) override;
  void SetStyle(uint32_t style) override;
  CQVRect FitScreenRect(int index, const CQVRect& placed) override;
  // Index 1 only (the image rectangle of the orientation `b`); others go to
  // the base.
  void SetImageRect(uint32_t a, uint32_t b, const CQVRect& rect, uint32_t c) override;
  CQVRect GetAnimationRect(uint32_t kind, int index) override;
  // Narrower than the surface: the height scaled to keep its shape.
  int32_t GetHeight(int index, int32_t width) override;
  void PrepareRender() override;
  // With kStylePanelSource the surface's effective alpha becomes the
  // panels' shared source alpha (g_nPanelAlpha) as it draws.
  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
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
  bool StillInUse() override;

  // --- Relay stream ------------------------------------------------------------------
  void ProcessTURNMessage(CQVMSG* msg) override;

  // --- CSurfFrameSource: what panels over the picture show (render thread) ----
  uint32_t GetFrameTexture() override;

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
  std::string GetStatsText() { return m_statsText.Get(); }
  // The source rectangle of the picture for an orientation (thousandths;
  // empty: the whole picture).
  CQVRect GetImageRect(int index);
  uint32_t GetFill() const { return m_fill; }
  // Waits up to ms until every frame and chunk picture handed in so far has
  // been decoded and handed over; false on time-out.
  bool WaitDecoded(int ms = 10000);

 private:
  // A decoded picture on its way to the render object.
  struct Picture {
    CRGBBuf* rgb = nullptr;
    CQVDibDC* dib = nullptr;
    bool yuv = false;
    YUVFrameDesc frame{};
    bool graphic = false;
  };
  // One frame of 20125, or one picture the chunks completed, as the decode
  // thread takes it.
  struct DecodeJob {
    bool chunk = false;
    uint32_t flags = 0;  // 20125's
    uint16_t msgId = 0;  // a chunk's: 20140 or 20165
    uint32_t wireBytes = 0;
    uint64_t maxSize = 0;  // MaxPictureSize when it came
    bool hasDigest = false;
    uint8_t digest[16] = {};
    std::vector<uint8_t> bytes;
  };
  // Either road: the frame into the decode queue.
  void QueueFrame(uint32_t flags, const ImageData& data, uint64_t maxSize);
  void Enqueue(DecodeJob&& job);
  static void DecodeMain(CSurfImageLocal* self);
  void RunFrameJob(DecodeJob& job);
  void RunChunkJob(DecodeJob& job);
  // Decode thread, no lock held: the picture of a frame by format; true
  // when one resulted.
  bool DecodePicture(uint32_t format, const uint8_t* bytes, uint32_t length, uint64_t maxSize,
                     Picture* out);
  bool DecodeJPEG(const uint8_t* bytes, uint32_t length, uint64_t maxSize, Picture* out);
  bool DecodeH264(uint32_t format, const uint8_t* bytes, uint32_t length, Picture* out);
  // m_objectLock held: the picture into the render object (or the pacer).
  void HandOverLocked(const uint8_t* bytes, uint32_t length, Picture& picture);
  // A YUV picture into the render object (a new one when its size does not
  // suit).
  void ShowYUV(const YUVFrameDesc& frame);
  // The RGB render object, made when the current one is none or YUV.
  CRenderObject* RGBObject();
  void SetEncoderMode(uint32_t format);
  // Format 7 on the render thread (m_objectLock held).
  void PaintGraphic(int alpha, const float* matrix, RenderContext& ctx, const CQVRect& client);
  // A decoder result of 6: software decoding from here on (decode thread).
  bool FallBackToSoftware(uint32_t format, const uint8_t* bytes, uint32_t length, Picture* out);
  void ReportSize();
  void Wake();
  uint32_t Now();
  void TakeOrientationFromStyle();
  uint32_t Style() const { return m_styleSeen.load(); }
  // The largest picture JPEG decoding makes (0: any), from the client size.
  uint64_t MaxPictureSize(bool relayed);
  // The ring statistics of one frame and the text they make.
  void UpdateStats(uint32_t format, uint32_t wireBytes);
  // Schedules the one-shot timer that hands work to the render thread
  // (without m_objectLock).
  void ArmTimer();
  // Either road: the content changed (render-target flag, redraw).
  void MarkChanged(bool relayed);

  // What relay-stream messages leave for the render thread.
  struct RelayInbox {
    bool changed = false;
    bool hasRect[2] = {false, false};
    CQVRect rect[2];
    std::vector<std::array<uint32_t, 3>> commands;  // code, value, argument
  };

  std::mutex m_objectLock;
  CRenderObject* m_render = nullptr;
  CRenderObject* m_previous = nullptr;
  bool m_renderIsRGB = false;
  std::unique_ptr<CVideoDecoder> m_h264;
  uint32_t m_h264Divisor = 0;
  std::unique_ptr<CVideoDecoder> m_jpeg;
  CFramePacer m_pacer;
  CImageChunks m_chunks;
  // Format 7: the drawing's bytes wait for the render thread, which reads
  // them into a new graphic decoder and draws it.
  std::vector<uint8_t> m_pendingGraphic;
  bool m_graphicPending = false;
  std::unique_ptr<CGraphicEncoder> m_graphic;
  uint32_t m_format = 0xFFFFFFFF;
  std::atomic<uint32_t> m_state{0};  // the draw reads kDrawingSuspended without the lock
  std::atomic<uint32_t> m_orientationMode{0};
  std::atomic<uint32_t> m_styleSeen{0};
  std::atomic<uint64_t> m_clientSeen{0};  // height << 32 | width of orientation 0
  uint32_t m_linkedId = 0;
  ZoomView m_zoom;
  bool m_zoomDirty = false;
  std::mutex m_reportLock;  // 20221's comparison and report, before m_objectLock
  CSizeReport m_sizeReport;
  uint32_t m_fill = 0;
  CQVRect m_imageRect[2];
  TURNStreamRef m_relay;

  // The decode thread and its queue (m_jobLock).
  std::mutex m_jobLock;
  std::condition_variable m_jobCv;
  std::deque<DecodeJob> m_jobs;
  size_t m_jobBytes = 0;
  bool m_jobRunning = false;
  bool m_workerActive = false;
  bool m_stopWorker = false;  // for good: the surface is being removed
  std::thread m_worker;

  std::mutex m_inboxLock;
  RelayInbox m_inbox;
  bool m_timerArmed = false;

  // Statistics (m_statsLock, then the text's own lock).
  std::mutex m_statsLock;
  CStreamStats m_stats{0};
  CStatsText m_statsText;
};

CSurf* MakeImageLocalSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                          uint32_t code);
