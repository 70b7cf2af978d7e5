#include "mediasurf/surf_mediaplayback.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "comm/qvmsg.h"
#include "gl/renderobject.h"
#include "graphics/fontserver.h"
#include "media/clientaudioplayer.h"
#include "mediasurf/videorender.h"
#include "platform/folders.h"
#include "surf/surf_text.h"
#include "surf/surfclock.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

// While playing, the frame loop draws on every pass so each picture the
// threads hand over is shown without them touching the tree.
constexpr uint32_t kPlayingFrameInterval = 10;
// The status text's colour (white) and its share of the surface height.
constexpr uint32_t kStatusColour = 0xFFFFFF;
constexpr int32_t kStatusHeightDivisor = 12;

std::atomic<CClientAudioPlayer*> g_player{nullptr};

}  // namespace

void SetMediaAudioPlayer(CClientAudioPlayer* player) {
  g_player.store(player);
}

CClientAudioPlayer* GetMediaAudioPlayer() {
  return g_player.load();
}

// --- CWorkerThread ------------------------------------------------------------------------

bool CWorkerThread::Start(const char* name, std::function<void()> body) {
  std::lock_guard<std::mutex> l(m_lock);
  if (m_active) return false;
  // An ended thread is joined here; it has left the lock for good.
  if (m_thread.joinable()) m_thread.join();
  m_active = true;
  m_thread = std::thread([this, name, body = std::move(body)] {
    pthread_setname_np(pthread_self(), name);
    body();
    std::lock_guard<std::mutex> end(m_lock);
    m_active = false;
  });
  return true;
}

bool CWorkerThread::Running() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_active;
}

void CWorkerThread::Join() {
  std::thread ended;
  {
    std::lock_guard<std::mutex> l(m_lock);
    ended = std::move(m_thread);
  }
  if (ended.joinable()) ended.join();
}

// --- Construction ---------------------------------------------------------------------------

CSurfMediaPlayback::CSurfMediaPlayback(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                       const CQVRect& rect1, uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind) {
  const CQVRect c0(0, 0, rect0.width, rect0.height), c1(0, 0, rect1.width, rect1.height);
  m_status = new CSurfText(this, 0, c0, c1, 6);
  m_status->SetColour(kStatusColour);
  m_status->SetLineHeight(0, rect0.height / kStatusHeightDivisor);
  m_status->SetLineHeight(1, rect1.height / kStatusHeightDivisor);
  m_status->SetAlignment(CSurfText::ALIGN_CENTRE | CSurfText::ALIGN_VCENTRE);
  m_status->SetAlphaQuiet(0);
  AddChild(m_status);
  m_ptsServer = Player();
  if (m_ptsServer) m_ptsServer->AddSink(this);
}

CSurfMediaPlayback::~CSurfMediaPlayback() {
  m_ending.store(true);
  m_state.store(0);
  WakeAll();
  m_playback.Join();
  m_video.Join();
  if (m_ptsServer) m_ptsServer->RemoveSink(this);
  m_download.Abandon();
  std::lock_guard<std::mutex> lock(m_objectLock);
  m_decoder.reset();
  if (m_render) m_render->Release();
  m_render = nullptr;
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->RemoveFrameRateRequest(this);
}

// --- Small helpers ----------------------------------------------------------------------------

CSurfClock* CSurfMediaPlayback::Clock() {
  if (m_clock) return m_clock;
  CSurfScene* scene = GetSurfScene();
  CSurfClock* clock = scene ? scene->GetClock() : nullptr;
  return clock ? clock : GetSystemSurfClock();
}

uint32_t CSurfMediaPlayback::Now() {
  return Clock()->MonotonicMs();
}

CClientAudioPlayer* CSurfMediaPlayback::Player() {
  return GetMediaAudioPlayer();
}

bool CSurfMediaPlayback::IsRemoteMediaName(const std::string& name) {
  if (name.size() < 6) return false;
  for (const char* prefix : {"file:", "http:", "https:"})
    if (name.compare(0, strlen(prefix), prefix) == 0) return true;
  return false;
}

