#include "mediasurf/surf_imagelocal.h"

#include <pthread.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "comm/qvmsg.h"
#include "comm/resourcemanager.h"
#include "gl/gl_es.h"
#include "gl/graphicencoder.h"
#include "gl/renderobject.h"
#include "gl/shaders.h"
#include "gl/yuv.h"
#include "graphics/gifdecode.h"
#include "media/h264_decoder.h"
#include "media/turbojpeg.h"
#include "mediasurf/pngdib.h"
#include "mediasurf/videorender.h"
#include "surf/surf_animation.h"
#include "surf/surfclock.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

namespace {

constexpr uint32_t kAnimFill = 27;
constexpr uint32_t kAnimImageRect = 62;
constexpr uint16_t kMsgCachedChunk = 20165;
constexpr uint16_t kMsgSaveData = 20135;
constexpr uint32_t kBaseFlag8000 = 0x8000;
constexpr uint32_t kCacheTypeGIF = 4, kCacheTypeJPEG = 3, kCacheTypePNG = 2;

bool IsH264(uint32_t f) {
  return f == 9 || f == 12 || f == 13 || f == 14;
}
bool IsJPEG(uint32_t f) {
  return f == 2 || f == 8;
}
uint32_t CacheType(uint32_t f) {
  return f == 1 ? kCacheTypeGIF : f == 5 ? kCacheTypePNG : IsJPEG(f) ? kCacheTypeJPEG : 0;
}
const char* FormatName(uint32_t f) {
  return f == 1 ? "GIF" : f == 5 ? "PNG" : IsJPEG(f) ? "JPEG" : IsH264(f) ? "H.264" : "";
}
bool IsPNG(const uint8_t* p, uint32_t n) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return n >= 8 && memcmp(p, kSig, 8) == 0;
}

}  // namespace

CSurfImageLocal::CSurfImageLocal(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                 const CQVRect& rect1, uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind) {
  m_stats = CStreamStats(Now());
  OfferToRenderDelegate();
}

CSurfImageLocal::~CSurfImageLocal() {
  // A frame being handled on the stream's thread is waited out first, then
  // the decode thread: both use the surface and may arm its timer. Removed
  // through the scene's garbage, both have ended already (StillInUse).
  if (m_relay) {
    m_relay->DetachReceiver(this);
    m_relay.release()->Release();
  }
  {
    std::lock_guard<std::mutex> lock(m_jobLock);
    m_stopWorker = true;
    m_jobs.clear();
    m_jobCv.notify_all();
  }
  if (m_worker.joinable()) m_worker.join();
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->RemoveTimers(this);
  std::lock_guard<std::mutex> lock(m_objectLock);
  for (CRenderObject* o : {m_render, m_previous})
    if (o) o->Release();
  m_render = m_previous = nullptr;
  if (m_h264) m_h264->Shutdown();
}

uint32_t CSurfImageLocal::Now() {
  CSurfScene* scene = GetSurfScene();
  CSurfClock* clock = scene ? scene->GetClock() : nullptr;
  return (clock ? clock : GetSystemSurfClock())->MonotonicMs();
}

void CSurfImageLocal::Wake() {
  Invalidate();
}

void CSurfImageLocal::ArmTimer() {
  {
    std::lock_guard<std::mutex> lock(m_inboxLock);
    if (m_timerArmed) return;
    m_timerArmed = true;
  }
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->AddTimer(this, 1, 0);
}

void CSurfImageLocal::MarkChanged(bool relayed) {
  if (!relayed) {
    if (m_renderTarget) m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
    Wake();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_inboxLock);
    m_inbox.changed = true;
  }
  ArmTimer();
}

CQVRect CSurfImageLocal::GetImageRect(int index) {
  std::lock_guard<std::mutex> lock(m_objectLock);
  return m_imageRect[Idx(index)];
}

uint64_t CSurfImageLocal::MaxPictureSize(bool relayed) {
  const uint32_t style = Style();
  if (!(style & kStyleFit) || !(style & kStyleFitBoth)) return 0;
  if (!relayed) {
    const CQVRect r = GetClientRect(0);
    m_clientSeen.store((uint64_t)(uint32_t)std::max(r.height, 0) << 32 |
                       (uint32_t)std::max(r.width, 0));
  }
  return m_clientSeen.load();
}

