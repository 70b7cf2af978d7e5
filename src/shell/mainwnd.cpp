#include "shell/mainwnd.h"

#include <stdio.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "comm/resourcemanager.h"
#include "comm/turnstreampool.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/shaders.h"
#include "graphics/fontserver.h"
#include "graphics/fontswitch.h"
#include "launcher/launchersurf.h"
#include "mediasurf/surf_rtsp.h"
#include "plansurf/surf_planview.h"
#include "platform/folders.h"
#include "shell/shellbridge.h"
#include "surf/surf_animation.h"
#include "surf/surf_cursor.h"
#include "surf/surf_edittext.h"
#include "surf/surfclock.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"

namespace {
std::atomic<CMainWnd*> g_mainWnd{nullptr};
// Queued copies up to this capacity are kept for reuse: a new message's
// smallest buffer.
constexpr uint32_t kSpareMessageBytes = 4096;
std::atomic<CResourceManager*> g_resourceCache{nullptr};

// The application's icons and the graphic-store slots they go to.
const struct {
  const char* name;
  int slot;
} kIcons[] = {{"ovra.png", 4},       {"check.png", 5},       {"butterfly_landscape.png", 9},
              {"settings.png", 10},  {"plus.png", 11},       {"lock.png", 12},
              {"chev_left.png", 13}, {"chev_right.png", 14}, {"edit.png", 15},
              {"wifi.png", 16},      {"trash.png", 17},      {"wrench.png", 18}};
// The launcher's full-screen background, read off the way to the first
// frame.
constexpr int kBackgroundSlot = 9;

// Animation types of the orientation transition.
constexpr uint32_t kToOrientation0 = 25;
constexpr uint32_t kToOrientation1 = 26;
constexpr uint16_t kMsgSize = 20200;
// Set while this thread's redraw check turns a due deferred redraw into a
// dirty bit: that check redraws at once, so the bit needs no wake.
thread_local bool t_checkingRedraw = false;

// Hostile sizes give quotients beyond 32 bits: held at the int limits.
int32_t SaturateInt(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}
}  // namespace

const char* CMainWnd::WindowTitle() {
  return IsViewerProgram() ? kViewerWindowTitle : kWindowTitle;
}

CMainWnd* GetMainWnd() {
  return g_mainWnd.load(std::memory_order_acquire);
}

uint32_t ScaleDisplayLength(uint32_t n) {
  CMainWnd* wnd = GetMainWnd();
  return wnd ? n * wnd->GetScale() : n;
}

CResourceManager* GetResourceCache() {
  return g_resourceCache.load(std::memory_order_acquire);
}

void SetResourceCache(CResourceManager* cache) {
  g_resourceCache.store(cache, std::memory_order_release);
}

void CEditTextFocusProc::Run() {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  // The frame loop runs its procedures without the render-tree lock; the
  // field's state and the flags its change marks up the tree are the tree's,
  // and a field deleted since the change was queued is forgotten under it.
  CSurfHold render(scene->GetRenderLock());
  if (!m_edit) return;
  if (m_flag) {
    scene->SetFocusSurface(m_edit);
    m_edit->SetFocus();
  } else {
    scene->ClearFocusSurface(m_edit);
    m_edit->KillFocus();
  }
}

void CEditTextFocusProc::OnSurfaceDeleted(CSurf* surface) {
  if (m_edit == surface) m_edit = nullptr;
}

