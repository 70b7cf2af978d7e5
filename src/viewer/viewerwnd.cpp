// The viewer's main window: construction, size and layout, drawing state,
// input, activity and the operations nothing in the program calls.
#include "viewer/viewerwnd.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "shell/shellbridge.h"
#include "surf/surf_animation.h"
#include "surf/surf_textentry.h"
#include "surf/surfscene.h"
#include "viewer/headerbar.h"

namespace {
// Animation types of the orientation transition.
constexpr uint32_t kToOrientation0 = 25;
constexpr uint32_t kToOrientation1 = 26;
constexpr uint32_t kProcsWaitMs = 30000;
// Program-wide GL scale factor: 1 unless the shell sets another.
std::atomic<uint32_t> g_glScale{1};
}  // namespace

void SetOpenGLScaleFactor(uint32_t factor) {
  g_glScale.store(factor ? factor : 1);
}

uint32_t GetOpenGLScaleFactor() {
  return g_glScale.load();
}

CViewerWnd::CViewerWnd(CShellBridge* bridge, uint32_t scale, CSurfClock* clock,
                       const CMainWndMedia* media, const uint32_t* insets)
    : CMainWnd(bridge, scale, clock, media) {
  m_files.SetChunkReports(true);
  CQVRect r;
  {
    CSurfHold render(m_scene->GetRenderLock());
    if (insets)
      for (int i = 0; i < 4; ++i) m_insets[i] = insets[i] * m_scale;
    r = GetRect(0);
    m_header = new CHeaderBar(this);
    m_scene->SetAfterTree(&CViewerWnd::DrawHeaderOverTree, this);
  }
  SetDisplayViewport(m_insets[0] + (uint32_t)r.width + m_insets[1],
                     m_insets[2] + (uint32_t)r.height + m_insets[3], 0);
}

CViewerWnd::~CViewerWnd() {
  BeginShutdown();
  Shutdown();
  CSurfHold render(m_scene->GetRenderLock());
  m_scene->SetAfterTree(nullptr, nullptr);
  m_textEntry = nullptr;
  delete m_header;
  m_header = nullptr;
}

void CViewerWnd::Open() {
  ShowLaunchPage(1);
}

bool CViewerWnd::HeaderShownOn(int index) {
  return m_header && m_header->IsVisible(index);
}

uint32_t CViewerWnd::HeaderHeightOn(int index) {
  return HeaderShownOn(index) ? m_header->GetBarHeight() : 0;
}

CQVRect CViewerWnd::GetDisplayRect(int index) {
  std::lock_guard<std::mutex> hold(m_viewerLock);
  return m_display[index ? 1 : 0];
}

// --- Size and layout ----------------------------------------------------------------------

void CViewerWnd::SetDisplayViewport(uint32_t width, uint32_t height, uint32_t index) {
  index = index ? 1 : 0;
  const uint32_t g = GetOpenGLScaleFactor();
  CQVRect entry(0, 0, (int)(width * g), (int)(height * g));
  {
    CSurfHold render(m_scene->GetRenderLock());
    m_scene->SetOrientation(index, m_scene->GetTransitionPhase(), m_scene->GetTransitionProgress());
    BuildProjection(width, height);
  }
  {
    std::lock_guard<std::mutex> hold(m_viewerLock);
    m_display[index] = entry;
  }
  ApplyViewport(entry.x, entry.y, entry.width, entry.height);
}

bool CViewerWnd::SetViewportSize(uint32_t width, uint32_t height) {
  if (!CMainWnd::SetViewportSize(width, height)) return false;
  uint32_t left, bottom;
  {
    CSurfHold render(m_scene->GetRenderLock());
    left = m_insets[0];
    bottom = m_insets[3];
  }
  ApplyViewport((int32_t)left, (int32_t)bottom, (int32_t)(width * m_scale),
                (int32_t)(height * m_scale));
  return true;
}

void CViewerWnd::SetViewport() {
  CQVRect r = GetDisplayRect((int)m_scene->GetOrientation());
  ApplyViewport(r.x, r.y, r.width, r.height);
}