void CSurfMediaPlayback::WakeAll() {
  { std::lock_guard<std::mutex> l(m_ctlLock); }
  m_ctlCv.notify_all();
  m_frameWait.Signal();
  m_newPacket.Signal();
  if (!Running()) m_stopWait.Signal();
}

bool CSurfMediaPlayback::WaitWhilePaused() {
  std::unique_lock<std::mutex> l(m_ctlLock);
  if ((m_state.load() & (kRun | kPaused)) == (kRun | kPaused)) m_pausedWaits.fetch_add(1);
  m_ctlCv.wait(l, [this] {
    const uint32_t s = m_state.load();
    return !(s & kRun) || !(s & kPaused);
  });
  return Running();
}

bool CSurfMediaPlayback::WaitFrame(uint32_t ms) {
  if (!Running()) return false;
  if (ms) Clock()->TimedWait(&m_frameWait, ms);
  return Running();
}

void CSurfMediaPlayback::SendState(uint32_t state, uint32_t value) {
  // m_reportLock held.
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20185, 28, 0);
  msg.WriteInt(m_id);
  msg.WriteInt(kSubState);
  msg.WriteInt(state);
  msg.WriteInt(value);
  msg.WriteInt(m_duration);
  msg.WriteInt(m_width);
  msg.WriteInt(m_height);
  scene->SendReport(&msg);
}

void CSurfMediaPlayback::ReportState(uint32_t state, uint32_t value) {
  std::lock_guard<std::mutex> l(m_reportLock);
  if (state == m_lastState && value == m_lastValue) return;
  m_lastState = state;
  m_lastValue = value;
  SendState(state, value);
}

void CSurfMediaPlayback::SetStatus(const std::string& text, bool visible) {
  {
    std::lock_guard<std::mutex> l(m_statusLock);
    if (!text.empty()) m_statusText = text;
    m_statusVisible = visible;
    m_statusDirty = true;
  }
  CSurfScene* scene = GetSurfScene();
  if (scene && scene->GetHost()) scene->GetHost()->WakeFrame();
}

std::string CSurfMediaPlayback::GetStatusText(bool* visible) {
  std::lock_guard<std::mutex> l(m_statusLock);
  if (visible) *visible = m_statusVisible;
  return m_statusText;
}

CSurfText* CSurfMediaPlayback::GetStatusChild() const {
  // The controller may delete this surface's children: the text is used
  // only while it is still one of them.
  for (CSurf* c = GetFirstChild(); c; c = c->GetNext())
    if (c == m_status) return m_status;
  return nullptr;
}

// --- Controller input -------------------------------------------------------------------------

void CSurfMediaPlayback::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  uint32_t unused = 0, volume = 50, expected = 0;
  CQVString name;
  msg->ReadInt(&unused);
  if (!msg->ReadString(name)) return;
  msg->ReadInt(&volume);
  msg->ReadInt(&expected);
  std::string text = CFontServer::Path8(name);
  std::lock_guard<std::mutex> l(m_nameLock);
  m_name = text;
  m_volume = volume;
  m_expectedSize = expected;
}

void CSurfMediaPlayback::OnCustomMessage(CQVMSG* msg) {
  uint32_t sub = 0;
  if (!msg->ReadInt(&sub)) return;
  if (sub == kSubCommand) {
    uint32_t command = 0;
    if (!msg->ReadInt(&command)) return;
    if (command == kCommandPlay) {
      {
        std::lock_guard<std::mutex> l(m_ctlLock);
        m_state.fetch_or(kRun);
        m_state.fetch_and(~kPaused);
      }
      {
        std::lock_guard<std::mutex> l(m_posLock);
        m_positionTime = Now();
      }
      PauseAudio(false);
      m_ctlCv.notify_all();
      StartPlayback();
    } else if (command == kCommandPause) {
      {
        std::lock_guard<std::mutex> l(m_ctlLock);
        m_state.fetch_or(kPaused);
      }
      // The sound already queued stops with the picture.
      PauseAudio(true);
    } else if (command == kCommandStop) {
      {
        std::lock_guard<std::mutex> l(m_ctlLock);
        m_state.fetch_and(~kRun);
      }
      WakeAll();
    }
  } else if (sub == kSubPiece) {
    OnPiece(msg);
  }
}