CMainWnd::CMainWnd(CShellBridge* bridge, uint32_t scale, CSurfClock* clock,
                   const CMainWndMedia* media)
    : CSurfRect(nullptr, 0, CQVRect(), CQVRect(), 0, 1),
      m_bridge(bridge),
      m_scale(scale ? scale : 1),
      m_scene(new CSurfScene(this, clock)) {
  SetAlphaQuiet(255);
  // The media and plan-view surfaces join the reader's type table before
  // any controller message is read.
  RegisterMediaSurfTypes();
  RegisterPlanSurfTypes();
  // The font server named by the cache's font.config (the platform's
  // otherwise) becomes the program's; font messages replace it later.
  CFontServer* fonts = CFontServer::CreateFromConfig();
  fonts->LoadFonts(0);
  CFontServer* old = GetFontServer();
  SetFontServer(fonts);
  delete old;
  m_fonts = new CFontSwitch;
  m_surfDispatch = new CSurfDispatch(m_scene.get());
  MatrixIdentity(m_view);
  MatrixIdentity(m_model);
  MatrixIdentity(m_projection);
  MatrixIdentity(m_viewProjection);
  m_sizeStamp = Now();
  m_scene->SetRoot(this);
  SetSurfScene(m_scene.get());
  g_mainWnd.store(this, std::memory_order_release);
  // The highlight cursor starts on the window itself.
  if (CSurfCursor* cursor = m_scene->GetCursor()) cursor->MoveTo(0, 0, 0, 500);
  CQVServer* link = GetQVServer();
  if (link) link->AddSink(this);
  if (!GetResourceCache()) {
    m_ownedCache = new CResourceManager(CacheFolder().c_str());
    SetResourceCache(m_ownedCache);
  }
  // The player, the intercom receiver and the local media server; the
  // sound slots keep their sounds in the resource cache.
  CreateMediaParts(media);
  if (m_bridge && m_bridge->IsContextCurrent()) {
    CreateShaders();
    m_shaders = true;
  }
  m_streamPool = new CTURNStreamPool(this);
  CreateLocalParts();
  SetMainWndHook(this);
  SetGraphicsHost(this);
  SetLauncherHost(this);
  // Surfaces the toolkit builds for the client (keyboard, text-entry
  // overlay) take launcher ids, buttons and icons from here on.
  InstallLauncherHooks();
  if (m_bridge) {
    for (const auto& icon : kIcons) {
      if (icon.slot == kBackgroundSlot)
        m_bridge->LoadAppImageLater(icon.name, icon.slot);
      else
        m_bridge->LoadAppImage(icon.name, icon.slot);
    }
    // The viewer's header bar closes with this one.
    if (IsViewerProgram()) m_bridge->LoadAppImage("close.png", 26);
    ShowTitle(WindowTitle());
  }
}

CMainWnd::~CMainWnd() {
  Shutdown();
  // Relay streams deliver to this window from threads of their own.
  if (m_streamPool) m_streamPool->Clear();
  if (GetMainWndHook() == this) SetMainWndHook(nullptr);
  if (GetGraphicsHost() == this) SetGraphicsHost(nullptr);
  if (GetLauncherHost() == this) SetLauncherHost(nullptr);
  if (CQVServer* link = GetQVServer()) link->RemoveSink(this);
  {
    CSurfHold render(m_scene->GetRenderLock());
    m_launchPage = nullptr;
  }
  // The scene frees the children; the window itself is freed by its owner.
  // Media surfaces leave the server's lists and stop playing on the player
  // as they go, so the tree goes before the media parts.
  DeleteChildren();
  m_scene->EmptyGarbage();
  DeleteLocalParts();
  DeleteMediaParts();
  if (m_shaders) DestroyShaders();
  if (m_ownedCache) {
    if (GetResourceCache() == m_ownedCache) SetResourceCache(nullptr);
    delete m_ownedCache;
  }
  // The program's font server goes with the window that is the program's.
  if (GetMainWnd() == this) {
    CFontServer* fonts = GetFontServer();
    SetFontServer(nullptr);
    delete fonts;
  }
  CMainWnd* self = this;
  g_mainWnd.compare_exchange_strong(self, nullptr);
  CSurf::ResetStencilCache();
  delete m_streamPool;
  delete m_fonts;
  delete m_surfDispatch;
  m_scene->SetRoot(nullptr);
  m_scene.reset();
}

void CMainWnd::Open() {
  CQVServer* link = GetQVServer();
  if (link && link->IsConnected())
    StartSessionThread();
  else
    ShowLaunchPage(1);
}

void CMainWnd::Shutdown() {
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    m_threadsRefused = true;
  }
  StopSessionThread();
  StopAnimationThread();
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_closing = true;
  }
  m_messageSignal.Signal();
  m_scene->Shutdown();
  // A message being dispatched may wait for the main thread.
  WaitFor([this] { return m_messageThreadAlive.load() == 0; });
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    if (m_messageThread.joinable()) m_messageThread.join();
  }
  std::lock_guard<std::mutex> hold(m_queueLock);
  while (m_messageCount > 0) delete PopFrontLocked();
  for (CQVMSG* msg : m_spareMessages) delete msg;
  m_spareMessages.clear();
  for (CMainThreadProc* proc : m_procs) delete proc;
  m_procs.clear();
}

uint32_t CMainWnd::Now() {
  return m_scene ? m_scene->GetClock()->MonotonicMs() : 0;
}

void CMainWnd::WaitFor(const std::function<bool()>& done) {
  if (m_mainWait) {
    m_mainWait(done);
    return;
  }
  while (!done()) m_threadEnded.Wait(50);
}

// --- Flags and waking ---------------------------------------------------------------

void CMainWnd::SetFlags(uint32_t flags) {
  CSurfRect::SetFlags(flags);
  if ((flags & SURF_FLAG_REDRAW) && !t_checkingRedraw) WakeAnimation();
}