void CSurfImageLocal::UpdateStats(uint32_t format, uint32_t wireBytes) {
  if (!m_statsText.Exists()) return;
  const char* hw = "-SW";
  uint64_t size = 0;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    CVideoDecoder* decoder = IsH264(format)   ? m_h264.get()
                             : IsJPEG(format) ? m_jpeg.get()
                                              : nullptr;
    if (decoder && decoder->IsHardware()) hw = "-HW";
    if (m_render) size = m_render->GetSize();
  }
  std::lock_guard<std::mutex> lock(m_statsLock);
  const uint32_t now = Now();
  m_stats.CountReceivedBytes(wireBytes, now, true);
  double fps = 0, kbps = 0;
  m_stats.UpdateRing(now, &fps, &kbps);
  char text[160];
  snprintf(text, sizeof text, "FMT:%s%s %ux%u FPS %.1f BR %.0f kbps", FormatName(format), hw,
           (unsigned)(uint32_t)size, (unsigned)(uint32_t)(size >> 32), fps, kbps);
  m_statsText.Set(text);
}

uint32_t CSurfImageLocal::GetFormat() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  return m_format;
}

uint32_t CSurfImageLocal::GetFrameRateLimit() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  return m_pacer.Limit();
}

bool CSurfImageLocal::HoldsPicture() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  return m_pacer.Holding();
}

int CSurfImageLocal::GetOwnerKind() {
  return m_relay ? 3 : 2;
}

// --- Render objects (m_objectLock held) ---------------------------------------------------

void CSurfImageLocal::DiscardRenderObject(CRenderObject* object) {
  if (object && object == m_render) {
    m_render = nullptr;
    m_renderIsRGB = false;
  }
  DiscardRenderObjectLater(object);
}

CRenderObject* CSurfImageLocal::AllocRenderObjectYUV() {
  Trace("AllocRenderObjectYUV\n");
  DiscardRenderObject(m_render);
  m_render = GetVideoRenderFactory()->MakeYUV();
  return m_render;
}

CRenderObject* CSurfImageLocal::RGBObject() {
  if (!m_render || !m_renderIsRGB) {
    DiscardRenderObject(m_render);
    m_render = GetVideoRenderFactory()->MakeRGB();
    m_renderIsRGB = true;
  }
  return m_render;
}

void CSurfImageLocal::ShowYUV(const YUVFrameDesc& frame) {
  if (m_render && !m_renderIsRGB && !m_render->MatchesSize(frame.width, frame.height, 0)) {
    Trace("H.264 Size has changed, new size = %d x %d\n", frame.width, frame.height);
    DiscardRenderObject(m_render);
  }
  if (!m_render || m_renderIsRGB) {
    DiscardRenderObject(m_render);
    m_render = GetVideoRenderFactory()->MakeYUV();
  }
  m_render->SetYUVFrame(frame);
  m_state |= kFramePending;
}

void CSurfImageLocal::OnVideoFrame(YUVFrameDesc* frame) {
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (!m_render) return;
  m_render->SetYUVFrame(*frame);
  if (m_render->WantsRedraw()) m_state |= kFramePending;
}

// --- Payload and commands ----------------------------------------------------------------

void CSurfImageLocal::TakeOrientationFromStyle() {
  const uint32_t style = Style();
  if (style & 0x40000000u)
    m_orientationMode.store(3);
  else if (style & 0x01000000u)
    m_orientationMode.store(2);
  else if (style & 0x80000000u)
    m_orientationMode.store(4);
}

void CSurfImageLocal::SetStyle(uint32_t style) {
  CSurf::SetStyle(style);
  m_styleSeen.store(m_style);
}

CSurf* CSurfImageLocal::CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                                    const CQVRect& rect1) {
  return code == 38 ? m_statsText.MakeChild(this, id, rect0, rect1) : nullptr;
}

CQVRect CSurfImageLocal::FitScreenRect(int index, const CQVRect& r) {
  if (!(Style() & kStyleFit)) return r;
  uint64_t size;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (!m_render) return r;
    size = m_render->GetSize();
  }
  const int w = (int)(uint32_t)size, h = (int)(uint32_t)(size >> 32);
  return w > 0 && h > 0 ? r.FitAspect(w, h) : r;
}

