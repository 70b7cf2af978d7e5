#include "mediasurf/surf_rtsp.h"

#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "comm/turnstream.h"
#include "gl/renderobject.h"
#include "gl/yuv.h"
#include "media/depacketizer.h"
#include "media/h264_decoder.h"
#include "media/rtsp.h"
#include "media/rtspprofile.h"
#include "media/turbojpeg.h"
#include "media/vpx.h"
#include "mediasurf/mjpegassembly.h"
#include "mediasurf/surf_audiofft.h"
#include "mediasurf/surf_audiofx.h"
#include "mediasurf/surf_imagelocal.h"
#include "mediasurf/surf_mediaplayback.h"
#include "mediasurf/videorender.h"
#include "surf/surf_animation.h"
#include "surf/surfclock.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"
#include "surf/surftypes.h"
#include "util/qvdiag.h"

namespace {

constexpr uint32_t kAnimVideoParam = 29;
constexpr uint32_t kAnimAlpha = 7;
constexpr uint32_t kAnimZoom = 86;
constexpr uint32_t kAnimCentreX = 87;
constexpr uint32_t kAnimCentreY = 88;
constexpr uint32_t kAnimRotation = 89;
// The rotation index of scripts (animated as type 89) that turns the picture.
constexpr int kPictureRotation = 3;
constexpr uint32_t kBaseFlag8000 = 0x8000;

bool PairIsZero(const uint8_t* pair) {
  for (int i = 0; i < 32; i++)
    if (pair[i]) return false;
  return true;
}

// A UDP socket already bound to this port: a new payload keeps it (a
// second socket could not bind the port while the first is open).
bool BoundToPort(int socket, uint16_t port) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  return socket >= 0 && getsockname(socket, (sockaddr*)&a, &n) == 0 && a.sin_family == AF_INET &&
         ntohs(a.sin_port) == port;
}

void NameThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace

CSurfRTSP::CSurfRTSP(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                     uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind), m_stats(0) {
  m_stats = CStreamStats(Now());
  OfferToRenderDelegate();
}

CSurfRTSP::~CSurfRTSP() {
  // Both threads are told first (the relay query sees the flag within a
  // wait slice), then joined.
  m_discarded.store(1);
  StopPlayback();
  JoinStun();
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (m_linked) m_linked->Release();
  if (m_render) m_render->Release();
  m_linked = m_render = nullptr;
  m_h264.reset();
  m_jpeg.reset();
  m_relay.reset();
  m_state.fetch_and(~kFramePending);
  if (m_relaySocket >= 0) close(m_relaySocket);
  for (int s : m_retiredSockets) close(s);
}

// --- Small helpers ---------------------------------------------------------------------

uint32_t CSurfRTSP::Now() {
  CSurfScene* scene = GetSurfScene();
  CSurfClock* clock = scene ? scene->GetClock() : nullptr;
  return (clock ? clock : GetSystemSurfClock())->MonotonicMs();
}

bool CSurfRTSP::HasRelay() {
  std::lock_guard<std::mutex> lock(m_addrLock);
  return m_relaySocket >= 0 || m_relay != nullptr;
}

int CSurfRTSP::GetRelaySocket() {
  std::lock_guard<std::mutex> lock(m_addrLock);
  return m_relaySocket;
}

void CSurfRTSP::SendReport(uint16_t msgId, const uint32_t* values, int count) {
  CSurfScene* scene = GetSurfScene();
  // A removed surface reports nothing: its parent may be gone.
  if (!scene || m_discarded.load()) return;
  CQVMSG msg(0, msgId, 8 + 4 * count, 0);
  msg.WriteInt(m_parent ? m_parent->GetId() : 0);
  msg.WriteInt(m_id);
  for (int i = 0; i < count; i++) msg.WriteInt(values[i]);
  scene->SendReport(&msg);
}

void CSurfRTSP::SetVideoRunning(bool running) {
  // The payload reader clears the bit while the playback thread may still set
  // it; the change and its report go together so the controller's last word
  // is the state we hold.
  std::lock_guard<std::mutex> lock(m_runningLock);
  const uint32_t old =
      running ? m_state.fetch_or(kVideoRunning) : m_state.fetch_and(~kVideoRunning);
  if (((old & kVideoRunning) != 0) == running) return;
  if (old & kEnabled) {
    const uint32_t v = running ? 1 : 0;
    SendReport(20217, &v, 1);
  }
}

void CSurfRTSP::ReportVideoSize(uint32_t width, uint32_t height) {
  // The comparison and the report go together (as SetVideoRunning's).
  std::lock_guard<std::mutex> lock(m_sizeLock);
  if (!m_sizeReport.Changed(VideoSize{width, height}, m_orientationMode.load())) return;
  const VideoSize last = m_sizeReport.Last();
  const uint32_t v[2] = {last.width, last.height};
  SendReport(20221, v, 2);
}

VideoSize CSurfRTSP::GetDisplayedSize() {
  std::lock_guard<std::mutex> lock(m_sizeLock);
  return m_sizeReport.Last();
}

void CSurfRTSP::CountReceivedBytes(uint32_t n) {
  const bool ring = m_statsText.Exists();
  std::lock_guard<std::mutex> lock(m_statsLock);
  if (!m_stats.CountReceivedBytes(n, Now(), ring)) return;
  const uint32_t v[2] = {m_stats.KbitPerSecond(), m_stats.FrameRate100()};
  SendReport(20218, v, 2);
}

void CSurfRTSP::UpdateOverlayStats() {
  if (!m_statsText.Exists()) return;
  std::lock_guard<std::mutex> lock(m_statsLock);
  double fps = 0, kbps = 0;
  if (!m_stats.UpdateRing(Now(), &fps, &kbps)) return;
  const VideoSize s = GetDisplayedSize();
  char text[160];
  snprintf(text, sizeof text, "%s %ux%u FPS %.1f BR %.0f kbps", m_codecName.c_str(), s.width,
           s.height, fps, kbps);
  m_statsText.Set(text);
}