void CViewerWnd::StartTransitionLocked(uint32_t index, uint32_t width, uint32_t height) {
  // Both displays take the new rectangle; the transition animates into the
  // display index.
  CQVRect rect(0, 0, (int)width, (int)height);
  SetRectAt(rect, (int)index);
  SetRectAt(rect, 1);
  StopAnimation(kToOrientation0, 2);
  StopAnimation(kToOrientation1, 2);
  uint32_t type = index ? kToOrientation1 : kToOrientation0;
  AddAnimation(type, m_scene->GetTransitionProgress(), 1000, 0, 250, 2, 0, 0, 0, 0);
  m_scene->SetOrientation(index, index ? 2 : 1, m_scene->GetTransitionProgress());
}

void CViewerWnd::Relayout(uint32_t index, uint32_t width, uint32_t height, const uint32_t* insets) {
  index = index ? 1 : 0;
  uint32_t w = width, h = height;
  {
    CSurfHold render(m_scene->GetRenderLock());
    if (insets) {
      for (int i = 0; i < 4; ++i) m_insets[i] = insets[i] * m_scale;
      w = (width - insets[0] - insets[1]) * m_scale;
      h = (height - insets[2] - insets[3]) * m_scale;
    }
    StartTransitionLocked(index, w, h);
  }
  if (m_state.load() & STATE_SESSION_STARTED)
    SendScreenSize();
  else
    m_state.fetch_or(STATE_SIZE_REPORT);
  SetDisplayViewport(width, height, index);
  if (CSurf* page = GetLaunchPage()) {
    CSurfHold render(m_scene->GetRenderLock());
    page->SetRectAt(CQVRect(0, 0, (int)w, (int)h), (int)m_scene->GetOrientation());
  }
}

void CViewerWnd::SendScreenSize() {
  int o;
  CQVRect r;
  uint32_t insets[4];
  {
    CSurfHold render(m_scene->GetRenderLock());
    o = (int)m_scene->GetOrientation();
    r = GetRect(o);
    memcpy(insets, m_insets, sizeof insets);
  }
  const uint32_t header = HeaderHeightOn(o);
  const int64_t height = (int64_t)r.height - header;
  CQVMSG msg(0, kMsgSize, 0, 0);
  msg.WriteInt((uint32_t)o);
  msg.WriteInt((uint32_t)r.width);
  msg.WriteInt(height < 0 ? 0 : (uint32_t)height);
  msg.WriteShort((uint16_t)insets[0]);
  msg.WriteShort((uint16_t)insets[1]);
  msg.WriteShort((uint16_t)(insets[2] + header));
  msg.WriteShort((uint16_t)insets[3]);
  SendToController(&msg);
}

void CViewerWnd::OnViewerOrientationChange(uint32_t index, uint32_t width, uint32_t height,
                                           const uint32_t* insets) {
  index = index ? 1 : 0;
  {
    // The main thread draws with these rectangles and matrices: the change
    // is one step under the render-tree lock.
    CSurfHold render(m_scene->GetRenderLock());
    CSurf::ResetStencilCache();
    if (insets) {
      width = (width - insets[0] - insets[1]) * m_scale;
      height = (height - insets[2] - insets[3]) * m_scale;
      for (int i = 0; i < 4; ++i) m_insets[i] = insets[i] * m_scale;
    }
    StartTransitionLocked(index, width, height);
    BuildProjection(width, height);
  }
  CQVMSG msg(0, kMsgSize, 0, 0);
  msg.WriteInt(index);
  msg.WriteInt(width);
  msg.WriteInt(height);
  SendToController(&msg);
  if (CSurf* page = GetLaunchPage()) {
    CSurfHold render(m_scene->GetRenderLock());
    page->SetRectAt(CQVRect(0, 0, (int)width, (int)height), (int)m_scene->GetOrientation());
  }
}

void CViewerWnd::OnSizeSettled(uint32_t width, uint32_t height) {
  OnViewerOrientationChange(0, width, height, nullptr);
  // Set after the change: the main thread's relayout reads its rectangle.
  m_state.fetch_or(STATE_RELAYOUT);
  {
    CSurfHold render(m_scene->GetRenderLock());
    SetFlags(GetFlags() | SURF_FLAG_REDRAW);
  }
}

uint32_t CViewerWnd::CapFrameWait(uint32_t wait) {
  // A pending size change is noticed within its debounce.
  return wait > kPendingWaitCapMs - 1 ? kPendingWaitCapMs : wait;
}