void CMainWnd::SetStateBit0() {
  // Exposes and font changes arrive on other threads than the frame loop,
  // which reads and clears the redraw bit under the render-tree lock.
  CSurfHold render(m_scene->GetRenderLock());
  SetFlags(GetFlags() | SURF_FLAG_REDRAW);
}

void CMainWnd::WakeAnimation() {
  if (!m_passRunning.load(std::memory_order_acquire)) m_wake.Signal();
}

// --- Procedures ------------------------------------------------------------------------

bool CMainWnd::QueueMainThreadProc(CMainThreadProc* proc) {
  if (!proc) return false;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    if (m_procs.size() >= kMaxProcs) {
      delete proc;
      return false;
    }
    m_procs.push_back(proc);
  }
  WakeAnimation();
  return true;
}

int CMainWnd::CountMainThreadProcs() {
  std::lock_guard<std::mutex> hold(m_queueLock);
  return (int)m_procs.size();
}

void CMainWnd::QueueFocusIn(CSurf* edit) {
  QueueMainThreadProc(new CEditTextFocusProc(edit, 1));
}
void CMainWnd::QueueFocusOut(CSurf* edit) {
  QueueMainThreadProc(new CEditTextFocusProc(edit, 0));
}

void CMainWnd::OnSurfaceDeleted(CSurf* surface) {
  // Still queued or in the batch the loop runs: a deletion (under the
  // render-tree lock) comes before a procedure's run takes that lock, or
  // after its run is over.
  std::lock_guard<std::mutex> hold(m_queueLock);
  for (CMainThreadProc* proc : m_procs) proc->OnSurfaceDeleted(surface);
  for (CMainThreadProc* proc : m_running) proc->OnSurfaceDeleted(surface);
}

// --- Reports ---------------------------------------------------------------------------

void CMainWnd::SendToController(CQVMSG* msg) {
  if (CQVServer* link = GetQVServer()) link->SendMsg(msg);
}

void CMainWnd::SendReport(CQVMSG* msg) {
  SendToController(msg);
}

void CMainWnd::SendPair(uint16_t id, uint32_t a, uint32_t b, int count) {
  CQVMSG msg(0, id, 0, 0);
  msg.WriteInt(a);
  if (count > 1) msg.WriteInt(b);
  SendToController(&msg);
}

// --- Garbage, cursor, copy ----------------------------------------------------------

namespace {
// True for none, after the garbage list's error text: narrow and flushed, as
// wide output would switch stdout's orientation.
bool ReportNull(const void* p, const char* what) {
  if (p) return false;
  printf("ERROR: NULL %s IN ADDTOGARBAGE\n", what);
  fflush(stdout);
  return true;
}
}  // namespace

void CMainWnd::AddToGarbage(CSurf* surface) {
  if (!ReportNull(surface, "SURF")) m_scene->AddToGarbage(surface);
}

void CMainWnd::AddDIBToGarbage(CDIBDC32* item) {
  if (!ReportNull(item, "DIB")) m_scene->AddDIBToGarbage(item);
}

CQVCritical* CMainWnd::GetRenderLock() {
  return m_scene->GetRenderLock();
}

void CMainWnd::ReleaseGraphics() {
  CSurfRect::ReleaseGraphics();
}

void CMainWnd::SetWindowTitle(const CQVString& title) {
  if (!m_bridge) return;
  CQVString utf8(title);
  utf8.ASCIIToUTF8();
  ShowTitle((const char*)(char*)utf8);
}

void CMainWnd::MoveCursorTo(uint32_t id, int32_t a, uint32_t b, int32_t c, uint32_t d,
                            uint32_t ms) {
  m_scene->MoveCursorTo(id, a, b, c, d, ms);
}

void CMainWnd::SetCursorRect(const CQVRect& rect, uint32_t ms) {
  m_scene->SetCursorRect(rect, ms);
}

CQVString CMainWnd::GetCopyText() {
  CSurfHold render(m_scene->GetRenderLock());
  if (auto* edit = dynamic_cast<CSurfEditText*>(m_scene->GetFocusSurface()))
    return edit->GetSelectedText();
  return CQVString();
}

// --- Launcher host ------------------------------------------------------------------------

void CMainWnd::SignalExitApp(int status) {
  if (m_bridge) m_bridge->SignalExitApp(status);
}

void CMainWnd::LaunchBrowser(const std::string& url) {
  if (m_bridge) m_bridge->LaunchBrowser(url);
}

void CMainWnd::ClearLaunchPage() {
  CSurfHold render(m_scene->GetRenderLock());
  m_launchPage = nullptr;
}