void CSurfRTSP::SetStatsText(const std::string& text) {
  m_statsText.Set(text);
}

std::string CSurfRTSP::GetStatsText() {
  return m_statsText.Get();
}

std::string CSurfRTSP::GetCodecName() {
  std::lock_guard<std::mutex> lock(m_statsLock);
  return m_codecName;
}

ZoomView CSurfRTSP::GetZoomView() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  return m_zoom;
}

// --- Render objects (m_objectLock held) ----------------------------------------------------

void CSurfRTSP::DiscardRenderObject(CRenderObject* object) {
  if (object && object == m_render) {
    m_render = nullptr;
    m_renderIsRGB = false;
  }
  DiscardRenderObjectLater(object);
}

CRenderObject* CSurfRTSP::AllocRenderObjectYUV() {
  DiscardRenderObject(m_render);
  m_render = GetVideoRenderFactory()->MakeYUV();
  return m_render;
}

void CSurfRTSP::DeleteH264Decoder() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  m_h264.reset();
}

std::unique_ptr<CVideoDecoder> CSurfRTSP::MakeH264Decoder() {
  return std::make_unique<CH264Decoder>(m_sessionProfile.get(), 1);
}

void CSurfRTSP::UploadFrame(const YUVFrameDesc& frame) {
  // m_objectLock held.
  if (!m_render) return;
  m_render->SetYUVFrame(frame);
  m_state.fetch_or(kFramePending);
}

void CSurfRTSP::RequestFrame() {
  // Each picture handed over is drawn; with other cameras playing, in a
  // frame shared with their pictures.
  if (CSurfScene* scene = GetSurfScene()) scene->RequestPictureRedraw(this);
}

void CSurfRTSP::OnVideoFrame(YUVFrameDesc* frame) {
  VideoSize shown;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (!m_render) return;
    RaiseCrop(frame, m_crop);
    UploadFrame(*frame);
    shown = ShownSize(*frame);
    if (m_render->WantsRedraw()) m_state.fetch_or(kFramePending);
  }
  RequestFrame();
  SetVideoRunning(true);
  UpdateOverlayStats();
  ReportVideoSize(shown.width, shown.height);
  m_state.fetch_or(kPictureShown);
}

// --- Controller input ------------------------------------------------------------------------

CSurf* CSurfRTSP::CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                              const CQVRect& rect1) {
  // Code 38 is the statistics text; other codes make nothing.
  return code == 38 ? m_statsText.MakeChild(this, id, rect0, rect1) : nullptr;
}

int CSurfRTSP::SetAlpha(uint32_t alpha, int noRedraw) {
  int r = CSurf::SetAlpha(alpha, noRedraw);
  OnVisibilityChanged();
  return r;
}

void CSurfRTSP::SetRotation(int index, int32_t degrees) {
  if (index != kPictureRotation) return CSurf::SetRotation(index, degrees);
  m_rotationDegrees.store((uint32_t)degrees);
  std::lock_guard<std::mutex> lock(m_objectLock);
  m_rotationDirty = true;
}

int32_t CSurfRTSP::GetRotation(int index) {
  if (index != kPictureRotation) return CSurf::GetRotation(index);
  return (int32_t)m_rotationDegrees.load();
}

void CSurfRTSP::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  CameraPayload payload;
  ReadCameraPayload(msg, &payload);
  const bool hadPayload = (m_state.load() & kPayloadRead) != 0;
  if (payload.linkedId) {
    CSurfScene* scene = GetSurfScene();
    CSurf* other =
        scene && scene->GetRoot() ? scene->GetRoot()->FindById(payload.linkedId) : nullptr;
    CRenderObjectOwner* owner = dynamic_cast<CRenderObjectOwner*>(other);
    if (owner && other != this) {
      std::lock_guard<std::mutex> lock(m_objectLock);
      CRenderObject* object = owner->GetRenderObject();
      if (object && object != m_linked) {
        object->AddRef();
        if (m_linked) DiscardRenderObjectLater(m_linked);
        m_linked = object;
      }
    }
  }
  if (hadPayload) SetVideoRunning(false);
  // Under the render-tree lock: the thread is told, not joined (it may be in
  // the relay stream's connect or a name lookup, which no abort ends). Its
  // session ends, and it plays the new payload when it is asked to go on.
  m_state.fetch_and(~(kRunRequested | kSessionRunning));
  {
    // A profile cut short still plays; a short crop or relay record is left
    // out.
    std::lock_guard<std::mutex> active(m_activeLock);
    std::lock_guard<std::mutex> lock(m_addrLock);
    if ((m_style & kStyleRelayPair) && m_playbackActive) {
      // The next session waits for new addresses, as after the thread's
      // end; the session still under way may use its socket until it
      // closes. A fixed port's socket stays (its port is the same).
      if (m_relaySocket >= 0 && !(m_style & kStyleFixedPort)) {
        RetireSocketLocked(m_relaySocket, true);
        m_relaySocket = -1;
      }
      memset(m_ownPair, 0, 32);
      memset(m_peerPair, 0, 32);
    }
    m_profile = std::shared_ptr<CRTSPProfile>(std::move(payload.profile));
    if (payload.relay && (!m_relay || !m_relay->IsSameStream(payload.relay.get())))
      m_relay = std::move(payload.relay);
    m_payloadCount.fetch_add(1);
  }
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    m_crop = payload.crop;
  }
  EndSession();
  const bool relayHeld = HasRelayStream();
  if (hadPayload || relayHeld) OnVisibilityChanged();
  if (!relayHeld && (m_style & kStyleRelayPair) && !m_stunActive.load()) StartStun();
  const uint16_t fixedPort = (uint16_t)(kFixedPortBase + (m_style >> 24));
  if ((m_style & kStyleFixedPort) && !BoundToPort(GetRelaySocket(), fixedPort)) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      a.sin_port = htons(fixedPort);
      if (bind(s, (sockaddr*)&a, sizeof a) != 0) {
        Trace("RTSP surface: fixed media port %u not bound\n", (unsigned)ntohs(a.sin_port));
        close(s);
        s = -1;
      }
    }
    std::lock_guard<std::mutex> active(m_activeLock);
    std::lock_guard<std::mutex> lock(m_addrLock);
    if (m_relaySocket >= 0) RetireSocketLocked(m_relaySocket, m_playbackActive);
    m_relaySocket = s;
  }
  NoteClientSize();
  m_state.fetch_or(kPayloadRead);
}