void CViewerWnd::OnAnimationsEnded() {
  // One more frame shows the final state.
  if (m_bridge && !IsShuttingDown()) m_bridge->InvalidateDisplay();
}

int CViewerWnd::CheckRedraw() {
  if (IsShuttingDown() || (m_runFlags.load() & RUN_PAUSED)) return 0;
  return CMainWnd::CheckRedraw();
}

void CViewerWnd::RenderScreen() {
  if (m_state.fetch_and(~(uint32_t)STATE_RELAYOUT) & STATE_RELAYOUT) {
    CQVRect r0;
    {
      CSurfHold render(m_scene->GetRenderLock());
      r0 = GetRect(0);
    }
    printf("OnOrientationChange: %d, %d\n", r0.width, r0.height);
    Relayout(0, (uint32_t)r0.width, (uint32_t)r0.height, nullptr);
  }
  if (m_bridge && m_bridge->IsContextCurrent()) {
    std::lock_guard<std::mutex> hold(m_viewerLock);
    CQVRect& e = m_display[0];
    if (!e.x && !e.y && !e.width && !e.height) {
      GLint v[4] = {0, 0, 0, 0};
      glGetIntegerv(GL_VIEWPORT, v);
      e = CQVRect(v[0], v[1], v[2], v[3]);
    }
  }
  {
    // The tree starts inside the margins unless the window's own transform
    // (a zoom or a rotation of the current display) places it.
    CSurfHold render(m_scene->GetRenderLock());
    const int o = (int)m_scene->GetOrientation();
    const CQVRect& v = GetViewRect();
    const bool transformed = !(v == CQVRect(0, 0, 1000, 1000)) || GetRotationFor(0, o) ||
                             GetRotationFor(1, o) || GetRotationFor(2, o);
    // A shown header bar takes the top of the display: the tree moves down
    // by its height and the bar is drawn over it afterwards.
    const int32_t header = (int32_t)HeaderHeightOn(o);
    if (transformed)
      m_scene->SetDrawOrigin(0, header);
    else
      m_scene->SetDrawOrigin((int32_t)m_insets[0], (int32_t)m_insets[2] + header);
    m_headerDrawn = header ? CQVRect(0, 0, GetDisplayRect(o).width, header) : CQVRect();
  }
  CMainWnd::RenderScreen();
}

void CViewerWnd::DrawHeaderOverTree(void* arg, RenderContext& ctx) {
  auto* self = static_cast<CViewerWnd*>(arg);
  const CQVRect bar = self->m_headerDrawn;
  if (bar.height <= 0 || !self->m_header) return;
  const int o = ctx.orientation == 1 ? 1 : 0;
  self->m_header->SetRectAnimated(bar, o);
  // The bar keeps the margins' origin but not the tree's move.
  ctx.offsetY -= bar.height;
  DrawOverRoot(self, self->m_header, 255, ctx);
}

// --- Input --------------------------------------------------------------------------------

int CViewerWnd::OnMouseMove(int x, int y, uint32_t flags) {
  CSurfHold render(m_scene->GetRenderLock());
  int o = (int)m_scene->GetOrientation();
  if (OnPointerMove(o, FromShell(x, y, o, true), flags)) SetFlags(GetFlags() | SURF_FLAG_REDRAW);
  return 0;
}

void CViewerWnd::OnMouseUp(int x, int y, uint32_t flags) {
  CMainWnd::OnMouseUp(x, y, 0);
}

void CViewerWnd::OnTypedChar(uint32_t character, uint32_t modifiers) {
  CSurfHold render(m_scene->GetRenderLock());
  if (m_textEntry) {
    m_textEntry->OnKey(character);
    return;
  }
  // The viewer sends nothing for a character nobody takes.
  if (CSurf* focus = m_scene->GetFocusSurface()) focus->OnChar(character, modifiers);
}

void CViewerWnd::OnTypedText(const uint32_t* chars, size_t count, uint32_t modifiers) {
  CSurfHold render(m_scene->GetRenderLock());
  for (size_t i = 0; i < count;) {
    size_t taken = 1;
    if (m_textEntry)
      taken = m_textEntry->TakeChars(chars + i, count - i, modifiers);
    else if (CSurf* focus = m_scene->GetFocusSurface())
      taken = focus->TakeChars(chars + i, count - i, modifiers);
    i += std::max<size_t>(taken, 1);
  }
}