void CMainWnd::ForgetLaunchPage(const void* page) {
  CSurfHold render(m_scene->GetRenderLock());
  if (m_launchPage == page) m_launchPage = nullptr;
}

CSurf* CMainWnd::GetLaunchPage() {
  CSurfHold render(m_scene->GetRenderLock());
  // A page that left the child list without telling counts as gone.
  for (CSurf* c = GetFirstChild(); c; c = c->GetNext())
    if (c == m_launchPage) return m_launchPage;
  m_launchPage = nullptr;
  return nullptr;
}

CQVRect CMainWnd::LauncherClientRect(int orientation) {
  CSurfHold render(m_scene->GetRenderLock());
  return GetClientRect(orientation ? 1 : 0);
}

// --- Surface events ------------------------------------------------------------------------

void CMainWnd::OnDisconnect() {
  CSurfRect::OnDisconnect();
  StopCamera();
  OnMediaDisconnect();
}

CQVRect CMainWnd::GetControllerRect(int index) {
  std::lock_guard<std::mutex> hold(m_stateLock);
  return index == 0 || index == 1 ? m_controllerRects[index] : CQVRect();
}

void CMainWnd::OnCustomMessage(CQVMSG* msg) {
  if (!msg) return;
  uint32_t sub = msg->GetDWord();
  if (sub > 2) return;
  msg->Rewind();
  OnTraceMessage(msg);
}

// --- Size ------------------------------------------------------------------------------

void CMainWnd::SetSize(uint32_t width, uint32_t height) {
  CSurfHold render(m_scene->GetRenderLock());
  m_pendingWidth = width;
  m_pendingHeight = height;
  m_sizeStamp = Now();
  m_sizePending = true;
  WakeAnimation();
}

bool CMainWnd::SetViewportSize(uint32_t width, uint32_t height) {
  width *= m_scale;
  height *= m_scale;
  {
    CSurfHold render(m_scene->GetRenderLock());
    CQVRect r = GetRect(m_scene->GetOrientation());
    bool pending = m_sizePending;
    uint32_t w = pending ? m_pendingWidth : (uint32_t)r.width;
    uint32_t h = pending ? m_pendingHeight : (uint32_t)r.height;
    if (w == width && h == height) return false;
  }
  SetSize(width, height);
  return true;
}

void CMainWnd::OnOrientationChange(uint32_t index, uint32_t width, uint32_t height,
                                   const uint32_t* insets) {
  index = index ? 1 : 0;
  CSurf::ResetStencilCache();
  if (insets) {
    width = (width - insets[0] - insets[1]) * m_scale;
    height = (height - insets[2] - insets[3]) * m_scale;
    for (int i = 0; i < 4; ++i) m_insets[i] = insets[i] * m_scale;
  }
  {
    CSurfHold render(m_scene->GetRenderLock());
    SetRectAt(CQVRect(0, 0, (int)width, (int)height), (int)index);
  }
  CQVMSG msg(0, kMsgSize, 0, 0);
  msg.WriteInt(index);
  msg.WriteInt(width);
  msg.WriteInt(height);
  SendToController(&msg);

  StopAnimation(kToOrientation0, 2);
  StopAnimation(kToOrientation1, 2);
  uint32_t type = index ? kToOrientation1 : kToOrientation0;
  AddAnimation(type, m_scene->GetTransitionProgress(), 1000, 0, 250, 2, 0, 0, 0, 0);
  m_scene->SetOrientation(index, index ? 2 : 1, m_scene->GetTransitionProgress());

  BuildProjection(width, height);
  SetViewport();
  // 7. A shown launch page fills the window.
  if (CSurf* page = GetLaunchPage()) {
    CSurfHold render(m_scene->GetRenderLock());
    page->SetRectAt(CQVRect(0, 0, (int)width, (int)height), (int)m_scene->GetOrientation());
  }
}

void CMainWnd::BuildProjection(uint32_t width, uint32_t height) {
  // The screen's camera: from z 1.5 towards -5, y down, the tree's plane at
  // the frustum's near distance.
  MatrixLookAt(m_view, 0.0f, 0.0f, 1.5f, 0.0f, 0.0f, -5.0f, 0.0f, 1.0f, 0.0f);
  MatrixIdentity(m_model);
  float z = ((float)width / 1024.0f + (float)height / 576.0f) * 0.5f;
  float w = (float)width, h = (float)height;
  MatrixFrustum(m_projection, -w / 4, w / 4, h / 4, -h / 4, 1000.0f * z, 3000.0f * z);
  MatrixTranslateInPlace(m_projection, -w / 2, -h / 2, -2000.0f * z);
  float vm[16];
  MatrixMultiply(vm, m_view, m_model);
  MatrixMultiply(m_viewProjection, m_projection, vm);
}