void CSurfRTSP::SetStyle(uint32_t style) {
  CSurf::SetStyle(style);
  m_styleSeen.store(m_style);
}

void CSurfRTSP::NoteClientSize() {
  const CQVRect r = GetClientRect(0);
  m_clientSeen.store((uint64_t)(uint32_t)std::max(r.height, 0) << 32 |
                     (uint32_t)std::max(r.width, 0));
}

bool CSurfRTSP::HasRelayStream() {
  std::lock_guard<std::mutex> lock(m_addrLock);
  return m_relay != nullptr;
}

void CSurfRTSP::Command(uint32_t code, uint32_t value, uint32_t argument) {
  switch (code) {
    case 0x20000:
      if (value) {
        m_state.fetch_or(kEnabled);
        if ((m_style & kStyleRelayPair) && GetRelaySocket() < 0 && !HasRelayStream() &&
            !m_stunActive.load())
          StartStun();
      } else {
        m_state.fetch_and(~(kEnabled | kRunRequested | kSessionRunning));
      }
      OnVisibilityChanged();
      return;
    case 0x200000:
      m_flags = value ? (m_flags | kBaseFlag8000) : (m_flags & ~kBaseFlag8000);
      return;
    case 0x4000000:
      AddAnimation(kAnimVideoParam, (int32_t)m_videoParam.load(), (int32_t)value, argument, 0, 0, 0,
                   0, 0, 0);
      return;
    default:
      CSurf::Command(code, value, argument);
  }
}

void CSurfRTSP::SetActive(uint32_t active) {
  if (!active)
    m_state.fetch_and(~kRunRequested);
  else
    OnVisibilityChanged();
}

void CSurfRTSP::OnDisconnect() {
  m_state.store(0);
  StopPlayback();
  CSurf::OnDisconnect();
}

void CSurfRTSP::OnStreamInfo(CQVMSG* msg) {
  uint32_t code = 0;
  if (!msg->ReadInt(&code) || code != 2) return;
  if (msg->GetLength() - msg->GetPosition() < 32 || msg->GetPosition() > msg->GetLength()) return;
  {
    std::lock_guard<std::mutex> lock(m_addrLock);
    memcpy(m_peerPair, msg->GetReadPtr(), 32);
  }
  msg->Skip(32);
  OnVisibilityChanged();
}

void CSurfRTSP::SetZoom(int32_t scale, int32_t centreX, int32_t centreY, int32_t panX, int32_t panY,
                        int index) {
  std::lock_guard<std::mutex> lock(m_objectLock);
  m_zoom = PinchZoom(GetZoomState(kZoomStateCurrentScale), centreX, centreY);
  m_zoomDirty = true;
}

void CSurfRTSP::ApplyZoom(ZoomView view) {
  // The base's current scale is the zoom factor: a pinch that follows goes
  // on from the controller's zoom.
  m_zoomState[kZoomStateCurrentScale] = (int32_t)std::min<uint32_t>(view.zoom, INT32_MAX);
  std::lock_guard<std::mutex> lock(m_objectLock);
  m_zoom = view;
  m_zoomDirty = true;
}

void CSurfRTSP::OnCustomMessage(CQVMSG* msg) {
  uint32_t sub = 0;
  if (!msg->ReadInt(&sub)) return;
  const ZoomView now = GetZoomView();
  if (sub == 35) {
    uint32_t ms, position, x, y;
    if (!msg->ReadInt(&ms) || !msg->ReadInt(&position) || !msg->ReadInt(&x) || !msg->ReadInt(&y))
      return;
    if (ms == 0) {
      ApplyZoom(ZoomView{ZoomFromLinear(position), x, y});
      return;
    }
    const uint32_t from = LinearFromZoom(now.zoom);
    if (from != position)
      AddAnimation(kAnimZoom, (int32_t)from, (int32_t)position, ms, 0, 0, 0, 0, 0, 0);
    if (now.x != x) AddAnimation(kAnimCentreX, (int32_t)now.x, (int32_t)x, ms, 0, 0, 0, 0, 0, 0);
    if (now.y != y) AddAnimation(kAnimCentreY, (int32_t)now.y, (int32_t)y, ms, 0, 0, 0, 0, 0, 0);
  } else if (sub == 36) {
    uint32_t mode, rate, bound;
    if (!msg->ReadInt(&mode) || !msg->ReadInt(&rate) || !msg->ReadInt(&bound)) return;
    CSurfScene* scene = GetSurfScene();
    const int index = scene ? (int)scene->GetOrientation() : 0;
    switch (mode) {
      case 0:
        for (uint32_t type : {kAnimZoom, kAnimCentreX, kAnimCentreY}) StopAnimation(type, -1);
        break;
      case 1:
        AddJogAnimation(index, kAnimZoom, (int32_t)LinearFromZoom(now.zoom), (int32_t)bound,
                        (int32_t)rate, 100);
        break;
      case 2:
        AddJogAnimation(index, kAnimCentreX, (int32_t)now.x, (int32_t)bound, (int32_t)rate, 100);
        break;
      case 3:
        AddJogAnimation(index, kAnimCentreY, (int32_t)now.y, (int32_t)bound, (int32_t)rate, 100);
        break;
      default:
        break;
    }
  }
}