void CSurfMediaPlayback::PauseAudio(bool paused) {
  CClientAudioPlayer* player = Player();
  bool playing;
  {
    std::lock_guard<std::mutex> l(m_posLock);
    playing = m_streamOpen && m_audioTbDen > 0;
  }
  if (player && playing) player->PauseAudioFrames(paused);
}

void CSurfMediaPlayback::StartPlayback() {
  if (m_ending.load()) return;
  m_playback.Start("MediaPlayback", [this] { PlaybackMain(); });
}

// --- Downloads -------------------------------------------------------------------------------

int CSurfMediaPlayback::FetchContent(const std::string& name) {
  uint32_t expected;
  {
    std::lock_guard<std::mutex> l(m_nameLock);
    expected = m_expectedSize;
  }
  const std::string local = CMediaDownload::LocalPath(name, CMediaDownload::Folder());
  if (local.empty()) {
    ReportState(kStateFailed, 0);
    return 0;
  }
  if (CMediaDownload::IsCached(local, expected)) {
    printf("DemoVideo size check Ok\n");
    return 1;
  }
  SetStatus("Downloading Content...", true);
  if (!m_download.Begin(local, expected)) {
    SetStatus("", false);
    ReportState(kStateFailed, 0);
    return 0;
  }
  CSurfScene* scene = GetSurfScene();
  if (scene) {
    CQVString text(name.c_str());
    CQVMSG msg(0, 20185, 16 + (uint32_t)name.size(), 0);
    msg.WriteInt(m_id);
    msg.WriteInt(kSubRequest);
    msg.WriteString(text);
    scene->SendReport(&msg);
  }
  return 0;
}

void CSurfMediaPlayback::OnPiece(CQVMSG* msg) {
  uint32_t total = 0;
  std::vector<uint8_t> bytes;
  if (!ReadDownloadPiece(msg, &total, &bytes)) return;
  uint32_t received = 0;
  const int result = m_download.Append(bytes.data(), (uint32_t)bytes.size(), total, &received);
  if (result == CMediaDownload::kNoDownload) return;
  if (result == CMediaDownload::kRefused) {
    SetStatus("", false);
    ReportState(kStateFailed, 0);
    return;
  }
  OnDownloadProgress(received, total);
  if (result == CMediaDownload::kComplete) {
    SetStatus("", false);
    {
      std::lock_guard<std::mutex> l(m_ctlLock);
      m_state.fetch_or(kRun);
    }
    StartPlayback();
  }
}

void CSurfMediaPlayback::OnDownloadProgress(uint32_t received, uint32_t total) {
  if (!Running() || total == 0) return;
  char text[64];
  snprintf(text, sizeof text, "Transferring Content %.1f%%", received * 100.0 / total);
  SetStatus(text, true);
}

std::string CSurfMediaPlayback::ResolveMediaPath() {
  std::string name;
  {
    std::lock_guard<std::mutex> l(m_nameLock);
    name = m_name;
  }
  if (!IsRemoteMediaName(name)) return name;
  if (!FetchContent(name)) return "";
  return CMediaDownload::LocalPath(name, CMediaDownload::Folder());
}

// --- Render objects (m_objectLock held) ----------------------------------------------------------

void CSurfMediaPlayback::DiscardRenderObject(CRenderObject* object) {
  if (object && object == m_render) m_render = nullptr;
  DiscardRenderObjectLater(object);
}

CRenderObject* CSurfMediaPlayback::AllocRenderObjectYUV() {
  DiscardRenderObject(m_render);
  m_render = GetVideoRenderFactory()->MakeYUV();
  return m_render;
}