void CMainWnd::OnAnimation(CSurfAnimation* animation) {
  uint32_t type = animation->GetType();
  if (type != kToOrientation0 && type != kToOrientation1) {
    CSurfRect::OnAnimation(animation);
    return;
  }
  uint32_t index = type == kToOrientation1 ? 1 : 0;
  if (animation->IsDone()) {
    m_scene->SetOrientation(index, 0, 0);
    SetViewRect(CQVRect(0, 0, 1000, 1000));
    CSurfRect::SetFlags((GetFlags() & ~SURF_FLAG_ZOOMED) | SURF_FLAG_REDRAW);
    return;
  }
  int32_t progress = animation->GetValue();
  m_scene->SetOrientation(m_scene->GetOrientation(), m_scene->GetTransitionPhase(), progress);
  // The view moves from where the entered orientation's rectangle shows the
  // left one's to the full view.
  CQVRect a = GetRect(index ? 0 : 1), b = GetRect(index);
  int64_t zx = a.width ? (int64_t)b.width * 1000 / a.width : 1000;
  int64_t zy = a.height ? (int64_t)b.height * 1000 / a.height : 1000;
  int64_t x = ((int64_t)b.width / 2 - a.width / 2 + b.x - a.x) * zx / 1000;
  int64_t y = ((int64_t)b.height / 2 - a.height / 2 + b.y - a.y) * zy / 1000;
  CQVRect from(SaturateInt(x), SaturateInt(y), SaturateInt(zx), SaturateInt(zy));
  CQVRect full(0, 0, 1000, 1000);
  CQVRect view = CQVRect::Interpolate(from, full, progress);
  uint32_t flags = GetFlags() | SURF_FLAG_REDRAW;
  if (!(view == GetViewRect())) {
    SetViewRect(view);
    flags |= SURF_FLAG_ZOOMED;
  }
  SetFlags(flags);
}

void CMainWnd::ApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_bridge || !m_bridge->IsContextCurrent()) return;
  m_bridge->DeviceToDrawable(&x, &y, &width, &height);
  glViewport(x, y, width, height);
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) printf("GL ERROR:%d\n", (int)error);
}

void CMainWnd::SetViewport() {
  // Back on the screen after an off-screen draw (a live background's frame
  // buffer sets its own viewport): the rest of the frame keeps to the
  // window's rectangle.
  CQVRect r;
  uint32_t left, bottom;
  {
    CSurfHold render(m_scene->GetRenderLock());
    r = GetRect(m_scene->GetOrientation());
    left = m_insets[0];
    bottom = m_insets[3];
  }
  ApplyViewport((int32_t)left, (int32_t)bottom, r.width, r.height);
}

// --- Frame loop ---------------------------------------------------------------------------

void CMainWnd::StartThread(std::thread* thread, std::atomic<int>* running, uint32_t runBit,
                           void (CMainWnd::*body)()) {
  std::lock_guard<std::mutex> hold(m_threadLock);
  if (running->load() || m_threadsRefused) return;
  // A previous thread has ended and only needs joining.
  if (thread->joinable()) thread->join();
  m_runFlags.fetch_or(runBit);
  running->store(1);
  *thread = std::thread([this, running, body] {
    (this->*body)();
    running->store(0);
    m_threadEnded.Signal();
  });
}

void CMainWnd::JoinThread(std::thread* thread, std::atomic<int>* running) {
  WaitFor([running] { return running->load() == 0; });
  std::lock_guard<std::mutex> hold(m_threadLock);
  if (thread->joinable()) thread->join();
}

void CMainWnd::StartAnimationThread() {
  StartThread(&m_animationThread, &m_animationThreadRunning, RUN_ANIMATION,
              &CMainWnd::RunAnimationThread);
}

void CMainWnd::StopAnimationThread() {
  m_runFlags.fetch_and(~(uint32_t)RUN_ANIMATION);
  m_wake.Signal();
  JoinThread(&m_animationThread, &m_animationThreadRunning);
}

void CMainWnd::RunAnimationThread() {
  if (!(m_runFlags.load() & RUN_ANIMATION)) return;
  uint32_t frameStart = Now();
  while (m_runFlags.load() & RUN_ANIMATION) AnimationStep(&frameStart);
}