void CSurfImageLocal::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  ImagePayload payload;
  const bool withRelay = m_kind == 43;
  ReadImagePayload(msg, withRelay, &payload);
  if (payload.relay) {
    if (m_relay && m_relay->IsSameStream(payload.relay.get())) {
      payload.relay.reset();
    } else {
      if (m_relay) {
        m_relay->Close();
        m_relay->DetachReceiver(this);
        m_relay.release()->Release();
      }
      m_relay = std::move(payload.relay);
      m_relay->Start(this, 0);
    }
  }
  m_linkedId = payload.linkedId;
  if (payload.hasRects) {
    std::lock_guard<std::mutex> lock(m_objectLock);
    m_imageRect[0] = payload.rects[0];
    m_imageRect[1] = payload.rects[1];
  }
  TakeOrientationFromStyle();
  MaxPictureSize(false);
}

void CSurfImageLocal::Command(uint32_t code, uint32_t value, uint32_t argument) {
  switch (code) {
    case 0x2000000:
      m_style = value ? (m_style | kStyleSoftware) : (m_style & ~kStyleSoftware);
      m_styleSeen.store(m_style);
      return;
    case 0x10000000: {
      std::lock_guard<std::mutex> lock(m_objectLock);
      m_pacer.SetLimit(value);
      return;
    }
    case 0x40000:
      AddAnimation(kAnimFill, (int32_t)m_fill, (int32_t)value, argument, 0, 0, 0, 0, 0, 0);
      return;
    case 0x200000:
      m_flags = value ? (m_flags | kBaseFlag8000) : (m_flags & ~kBaseFlag8000);
      return;
    default:
      CSurf::Command(code, value, argument);
  }
}

void CSurfImageLocal::OnAnimation(CSurfAnimation* animation) {
  CSurf::OnAnimation(animation);
  if (animation->GetType() == kAnimFill) {
    m_fill = (uint32_t)std::clamp<int32_t>(animation->GetValue(), 0, 1000);
    Invalidate();
  } else if (animation->GetType() == kAnimImageRect) {
    const int o = Idx(animation->GetIndex());
    {
      std::lock_guard<std::mutex> lock(m_objectLock);
      m_imageRect[o] = animation->GetCurrentRect();
    }
    Invalidate();
  }
}

void CSurfImageLocal::SetImageRect(uint32_t a, uint32_t b, const CQVRect& rect, uint32_t c) {
  if (a != 1) return CSurf::SetImageRect(a, b, rect, c);
  const int o = Idx((int)b);
  if (c == 0) {
    {
      std::lock_guard<std::mutex> lock(m_objectLock);
      m_imageRect[o] = rect;
    }
    Invalidate();
    return;
  }
  // An empty target is the whole picture.
  const CQVRect to = rect.width > 0 && rect.height > 0 ? rect : CQVRect(0, 0, 1000, 1000);
  AnimateRect(o, kAnimImageRect, GetAnimationRect(kAnimImageRect, o), to, 0, c, 0, SURF_EASE_LINEAR,
              1);
}

CQVRect CSurfImageLocal::GetAnimationRect(uint32_t kind, int index) {
  if (kind != kAnimImageRect) return CSurf::GetAnimationRect(kind, index);
  const CQVRect r = GetImageRect(index);
  return r.width > 0 && r.height > 0 ? r : CQVRect(0, 0, 1000, 1000);
}

int32_t CSurfImageLocal::GetHeight(int index, int32_t width) {
  const CQVRect& r = m_rect[Idx(index)];
  if (r.width <= width || width < 0) return CSurf::GetHeight(index, width);
  return SurfWrap((int64_t)r.height * width / r.width);
}

void CSurfImageLocal::SetZoom(int32_t scale, int32_t centreX, int32_t centreY, int32_t panX,
                              int32_t panY, int index) {
  std::lock_guard<std::mutex> lock(m_objectLock);
  m_zoom = PinchZoom(GetZoomState(kZoomStateCurrentScale), centreX, centreY);
  m_zoomDirty = true;
}

// --- Frames ---------------------------------------------------------------------------------