int CViewerWnd::OnKey(uint32_t key) {
  CSurfHold render(m_scene->GetRenderLock());
  if (m_textEntry) {
    m_textEntry->OnKeyDown(key, 0);
    return 1;
  }
  if (CSurf* focus = m_scene->GetFocusSurface()) {
    focus->OnKeyDown(key, 0);
    return 1;
  }
  return 0;
}

int CViewerWnd::MapShellKey(uint32_t code, uint32_t* value) {
  static const uint32_t kChars[][2] = {{36, 13}, {76, 13}, {51, 8}};
  static const uint32_t kKeys[][2] = {{117, 46}, {123, 37}, {124, 39}, {125, 40}, {126, 38}};
  for (const auto& m : kChars)
    if (m[0] == code) {
      *value = m[1];
      return 1;
    }
  for (const auto& m : kKeys)
    if (m[0] == code) {
      *value = m[1];
      return 2;
    }
  return 0;
}

int CViewerWnd::OnShellKey(uint32_t code) {
  uint32_t value = 0;
  switch (MapShellKey(code, &value)) {
    case 1:
      OnChar(value);
      return 1;
    case 2:
      OnKey(value);
      return 1;
  }
  return 0;
}

int CViewerWnd::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (HeaderShownOn(index)) {
    SurfPoint q = p;
    q.x -= (int32_t)m_insets[0];
    int r = m_header->OnPointerDown(index, q, modifiers, clip);
    if (r != kSurfNotHandled) return r;
    p.y -= (int32_t)m_header->GetBarHeight();
  }
  return CMainWnd::OnPointerDown(index, p, modifiers, clip);
}

int CViewerWnd::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  if (!m_swipeTracking && HeaderShownOn(index)) {
    SurfPoint q = p;
    q.x -= (int32_t)m_insets[0];
    int r = m_header->OnPointerMove(index, q, modifiers);
    if (r != kSurfNotHandled) return r;
    p.y -= (int32_t)m_header->GetBarHeight();
  }
  return CMainWnd::OnPointerMove(index, p, modifiers);
}

int CViewerWnd::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  if (HeaderShownOn(index)) {
    SurfPoint q = p;
    q.x -= (int32_t)m_insets[0];
    int r = m_header->OnPointerUp(index, q, modifiers);
    if (r != kSurfNotHandled) return r;
    p.y -= (int32_t)m_header->GetBarHeight();
  }
  return CMainWnd::OnPointerUp(index, p, modifiers);
}

int CViewerWnd::OnPinchBegin(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers,
                             CRectStack& clip) {
  if (HeaderShownOn(index)) {
    int r = m_header->OnPinchBegin(index, p1, p2, modifiers, clip);
    if (r != kSurfNotHandled) return r;
    p1.y -= (int32_t)m_header->GetBarHeight();
    p2.y -= (int32_t)m_header->GetBarHeight();
  }
  return CMainWnd::OnPinchBegin(index, p1, p2, modifiers, clip);
}

int CViewerWnd::OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers) {
  if (HeaderShownOn(index)) {
    int r = m_header->OnPinchMove(index, p1, p2, modifiers);
    if (r != kSurfNotHandled) return r;
    p1.y -= (int32_t)m_header->GetBarHeight();
    p2.y -= (int32_t)m_header->GetBarHeight();
  }
  return CMainWnd::OnPinchMove(index, p1, p2, modifiers);
}

// --- Activity and camera --------------------------------------------------------------------

void CViewerWnd::SetActive(uint32_t active) {
  if (active)
    m_state.fetch_and(~(uint32_t)STATE_INACTIVE);
  else
    m_state.fetch_or(STATE_INACTIVE);
  CMainWnd::SetActive(active);
}

int CViewerWnd::IsActive() {
  return (m_state.load() & STATE_INACTIVE) ? 0 : 1;
}

CQVRect CViewerWnd::GetCameraRect(int index) {
  if (index != 0 && index != 1) return CQVRect();
  CQVRect r = GetControllerRect(index);
  r.y += (int32_t)HeaderHeightOn(index);
  return r;
}