uint32_t CMainWnd::AnimationStep(uint32_t* frameStart) {
  CSurfClock* clock = m_scene->GetClock();
  // 1. A burst of size changes is laid out once, kSizeDebounceMs after the last.
  uint32_t width = 0, height = 0;
  bool layout = false;
  {
    CSurfHold render(m_scene->GetRenderLock());
    if (m_sizePending && Now() - m_sizeStamp >= SizeDebounceMs()) {
      width = m_pendingWidth;
      height = m_pendingHeight;
      m_sizePending = false;
      layout = true;
    }
  }
  if (layout) OnSizeSettled(width, height);
  // 2. The wait.
  uint32_t wait = kIdleWaitMs;
  if (m_scene->HasAnimating() || m_scene->HasTimers()) {
    uint32_t e = Now() - *frameStart;
    wait = e < kFrameMs ? kFrameMs - e : 0;
  }
  uint32_t interval = m_scene->GetFrameInterval();
  if (interval && interval < wait) wait = interval;
  {
    CSurfHold render(m_scene->GetRenderLock());
    if (m_sizePending) wait = CapFrameWait(wait);
    // A tree change is drawn 501 ms after it at the latest, not at the end
    // of an idle second. One already due that a window's redraw check left
    // (the viewer's while paused) is looked at again after a frame's time,
    // not in a spin.
    const uint32_t due = m_scene->DeferredRedrawDueIn();
    if (due != CSurfScene::kNoDeferredRedraw) wait = std::min(wait, due ? due : uint32_t{kFrameMs});
    // Pictures that wait for others are drawn when they are due; due ones
    // that a window's redraw check left (the viewer's while paused) are
    // looked at again after a frame's time, as above.
    const uint32_t pictures = m_scene->PictureRedrawDueIn();
    if (pictures != CPictureRedraws::kNone)
      wait = std::min(wait, pictures ? pictures : uint32_t{kFrameMs});
  }
  clock->TimedWait(&m_wake, wait);
  // 3. Procedures, taken out under the queue lock and run after it: one
  // queued by a running procedure waits for the next pass. The batch stays
  // where a surface's deletion finds it until it has run.
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_running.swap(m_procs);
  }
  for (CMainThreadProc* proc : m_running) proc->Run();
  std::vector<CMainThreadProc*> done;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    done.swap(m_running);
  }
  for (CMainThreadProc* proc : done) delete proc;
  // 4 and 5 under the render-tree lock, taken before the animation and
  // timer locks: a pass may relink children or change the layout, and
  // surfaces applying animation values never take it themselves.
  int animating;
  {
    CSurfHold render(m_scene->GetRenderLock());
    // 4. Timers.
    m_scene->TimerPass();
    // 5. Animations.
    animating = m_scene->HasAnimating();
    m_passRunning.store(1, std::memory_order_release);
    uint32_t passStart = Now();
    m_scene->AnimationPass();
    m_passRunning.store(0, std::memory_order_release);
    *frameStart = passStart;
  }
  // 6. Redraw.
  CheckRedraw();
  // 7. Once the animations ended, the next frame first purges.
  if (animating && !m_scene->HasAnimating()) {
    {
      CSurfHold render(m_scene->GetRenderLock());
      SetFlags2(GetFlags2() | MAINWND_FLAG2_PURGE);
    }
    OnAnimationsEnded();
  }
  return wait;
}

void CMainWnd::OnSizeSettled(uint32_t width, uint32_t height) {
  printf("OnOrientationChange: %u, %u\n", width, height);
  OnOrientationChange(0, width, height);
}

int CMainWnd::CheckRedraw() {
  {
    // The root's flags word is read by input and written by the dispatcher
    // under the render-tree lock; clearing the redraw bit outside it raced
    // with a pointer move reading the zoom bit.
    CSurfHold render(m_scene->GetRenderLock());
    t_checkingRedraw = true;
    int dirty = m_scene->CheckRedraw();
    t_checkingRedraw = false;
    if (!dirty && !m_scene->HasFrameRequests()) return 0;
    CSurfRect::SetFlags(GetFlags() & ~SURF_FLAG_REDRAW);
    m_scene->TakePictures();
  }
  if (m_bridge) m_bridge->InvalidateDisplay();
  return 1;
}

void CMainWnd::RenderScreen() {
  CSurfHold render(m_scene->GetRenderLock());
  if (GetFlags2() & MAINWND_FLAG2_PURGE) {
    PurgeDeletedChildren();
    SetFlags2(GetFlags2() & ~MAINWND_FLAG2_PURGE);
  }
  m_scene->RenderScreen();
  DrawCameraPreview();
}

// --- Message thread -----------------------------------------------------------------------

int CMainWnd::CountQueuedMessages() {
  return (int)m_queued.load(std::memory_order_acquire);
}