void CSurfImageLocal::OnImageData(uint32_t flags, CQVMSG* msg) {
  ImageData data;
  if (!ReadImageData(msg, flags, &data)) return;
  // The render-tree lock is held: the frame is only queued.
  QueueFrame(flags, data, MaxPictureSize(false));
}

void CSurfImageLocal::ProcessTURNMessage(CQVMSG* msg) {
  // The relay stream's thread: nothing here touches the tree; what the
  // tree must take waits for the render thread (OnTimer).
  const uint16_t id = msg->GetMsgId();
  if (id == 20125) {
    ImageFrame frame;
    if (!ReadImageFrame(msg, &frame) || frame.surfaceId != m_id) return;
    QueueFrame(frame.flags, frame.data, MaxPictureSize(true));
    if (frame.flags & (kImageRect0 | kImageRect1)) {
      {
        std::lock_guard<std::mutex> lock(m_inboxLock);
        for (int i = 0; i < 2; i++) {
          if (!(frame.flags & (i ? kImageRect1 : kImageRect0))) continue;
          m_inbox.hasRect[i] = true;
          m_inbox.rect[i] = i ? frame.rect1 : frame.rect0;
        }
      }
      ArmTimer();
    }
  } else if (id == 20120) {
    uint32_t sid = 0, code = 0, value = 0, argument = 0;
    if (!msg->ReadInt(&sid) || !msg->ReadInt(&code) || !msg->ReadInt(&value) ||
        !msg->ReadInt(&argument) || sid != m_id)
      return;
    {
      std::lock_guard<std::mutex> lock(m_inboxLock);
      // Commands pile up only while frames are not drawn; a bound keeps a
      // flood from growing without end.
      if (m_inbox.commands.size() >= 256) m_inbox.commands.erase(m_inbox.commands.begin());
      m_inbox.commands.push_back({code, value, argument});
    }
    ArmTimer();
  } else if (id == kMsgSaveData) {
    Trace("ProcessTURNMessage() begin\n");
    CSurfScene* scene = GetSurfScene();
    if (scene && scene->GetHost()) scene->GetHost()->HandleRelayedMessage(msg);
  }
}

void CSurfImageLocal::QueueFrame(uint32_t flags, const ImageData& data, uint64_t maxSize) {
  DecodeJob job;
  job.flags = flags;
  job.wireBytes = data.length;
  job.maxSize = maxSize;
  job.hasDigest = data.hasDigest;
  memcpy(job.digest, data.digest, sizeof job.digest);
  if (data.bytes && data.length) job.bytes.assign(data.bytes, data.bytes + data.length);
  Enqueue(std::move(job));
}

void CSurfImageLocal::Enqueue(DecodeJob&& job) {
  std::lock_guard<std::mutex> lock(m_jobLock);
  if (m_stopWorker) return;
  m_jobBytes += job.bytes.size();
  m_jobs.push_back(std::move(job));
  while (m_jobs.size() > kMaxJobs || (m_jobBytes > kMaxJobBytes && m_jobs.size() > 1)) {
    Trace("Image stream: decoding falls behind, a frame is dropped\n");
    m_jobBytes -= m_jobs.front().bytes.size();
    m_jobs.pop_front();
  }
  if (!m_workerActive) {
    // A thread that has ended is joined before its successor starts.
    if (m_worker.joinable()) m_worker.join();
    m_workerActive = true;
    m_worker = std::thread(DecodeMain, this);
  }
  m_jobCv.notify_all();
}

void CSurfImageLocal::DecodeMain(CSurfImageLocal* self) {
  pthread_setname_np(pthread_self(), "Image Decode");
  std::unique_lock<std::mutex> lock(self->m_jobLock);
  while (!self->m_stopWorker) {
    if (self->m_jobs.empty()) {
      // Idle a while: the thread ends; the next job starts another.
      if (!self->m_jobCv.wait_for(lock, std::chrono::seconds(2),
                                  [&] { return self->m_stopWorker || !self->m_jobs.empty(); }))
        break;
      continue;
    }
    DecodeJob job = std::move(self->m_jobs.front());
    self->m_jobs.pop_front();
    self->m_jobBytes -= job.bytes.size();
    self->m_jobRunning = true;
    lock.unlock();
    if (job.chunk)
      self->RunChunkJob(job);
    else
      self->RunFrameJob(job);
    lock.lock();
    self->m_jobRunning = false;
    self->m_jobCv.notify_all();
  }
  self->m_workerActive = false;
  const bool removed = self->m_stopWorker;
  self->m_jobCv.notify_all();
  lock.unlock();
  // A removed surface waits for the frame that frees it (its destructor
  // joins this thread, so it is still here).
  if (removed)
    if (CSurfScene* scene = GetSurfScene()) scene->RequestRedraw();
}