CQVRect CViewerWnd::PreviewFrame(const CQVRect& camera, uint32_t scale, int viewHeight,
                                 uint32_t size, uint32_t offset) {
  const int s = scale < 2 ? 1 : (int)scale;
  if (camera.width < 1 || camera.height < 1)
    return CQVRect((int)offset, (int)offset, (int)size, (int)size);
  const int y = camera.y / s, h = camera.height / s;
  return CQVRect(camera.x / s, viewHeight - (y + h), camera.width / s, h);
}

CQVRect CViewerWnd::CameraPreviewSquare(int viewportHeight) {
  const int s = m_scale < 2 ? 1 : (int)m_scale;
  const int viewHeight = viewportHeight / s;
  CQVRect f =
      PreviewFrame(GetCameraRect(0), m_scale, viewHeight, m_camera[0].load(), m_camera[1].load());
  // Back to device pixels from the top.
  return CQVRect(f.x * s, (viewHeight - f.y - f.height) * s, f.width * s, f.height * s);
}

// --- Operations nothing calls ---------------------------------------------------------------

namespace {
// Zero-fills dst (capacity + 1 bytes) and copies at most capacity bytes.
void CopyText(char* dst, size_t capacity, const char* text) {
  memset(dst, 0, capacity + 1);
  if (text) strncpy(dst, text, capacity);
}
}  // namespace

void CViewerWnd::ResetWindowTitle() {
  if (m_bridge && !IsShuttingDown()) m_bridge->SetWindowTitle(kViewerWindowTitle);
}

void CViewerWnd::SetSessionText1(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> hold(m_viewerLock);
  CopyText(m_sessionText[0], kSessionTextChars, text);
}

void CViewerWnd::SetSessionText2(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> hold(m_viewerLock);
  CopyText(m_sessionText[1], kSessionTextChars, text);
}

std::string CViewerWnd::GetSessionText(int which) {
  std::lock_guard<std::mutex> hold(m_viewerLock);
  return m_sessionText[which ? 1 : 0];
}

void CViewerWnd::SetSaveFolder(const char* text) {
  std::lock_guard<std::mutex> hold(m_viewerLock);
  CopyText(m_saveFolder, kSaveFolderChars, text);
}

std::string CViewerWnd::GetSaveFolder() {
  std::lock_guard<std::mutex> hold(m_viewerLock);
  return m_saveFolder;
}

void CViewerWnd::AddSetEntry(void* entry) {
  std::lock_guard<std::mutex> hold(m_viewerLock);
  if (m_setCount >= kMaxSetEntries) return;
  for (int i = 0; i < m_setCount; ++i)
    if (m_setEntries[i] == entry) return;
  m_setEntries[m_setCount++] = entry;
}

void CViewerWnd::RemoveSetEntry(void* entry) {
  std::lock_guard<std::mutex> hold(m_viewerLock);
  int kept = 0;
  for (int i = 0; i < m_setCount; ++i)
    if (m_setEntries[i] != entry) m_setEntries[kept++] = m_setEntries[i];
  for (int i = kept; i < m_setCount; ++i) m_setEntries[i] = nullptr;
  m_setCount = kept;
}

int CViewerWnd::GetSetEntryCount() {
  std::lock_guard<std::mutex> hold(m_viewerLock);
  return m_setCount;
}

void CViewerWnd::ClearUserInput() {
  CSurfHold render(m_scene->GetRenderLock());
  m_scene->ClearUserInput();
}

void CViewerWnd::ClearMainThreadProcs() {
  std::vector<CMainThreadProc*> procs;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    procs.swap(m_procs);
  }
  for (CMainThreadProc* proc : procs) delete proc;
  m_procsDone.Signal();
}

bool CViewerWnd::WaitMainThreadProcs() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcsWaitMs);
  while (CountMainThreadProcs() > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    m_procsDone.Wait((unsigned)std::min<long long>(left.count(), 50));
  }
  return true;
}

void CViewerWnd::ClearFocusSurface(CSurf* edit) {
  CSurfHold render(m_scene->GetRenderLock());
  m_scene->ClearFocusSurface(edit);
}
