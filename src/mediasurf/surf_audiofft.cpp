#include "mediasurf/surf_audiofft.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/shaders.h"
#include "graphics/qvdc.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvsock.h"

namespace {

// A datagram larger than a full row (2 + 255 x 4 bytes) carries nothing a
// row can hold.
constexpr size_t kDatagramBuffer = 1024;

CSurfClock* SceneClock() {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetClock() ? scene->GetClock() : GetSystemSurfClock();
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// Screen x (pixels of the viewport) of surface point (x, y); false behind
// the eye.
bool ProjectEdge(const float* mvp, const GLint* viewport, float x, float y, float* out) {
  float p[16];
  MatrixTransformPoint(p, mvp, Point3{x, y, 0.0f});
  if (!(p[3] > 1e-6f)) return false;
  *out = (float)viewport[0] + (p[0] / p[3] + 1.0f) * 0.5f * (float)viewport[2];
  return std::isfinite(*out);
}

int CountColumns(float span, float column) {
  if (!(span > 0.0f)) return 0;
  return (int)std::min(std::ceil(span / column), (float)CSurfAudioFFT::kMaxUnlit);
}

}  // namespace

// --- Payload ----------------------------------------------------------------------------

bool ReadAudioFFTPayload(CQVMSG* msg, AudioFFTPayload* out) {
  AudioFFTPayload p;
  uint8_t block[kSockAddrBlockSize];
  if (!msg->ReadData(block, sizeof block)) return false;
  p.hasSource = GetSockAddrBlock(block, &p.source) != 0;
  p.delay = msg->GetDWord();
  p.rowsAveraged = std::clamp<uint32_t>(msg->GetDWord(), 1, CSpectrumHistory::kRows);
  p.value = msg->GetDWord();
  for (auto& orientation : p.view)
    for (int16_t& v : orientation) v = msg->GetShort();
  p.colour1 = msg->GetColor3B();
  p.colour2 = msg->GetColor3B();
  p.backgroundAlpha = msg->GetDWord();
  p.ledParameter = msg->GetDWord();
  if (msg->HasError()) return false;
  *out = p;
  return true;
}

// --- Surface ----------------------------------------------------------------------------

CSurfAudioFFT::CSurfAudioFFT(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 66) {}

CSurfAudioFFT::~CSurfAudioFFT() {
  StopReceiver();
}

void CSurfAudioFFT::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  AudioFFTPayload p;
  // A payload cut short changes nothing and starts nothing.
  if (!msg || !ReadAudioFFTPayload(msg, &p)) return;
  m_payload = p;
  for (int o = 0; o < 2; o++)
    for (int axis = 0; axis < 3; axis++) m_rotation[axis][o] = p.view[o][axis];
  {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    m_source = p.source;
    m_hasSource = p.hasSource;
  }
  m_restart.store(true);
  OnVisibilityChanged();
}

void CSurfAudioFFT::OnVisibilityChanged() {
  CSurfScene* scene = GetSurfScene();
  const int orientation = scene ? (int)scene->GetOrientation() : 0;
  if (IsVisible(orientation))
    StartReceiver();
  else
    StopReceiver();
  CSurf::OnVisibilityChanged();
}

void CSurfAudioFFT::OnCustomMessage(CQVMSG* msg) {
  if (!msg) return;
  const uint32_t sub = msg->GetDWord();
  if (msg->HasError() || sub != kSubCodeAnimate) return;
  const uint32_t index = msg->GetDWord() == 1 ? 1 : 0;
  int32_t to[3];
  for (int32_t& v : to) v = msg->GetInt();
  const uint32_t ms = msg->GetDWord();
  if (msg->HasError()) return;
  const uint32_t firstType = index == 1 ? 76 : 73;
  for (uint32_t axis = 0; axis < 3; axis++)
    AddAnimation(firstType + axis, m_rotation[axis][index], to[axis], ms, 0, 2, 0, 0, 0, 0);
}

// --- Receiver ---------------------------------------------------------------------------

void CSurfAudioFFT::Wake() {
  m_wake.Signal();
}

bool CSurfAudioFFT::IsReceiving() {
  std::lock_guard<std::mutex> lock(m_controlLock);
  return m_running.load() && m_thread.IsRunning();
}

void CSurfAudioFFT::StartReceiver() {
  std::lock_guard<std::mutex> lock(m_controlLock);
  if (m_running.load()) {
    // Already receiving: a restart asked for by a new payload is seen now.
    Wake();
    return;
  }
  StopLocked();  // a thread on its way out is joined before the next starts
  m_running.store(true);
  if (!m_thread.Start(ReceiveMain, this, CQVThread::kStackSize, "FFT RX")) m_running.store(false);
}

void CSurfAudioFFT::StopReceiver() {
  std::lock_guard<std::mutex> lock(m_controlLock);
  StopLocked();
}

void CSurfAudioFFT::StopLocked() {
  m_running.store(false);
  Wake();
  // The thread waits at most kWaitMs between looks at its flag and the
  // wake pair ends that wait at once: the join is short and certain.
  while (!m_thread.WaitForExit(kWaitMs)) {
  }
}

void* CSurfAudioFFT::ReceiveMain(void* self) {
  CQVThread::ThreadInit();
  static_cast<CSurfAudioFFT*>(self)->Receive();
  return nullptr;
}