void CSurfRTSP::OnAnimation(CSurfAnimation* animation) {
  CSurf::OnAnimation(animation);
  const uint32_t type = animation->GetType();
  const int32_t value = animation->GetValue();
  if (type == kAnimZoom || type == kAnimCentreX || type == kAnimCentreY) {
    ZoomView v = GetZoomView();
    if (type == kAnimZoom) v.zoom = ZoomFromLinear((uint32_t)value);
    if (type == kAnimCentreX) v.x = (uint32_t)value;
    if (type == kAnimCentreY) v.y = (uint32_t)value;
    ApplyZoom(ClampZoom(v));
    Invalidate();
  } else if (type == kAnimRotation) {
    SetRotation(kPictureRotation, value);
  } else if (type == kAnimAlpha) {
    OnVisibilityChanged();
  } else if (type == kAnimVideoParam) {
    m_videoParam.store((uint32_t)value);
    Invalidate();
  }
}

// --- Starting and stopping -------------------------------------------------------------------

bool CSurfRTSP::IsPlaying() {
  std::lock_guard<std::mutex> lock(m_activeLock);
  return m_playbackActive;
}

void CSurfRTSP::OnVisibilityChanged() {
  CSurfScene* scene = GetSurfScene();
  const int index = scene ? (int)scene->GetOrientation() : 0;
  // In the viewer video plays only while the main window is active; the
  // next visibility change after activation starts it.
  const bool active = !scene || !scene->GetHost() || scene->GetHost()->IsActive();
  NoteClientSize();
  if (IsVisible(index) && (m_state.load() & kEnabled) && active) {
    bool running;
    {
      std::lock_guard<std::mutex> lock(m_activeLock);
      m_state.fetch_or(kRunRequested);
      running = m_playbackActive;
    }
    if (!running) {
      bool waiting = false;
      if ((m_style & (kStyleRelayPair | kStyleFixedPort)) && !HasRelayStream()) {
        std::lock_guard<std::mutex> lock(m_addrLock);
        waiting = PairIsZero(m_peerPair) || m_relaySocket < 0;
      }
      if (waiting) return;
      StartPlayback();
    }
  } else {
    m_state.fetch_and(~(kRunRequested | kSessionRunning));
  }
  CSurf::OnVisibilityChanged();
}

void CSurfRTSP::StartPlayback() {
  std::lock_guard<std::mutex> control(m_controlLock);
  if (m_discarded.load()) return;
  {
    std::lock_guard<std::mutex> lock(m_activeLock);
    if (m_playbackActive) return;
    m_playbackActive = true;
  }
  // A thread that has ended is joined before its successor starts.
  if (m_playback.joinable()) m_playback.join();
  m_stopping.store(false);
  m_playback = std::thread(PlaybackMain, this);
}

void CSurfRTSP::SignalStop() {
  m_state.fetch_and(~(kRunRequested | kSessionRunning));
  {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    m_stopping.store(true);
    // A playing session still says goodbye (TEARDOWN, its answer waited
    // for briefly); one being set up is aborted.
    if (m_session) m_session->Finish();
  }
  std::lock_guard<std::mutex> lock(m_waitLock);
  m_waitCv.notify_all();
}

void CSurfRTSP::EndSession() {
  {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    if (m_session) m_session->Abort();
  }
  std::lock_guard<std::mutex> lock(m_waitLock);
  m_waitCv.notify_all();
}

void CSurfRTSP::RetireSocketLocked(int socket, bool inUse) {
  if (inUse)
    m_retiredSockets.push_back(socket);
  else
    close(socket);
}

bool CSurfRTSP::TakeSessionPayload() {
  std::lock_guard<std::mutex> lock(m_addrLock);
  m_sessionProfile = m_profile;
  m_sessionCount.store(m_payloadCount.load());
  return m_sessionProfile != nullptr;
}

void CSurfRTSP::StopPlayback() {
  std::lock_guard<std::mutex> control(m_controlLock);
  SignalStop();
  {
    // The join below must not wait on the camera's answer.
    std::lock_guard<std::mutex> lock(m_sessionLock);
    if (m_session) m_session->Abort();
  }
  if (m_playback.joinable()) m_playback.join();
  m_stopping.store(false);
}

bool CSurfRTSP::StillInUse() {
  // Removed from the tree: this runs under the render-tree lock, so the
  // threads are only told; the scene asks again at a later frame.
  m_discarded.store(1);
  SignalStop();
  return IsPlaying() || m_stunActive.load();
}

void CSurfRTSP::AskForFrameIfDiscarded() {
  // The destructor joins the calling thread, so the surface is still here.
  if (!m_discarded.load()) return;
  if (CSurfScene* scene = GetSurfScene()) scene->RequestRedraw();
}

bool CSurfRTSP::WaitUnlessStopped(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_waitLock);
  m_waitCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stopping(); });
  return !Stopping();
}

void CSurfRTSP::StartStun() {
  std::lock_guard<std::mutex> control(m_controlLock);
  if (m_stunActive.load() || m_discarded.load()) return;
  if (m_stun.joinable()) m_stun.join();
  m_stunActive.store(true);
  m_stun = std::thread(StunMain, this);
}

void CSurfRTSP::JoinStun() {
  std::lock_guard<std::mutex> control(m_controlLock);
  if (m_stun.joinable()) m_stun.join();
}