bool CMainWnd::IsMessageThreadRunning() {
  std::lock_guard<std::mutex> hold(m_queueLock);
  return m_messageThreadRunning;
}

bool CMainWnd::QueueMessage(CQVMSG* msg) {
  bool start = false, wake = false;
  bool queued = TakeInLocked(msg, false, true, nullptr, nullptr, &start, &wake);
  StartOrWakeMessageThread(start, wake);
  return queued;
}

void CMainWnd::StartOrWakeMessageThread(bool start, bool wake) {
  if (wake) m_messageSignal.Signal();
  if (!start) return;
  std::lock_guard<std::mutex> hold(m_threadLock);
  // The previous thread has cleared its mark and only returns.
  if (m_messageThread.joinable()) m_messageThread.join();
  m_messageThread = std::thread([this] {
    RunMessageThread();
    m_messageThreadAlive.store(0);
    m_threadEnded.Signal();
  });
}

CQVMSG* CMainWnd::CopyForQueueLocked(CQVMSG* msg) {
  CQVMSG* copy;
  if (!m_spareMessages.empty()) {
    copy = m_spareMessages.back();
    m_spareMessages.pop_back();
  } else {
    copy = new CQVMSG(0, 0, 0, 1);
  }
  if (!copy->CopyWire(reinterpret_cast<const QVMSG_HEADER*>(msg->GetWire()))) {
    delete copy;
    return nullptr;
  }
  copy->SetRelayMark(msg->GetRelayMark());
  return copy;
}

void CMainWnd::RecycleLocked(CQVMSG* msg) {
  // Large copies (pictures, chunks) are not worth the memory they would
  // keep; the common small ones are.
  if (m_spareMessages.size() < kMaxQueuedMessages && msg->GetCapacity() <= kSpareMessageBytes)
    m_spareMessages.push_back(msg);
  else
    delete msg;
}

CQVMSG* CMainWnd::PopFrontLocked() {
  CQVMSG* msg = m_messages[0];
  --m_messageCount;
  for (uint32_t i = 0; i < m_messageCount; ++i) m_messages[i] = m_messages[i + 1];
  m_queued.store(m_messageCount, std::memory_order_release);
  return msg;
}

void CMainWnd::RunMessageThread() {
  CSurfClock* clock = m_scene->GetClock();
  CQVMSG* done = nullptr;
  for (;;) {
    CQVMSG* msg = nullptr;
    bool waited = false;
    for (;;) {
      std::unique_lock<std::mutex> hold(m_queueLock);
      m_messageThreadSleeping = false;
      // The slot of the message just dispatched is returned in the same
      // take of the lock that takes the next one.
      if (done) {
        RecycleLocked(done);
        done = nullptr;
      }
      if (m_messageCount > 0) {
        msg = PopFrontLocked();
        break;
      }
      if (waited || m_closing) {
        m_messageThreadRunning = false;
        // Idle: the spare slots are not kept for a thread that may never
        // come back.
        for (CQVMSG* spare : m_spareMessages) delete spare;
        m_spareMessages.clear();
        return;
      }
      m_messageSignal.Reset();
      m_messageThreadSleeping = true;
      hold.unlock();
      // A time-out looks at the queue once more before ending.
      waited = !clock->TimedWait(&m_messageSignal, kMessageIdleMs);
    }
    DispatchMessage(msg);
    done = msg;
  }
}

// --- Input --------------------------------------------------------------------------------

int CMainWnd::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  p.x -= (int32_t)m_insets[0];
  int r = CSurfRect::OnPointerDown(index, p, modifiers, clip);
  if (r != kSurfNotHandled) return r;
  m_swipeStart = p;
  m_swipeTracking = true;
  return 1;
}

int CMainWnd::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  p.x -= (int32_t)m_insets[0];
  if (!m_swipeTracking) return CSurfRect::OnPointerMove(index, p, modifiers);
  int32_t w = GetRect(index).width;
  int32_t dx = p.x - m_swipeStart.x;
  if ((dx < 0 ? -dx : dx) <= w / 5) return 1;
  m_swipeTracking = false;
  SendPair(20220, dx > 0 ? 5 : 4, 0, 1);
  return 1;
}

int CMainWnd::OnPinchBegin(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers,
                           CRectStack& clip) {
  p1.x -= (int32_t)m_insets[0];
  p2.x -= (int32_t)m_insets[0];
  return CSurfRect::OnPinchBegin(index, p1, p2, modifiers, clip);
}

int CMainWnd::OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers) {
  p1.x -= (int32_t)m_insets[0];
  p2.x -= (int32_t)m_insets[0];
  return CSurfRect::OnPinchMove(index, p1, p2, modifiers);
}

