#include "mediasurf/surf_imagelocal.h"

#include <algorithm>
#include <cstring>

#include "comm/qvmsg.h"
#include "comm/resourcemanager.h"
#include "gl/gl_es.h"
#include "gl/renderobject.h"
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
bool IsPNG(const uint8_t* p, uint32_t n) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return n >= 8 && memcmp(p, kSig, 8) == 0;
}

}  // namespace

CSurfImageLocal::CSurfImageLocal(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                 const CQVRect& rect1, uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind) {
  OfferToRenderDelegate();
}

CSurfImageLocal::~CSurfImageLocal() {
  // ReleaseReceiver gives up the surface's reference as well.
  if (m_relay) m_relay.release()->ReleaseReceiver(this);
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
  if (m_style & 0x40000000u)
    m_orientationMode = 3;
  else if (m_style & 0x01000000u)
    m_orientationMode = 2;
  else if (m_style & 0x80000000u)
    m_orientationMode = 4;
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
        m_relay.release()->ReleaseReceiver(this);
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
}

void CSurfImageLocal::Command(uint32_t code, uint32_t value, uint32_t argument) {
  switch (code) {
    case 0x2000000:
      m_style = value ? (m_style | kStyleSoftware) : (m_style & ~kStyleSoftware);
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
  }
}

void CSurfImageLocal::SetZoom(int32_t scale, int32_t centreX, int32_t centreY, int32_t panX,
                              int32_t panY, int index) {
  std::lock_guard<std::mutex> lock(m_objectLock);
  m_zoom = ZoomView{(uint32_t)std::max<int32_t>(m_zoomState[0], 0), (uint32_t)centreX,
                    (uint32_t)centreY};
  m_zoomDirty = true;
}

// --- Frames ---------------------------------------------------------------------------------

void CSurfImageLocal::OnImageData(uint32_t flags, CQVMSG* msg) {
  ImageData data;
  if (!ReadImageData(msg, flags, &data)) return;
  HandleFrame(flags, data);
}

void CSurfImageLocal::ProcessTURNMessage(CQVMSG* msg) {
  if (msg->GetMsgId() == 20125) {
    ImageFrame frame;
    if (!ReadImageFrame(msg, &frame) || frame.surfaceId != m_id) return;
    HandleFrame(frame.flags, frame.data);
    for (int i = 0; i < 2; i++) {
      if (!(frame.flags & (i ? kImageRect1 : kImageRect0))) continue;
      SetRect(i, i ? frame.rect1 : frame.rect0, 0);
      SetViewRect(CQVRect(0, 0, 1000, 1000));
    }
  } else if (msg->GetMsgId() == 20120) {
    uint32_t id = 0, code = 0, value = 0, argument = 0;
    if (msg->ReadInt(&id) && msg->ReadInt(&code) && msg->ReadInt(&value) &&
        msg->ReadInt(&argument) && id == m_id)
      Command(code, value, argument);
  }
}

void CSurfImageLocal::HandleFrame(uint32_t flags, const ImageData& data) {
  if (m_renderTarget) m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
  const uint32_t format = flags & kImageFormatMask;
  const uint8_t* bytes = data.bytes;
  uint32_t length = data.length;
  CResourceData cached;
  CSurfScene* scene = GetSurfScene();
  CResourceManager* cache =
      scene && scene->GetHost() ? scene->GetHost()->GetResourceManager() : nullptr;
  if (flags & kImageFromCache) {
    if (!cache || !cache->LoadResource(data.digest, &cached)) return;
    bytes = cached.GetData();
    length = cached.GetSize();
  }
  bool decoded;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (format == 100) {
      Trace("Internal ENCODE_CLEAR\n");
      DiscardRenderObject(m_render);
      m_jpeg.reset();
      if (m_h264) m_h264->Shutdown();
      m_h264.reset();
      decoded = false;
    } else if (format == 101) {
      if (m_h264) m_h264->Reset();
      decoded = false;
    } else {
      SetEncoderMode(format);
      decoded = Decode(format, bytes, length);
    }
  }
  // Only a picture that decoded is kept, at most kMaxCachedBytes, and a
  // digest held already keeps its picture: the controller names pictures
  // by digest, and any sender on the relay stream could claim one.
  if ((flags & kImageToCache) && !(flags & kImageFromCache) && decoded && cache &&
      CacheType(format) && length <= kMaxCachedBytes) {
    CResourceData held;
    if (!cache->LoadResource(data.digest, &held))
      cache->SaveResource(data.digest, CacheType(format), bytes, length);
  }
  if (IsH264(format) || (IsJPEG(format) && (m_style & kStyleReportJPEGSize))) ReportSize();
  if (format != 100 && format != 101) Wake();
}

void CSurfImageLocal::SetEncoderMode(uint32_t format) {
  if (format == m_format) return;
  Trace("SetEncoderMode old = %d new = %d\n", (int)m_format, (int)format);
  DiscardRenderObject(m_render);
  m_format = format;
}