void CSurfRTSP::StunMain(CSurfRTSP* self) {
  NameThread("STUN Thread");
  uint8_t pair[32] = {};
  int socketMade = -1;
  for (int i = 0; i < 5 && socketMade < 0 && self->GetRelaySocket() < 0 && !self->Stopping(); i++)
    socketMade = CreateMediaSocket(pair, &self->m_discarded);
  {
    std::lock_guard<std::mutex> lock(self->m_addrLock);
    if (socketMade >= 0) {
      if (self->m_relaySocket >= 0) close(self->m_relaySocket);
      self->m_relaySocket = socketMade;
      memcpy(self->m_ownPair, pair, 32);
    }
    memcpy(pair, self->m_ownPair, 32);
  }
  CSurfScene* scene = GetSurfScene();
  if (scene && !self->m_discarded.load()) {
    CQVMSG msg(0, 20300, 44, 0);
    msg.WriteInt(self->m_parent ? self->m_parent->GetId() : 0);
    msg.WriteInt(self->m_id);
    msg.WriteInt(0);
    msg.WriteRaw(pair, 32);
    scene->SendReport(&msg);
  }
  self->m_stunActive.store(false);
  self->AskForFrameIfDiscarded();
}

// --- "RTSP Playback" -------------------------------------------------------------------------

void CSurfRTSP::PlaybackMain(CSurfRTSP* self) {
  NameThread("RTSP Playback");
  for (;;) {
    const bool playable = self->RunRTSP();
    // The run bit set again while the thread was ending keeps it going;
    // otherwise the thread is marked ended under the same lock that
    // OnVisibilityChanged sets the bit with, so no start is lost.
    {
      std::lock_guard<std::mutex> lock(self->m_activeLock);
      if (playable && (self->m_state.load() & kRunRequested) && !self->Stopping()) continue;
      self->AfterThread();
      self->m_playbackActive = false;
    }
    self->AskForFrameIfDiscarded();
    return;
  }
}

bool CSurfRTSP::WaitsForAddresses() {
  if (!(Style() & (kStyleRelayPair | kStyleFixedPort))) return false;
  std::lock_guard<std::mutex> lock(m_addrLock);
  return !m_relay && (PairIsZero(m_peerPair) || m_relaySocket < 0);
}

void CSurfRTSP::CloseRetiredSockets() {
  std::lock_guard<std::mutex> lock(m_addrLock);
  for (int s : m_retiredSockets) close(s);
  m_retiredSockets.clear();
}

void CSurfRTSP::AfterThread() {
  CloseRetiredSockets();
  // A payload since the last session has reset the addresses itself; they
  // may be new ones by now.
  if (m_payloadCount.load() != m_sessionCount.load()) return;
  if (!(Style() & kStyleRelayPair)) return;
  // The next start waits for new stream information.
  std::lock_guard<std::mutex> lock(m_addrLock);
  if (m_relaySocket >= 0) close(m_relaySocket);
  m_relaySocket = -1;
  memset(m_ownPair, 0, 32);
  memset(m_peerPair, 0, 32);
}

bool CSurfRTSP::RunRTSP() {
  bool playable = true;
  while ((m_state.load() & kRunRequested) && !Stopping()) {
    // A new payload of a relay-pair camera dropped the addresses: the next
    // thread starts when the controller has sent new ones.
    if (WaitsForAddresses()) return false;
    if (!TakeSessionPayload()) return false;
    const uint32_t codec = m_sessionProfile->m_codec;
    const char* name = codec == 1 ? "MJPEG" : codec == 2 ? "H.264" : codec == 3 ? "VP8" : nullptr;
    if (codec == 0) {
      playable = false;
      break;
    }
    if (name) {
      {
        std::lock_guard<std::mutex> lock(m_statsLock);
        m_codecName = name;
      }
      if (codec == 1) RunMJPEG();
      if (codec == 2) RunH264();
      if (codec == 3) RunVP8();
      // The session has closed: its relay stream reference goes, and so do
      // media sockets a payload took away from it.
      m_sessionRelay.reset();
      CloseRetiredSockets();
      if (!(m_state.load() & kRunRequested)) break;
      if (!WaitUnlessStopped(100)) break;
    } else if (!WaitUnlessStopped(50)) {
      break;
    }
  }
  return playable;
}

std::unique_ptr<CRTSP> CSurfRTSP::OpenSession(bool checkRun) {
  auto running = [&] { return !SessionEnded() && (!checkRun || (m_state.load() & kRunRequested)); };
  CTURNStream* relay;
  int relaySocket;
  uint8_t own[32], peer[32];
  {
    // The session's own reference: a payload may replace the stream while
    // this session still connects through it.
    std::lock_guard<std::mutex> lock(m_addrLock);
    relay = m_relay.get();
    if (relay) relay->AddRef();
    m_sessionRelay.reset(relay);
    relaySocket = m_relaySocket;
    memcpy(own, m_ownPair, 32);
    memcpy(peer, m_peerPair, 32);
  }
  if (relay && !relay->Init()) return nullptr;
  const CRTSPProfile& p = *m_sessionProfile;
  auto rtsp = std::make_unique<CRTSP>(p.m_url, p.m_setupUrl, p.m_transport, p.m_user, p.m_password,
                                      relaySocket, own, peer, relay, 1);
  {
    // From here a stop aborts the session: the connect and every answer
    // and packet wait end at once.
    std::lock_guard<std::mutex> lock(m_sessionLock);
    m_session = rtsp.get();
    if (SessionEnded()) rtsp->Abort();
  }
  bool ok = rtsp->Connect() && rtsp->IsConnected() && running() && rtsp->Options() && running() &&
            rtsp->Describe() && running() && rtsp->OpenMediaPorts(m_sessionProfile.get()) &&
            running() && rtsp->SetupAndPlay();
  if (!ok) CloseSession(rtsp, false);
  return rtsp;
}