void CMainWnd::OnPinchBeginFromShell(int x1, int y1, int x2, int y2) {
  CSurfHold render(m_scene->GetRenderLock());
  int o = (int)m_scene->GetOrientation();
  CRectStack clip(GetClientRect(o));
  OnPinchBegin(o, FromShell(x1, y1, o, true), FromShell(x2, y2, o, true), 0, clip);
}

void CMainWnd::OnPinchMoveFromShell(int x1, int y1, int x2, int y2) {
  CSurfHold render(m_scene->GetRenderLock());
  int o = (int)m_scene->GetOrientation();
  if (OnPinchMove(o, FromShell(x1, y1, o, true), FromShell(x2, y2, o, true), 0))
    SetFlags(GetFlags() | SURF_FLAG_REDRAW);
}

int CMainWnd::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  p.x -= (int32_t)m_insets[0];
  m_swipeTracking = false;
  return CSurfRect::OnPointerUp(index, p, modifiers);
}

SurfPoint CMainWnd::FromShell(int x, int y, int index, bool flip) {
  SurfPoint p;
  p.x = x * (int)m_scale;
  p.y = flip ? GetRect(index).height - y * (int)m_scale : y * (int)m_scale;
  return p;
}

void CMainWnd::OnMouseDown(int x, int y, uint32_t flags) {
  CSurfHold render(m_scene->GetRenderLock());
  int o = (int)m_scene->GetOrientation();
  SurfPoint p = FromShell(x, y, o, true);
  if (CSurf* focus = m_scene->GetFocusSurface()) {
    CQVRect r = focus->GetScreenRect(o, 0);
    if (p.x < r.x || p.y < r.y || p.x >= r.x + r.width || p.y >= r.y + r.height) {
      focus->KillFocus();
      m_scene->ClearFocusSurface(focus);
    }
  }
  CRectStack clip(GetClientRect(o));
  OnPointerDown(o, p, flags, clip);
}

int CMainWnd::OnMouseMove(int x, int y, uint32_t flags) {
  CSurfHold render(m_scene->GetRenderLock());
  int o = (int)m_scene->GetOrientation();
  int cursor = 1;
  if (flags == 0) {
    CRectStack clip(GetClientRect(o));
    cursor = QueryCursor(o, FromShell(x, y, o, false), clip);
  }
  if (OnPointerMove(o, FromShell(x, y, o, true), flags)) SetFlags(GetFlags() | SURF_FLAG_REDRAW);
  return cursor;
}

void CMainWnd::OnMouseUp(int x, int y, uint32_t flags) {
  CSurfHold render(m_scene->GetRenderLock());
  int o = (int)m_scene->GetOrientation();
  OnPointerUp(o, FromShell(x, y, o, true), flags);
}

void CMainWnd::OnMouseWheel(int x, int y, int delta) {
  CSurfHold render(m_scene->GetRenderLock());
  int o = (int)m_scene->GetOrientation();
  CSurfRect::OnMouseWheel(o, FromShell(x, y, o, false), (int16_t)delta);
}

void CMainWnd::OnTypedChar(uint32_t character, uint32_t modifiers) {
  {
    CSurfHold render(m_scene->GetRenderLock());
    if (CSurf* focus = m_scene->GetFocusSurface()) {
      focus->OnChar(character, modifiers);
      return;
    }
  }
  SendPair(20256, character, 0, 2);
}

void CMainWnd::OnTypedText(const uint32_t* chars, size_t count, uint32_t modifiers) {
  for (size_t i = 0; i < count;) {
    size_t taken = 0;
    {
      CSurfHold render(m_scene->GetRenderLock());
      if (CSurf* focus = m_scene->GetFocusSurface())
        taken = focus->TakeChars(chars + i, count - i, modifiers);
    }
    if (!taken) {
      SendPair(20256, chars[i], 0, 2);
      taken = 1;
    }
    i += taken;
  }
}

int CMainWnd::OnKey(uint32_t key) {
  static const uint32_t kMap[][2] = {{116, 33}, {117, 46}, {121, 34}, {123, 37}, {124, 39},
                                     {125, 40}, {126, 38}, {36, 13},  {51, 8}};
  uint32_t mapped = 0;
  for (const auto& m : kMap)
    if (m[0] == key) mapped = m[1];
  if (!mapped) return 0;
  {
    CSurfHold render(m_scene->GetRenderLock());
    if (CSurf* focus = m_scene->GetFocusSurface()) {
      focus->OnKeyDown(mapped, 0);
      return 1;
    }
  }
  SendPair(20256, mapped, 0, 2);
  return 1;
}