void CSurfMediaPlayback::Paint(int alpha, CRectStack& clip, const float* matrix,
                               RenderContext& ctx) {
  {
    std::lock_guard<std::mutex> l(m_statusLock);
    CSurfText* status = GetStatusChild();
    if (m_statusDirty && status) {
      m_statusDirty = false;
      status->SetText(CQVString(m_statusText.c_str()));
      status->SetAlphaQuiet(m_statusVisible ? 255 : 0);
    }
  }
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (!m_render) return;
  if (m_framePending) {
    m_framePending = false;
    m_render->UpdateGL();
  }
  UpdateMatrix(matrix, ctx);
  RenderObjectParams params;
  params.alpha = alpha;
  m_render->Render(GetClientRect((int)ctx.orientation), 0, &ctx, m_modelMatrix, &params);
}

// --- Playback thread
// -------------------------------------------------------------------------------

void CSurfMediaPlayback::PlaybackMain() {
  auto decoder = std::make_unique<CFFmpegDecoder>(this);
  {
    // Reports carry the new decoder's facts: none until it opens.
    std::lock_guard<std::mutex> l(m_reportLock);
    m_duration = m_width = m_height = 0;
  }
  const std::string path = ResolveMediaPath();
  if (path.empty()) return;  // a download runs or failed
  if (!decoder->Open(path.c_str())) {
    ReportState(kStateFailed, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> l(m_reportLock);
    m_duration = (uint32_t)decoder->GetDuration();
    m_width = (uint32_t)decoder->GetWidth();
    m_height = (uint32_t)decoder->GetHeight();
  }
  const bool hasAudio = decoder->HasAudio() != 0;
  CClientAudioPlayer* player = Player();
  uint32_t volume;
  {
    std::lock_guard<std::mutex> l(m_nameLock);
    volume = m_volume;
  }
  const uint32_t serial = player && hasAudio ? player->PrepareStream(5, (int)volume) : 0;
  m_wallClock.store(hasAudio && !player);
  {
    std::lock_guard<std::mutex> l(m_posLock);
    m_positionSet = false;
    m_audioPosition = 0;
    m_positionTime = Now();
    m_lastAudioPts = 0;
    m_frameWaitTarget = 0;
    m_serial = serial;
    m_audioTbNum = decoder->GetAudioTimeBaseNum();
    m_audioTbDen = decoder->GetAudioTimeBaseDen();
    m_streamOpen = true;
  }
  {
    std::lock_guard<std::mutex> l(m_queueLock);
    m_bufferSize = m_bufferBytes;
    m_buffer.reset(new (std::nothrow) uint8_t[m_bufferSize]);
    if (!m_buffer) m_bufferSize = 0;
    m_queue.clear();
    m_inputEnded = false;
  }
  m_frameRate = decoder->GetFrameRate();
  m_haveFrameTime = false;
  m_frameWait.Reset();
  m_stopWait.Reset();
  CFFmpegDecoder* d = decoder.get();
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    m_decoder = std::move(decoder);
  }
  {
    std::lock_guard<std::mutex> l(m_reportLock);
    m_lastState = m_lastValue = 0xFFFFFFFF;  // a new play reports again
  }
  ReportState(kStatePlaying, 0);
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->AddFrameRateRequest(this, kPlayingFrameInterval);

  while (Running()) {
    if (!WaitWhilePaused()) break;
    if (!d->ReadFrame(this)) {
      printf("Decoder has finished!\n");
      break;
    }
  }
  {
    std::lock_guard<std::mutex> l(m_queueLock);
    m_inputEnded = true;
  }
  m_newPacket.Signal();
  if (hasAudio && !m_wallClock.load()) {
    // The queued pictures are shown (and the decoder drained) by the video
    // thread. One that was ending as the input ended has left packets
    // behind: a fresh one shows them.
    m_video.Join();
    if (Running()) m_video.Start("VideoDecode", [this] { VideoMain(); });
    m_video.Join();
  } else if (Running()) {
    ShowQueuedByFrameRate(d);
    YUVFrameDesc frame;
    int64_t pts = 0;
    CMediaPacket none;
    d->SendVideo(none, nullptr);
    while (Running() && d->ReceiveVideo(&frame, &pts) == kDecodeFrame)
      PresentPicture(&frame, pts, true);
  }
  printf("Decoding Completed, waiting for buffers to flush out\n");
  // The device plays in real time, so this wait is on the real clock.
  auto flushEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushWaitMs);
  while (Running() && std::chrono::steady_clock::now() < flushEnd) {
    // Without a player nothing plays the audio. The last frame has begun
    // when the position reaches its stamp; it has played when the player
    // holds no more audio, so the end does not cut it off.
    if (!hasAudio || !player || player->GetAudioFramesQueued() == 0) break;
    if (m_state.load() & kPaused) {
      // The sound holds with the pause; so does the end.
      const auto pausedAt = std::chrono::steady_clock::now();
      if (!WaitWhilePaused()) break;
      flushEnd += std::chrono::steady_clock::now() - pausedAt;
      continue;
    }
    m_stopWait.Wait(100);
  }
  m_state.fetch_and(~kAudioStarted);
  {
    std::lock_guard<std::mutex> l(m_queueLock);
    m_queue.clear();
  }
  m_newPacket.Signal();
  m_frameWait.Signal();
  m_video.Join();
  {
    std::lock_guard<std::mutex> l(m_queueLock);
    m_buffer.reset();
    m_bufferSize = 0;
  }
  if (player && hasAudio) player->StopAudioFrames();
  {
    std::lock_guard<std::mutex> l(m_posLock);
    m_streamOpen = false;
  }
  if (scene) scene->RemoveFrameRateRequest(this);
  ReportState(kStateFinished, 0);
  {
    std::lock_guard<std::mutex> l(m_ctlLock);
    m_state.store(0);
  }
}