void CSurfRTSP::CloseSession(std::unique_ptr<CRTSP>& rtsp, bool teardown) {
  if (!rtsp) return;
  if (teardown) rtsp->Teardown();
  {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    m_session = nullptr;
  }
  rtsp.reset();
}

void CSurfRTSP::RunH264() {
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    DiscardRenderObject(m_render);
    m_h264.reset();
  }
  if (!(m_state.load() & kRunRequested)) return;
  std::unique_ptr<CRTSP> rtsp = OpenSession(true);
  if (!rtsp) return;
  // Only this thread decodes; the render thread reaches the decoder only
  // through m_h264 under the lock, which this thread alone replaces.
  std::unique_ptr<CVideoDecoder> made = MakeH264Decoder();
  CVideoDecoder* decoder = made.get();
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    m_h264 = std::move(made);
    if (!m_render) m_render = GetVideoRenderFactory()->MakeYUV();
    m_rotationDirty = true;
  }
  const char* decoderName = "Software";
  const char* turn = HasRelayStream() ? "YES" : "NO";
  std::vector<uint8_t> packet(kPacketBuffer);
  CH264Depacketizer depacketizer((int)m_sessionProfile->m_payloadType);
  m_state.fetch_or(kSessionRunning);
  m_state.fetch_and(~kPictureShown);
  char text[128];
  snprintf(text, sizeof text, "Starting H.264 decoder = %s TURN = %s", decoderName, turn);
  SetStatsText(text);

  uint32_t lastPacket = Now();
  int lastResult = kDecodeNothing;
  int extraPasses = 0;
  bool lost = false, cannotGo = false;
  for (;;) {
    if (!(m_state.load() & kRunRequested) || SessionEnded()) {
      // A decoder that holds frames back gets a few more packets.
      if (lastResult != kDecodeBusy || extraPasses >= 5 || SessionEnded()) break;
      extraPasses++;
      Trace("WARN: Waiting for VPU to recover state\n");
    }
    const int n = rtsp->ReadPacket(packet.data(), kPacketBuffer, 250);
    if (rtsp->IsAborted()) break;
    if (n <= 0) {
      if (Now() - lastPacket >= kH264LostMs && !HasRelay()) {
        lost = true;
        break;
      }
      continue;
    }
    CountReceivedBytes((uint32_t)n);
    lastPacket = Now();
    depacketizer.AddPacket(packet.data(), (uint32_t)n);
    if (n >= 4) rtsp->SetReportSource(depacketizer.GetSSRC(), (uint32_t)packet[2] << 8 | packet[3]);
    // Whole access units: a picture cut into slices goes to the decoder once.
    while (CDataPacket* raw = depacketizer.GetAccessUnit()) {
      std::unique_ptr<CDataPacket> unit(raw);
      const bool key = (unit->m_types & (1u << 5 | 1u << 7 | 1u << 8)) != 0;
      if (!(m_state.load() & kPictureShown)) {
        snprintf(text, sizeof text, "H.264 dec=%s trn=%s drop: %u", decoderName, turn,
                 depacketizer.GetGapCount());
        SetStatsText(text);
      }
      if (depacketizer.IsErrorState()) {
        m_state.fetch_and(~kPictureShown);
        if (key) {
          Trace("Depacketizer recovered error state\n");
          depacketizer.ClearErrorState();
        }
      }
      if ((Style() & kStyleKeyUnitsOnly) && !key) continue;
      YUVFrameDesc frame{};
      VideoSize shown;
      lastResult = decoder->Decode(unit->m_data, unit->m_length, &frame, 0, nullptr, nullptr);
      if (lastResult == kDecodeFrame) {
        {
          std::lock_guard<std::mutex> lock(m_objectLock);
          RaiseCrop(&frame, m_crop);
          UploadFrame(frame);
          shown = ShownSize(frame);
        }
        RequestFrame();
        m_state.fetch_or(kPictureShown);
        SetVideoRunning(true);
        ReportVideoSize(shown.width, shown.height);
        UpdateOverlayStats();
      } else if (lastResult == kDecodeCannotGo) {
        cannotGo = true;
        break;
      }
    }
    if (cannotGo) break;
  }
  if (cannotGo) {
    CloseSession(rtsp, true);
    return;
  }
  if (lost) {
    SetStatsText("Stream Lost");
    SetVideoRunning(false);
    m_state.fetch_and(~kSessionRunning);
    DeleteH264Decoder();
    m_state.fetch_and(~kFramePending);
    CloseSession(rtsp, false);
    return;
  }
  m_state.fetch_and(~kSessionRunning);
  CloseSession(rtsp, true);
  m_state.fetch_and(~kFramePending);
  DeleteH264Decoder();
}

namespace {

// VP8 frames go to the decoder once each and in order: a repeated
// fragment completes a slot again, and a frame decoded twice or after its
// successor damages every picture up to the next key frame. Decoding starts
// at a key frame; frames that come before their predecessor are held (a
// few) until it completes, or until a pause or a full hold shows that it is
// lost.
class CVP8Order {
 public:
  using Decode = std::function<void(const uint8_t*, uint32_t)>;
  static constexpr int16_t kRestartDistance = 64;
  static constexpr size_t kMaxHeld = 4;

  void Offer(uint16_t id, const uint8_t* data, uint32_t size, const Decode& decode) {
    if (m_started) {
      const int16_t ahead = Ahead(id);
      // Far behind is a sender that counts afresh (a new stream).
      if (ahead < -kRestartDistance) {
        m_started = false;
        m_held.clear();
      } else if (ahead <= 0) {
        return;  // decoded already, or too late
      }
    }
    if (!m_started) {
      if (size == 0 || (data[0] & 1) != 0) return Hold(id, data, size);
      m_started = true;
      Take(id, data, size, decode);
      Drain(decode, false);
      return;
    }
    if (Ahead(id) == 1) {
      Take(id, data, size, decode);
      Drain(decode, false);
      return;
    }
    Hold(id, data, size);
    if (m_held.size() > kMaxHeld) Drain(decode, true);
  }
  // A pause in the stream: frames held behind a lost one go out.
  void Flush(const Decode& decode) {
    if (m_started) Drain(decode, true);
  }

