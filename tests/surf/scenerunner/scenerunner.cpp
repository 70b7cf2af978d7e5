#include "surf/scenerunner/scenerunner.h"

#include <gtest/gtest.h>
#include <string.h>

#include <sstream>

#include "comm/qvmsg.h"
#include "common/child_process.h"
#include "common/pyref.h"
#include "gl/harness/glharness.h"
#include "graphics/graphicshost.h"
#include "surf/surf_rect.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"
#include "util/qvsemaphore.h"

namespace surftest {

SurfWallTime CManualClock::WallNow() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return SurfWallTime{m_ms / 1000, (m_ms % 1000) * 1000};
}

uint32_t CManualClock::MonotonicMs() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_mono;
}

int CManualClock::TimedWait(CQVSemaphore* semaphore, unsigned int ms) {
  if (semaphore && semaphore->Check()) return 1;
  Advance(ms);
  return 0;
}

void CManualClock::Advance(int64_t ms) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_ms += ms;
  m_mono += (uint32_t)ms;
}

int64_t CManualClock::NowMs() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_ms;
}

void CRecordingHost::SendReport(CQVMSG* msg) {
  const uint8_t* wire = msg->GetWire();
  std::lock_guard<std::mutex> hold(m_mutex);
  m_reports.emplace_back(wire, wire + msg->GetWireSize());
}

void CRecordingHost::HandleRelayedMessage(CQVMSG* msg) {
  const uint8_t* wire = msg->GetWire();
  std::lock_guard<std::mutex> hold(m_mutex);
  m_relayed.emplace_back(wire, wire + msg->GetWireSize());
}

std::vector<std::vector<uint8_t>> CRecordingHost::Relayed() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_relayed;
}

void CRecordingHost::OnSurfaceDeleted(CSurf* surface) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_deleted.push_back(surface);
}

std::vector<CSurf*> CRecordingHost::Deleted() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_deleted;
}

void CRecordingHost::WakeFrame() {
  std::lock_guard<std::mutex> hold(m_mutex);
  ++m_wakes;
}

std::vector<std::vector<uint8_t>> CRecordingHost::Reports() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_reports;
}

void CRecordingHost::ClearReports() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_reports.clear();
}

int CRecordingHost::Wakes() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_wakes;
}

namespace {

// One surfwire.py process answers every expression of the test program: a
// Python start per message would cost more than the tests themselves.
std::vector<std::string> AskSurfwire(const std::vector<std::string>& expressions) {
  static std::mutex mutex;
  static CChildProcess peer;
  static int started = 0;
  std::lock_guard<std::mutex> hold(mutex);
  if (!started) started = peer.StartPeer("surfwire.py", {"--serve"}) ? 1 : -1;
  std::vector<std::string> answers;
  if (started < 0) {
    ADD_FAILURE() << "surfwire.py did not start";
    return std::vector<std::string>(expressions.size());
  }
  // One at a time: a long batch could fill both pipes and stall both sides.
  for (const std::string& e : expressions) {
    peer.WriteLine(e);
    std::string line = peer.ReadLine(60000);
    if (line.empty() || line.rfind("error ", 0) == 0)
      ADD_FAILURE() << "surfwire.py on " << e << ": " << (line.empty() ? "no answer" : line);
    answers.push_back(line);
  }
  return answers;
}

}  // namespace

std::vector<std::vector<uint8_t>> Wire(const std::vector<std::string>& expressions) {
  std::vector<std::string> exprs;
  for (const std::string& e : expressions) exprs.push_back("(" + e + ")");
  std::vector<std::vector<uint8_t>> frames;
  for (const std::string& line : AskSurfwire(exprs)) {
    std::vector<unsigned char> bytes = testref::FromHex(line);
    frames.emplace_back(bytes.begin(), bytes.end());
  }
  return frames;
}

std::vector<uint8_t> Wire(const std::string& expression) {
  return Wire(std::vector<std::string>{expression})[0];
}

CSceneRunner::CSceneRunner(int width, int height, glharness::CHeadlessGL* gl) : m_gl(gl) {
  m_scene = new CSurfScene(&host, &clock);
  SetSurfScene(m_scene);
  CQVRect r(0, 0, width, height);
  m_root = new CSurfRect(nullptr, 0, r, r, 0, 0);
  m_scene->SetRoot(m_root);
  m_scene->SetBeforeDraw(&CSceneRunner::BeforeDraw, this);
  SetGraphicsHost(m_scene);
  m_dispatch = new CSurfDispatch(m_scene);
}

CSceneRunner::~CSceneRunner() {
  if (GetGraphicsHost() == m_scene) SetGraphicsHost(nullptr);
  delete m_dispatch;
  delete m_scene;  // deletes the root and every surface still queued
  if (GetSurfScene() == m_scene) SetSurfScene(nullptr);
}