void CSurfMediaPlayback::PresentPicture(YUVFrameDesc* frame, int64_t pts, bool paceByFrameRate) {
  if (paceByFrameRate && m_frameRate > 0) {
    const uint32_t interval = (uint32_t)(1000.0 / m_frameRate);
    const uint32_t passed = Now() - m_lastFrameTime;
    if (m_haveFrameTime && passed < interval) {
      m_frameWait.Reset();
      WaitFrame(std::min(interval - passed, kMaxWaitMs));
    }
    m_lastFrameTime = Now();
    m_haveFrameTime = true;
  }
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    if (!m_decoder) return;
    m_decoder->OnVideoFrame(frame);
    m_framePending = true;
  }
  CSurfScene* scene = GetSurfScene();
  if (scene && scene->GetHost()) scene->GetHost()->WakeFrame();
  if (!paceByFrameRate) return;  // media with audio: the audio clock reports
  double seconds;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    seconds = pts == CMediaPacket::kNoStamp ? 0 : m_decoder->VideoPtsToSeconds(pts);
  }
  ReportState(kStatePlaying, seconds > 0 ? (uint32_t)seconds : 0);
}

void CSurfMediaPlayback::OnVideoPacket(const CMediaPacket& packet, const uint8_t* data) {
  CFFmpegDecoder* d;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    d = m_decoder.get();
  }
  if (!d) return;
  if (!d->HasAudio() || m_wallClock.load()) {
    // Video only: decoded at once, paced by the frame rate.
    ShowQueuedByFrameRate(d);
    if (!d->SendVideo(packet, data)) return;
    YUVFrameDesc frame;
    int64_t pts = 0;
    while (Running() && d->ReceiveVideo(&frame, &pts) == kDecodeFrame)
      PresentPicture(&frame, pts, true);
    return;
  }
  {
    std::lock_guard<std::mutex> l(m_queueLock);
    if (!m_buffer) return;
    if ((int)m_queue.size() >= kMaxQueued) {
      printf("Video buffer overrun!\n");
      // At least one goes, then up to the next key frame, so the queue stays
      // bounded even when its front is a key frame.
      m_queue.pop_front();
      while (!m_queue.empty() && !(m_queue.front().flags & CMediaPacket::kKey)) m_queue.pop_front();
    }
    uint32_t offset = 0;
    if (!m_queue.empty()) offset = m_queue.back().offset + m_queue.back().size;
    if (packet.size > m_bufferSize - std::min(offset, m_bufferSize)) {
      // Compaction: the queued bytes move to the start, in queue order.
      uint32_t at = 0;
      for (CMediaPacket& q : m_queue) {
        memmove(m_buffer.get() + at, m_buffer.get() + q.offset, q.size);
        q.offset = at;
        at += q.size;
      }
      offset = at;
      if (packet.size > m_bufferSize - offset) {
        m_dropped.fetch_add(1);
        printf("Video packet of %u bytes dropped: %u of %u buffer bytes free\n", packet.size,
               m_bufferSize - offset, m_bufferSize);
        return;
      }
    }
    CMediaPacket q = packet;
    q.offset = offset;
    memcpy(m_buffer.get() + offset, data, packet.size);
    m_queue.push_back(q);
    m_queuedCount++;
  }
  m_newPacket.Signal();
  m_video.Start("VideoDecode", [this] { VideoMain(); });
}