bool CSurfImageLocal::WaitDecoded(int ms) {
  std::unique_lock<std::mutex> lock(m_jobLock);
  return m_jobCv.wait_for(lock, std::chrono::milliseconds(ms),
                          [&] { return m_jobs.empty() && !m_jobRunning; });
}

bool CSurfImageLocal::StillInUse() {
  // Render thread, render-tree lock held: both threads are told, neither
  // is waited for; the scene asks again at a later frame.
  bool busy;
  {
    std::lock_guard<std::mutex> lock(m_jobLock);
    m_stopWorker = true;
    m_jobs.clear();
    m_jobBytes = 0;
    m_jobCv.notify_all();
    busy = m_workerActive;
  }
  if (m_relay && m_relay->ForgetReceiver(this)) busy = true;
  return busy;
}

void CSurfImageLocal::RunFrameJob(DecodeJob& job) {
  const uint32_t format = job.flags & kImageFormatMask;
  const uint8_t* bytes = job.bytes.data();
  uint32_t length = (uint32_t)job.bytes.size();
  CResourceData cached;
  CSurfScene* scene = GetSurfScene();
  CResourceManager* cache =
      scene && scene->GetHost() ? scene->GetHost()->GetResourceManager() : nullptr;
  if (job.flags & kImageFromCache) {
    if (!cache || !cache->LoadResource(job.digest, &cached)) return;
    bytes = cached.GetData();
    length = cached.GetSize();
  }
  bool decoded = false;
  if (format == 100) {
    std::lock_guard<std::mutex> lock(m_objectLock);
    Trace("Internal ENCODE_CLEAR\n");
    DiscardRenderObject(m_render);
    m_jpeg.reset();
    if (m_h264) m_h264->Shutdown();
    m_h264.reset();
  } else if (format == 101) {
    if (m_h264) m_h264->Reset();
  } else {
    Picture picture;
    decoded = bytes && length && DecodePicture(format, bytes, length, job.maxSize, &picture);
    std::lock_guard<std::mutex> lock(m_objectLock);
    SetEncoderMode(format);
    if (decoded) HandOverLocked(bytes, length, picture);
  }
  // Only a picture that decoded is kept, at most kMaxCachedBytes, and a
  // digest held already keeps its picture: the controller names pictures
  // by digest, and any sender on the relay stream could claim one.
  if ((job.flags & kImageToCache) && !(job.flags & kImageFromCache) && decoded && cache &&
      CacheType(format) && length <= kMaxCachedBytes) {
    CResourceData held;
    if (!cache->LoadResource(job.digest, &held))
      cache->SaveResource(job.digest, CacheType(format), bytes, length);
  }
  if (format != 100 && format != 101) UpdateStats(format, job.wireBytes);
  if (IsH264(format) || (IsJPEG(format) && (Style() & kStyleReportJPEGSize))) ReportSize();
  if (HoldsPicture()) ArmTimer();
  // The tree takes the change on the render thread.
  if (format != 100 && format != 101) MarkChanged(true);
}

void CSurfImageLocal::RunChunkJob(DecodeJob& job) {
  const uint8_t* p = job.bytes.data();
  const uint32_t n = (uint32_t)job.bytes.size();
  Picture picture;
  bool shown = false;
  if (IsPNG(p, n)) {
    picture.dib = DecodePNGToDIB(p, n);
    shown = picture.dib != nullptr;
  } else {
    shown = DecodeJPEG(p, n, job.maxSize, &picture);
  }
  if (shown) {
    std::lock_guard<std::mutex> lock(m_objectLock);
    HandOverLocked(p, n, picture);
  }
  // 20165: the picture is kept under the digest after the chunk, by the
  // rules of a 20125 frame with bit 20.
  CSurfScene* scene = GetSurfScene();
  CResourceManager* cache =
      scene && scene->GetHost() ? scene->GetHost()->GetResourceManager() : nullptr;
  if (shown && job.hasDigest && n <= kMaxCachedBytes && cache) {
    CResourceData held;
    if (!cache->LoadResource(job.digest, &held))
      cache->SaveResource(job.digest, kCacheTypeJPEG, p, n);
  }
  MarkChanged(true);
}