 private:
  struct Held {
    uint16_t id;
    std::vector<uint8_t> bytes;
  };
  int16_t Ahead(uint16_t id) const { return (int16_t)(uint16_t)(id - m_last); }
  void Take(uint16_t id, const uint8_t* data, uint32_t size, const Decode& decode) {
    m_last = id;
    decode(data, size);
  }
  void Hold(uint16_t id, const uint8_t* data, uint32_t size) {
    for (const Held& h : m_held)
      if (h.id == id) return;
    if (!m_started && m_held.size() >= kMaxHeld) m_held.erase(m_held.begin());
    m_held.push_back(Held{id, std::vector<uint8_t>(data, data + size)});
  }
  // Decodes held frames that follow on; with `force` the nearest one goes
  // out even across a gap.
  void Drain(const Decode& decode, bool force) {
    for (;;) {
      size_t best = m_held.size();
      for (size_t i = 0; i < m_held.size();) {
        const int16_t ahead = Ahead(m_held[i].id);
        if (ahead <= 0) {
          m_held.erase(m_held.begin() + (ptrdiff_t)i);
          continue;
        }
        if (best == m_held.size() || ahead < Ahead(m_held[best].id)) best = i;
        i++;
      }
      if (best == m_held.size() || (Ahead(m_held[best].id) != 1 && !force)) return;
      Held h = std::move(m_held[best]);
      m_held.erase(m_held.begin() + (ptrdiff_t)best);
      Take(h.id, h.bytes.data(), (uint32_t)h.bytes.size(), decode);
      force = false;
    }
  }

  bool m_started = false;
  uint16_t m_last = 0;
  std::vector<Held> m_held;
};

}  // namespace

void CSurfRTSP::RunVP8() {
  std::unique_ptr<CRTSP> rtsp = OpenSession(false);
  if (!rtsp) return;
  CVP8Decoder decoder;
  if (!decoder.IsOpen()) {
    printf("Failed to init vpx codec!\n");
    CloseSession(rtsp, false);
    return;
  }
  std::vector<uint8_t> packet(kPacketBuffer);
  CVPXBuffer frames;
  CVP8Order order;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (!m_render) m_render = GetVideoRenderFactory()->MakeYUV();
  }
  m_state.fetch_or(kSessionRunning);
  const CVP8Order::Decode decode = [&](const uint8_t* data, uint32_t size) {
    YUVFrameDesc frame{};
    if (decoder.Decode(data, size, &frame, 0, nullptr, nullptr) != kDecodeFrame) return;
    TakeServerChromaOrder(&frame);
    VideoSize shown;
    {
      std::lock_guard<std::mutex> lock(m_objectLock);
      RaiseCrop(&frame, m_crop);
      UploadFrame(frame);
      shown = VideoSize{(uint32_t)frame.width, (uint32_t)frame.height};
    }
    RequestFrame();
    UpdateOverlayStats();
    SetVideoRunning(true);
    ReportVideoSize(shown.width, shown.height);
  };
  uint32_t lastPacket = Now();
  while ((m_state.load() & kRunRequested) && !SessionEnded()) {
    const int n = rtsp->ReadPacket(packet.data(), kPacketBuffer, 250);
    if (rtsp->IsAborted()) break;
    if (n <= 0) {
      order.Flush(decode);
      if (Now() - lastPacket >= kVP8LostMs) {
        SetVideoRunning(false);
        m_state.fetch_and(~(kSessionRunning | kFramePending));
        CloseSession(rtsp, false);
        return;
      }
      continue;
    }
    lastPacket = Now();
    CountReceivedBytes((uint32_t)n);
    if ((uint32_t)n < 12 + kVPXFragmentHeader) continue;
    const uint8_t* header = packet.data() + 12;
    const uint8_t flags = header[8];
    m_orientationMode.store(flags & 8 ? 4 : flags & 4 ? 2 : flags & 2 ? 3 : 0);
    CVPXFrame* done = frames.AddFragment(header, header + kVPXFragmentHeader,
                                         (uint32_t)n - 12 - kVPXFragmentHeader);
    if (done) order.Offer((uint16_t)done->GetId(), done->GetData(), done->GetSize(), decode);
  }
  m_state.fetch_and(~kSessionRunning);
  CloseSession(rtsp, true);
  m_state.fetch_and(~kFramePending);
}

bool CSurfRTSP::DecodeJPEGFrame(const uint8_t* data, uint32_t length, VideoSize* shown) {
  *shown = VideoSize{};
  // The JPEG decoder is this thread's alone (the render thread never
  // touches it).
  if (!m_jpeg) m_jpeg = std::make_unique<CPlatformJPEGDecoder>();
  if (m_jpeg->DecodesToYUV()) {
    // Such a decoder may fill the owner's render object itself.
    std::lock_guard<std::mutex> lock(m_objectLock);
    YUVFrameDesc frame{};
    const int r = m_jpeg->Decode(data, length, &frame, 0, this, nullptr);
    if (r == kDecodeFailed) {
      m_jpeg.reset();
    } else if (r == kDecodeInOwner && m_render) {
      const uint64_t size = m_render->GetSize();
      *shown = VideoSize{(uint32_t)size, (uint32_t)(size >> 32)};
      m_state.fetch_or(kFramePending);
      return true;
    } else if (r == kDecodeFrame && m_render) {
      RaiseCrop(&frame, m_crop);
      *shown = ShownSize(frame);
      m_render->SetYUVFrame(frame);
      m_state.fetch_or(kFramePending);
      return true;
    }
    return false;
  }
  uint64_t maxSize = 0;
  const uint32_t style = Style();
  if ((style & kStyleFitClient) && (style & kStyleFitClient2)) maxSize = m_clientSeen.load();
  CRGBBuf* image = m_jpeg->DecodePacket(data, length, maxSize);
  if (!image) return false;
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (!m_render || !m_renderIsRGB) {
    DiscardRenderObject(m_render);
    m_render = GetVideoRenderFactory()->MakeRGB();
    m_renderIsRGB = true;
  }
  m_render->SetRGBBuffer(image);
  m_state.fetch_or(kFramePending);
  return true;
}