void CSurfMediaPlayback::ShowQueuedByFrameRate(CFFmpegDecoder* d) {
  {
    std::lock_guard<std::mutex> l(m_queueLock);
    if (m_queue.empty()) return;
  }
  // The video thread ends at once without enough packets.
  m_newPacket.Signal();
  m_video.Join();
  std::vector<uint8_t> bytes;
  while (Running()) {
    CMediaPacket packet;
    {
      std::lock_guard<std::mutex> l(m_queueLock);
      if (m_queue.empty()) return;
      packet = m_queue.front();
      m_queue.pop_front();
      bytes.assign(m_buffer.get() + packet.offset, m_buffer.get() + packet.offset + packet.size);
    }
    if (!d->SendVideo(packet, bytes.data())) continue;
    YUVFrameDesc frame;
    int64_t pts = 0;
    while (Running() && d->ReceiveVideo(&frame, &pts) == kDecodeFrame)
      PresentPicture(&frame, pts, true);
  }
}

void CSurfMediaPlayback::OnAudioFrame(const AVFrame* frame, int64_t pts) {
  const bool first = !(m_state.fetch_or(kAudioStarted) & kAudioStarted);
  if (pts == CMediaPacket::kNoStamp || m_wallClock.load()) return;
  int tbNum, tbDen;
  {
    std::lock_guard<std::mutex> l(m_posLock);
    tbNum = m_audioTbNum;
    tbDen = m_audioTbDen;
    if (!m_positionSet) {
      m_positionSet = true;
      m_audioPosition = pts;
      m_positionTime = Now();
    }
  }
  // Audio is read at most 2.5 s ahead of what plays.
  for (int i = 0; i < 10 && Running(); i++) {
    int64_t ahead;
    {
      std::lock_guard<std::mutex> l(m_posLock);
      ahead = pts - m_audioPosition;
    }
    if (tbDen < 1 || (double)ahead * tbNum / tbDen <= kAudioAheadSeconds) break;
    m_stopWait.Wait(250);  // the device plays in real time
  }
  CClientAudioPlayer* player = Player();
  if (player && !player->WriteAudioFrame(frame, pts, tbNum, tbDen) &&
      !player->HasAudioFramesDevice()) {
    // No sound device: nothing will ever report a position.
    m_wallClock.store(true);
    return;
  }
  {
    std::lock_guard<std::mutex> l(m_posLock);
    m_lastAudioPts = pts;
  }
  if (first && player) player->StartAudioFrames();
}