int CSceneRunner::Feed(const std::vector<uint8_t>& frame) {
  if (frame.size() < CQVMSG::kHeaderSize) return 0;
  // The message reads the frame in place: keep an aligned private copy.
  std::vector<uint8_t> copy(frame);
  QVMSG_HEADER header;
  memcpy(&header, copy.data(), sizeof(header));
  if (copy.size() != CQVMSG::kHeaderSize + header.length) {
    ADD_FAILURE() << "frame length " << copy.size() << " does not match its header";
    return 0;
  }
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(copy.data()));
  return m_dispatch->Dispatch(&msg);
}

void CSceneRunner::Advance(int64_t ms) {
  clock.Advance(ms);
  CSurfHold render(m_scene->GetRenderLock());
  m_scene->AnimationPass();
  m_scene->TimerPass();
}

void CSceneRunner::BeforeDraw(void* self) {
  CSceneRunner* runner = static_cast<CSceneRunner*>(self);
  if (!runner->m_gl) return;
  runner->m_gl->BindScreen();
  runner->host.screen = runner->m_gl->Screen();
  runner->host.viewportWidth = runner->m_gl->Width();
  runner->host.viewportHeight = runner->m_gl->Height();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
}

void CRecordingHost::SetViewport() {
  ++viewports;
  if (viewportWidth > 0) glViewport(0, 0, viewportWidth, viewportHeight);
}

std::vector<uint8_t> CSceneRunner::Frame() {
  m_scene->RenderScreen();
  if (!m_gl) return {};
  return m_gl->ReadPixels();
}

uint32_t CSceneRunner::Pixel(const std::vector<uint8_t>& pixels, int x, int y) const {
  return glharness::CHeadlessGL::PixelAt(pixels, m_gl ? m_gl->Width() : 0, x, y);
}

std::vector<std::string> CSceneRunner::TakeReports() {
  std::vector<std::vector<uint8_t>> frames = host.Reports();
  host.ClearReports();
  std::vector<std::string> exprs;
  for (const std::vector<uint8_t>& f : frames)
    exprs.push_back("describe(bytes.fromhex('" + testref::ToHex(f.data(), f.size()) + "'))");
  return AskSurfwire(exprs);
}

template <typename Fn>
int CSceneRunner::Deliver(Fn fn) {
  CSurfHold render(m_scene->GetRenderLock());
  int index = m_scene->GetOrientation() == 1 ? 1 : 0;
  CRectStack clip(m_root->GetRect(index));
  return fn(m_root, index, clip);
}

int CSceneRunner::Press(int x, int y, uint32_t modifiers) {
  return Deliver([&](CSurf* root, int i, CRectStack& clip) {
    return root->OnPointerDown(i, SurfPoint{x, y}, modifiers, clip);
  });
}

int CSceneRunner::Move(int x, int y, uint32_t modifiers) {
  return Deliver([&](CSurf* root, int i, CRectStack&) {
    return root->OnPointerMove(i, SurfPoint{x, y}, modifiers);
  });
}

int CSceneRunner::Release(int x, int y, uint32_t modifiers) {
  return Deliver([&](CSurf* root, int i, CRectStack&) {
    return root->OnPointerUp(i, SurfPoint{x, y}, modifiers);
  });
}

int CSceneRunner::Cancel(int x, int y) {
  return Deliver([&](CSurf* root, int i, CRectStack&) {
    return root->OnPointerCancel(i, SurfPoint{x, y});
  });
}

int CSceneRunner::Wheel(int x, int y, int16_t delta) {
  return Deliver([&](CSurf* root, int i, CRectStack&) {
    return root->OnMouseWheel(i, SurfPoint{x, y}, delta);
  });
}

int CSceneRunner::PinchBegin(int x1, int y1, int x2, int y2, uint32_t modifiers) {
  return Deliver([&](CSurf* root, int i, CRectStack& clip) {
    return root->OnPinchBegin(i, SurfPoint{x1, y1}, SurfPoint{x2, y2}, modifiers, clip);
  });
}

int CSceneRunner::PinchMove(int x1, int y1, int x2, int y2, uint32_t modifiers) {
  return Deliver([&](CSurf* root, int i, CRectStack&) {
    return root->OnPinchMove(i, SurfPoint{x1, y1}, SurfPoint{x2, y2}, modifiers);
  });
}

int CSceneRunner::HitTest(int x, int y) {
  return Deliver([&](CSurf* root, int i, CRectStack& clip) {
    return root->HitTest(i, SurfPoint{x, y}, clip);
  });
}

int CSceneRunner::QueryCursor(int x, int y) {
  return Deliver([&](CSurf* root, int i, CRectStack& clip) {
    return root->QueryCursor(i, SurfPoint{x, y}, clip);
  });
}

CSurf* CSceneRunner::Find(uint32_t id) {
  return m_root->FindById(id);
}

}  // namespace surftest