void CSurfImageLocal::HandOverLocked(const uint8_t* bytes, uint32_t length, Picture& picture) {
  if (picture.rgb) {
    RGBObject()->SetRGBBuffer(picture.rgb);
    m_state |= kFramePending;
  } else if (picture.dib) {
    RGBObject()->SetDIB(picture.dib);
    m_state |= kFramePending;
  } else if (picture.graphic) {
    m_pendingGraphic.assign(bytes, bytes + length);
    m_graphicPending = true;
  } else if (picture.yuv) {
    // Held pictures go out on the scene's timer (armed after this).
    if (m_pacer.Limit() && !m_pacer.Offer(picture.frame, Now())) return;
    ShowYUV(picture.frame);
  }
  picture = Picture();
}

void CSurfImageLocal::SetEncoderMode(uint32_t format) {
  if (format == m_format) return;
  Trace("SetEncoderMode old = %d new = %d\n", (int)m_format, (int)format);
  DiscardRenderObject(m_render);
  if (format != 7) {
    // Render-thread state: the decoder goes with the next draw.
    m_graphicPending = false;
    m_pendingGraphic.clear();
  }
  m_format = format;
}

bool CSurfImageLocal::DecodePicture(uint32_t format, const uint8_t* bytes, uint32_t length,
                                    uint64_t maxSize, Picture* out) {
  switch (format) {
    case 1:
      out->dib = ::DecodeGIF(bytes, length, true);
      return out->dib != nullptr;
    case 2:
    case 8:
      m_orientationMode.store(format == 2 ? 0 : 2);
      return DecodeJPEG(bytes, length, maxSize, out);
    case 5:
      out->dib = DecodePNGToDIB(bytes, length);
      return out->dib != nullptr;
    case 7:
      out->graphic = true;  // read by the render thread at its next draw
      return true;
    case 9:
    case 12:
    case 13:
    case 14:
      return DecodeH264(format, bytes, length, out);
    default:
      return false;
  }
}

bool CSurfImageLocal::DecodeJPEG(const uint8_t* bytes, uint32_t length, uint64_t maxSize,
                                 Picture* out) {
  if (length < kMinJPEGBytes) return false;
  if (!m_jpeg) {
    auto made = std::make_unique<CPlatformJPEGDecoder>();
    std::lock_guard<std::mutex> lock(m_objectLock);
    m_jpeg = std::move(made);
  }
  out->rgb = m_jpeg->DecodePacket(bytes, length, maxSize);
  return out->rgb != nullptr;
}

bool CSurfImageLocal::DecodeH264(uint32_t format, const uint8_t* bytes, uint32_t length,
                                 Picture* out) {
  const uint32_t divisor = format == 13 || format == 14 ? 4 : 1;
  if (m_h264 && m_h264Divisor != divisor) {
    // Another picture size: a new decoder, the old picture shown meanwhile.
    std::lock_guard<std::mutex> lock(m_objectLock);
    m_h264->Shutdown();
    m_h264.reset();
  }
  if (!m_h264) {
    auto made = std::make_unique<CH264Decoder>(nullptr, (int)divisor);
    std::lock_guard<std::mutex> lock(m_objectLock);
    m_h264 = std::move(made);
    m_h264Divisor = divisor;
  }
  // A software decoder takes no render-object owner; it decodes into its
  // own buffers, which the hand-over copies from.
  const int r = m_h264->Decode(bytes, length, &out->frame, 1, nullptr, nullptr);
  if (r == kDecodeCannotGo) return FallBackToSoftware(format, bytes, length, out);
  if (r != kDecodeFrame) return false;
  out->yuv = true;
  return true;
}