void CSurfMediaPlayback::OnPresentationTime(uint32_t value, uint64_t time) {
  if (m_state.load() & kPaused) return;
  const int64_t t = (int64_t)time;
  double seconds;
  {
    std::lock_guard<std::mutex> l(m_posLock);
    if (!m_streamOpen || value != m_serial) return;
    if (m_frameWaitTarget && m_frameWaitTarget <= t) {
      m_frameWaitTarget = 0;
      m_frameWait.Signal();
    }
    if (t == m_audioPosition && m_positionSet) return;
    m_positionSet = true;
    m_audioPosition = t;
    m_positionTime = Now();
    seconds = m_audioTbDen > 0 ? (double)t * m_audioTbNum / m_audioTbDen : 0;
  }
  m_state.fetch_or(kAudioClock);
  ReportState(kStatePlaying, seconds > 0 ? (uint32_t)seconds : 0);
}

int64_t CSurfMediaPlayback::AudioNow() {
  // m_posLock held.
  if (m_audioTbNum < 1) return m_audioPosition;
  const double elapsed = (Now() - m_positionTime) / 1000.0;
  return m_audioPosition + (int64_t)(elapsed * m_audioTbDen / m_audioTbNum);
}

// --- Video thread
// ----------------------------------------------------------------------------------

void CSurfMediaPlayback::VideoMain() {
  CFFmpegDecoder* d;
  {
    std::lock_guard<std::mutex> lock(m_objectLock);
    d = m_decoder.get();
  }
  if (!d) return;
  std::vector<uint8_t> bytes;
  YUVFrameDesc frame;
  int64_t pts = 0;
  auto show = [&] {
    while (Running() && d->ReceiveVideo(&frame, &pts) == kDecodeFrame) {
      // Due when the audio clock reaches the picture's stamp.
      const int64_t due = pts == CMediaPacket::kNoStamp ? 0 : d->VideoPtsToAudioPts(pts);
      while (Running()) {
        if (!WaitWhilePaused()) return;
        double ms;
        {
          std::lock_guard<std::mutex> l(m_posLock);
          const int64_t now = AudioNow();
          if (due <= now || m_audioTbDen < 1) {
            m_frameWaitTarget = 0;
            break;
          }
          m_frameWaitTarget = due;
          ms = (double)(due - now) * 1000 * m_audioTbNum / m_audioTbDen;
          m_frameWait.Reset();
        }
        WaitFrame((uint32_t)std::clamp(ms, 1.0, (double)kMaxWaitMs));
      }
      if (!Running()) return;
      PresentPicture(&frame, pts, false);
    }
  };
  while (Running()) {
    if (!WaitWhilePaused()) break;
    CMediaPacket packet;
    {
      std::unique_lock<std::mutex> l(m_queueLock);
      if ((int)m_queue.size() < kMinQueued && !m_inputEnded) {
        l.unlock();
        const auto start = std::chrono::steady_clock::now();
        m_newPacket.Wait(kMaxWaitMs);
        const long waited = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        if (waited >= 11) printf("Wait for new video %ld ms\n", waited);
        l.lock();
        // The reader starts the thread again with its next packet.
        if ((int)m_queue.size() < kMinQueued && !m_inputEnded) return;
      }
      if (m_queue.empty()) {
        if (!m_inputEnded) continue;
        l.unlock();
        // The end of the media: what the decoder still holds.
        CMediaPacket none;
        d->SendVideo(none, nullptr);
        show();
        printf("Exit Video Decode Loop\n");
        return;
      }
      // Our own copy: the reader may compact the buffer while we decode.
      packet = m_queue.front();
      m_queue.pop_front();
      bytes.assign(m_buffer.get() + packet.offset, m_buffer.get() + packet.offset + packet.size);
    }
    if (d->SendVideo(packet, bytes.data())) show();
  }
}

// --- Registration
// -----------------------------------------------------------------------------------

CSurf* MakeMediaPlaybackSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                             uint32_t code) {
  return new CSurfMediaPlayback(parent, id, r0, r1, code);
}