void CSurfRTSP::RunMJPEG() {
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    DiscardRenderObject(m_render);
    m_jpeg.reset();
  }
  std::unique_ptr<CRTSP> rtsp = OpenSession(false);
  if (!rtsp) return;
  const bool interleaved = m_sessionProfile->m_transport == CRTSP::TRANSPORT_TCP && !HasRelay();
  const uint32_t size = interleaved ? kInterleavedJPEGBuffer : kPacketBuffer;
  std::vector<uint8_t> packet(size);
  m_state.fetch_or(kSessionRunning);
  uint32_t frames = 0, rateTime = Now();
  CMJPEGAssembler assembler([&](const uint8_t* frame, uint32_t length) {
    VideoSize shown;
    if (!DecodeJPEGFrame(frame, length, &shown)) return;
    if (shown.width || shown.height) ReportVideoSize(shown.width, shown.height);
    RequestFrame();
    UpdateOverlayStats();
    SetVideoRunning(true);
    frames++;
    const uint32_t now = Now();
    if (now - rateTime >= 5000) {
      std::lock_guard<std::mutex> lock(m_statsLock);
      m_stats.SetFrameRate100((uint32_t)((uint64_t)frames * 100000 / (now - rateTime)));
      frames = 0;
      rateTime = now;
    }
  });
  uint32_t lastPacket = Now();
  for (;;) {
    const int n = rtsp->ReadPacket(packet.data(), size, 500);
    if (!(m_state.load() & kRunRequested) || SessionEnded() || rtsp->IsAborted()) {
      CloseSession(rtsp, false);
      break;
    }
    if (n <= 0) {
      if (Now() - lastPacket >= kJPEGLostMs) {
        SetVideoRunning(false);
        m_state.fetch_and(~kSessionRunning);
        CloseSession(rtsp, false);
        break;
      }
    } else {
      lastPacket = Now();
      CountReceivedBytes((uint32_t)n);
      assembler.AddPacket(packet.data(), (size_t)n);
    }
    if (!(m_state.load() & kRunRequested)) {
      CloseSession(rtsp, true);
      break;
    }
  }
  m_state.fetch_and(~kSessionRunning);
}

// --- Render thread ----------------------------------------------------------------------------

void CSurfRTSP::PrepareRender() {
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (m_h264) m_h264->Reserved9();
  if (m_render && (m_state.fetch_and(~kFramePending) & kFramePending)) {
    m_render->UpdateGL();
    std::lock_guard<std::mutex> stats(m_statsLock);
    m_stats.CountDisplayedFrame(Now());
  }
}

void CSurfRTSP::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_style & kStyleTurn90)
    m_orientationMode.store(3);
  else if (m_style & kStyleFitClient)
    m_orientationMode.store(2);
  else if (m_style & kStyleTurn270)
    m_orientationMode.store(4);
  // The text child is drawn right after this surface, so it shows the
  // newest statistics in this frame.
  m_statsText.Apply(this);
  NoteClientSize();
  const int index = (int)ctx.orientation;
  const CQVRect client = GetClientRect(index);
  RenderObjectParams params;
  params.alpha = alpha;
  params.reserved = (int32_t)m_videoParam.load();
  const int mode = (int)m_orientationMode.load();
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (m_h264) m_h264->Reserved9();
  int drew = 0;
  if (m_render) {
    if (m_state.fetch_and(~kFramePending) & kFramePending) {
      m_render->UpdateGL();
      std::lock_guard<std::mutex> stats(m_statsLock);
      m_stats.CountDisplayedFrame(Now());
    }
    // A new object gets the zoom and rotation too.
    if (m_zoomDirty || m_rotationDirty || m_render != m_configured) {
      m_configured = m_render;
      m_render->SetRotation((int)m_rotationDegrees.load());
      m_render->SetZoom((int)m_zoom.zoom, (int)m_zoom.x, (int)m_zoom.y);
    }
    UpdateMatrix(matrix, ctx);
    drew = m_render->Render(client, mode, &ctx, m_modelMatrix, &params);
    if (drew && m_linked) {
      m_linked->Release();
      m_linked = nullptr;
    }
  }
  m_zoomDirty = m_rotationDirty = false;
  if (!drew && m_linked) {
    UpdateMatrix(matrix, ctx);
    m_linked->Render(client, mode, &ctx, m_modelMatrix, &params);
  }
}

// --- Registration -----------------------------------------------------------------------------

CSurf* MakeRTSPSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                    uint32_t code) {
  return new CSurfRTSP(parent, id, r0, r1, code);
}

void RegisterMediaSurfTypes() {
  RegisterSurfType(19, MakeRTSPSurf);
  RegisterSurfType(3, MakeImageLocalSurf);
  RegisterSurfType(43, MakeImageLocalSurf);
  RegisterSurfType(50, MakeMediaPlaybackSurf);
  RegisterSurfType(21, MakeAudioFXSurf);
  RegisterSurfType(66, MakeAudioFFTSurf);
}