bool CSurfImageLocal::Decode(uint32_t format, const uint8_t* bytes, uint32_t length) {
  if (!bytes || !length) return false;
  switch (format) {
    case 1:
      return DecodeGIF(bytes, length);
    case 2:
    case 8:
      m_orientationMode = format == 2 ? 0 : 2;
      return DecodeJPEG(bytes, length);
    case 5:
      return DecodePNG(bytes, length);
    case 9:
    case 12:
    case 13:
    case 14:
      return DecodeH264(format, bytes, length);
    default:
      return false;
  }
}

bool CSurfImageLocal::DecodeJPEG(const uint8_t* bytes, uint32_t length) {
  if (length < kMinJPEGBytes) return false;
  if (!m_jpeg) m_jpeg = std::make_unique<CPlatformJPEGDecoder>();
  uint64_t maxSize = 0;
  if ((m_style & kStyleFit) && (m_style & kStyleFitBoth)) {
    const CQVRect r = GetClientRect(0);
    maxSize = (uint64_t)(uint32_t)std::max(r.height, 0) << 32 | (uint32_t)std::max(r.width, 0);
  }
  CRGBBuf* image = m_jpeg->DecodePacket(bytes, length, maxSize);
  if (!image) return false;
  RGBObject()->SetRGBBuffer(image);
  m_state |= kFramePending;
  return true;
}

bool CSurfImageLocal::DecodePNG(const uint8_t* bytes, uint32_t length) {
  if (!IsPNG(bytes, length)) return false;
  CRenderObject* object = RGBObject();
  if (!LoadPNGToDIB(bytes, length, object)) return false;
  m_state |= kFramePending;
  return true;
}

bool CSurfImageLocal::DecodeGIF(const uint8_t* bytes, uint32_t length) {
  CQVDibDC* dib = ::DecodeGIF(bytes, length, true);
  if (!dib) return false;
  RGBObject()->SetDIB(dib);
  m_state |= kFramePending;
  return true;
}

bool CSurfImageLocal::DecodeH264(uint32_t format, const uint8_t* bytes, uint32_t length) {
  const uint32_t divisor = format == 13 || format == 14 ? 4 : 1;
  if (m_h264 && m_h264Divisor != divisor) {
    // Another picture size: a new decoder, the old picture shown meanwhile.
    m_h264->Shutdown();
    m_h264.reset();
  }
  if (!m_h264) {
    m_h264 = std::make_unique<CH264Decoder>(nullptr, (int)divisor);
    m_h264Divisor = divisor;
  }
  YUVFrameDesc frame{};
  const int r = m_h264->Decode(bytes, length, &frame, 1, this, nullptr);
  if (r != kDecodeFrame) return false;
  if (m_pacer.Limit()) {
    if (!m_pacer.Offer(frame, Now())) {
      // Held: the scene's timer shows it when due; the message thread
      // goes on with the next message.
      if (!m_pacerTimer) {
        CSurfScene* scene = GetSurfScene();
        if (scene) scene->AddTimer(this, 1, 1);
        m_pacerTimer = true;
      }
      return true;
    }
  }
  ShowYUV(frame);
  return true;
}

void CSurfImageLocal::OnTimer() {
  CSurf::OnTimer();
  bool shown = false;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (const YUVFrameDesc* due = m_pacer.TakeDue(Now())) {
      ShowYUV(*due);
      shown = true;
    }
    if (!m_pacer.Holding() && m_pacerTimer) {
      m_pacerTimer = false;
      CSurfScene* scene = GetSurfScene();
      if (scene) scene->RemoveTimers(this);
    }
  }
  if (shown) {
    ReportSize();
    Wake();
  }
}

void CSurfImageLocal::ReportSize() {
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
  bool shown = false;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (m_chunks.Add(msg) != CImageChunks::kComplete) return;
    const uint8_t* p = m_chunks.Picture();
    const uint32_t n = m_chunks.Size();
    shown = IsPNG(p, n) ? DecodePNG(p, n) : DecodeJPEG(p, n);
    m_chunks.Free();
  }
  (void)shown;
  Wake();
}

// --- Render thread ------------------------------------------------------------------------

void CSurfImageLocal::PrepareRender() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (m_render && (m_state & kFramePending)) {
    m_render->UpdateGL();
    m_state &= ~kFramePending;
  }
}

void CSurfImageLocal::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_state & kDrawingSuspended) return;
  TakeOrientationFromStyle();
  const int index = (int)ctx.orientation;
  CQVRect rect = GetClientRect(index);
  RenderObjectParams params;
  params.alpha = alpha;
  std::lock_guard<std::mutex> lock(m_objectLock);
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
    if ((m_style & kStyleFit) && pw > 0 && ph > 0 && rect.width > 0 && rect.height > 0) {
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
    drew = m_render->Render(rect, (int)m_orientationMode, &ctx, m_modelMatrix, &params);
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

CSurf* MakeImageLocalSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                          uint32_t code) {
  return new CSurfImageLocal(parent, id, r0, r1, code);
}