int CSurfAudioFFT::OpenSocket(CSurfClock* clock, uint32_t* requestTime) {
  sockaddr_in source{};
  {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    if (!m_hasSource) return -1;
    source = m_source;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (ConnectSocket(fd, (const sockaddr*)&source, sizeof source) != 0) {
    close(fd);
    return -1;
  }
  // The time is taken before the request leaves: an answer never comes
  // before the clock reading it answers.
  *requestTime = clock->MonotonicMs();
  SendRequest(fd);
  return fd;
}

void CSurfAudioFFT::SendRequest(int fd) {
  const uint8_t request[kRequestBytes] = {};
  // A refused or lost request is repeated by the next period.
  send(fd, request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void CSurfAudioFFT::ReadDatagrams(int fd) {
  if (fd < 0) return;
  sockaddr_in source{};
  {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    source = m_source;
  }
  uint8_t buffer[kDatagramBuffer];
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, (sockaddr*)&from, &length);
    if (n < 0) {
      // A refused request shows up here as an error; it consumes itself.
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      return;
    }
    if (from.sin_family != AF_INET || !SameAddress(from, source)) {
      m_foreign.fetch_add(1);
      continue;
    }
    m_history.Store(buffer, (size_t)n);
  }
}

void CSurfAudioFFT::Receive() {
  CSurfClock* clock = SceneClock();
  // Frames are asked for before the first request leaves, so that whoever
  // sees the request sees the frames asked for.
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->AddFrameRateRequest(this, kFrameMs);
  m_restart.store(false);
  uint32_t requested = 0;
  int fd = OpenSocket(clock, &requested);
  m_wake.Drain();
  while (m_running.load()) {
    if (m_restart.exchange(false)) {
      CloseSocket(fd);
      fd = OpenSocket(clock, &requested);
    }
    const uint32_t now = clock->MonotonicMs();
    if (fd >= 0 && now - requested >= kRequestMs) {
      requested = now;
      SendRequest(fd);
    }
    WaitSocketReadState(fd, m_wake.ReadSocket(), kWaitMs);
    m_wake.Drain();
    ReadDatagrams(fd);
  }
  if (scene) scene->RemoveFrameRateRequest(this);
  CloseSocket(fd);
}

// --- Drawing ----------------------------------------------------------------------------

uint32_t CSurfAudioFFT::UpdateMeter() {
  return m_meter.Update(m_history, m_payload.delay, m_payload.rowsAveraged);
}

void CSurfAudioFFT::DrawBar(const float* matrix, int32_t x, int32_t width, int32_t height,
                            uint32_t colour, float level, int alpha) {
  float m[16];
  MatrixTranslate(matrix, m, (float)x, 0.0f, 0.0f);
  g_pShaderLED->Draw(m, alpha, width, height, colour, level, GL_ONE, GL_ONE);
}

void CSurfAudioFFT::UpdateUnlit(int32_t x0, int32_t width, uint32_t count, int32_t height) {
  const int32_t key[3] = {x0, width, (int32_t)count};
  if (memcmp(m_lastMatrix, m_modelMatrix, sizeof m_lastMatrix) == 0 &&
      memcmp(m_unlitKey, key, sizeof key) == 0)
    return;
  memcpy(m_lastMatrix, m_modelMatrix, sizeof m_lastMatrix);
  memcpy(m_unlitKey, key, sizeof key);
  m_unlit[0] = m_unlit[1] = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  float left = 0, right = 0;
  const float y = (float)height / 2.0f;
  if (!ProjectEdge(m_modelMatrix, viewport, (float)x0, y, &left) ||
      !ProjectEdge(m_modelMatrix, viewport, (float)x0 + (float)width * (float)count, y, &right))
    return;
  const float column = (right - left) / (float)count;
  // A mirrored or vanishing surface gets none.
  if (!(column >= 1.0f)) return;
  m_unlit[0] = CountColumns(left - (float)viewport[0], column);
  m_unlit[1] = CountColumns((float)viewport[0] + (float)viewport[2] - right, column);
}

void CSurfAudioFFT::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (alpha <= 0) return;
  const CQVRect& r = m_rect[Idx((int)ctx.orientation)];
  UpdateMatrix(matrix, ctx);
  // Each bar draws with its own copy moved along; the surface's matrix stays.
  float saved[16];
  memcpy(saved, m_modelMatrix, sizeof saved);
  const uint64_t backing = (uint64_t)(uint32_t)alpha * m_payload.backgroundAlpha;
  if (backing > 254 && g_pShaderFill)
    g_pShaderFill->DrawRect(&ctx, saved, (int)std::min<uint64_t>(backing / 255, 255), r.width,
                            r.height, 0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  UpdateMeter();
  const uint32_t count = m_history.GetCount();
  if (count == 0 || r.width <= 0 || r.height <= 0 || !g_pShaderLED) return;
  const int32_t barWidth = r.width / (int32_t)count;
  if (barWidth <= 0) return;
  const int32_t x0 = (r.width - barWidth * (int32_t)count) / 2;
  g_pShaderLED->PrepareTexture(std::min(r.height, kMaxLEDs),
                               (int)std::min<uint32_t>(m_payload.ledParameter, 0x7FFFFFFF));
  UpdateUnlit(x0, barWidth, count, r.height);
  const uint32_t* averages = m_meter.Averages();
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t colour =
        BlendColor(m_payload.colour1, m_payload.colour2, (int)(i * 100 / count));
    DrawBar(saved, x0 + (int32_t)i * barWidth, barWidth, r.height, colour,
            (float)averages[i] / (float)CSpectrumHistory::kMaxLevel, alpha);
  }
  for (int j = 1; j <= m_unlit[0]; j++)
    DrawBar(saved, x0 - j * barWidth, barWidth, r.height, m_payload.colour1, 0.0f, alpha);
  for (int j = 0; j < m_unlit[1]; j++)
    DrawBar(saved, x0 + ((int32_t)count + j) * barWidth, barWidth, r.height, m_payload.colour2,
            0.0f, alpha);
}

CSurf* MakeAudioFFTSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                        uint32_t code) {
  return new CSurfAudioFFT(parent, id, r0, r1);
}