bool CSurfImageLocal::FallBackToSoftware(uint32_t format, const uint8_t* bytes, uint32_t length,
                                         Picture* out) {
  // A software decoder that gives up is not replaced by another: the
  // stream stays as it is until the next picture.
  if (!m_h264->IsHardware()) return false;
  Trace("Releasing accellerated decoder, revert to software\n");
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    m_h264->Shutdown();
    m_h264.reset();
    DiscardRenderObject(m_render);
    m_state &= ~kDecoderChoice;
  }
  m_styleSeen.fetch_or(kStyleSoftware);
  return DecodeH264(format, bytes, length, out);
}

void CSurfImageLocal::OnTimer() {
  CSurf::OnTimer();
  RelayInbox in;
  {
    std::lock_guard<std::mutex> lock(m_inboxLock);
    m_timerArmed = false;
    std::swap(in, m_inbox);
  }
  // Render thread, render-tree lock held: what relay-stream messages left.
  for (const auto& c : in.commands) Command(c[0], c[1], c[2]);
  for (int i = 0; i < 2; i++) {
    if (!in.hasRect[i]) continue;
    SetRect(i, in.rect[i], 0);
    SetViewRect(CQVRect(0, 0, 1000, 1000));
  }
  bool shown = false, holding;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (const YUVFrameDesc* due = m_pacer.TakeDue(Now())) {
      ShowYUV(*due);
      shown = true;
    }
    holding = m_pacer.Holding();
  }
  if (shown) ReportSize();
  if (shown || in.changed) MarkChanged(false);
  if (holding) ArmTimer();
}

void CSurfImageLocal::ReportSize() {
  // Frames reach this from the message thread, the relay stream's thread
  // and the timer: the comparison and the report go together, so the last
  // size reported is the last size held.
  std::lock_guard<std::mutex> report(m_reportLock);
  VideoSize size;
  bool changed;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (!m_render) return;
    const uint64_t s = m_render->GetSize();
    if (!s) return;
    changed = m_sizeReport.Changed(VideoSize{(uint32_t)s, (uint32_t)(s >> 32)}, m_orientationMode);
    size = m_sizeReport.Last();
  }
  CSurfScene* scene = GetSurfScene();
  if (!changed || !scene) return;
  CQVMSG msg(0, 20221, 16, 0);
  msg.WriteInt(m_parent ? m_parent->GetId() : 0);
  msg.WriteInt(m_id);
  msg.WriteInt(size.width);
  msg.WriteInt(size.height);
  scene->SendReport(&msg);
}

void CSurfImageLocal::OnImageChunk(CQVMSG* msg) {
  DecodeJob job;
  job.chunk = true;
  job.msgId = msg->GetMsgId();
  job.maxSize = MaxPictureSize(false);
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (m_chunks.Add(msg) != CImageChunks::kComplete) return;
    job.bytes.assign(m_chunks.Picture(), m_chunks.Picture() + m_chunks.Size());
    m_chunks.Free();
  }
  // 20165: the digest that follows the chunk.
  if (job.msgId == kMsgCachedChunk) job.hasDigest = msg->ReadData(job.digest, kDigestSize) != 0;
  Enqueue(std::move(job));
}

// --- Render thread ------------------------------------------------------------------------

void CSurfImageLocal::PrepareRender() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (m_render && (m_state & kFramePending)) {
    m_render->UpdateGL();
    m_state &= ~kFramePending;
  }
}

int CSurfImageLocal::Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  // Panels drawn after this surface (and buttons cut out of them) read the
  // value; it stays until the next such surface draws.
  if (m_style & kStylePanelSource) g_nPanelAlpha = alpha * (int)m_alpha / 255;
  return CSurf::Render(alpha, clip, matrix, ctx);
}

uint32_t CSurfImageLocal::GetFrameTexture() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  return m_render ? m_render->GetTexture() : CRenderObject::kNoName;
}

