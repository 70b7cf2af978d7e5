#include "mediasurf/surf_audiofx.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"
#include "media/rtspserver.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

// --- Payload ----------------------------------------------------------------------------

bool ReadAudioFXPayload(CQVMSG* msg, AudioFXPayload* out) {
  AudioFXPayload p;
  p.colour = msg->GetColor3B();
  p.value1 = msg->GetDWord();
  p.value2 = msg->GetDWord();
  p.points = msg->GetDWord();
  p.value3 = msg->GetDWord();
  if (msg->HasError()) return false;
  *out = p;
  return true;
}

// --- CWaveform --------------------------------------------------------------------------

int32_t CWaveform::SampleY(int16_t sample, int32_t height) {
  if (height <= 0) return 0;
  const int64_t half = height / 2;
  const int64_t y = (int64_t)sample * half / 8000 + half;
  return (int32_t)std::clamp<int64_t>(y, 0, height);
}

void CWaveform::Process(const int16_t* samples, uint32_t count, int32_t width, int32_t height,
                        uint32_t points) {
  points = std::min(points, kMaxPoints);
  if (points != m_points) {
    m_vertices.assign((size_t)points * 3, 0.0f);
    m_points = points;
  }
  if (points == 0) return;
  float* v = m_vertices.data();
  if (count >= points) {
    const int16_t* last = samples + (count - points);
    for (uint32_t k = 0; k < points; k++) v[3 * k + 1] = (float)SampleY(last[k], height);
  } else {
    const uint32_t kept = points - count;
    for (uint32_t k = 0; k < kept; k++) v[3 * k + 1] = v[3 * (k + count) + 1];
    for (uint32_t j = 0; j < count; j++) v[3 * (kept + j) + 1] = (float)SampleY(samples[j], height);
  }
  for (uint32_t k = 0; k < points; k++) {
    v[3 * k] = (float)((int64_t)k * width / (int64_t)points);
    v[3 * k + 2] = 0.0f;
  }
}

// --- Surface ----------------------------------------------------------------------------

CSurfAudioFX::CSurfAudioFX(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 21) {
  for (int o = 0; o < 2; o++) {
    m_geometry.width[o] = m_rect[o].width;
    m_geometry.height[o] = m_rect[o].height;
  }
  if (CSurfScene* scene = GetSurfScene()) {
    m_geometry.orientation = scene->GetOrientation() == 1 ? 1 : 0;
    scene->AddFrameRateRequest(this, kFrameMs);
  }
}

CSurfAudioFX::~CSurfAudioFX() {
  if (CSurfScene* scene = GetSurfScene()) scene->RemoveFrameRateRequest(this);
  // Removal returns once no audio thread is inside ProcessAudio.
  Unregister();
  for (uint32_t& name : m_buffers) {
    CGLDeleteQueues::DeleteBuffer(name);
    name = 0xFFFFFFFFu;
  }
}

void CSurfAudioFX::Unregister() {
  if (!m_server) return;
  m_server->RemoveMicProcessor(this);
  m_server->RemovePlaybackProcessor(this);
}

void CSurfAudioFX::SetStyle(uint32_t style) {
  CSurf::SetStyle(style);
  if (!m_server) m_server = GetRTSPServer();
  if (!m_server) return;
  if (style & kStyleMic)
    m_server->AddMicProcessor(this);
  else
    m_server->RemoveMicProcessor(this);
  if (style & kStylePlayback)
    m_server->AddPlaybackProcessor(this);
  else
    m_server->RemovePlaybackProcessor(this);
}

int CSurfAudioFX::SetRect(int index, const CQVRect& rect, int noRedraw) {
  const int changed = CSurf::SetRect(index, rect, noRedraw);
  std::lock_guard<std::mutex> lock(m_geometryLock);
  m_geometry.width[Idx(index)] = rect.width;
  m_geometry.height[Idx(index)] = rect.height;
  return changed;
}

void CSurfAudioFX::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  AudioFXPayload p;
  // A payload cut short changes nothing.
  if (!msg || !ReadAudioFXPayload(msg, &p)) return;
  m_payload = p;
  std::lock_guard<std::mutex> lock(m_geometryLock);
  m_geometry.points = p.points;
}

void CSurfAudioFX::ProcessAudio(const int16_t* samples, uint32_t count, uint32_t rate,
                                uint32_t bits) {
  if (!samples) return;
  uint32_t expected = kFree;
  // Taken by the render thread or by another audio thread: this block is
  // dropped.
  if (!m_state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) return;
  Geometry g;
  {
    std::lock_guard<std::mutex> lock(m_geometryLock);
    g = m_geometry;
  }
  m_wave.Process(samples, count, g.width[g.orientation], g.height[g.orientation], g.points);
  m_state.store(kReady, std::memory_order_release);
  // The tree is not ours to touch here (no render-tree lock): the frame-rate
  // request redraws every frame, so a wake of the frame loop is enough.
  CSurfScene* scene = GetSurfScene();
  if (scene && scene->GetHost()) scene->GetHost()->WakeFrame();
}

void CSurfAudioFX::Upload(int i) {
  const uint32_t points = m_wave.Points();
  const size_t bytes = (size_t)points * 3 * sizeof(float);
  if (m_buffers[i] == 0xFFFFFFFFu) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    m_buffers[i] = name;
    m_bufferPoints[i] = 0;
  }
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[i]);
  if (points == m_bufferPoints[i] && points > 0) {
    CGLUploads::BufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)bytes, m_wave.Vertices());
  } else {
    CGLUploads::BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, m_wave.Vertices(), GL_DYNAMIC_DRAW);
    m_bufferPoints[i] = points;
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CSurfAudioFX::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const int o = Idx((int)ctx.orientation);
  {
    std::lock_guard<std::mutex> lock(m_geometryLock);
    m_geometry.orientation = o;
  }
  bool fresh = m_state.load(std::memory_order_acquire) == kReady;
  if (fresh && m_buffers[0] == 0xFFFFFFFFu) {
    Upload(0);
    Upload(1);
    m_current = 0;
    m_state.store(kFree, std::memory_order_release);
    fresh = false;
  }
  if (m_buffers[m_current] != 0xFFFFFFFFu && m_bufferPoints[m_current] > 0 && g_pShaderFill) {
    glLineWidth(2.0f);
    UpdateMatrix(matrix, ctx);
    g_pShaderFill->Draw(&ctx, m_modelMatrix, alpha, m_payload.colour & 0xFFFFFF,
                        m_buffers[m_current], GL_LINE_STRIP, (int)m_bufferPoints[m_current], 12, 0,
                        0);
    glLineWidth(1.0f);
  }
  if (fresh) {
    // The new points show from the next frame on.
    m_current ^= 1;
    Upload(m_current);
    m_state.store(kFree, std::memory_order_release);
  }
}

CSurf* MakeAudioFXSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                       uint32_t code) {
  return new CSurfAudioFX(parent, id, r0, r1);
}