void CSurfImageLocal::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_state & kDrawingSuspended) return;
  TakeOrientationFromStyle();
  MaxPictureSize(false);
  // The text child is drawn right after this surface.
  m_statsText.Apply(this);
  const int index = (int)ctx.orientation;
  CQVRect rect = GetClientRect(index);
  RenderObjectParams params;
  params.alpha = alpha;
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (m_format == 7) {
    PaintGraphic(alpha, matrix, ctx, GetClientRect(index));
    return;
  }
  if (m_graphic) m_graphic.reset();
  const CQVRect& source = m_imageRect[Idx(index)];
  if (source.width > 0 && source.height > 0) {
    params.cropLeft = source.x;
    params.cropTop = source.y;
    params.cropRight = SurfWrap((int64_t)source.x + source.width);
    params.cropBottom = SurfWrap((int64_t)source.y + source.height);
  }
  if (m_h264) m_h264->Reserved9();
  if (m_jpeg) m_jpeg->Reserved9();
  int drew = 0;
  if (m_render) {
    if (m_state & kFramePending) {
      m_render->UpdateGL();
      m_state &= ~kFramePending;
    }
    const uint64_t size = m_render->GetSize();
    const int64_t pw = (int64_t)(uint32_t)size, ph = (int64_t)(size >> 32);
    if ((Style() & kStyleFit) && pw > 0 && ph > 0 && rect.width > 0 && rect.height > 0) {
      // Fitted keeping the aspect, centred; the fill amount widens it up to
      // the client width.
      int64_t w = rect.width, h = ph * rect.width / pw;
      if (h > rect.height) {
        h = rect.height;
        w = pw * rect.height / ph;
      }
      if (m_fill > 0 && w >= 2) {
        const int64_t r = (int64_t)rect.width * 1000 / w;
        const int64_t scale = 1000000 + (int64_t)m_fill * (r - 1000);
        w = w * scale / 1000000;
        h = h * scale / 1000000;
      }
      rect = CQVRect(SurfWrap(rect.x + (rect.width - w) / 2),
                     SurfWrap(rect.y + (rect.height - h) / 2), SurfWrap(w), SurfWrap(h));
    }
    if (m_zoomDirty) m_render->SetZoom((int)m_zoom.zoom, (int)m_zoom.x, (int)m_zoom.y);
    m_zoomDirty = false;
    UpdateMatrix(matrix, ctx);
    const int mode = (int)m_orientationMode.load();
    drew = m_render->Render(rect, mode, &ctx, m_modelMatrix, &params);
    // Under a mirror surface the picture is drawn once more upside down.
    const int m = clip.GetReflectionAlpha();
    if (drew && m > 0 && m * alpha >= 255) {
      FlipMatrixY(ctx, index, clip, 0, 0);
      RenderObjectParams mirrored = params;
      mirrored.alpha = m * alpha / 255;
      m_render->Render(rect, mode, &ctx, m_modelMatrix, &mirrored);
    }
    if (drew && m_previous) {
      m_previous->Release();
      m_previous = nullptr;
    }
  }
  if (!drew && m_linkedId) {
    CSurfScene* scene = GetSurfScene();
    CSurf* other = scene && scene->GetRoot() ? scene->GetRoot()->FindById(m_linkedId) : nullptr;
    CRenderObjectOwner* owner = other != this ? dynamic_cast<CRenderObjectOwner*>(other) : nullptr;
    CRenderObject* object = owner ? owner->GetRenderObject() : nullptr;
    if (object) {
      UpdateMatrix(matrix, ctx);
      object->Render(GetClientRect(index), 0, &ctx, m_modelMatrix, &params);
    }
  }
}

void CSurfImageLocal::PaintGraphic(int alpha, const float* matrix, RenderContext& ctx,
                                   const CQVRect& client) {
  // m_objectLock held, render thread.
  if (m_graphicPending) {
    m_graphicPending = false;
    CQVMSG msg(0, 0, (uint32_t)m_pendingGraphic.size(), 0);
    if (!m_pendingGraphic.empty())
      msg.WriteRaw(m_pendingGraphic.data(), (uint32_t)m_pendingGraphic.size());
    msg.Rewind();
    m_graphic = std::make_unique<CGraphicEncoder>();
    m_graphic->Read(&msg);
    m_pendingGraphic.clear();
  }
  // The decoder moves the matrix to the surface's offset itself.
  if (m_graphic) m_graphic->Render(alpha, matrix, &ctx, Style(), client.width, client.height);
}

CSurf* MakeImageLocalSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                          uint32_t code) {
  return new CSurfImageLocal(parent, id, r0, r1, code);
}
