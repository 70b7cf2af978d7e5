#include "surf/surfscene.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>

#include "graphics/graphstore.h"
#include "surf/surf.h"
#include "surf/surf_animation.h"
#include "surf/surf_cursor.h"
#include "surf/surf_text.h"
#include "surf/surfclock.h"
#include "surf/surfhost.h"
#include "util/qvrect.h"

namespace {

std::atomic<CSurfScene*> g_scene{nullptr};

template <typename T>
void EraseAll(std::vector<T>& list, const T& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

CSurfScene* GetSurfScene() {
  return g_scene.load(std::memory_order_acquire);
}
void SetSurfScene(CSurfScene* scene) {
  g_scene.store(scene, std::memory_order_release);
}
int SurfDisplayLength(int n) {
  CSurfScene* scene = GetSurfScene();
  CSurfHost* host = scene ? scene->GetHost() : nullptr;
  return host ? host->ScaleDisplayLength(n) : n;
}

CSurfScene::CSurfScene(CSurfHost* host, CSurfClock* clock)
    : m_host(host), m_clock(clock ? clock : GetSystemSurfClock()) {}

CSurfScene::~CSurfScene() {
  Shutdown();
  CSurfHold render(&m_renderLock);
  m_destroying = 1;
  EmptyGarbage();
  delete m_cursor;
  m_cursor = nullptr;
  delete m_root;
  m_root = nullptr;
  {
    CSurfHold timers(&m_timerLock);
    for (CSurfTimer* t : m_timers) delete t;
    m_timers.clear();
    m_timerCount.store(0);
  }
  // The stencil buffer the cached clip shape lives in goes with the window.
  CSurf::ResetStencilCache();
  if (GetSurfScene() == this) SetSurfScene(nullptr);
}

void CSurfScene::SetRoot(CSurf* root) {
  CSurfHold render(&m_renderLock);
  if (m_root && m_root != root) CSurfIdIndex::RemoveTree(m_root);
  m_root = root;
  if (root) m_ids.AddTree(root);
  MakeCursor();
}

void CSurfScene::SetOrientation(uint32_t index, uint32_t phase, int32_t progress) {
  CSurfHold render(&m_renderLock);
  if (index != m_orientation) CSurf::ResetStencilCache();
  m_orientation = index;
  m_phase = phase;
  m_progress = progress;
}

// --- Redraw --------------------------------------------------------------------

void CSurfScene::RequestRedraw() {
  // Capture and decoder threads ask too, without the render-tree lock and
  // perhaps holding locks that come after it, so the lock is only tried:
  // when another thread holds it, the request waits in m_redrawRequested
  // for the frame loop's next CheckRedraw instead of racing the holder's
  // read-modify-write of the root's flags.
  if (m_renderLock.TryLock()) {
    if (m_root) m_root->SetFlags(m_root->GetFlags() | SURF_FLAG_REDRAW);
    m_renderLock.Unlock();
  } else {
    m_redrawRequested.store(true);
  }
  if (m_host) m_host->WakeFrame();
}

void CSurfScene::RequestPictureRedraw(const void* source) {
  if (m_pictures.Add(source, m_clock->MonotonicMs()) && m_host) m_host->WakeFrame();
}

uint32_t CSurfScene::PictureRedrawDueIn() {
  return m_pictures.DueIn(m_clock->MonotonicMs());
}

void CSurfScene::TakePictures() {
  m_pictures.Taken(m_clock->MonotonicMs());
}

void CSurfScene::MarkBuild() {
  {
    CSurfHold render(&m_renderLock);
    m_buildTime = m_clock->MonotonicMs();
    if (m_root) m_root->SetFlags(m_root->GetFlags() | SURF_FLAG_BUILD_REDRAW);
  }
  // An idle loop waits up to a second: woken, it waits only until the
  // deferred redraw is due.
  if (m_host) m_host->WakeFrame();
}

uint32_t CSurfScene::DeferredRedrawDueIn() {
  CSurfHold render(&m_renderLock);
  if (!m_root || !(m_root->GetFlags() & SURF_FLAG_BUILD_REDRAW)) return kNoDeferredRedraw;
  const uint32_t elapsed = m_clock->MonotonicMs() - m_buildTime;
  return elapsed >= kBuildRedrawMs ? 0 : kBuildRedrawMs - elapsed;
}

void CSurfScene::ClearDeferredRedraw() {
  CSurfHold render(&m_renderLock);
  if (m_root) m_root->SetFlags(m_root->GetFlags() & ~SURF_FLAG_BUILD_REDRAW);
}

int CSurfScene::CheckRedraw() {
  CSurfHold render(&m_renderLock);
  if (!m_root) return 0;
  const uint32_t before = m_root->GetFlags();
  uint32_t flags = before;
  if (m_redrawRequested.exchange(false)) flags |= SURF_FLAG_REDRAW;
  if (m_pictures.DueIn(m_clock->MonotonicMs()) == 0) flags |= SURF_FLAG_REDRAW;
  if ((flags & SURF_FLAG_BUILD_REDRAW) && m_clock->MonotonicMs() - m_buildTime >= kBuildRedrawMs)
    flags = (flags | SURF_FLAG_REDRAW) & ~SURF_FLAG_BUILD_REDRAW;
  if (flags != before) m_root->SetFlags(flags);
  return (flags & SURF_FLAG_REDRAW) != 0;
}

// --- Timers ----------------------------------------------------------------------

void CSurfScene::AddTimer(CSurf* owner, uint32_t periodMs, uint32_t repeat) {
  if (!owner) return;
  CSurfHold timers(&m_timerLock);
  m_timers.insert(m_timers.begin(), new CSurfTimer(owner, periodMs, repeat, m_clock));
  m_timerCount.store(m_timers.size(), std::memory_order_release);
  if (m_host) m_host->WakeFrame();
}

void CSurfScene::RemoveTimers(CSurf* owner) {
  if (!owner) return;
  CSurfHold timers(&m_timerLock);
  for (size_t i = 0; i < m_timers.size();) {
    CSurfTimer* t = m_timers[i];
    if (t->GetSurface() != owner) {
      ++i;
    } else if (m_timerPassDepth) {
      // The pass may still hold this timer: it is deleted after the pass.
      t->Cancel();
      ++i;
    } else {
      m_timers.erase(m_timers.begin() + i);
      delete t;
    }
  }
  m_timerCount.store(m_timers.size(), std::memory_order_release);
}

int CSurfScene::CountTimers(CSurf* owner) {
  CSurfHold timers(&m_timerLock);
  int n = 0;
  for (CSurfTimer* t : m_timers) n += t->GetSurface() == owner;
  return n;
}

int CSurfScene::HasTimers() {
  CSurfHold timers(&m_timerLock);
  return !m_timers.empty();
}

void CSurfScene::TimerPass() {
  SurfWallTime now;
  std::vector<CSurfTimer*> pass;
  {
    CSurfHold timers(&m_timerLock);
    if (m_timers.empty()) return;
    now = m_clock->WallNow();
    pass = m_timers;
    ++m_timerPassDepth;
  }
  // The callbacks run without the timer lock: they animate (the animation
  // lock comes before the timer lock) and may add or remove timers. While
  // the pass depth is above 0 no timer is deleted, only cancelled, and the
  // render-tree lock the caller holds keeps the surfaces alive.
  for (CSurfTimer* t : pass) {
    if (t->GetSurface()) t->Tick(now.seconds, now.microseconds);
  }
  CSurfHold timers(&m_timerLock);
  --m_timerPassDepth;
  if (m_timerPassDepth) return;
  // Done one-shot timers and timers removed during the pass leave now.
  for (size_t i = 0; i < m_timers.size();) {
    CSurfTimer* t = m_timers[i];
    if (!t->GetSurface() || t->IsDone()) {
      m_timers.erase(m_timers.begin() + i);
      delete t;
    } else {
      ++i;
    }
  }
  m_timerCount.store(m_timers.size(), std::memory_order_release);
}

// --- Animating surfaces ------------------------------------------------------------

void CSurfScene::AddAnimatingSurface(CSurf* surface) {
  if (!surface) return;
  {
    CSurfHold anim(&m_animationLock);
    if (std::find(m_animating.begin(), m_animating.end(), surface) == m_animating.end())
      m_animating.push_back(surface);
    m_animatingCount.store(m_animating.size(), std::memory_order_release);
  }
  if (m_host) m_host->WakeFrame();
}

void CSurfScene::RemoveAnimatingSurface(CSurf* surface) {
  CSurfHold anim(&m_animationLock);
  EraseAll(m_animating, surface);
  ++m_animatingRemovals;
  m_animatingCount.store(m_animating.size(), std::memory_order_release);
}

int CSurfScene::IsAnimating(CSurf* surface) {
  CSurfHold anim(&m_animationLock);
  return std::find(m_animating.begin(), m_animating.end(), surface) != m_animating.end();
}

int CSurfScene::HasAnimating() {
  CSurfHold anim(&m_animationLock);
  return !m_animating.empty();
}

void CSurfScene::AnimationPass() {
  CSurfHold anim(&m_animationLock);
  if (m_animating.empty()) return;
  SurfWallTime now = m_clock->WallNow();
  int running = 0;
  // A surface may leave the list (or be deleted) from within a step, so
  // once the list lost a member every later step is checked against it.
  // The copy reuses its storage from pass to pass.
  std::vector<CSurf*> local;
  std::vector<CSurf*>& pass = m_passDepth++ ? local : m_passList;
  pass.assign(m_animating.begin(), m_animating.end());
  const uint64_t removals = m_animatingRemovals;
  for (CSurf* s : pass) {
    if (m_animatingRemovals != removals &&
        std::find(m_animating.begin(), m_animating.end(), s) == m_animating.end())
      continue;
    int result = s->RunAnimations(now.seconds, now.microseconds);
    // Only blocking animations hold back the done signal; surfaces with
    // non-blocking ones stay in the list.
    if (result == 1) running = 1;
    if (result == 0) {
      EraseAll(m_animating, s);
      ++m_animatingRemovals;
      m_animatingCount.store(m_animating.size(), std::memory_order_release);
      s->OnAnimationsDone();
    }
  }
  --m_passDepth;
  if (!running) m_animationsDone.Signal();
}

void CSurfScene::NotifyAnimations(int64_t seconds, int64_t microseconds) {
  CSurfHold anim(&m_animationLock);
  for (CSurf* s : m_animating) s->SetAnimationStartTime(seconds, microseconds);
}

int CSurfScene::WaitAnimationsDone() {
  if (!HasAnimating() || m_shutdown.load()) return 1;
  return m_clock->TimedWait(&m_animationsDone, 2000);
}

void CSurfScene::SleepUnlessShutdown(uint32_t ms) {
  if (!m_shutdown.load()) m_clock->TimedWait(&m_shutdownSignal, ms);
}

void CSurfScene::FinishScript(uint32_t ms) {
  if (ms > 100) SleepUnlessShutdown(ms - 100);
  WaitAnimationsDone();
}

void CSurfScene::Shutdown() {
  m_shutdown.store(true);
  m_shutdownSignal.Signal();
  m_animationsDone.Signal();
}

// --- Frame-rate requests ----------------------------------------------------------------

void CSurfScene::AddFrameRateRequest(const void* requester, uint32_t intervalMs) {
  {
    CSurfHold misc(&m_miscLock);
    if (m_frameRequests.size() >= kMaxFrameRequests) return;
    m_frameRequests.push_back(FrameRequest{requester, intervalMs});
    m_frameRequestCount.store(m_frameRequests.size(), std::memory_order_release);
    // A 0 ms request sets no pace of its own (it still counts as a request).
    if (intervalMs > 0 && (m_frameInterval == 0 || intervalMs < m_frameInterval))
      m_frameInterval = intervalMs;
  }
  if (m_host) m_host->WakeFrame();
}

void CSurfScene::RemoveFrameRateRequest(const void* requester) {
  CSurfHold misc(&m_miscLock);
  size_t before = m_frameRequests.size();
  m_frameRequests.erase(
      std::remove_if(m_frameRequests.begin(), m_frameRequests.end(),
                     [&](const FrameRequest& r) { return r.requester == requester; }),
      m_frameRequests.end());
  if (m_frameRequests.size() != before) RecomputeFrameInterval();
  m_frameRequestCount.store(m_frameRequests.size(), std::memory_order_release);
}

void CSurfScene::RecomputeFrameInterval() {
  uint32_t smallest = 0;
  for (const FrameRequest& r : m_frameRequests) {
    if (r.interval > 0 && (smallest == 0 || r.interval < smallest)) smallest = r.interval;
  }
  m_frameInterval = smallest;
}

uint32_t CSurfScene::GetFrameInterval() {
  CSurfHold misc(&m_miscLock);
  return m_frameInterval;
}

// --- Garbage --------------------------------------------------------------------------

void CSurfScene::AddToGarbage(CSurf* surface) {
  if (!surface) {
    fprintf(stderr, "ERROR: NULL SURF IN ADDTOGARBAGE\n");
    return;
  }
  CSurfHold render(&m_renderLock);
  // No animation or timer may still reach a discarded surface.
  surface->DetachTree();
  m_garbage.push_back(surface);
}

void CSurfScene::AddDIBToGarbage(CDIBDC32* item) {
  if (!item) {
    fprintf(stderr, "ERROR: NULL IMAGE IN ADDTOGARBAGE\n");
    return;
  }
  CSurfHold render(&m_renderLock);
  m_imageGarbage.push_back(item);
}

void CSurfScene::AddRenderObjectToGarbage(void* object, ReleaseFn release) {
  if (!object || !release) return;
  CSurfHold misc(&m_miscLock);
  m_renderGarbage.push_back(RenderGarbage{object, release});
}

void CSurfScene::ReleaseGraphics() {
  CSurfHold render(&m_renderLock);
  if (m_root) m_root->ReleaseGraphics();
}

CResourceManager* CSurfScene::GetResourceManager() {
  return m_host ? m_host->GetResourceManager() : nullptr;
}

void CSurfScene::EmptyGarbage(bool keepBusy) {
  CSurfHold render(&m_renderLock);
  // Deleting a surface may queue more (its destructor's hand-overs), so the
  // list is taken whole until it stays empty.
  std::vector<CSurf*> kept;
  while (!m_garbage.empty()) {
    std::vector<CSurf*> doomed;
    doomed.swap(m_garbage);
    for (CSurf* s : doomed) {
      if (s->SubtreeStillInUse() && keepBusy)
        kept.push_back(s);
      else
        delete s;
    }
  }
  m_garbage.swap(kept);
  if (!m_imageGarbage.empty()) {
    std::vector<CDIBDC32*> images;
    images.swap(m_imageGarbage);
    for (CDIBDC32* item : images) item->Release();
    if (m_root && !m_destroying) m_root->ReleaseGraphics();
  }
  std::vector<RenderGarbage> objects;
  {
    CSurfHold misc(&m_miscLock);
    objects.swap(m_renderGarbage);
  }
  for (const RenderGarbage& g : objects) g.release(g.object);
}

size_t CSurfScene::GarbageCount() {
  CSurfHold render(&m_renderLock);
  CSurfHold misc(&m_miscLock);
  return m_garbage.size() + m_imageGarbage.size() + m_renderGarbage.size();
}

void CSurfScene::OnSurfaceDeleted(CSurf* surface) {
  // The counts spare a freed tree three locks per surface when the lists
  // are empty (a surface is never added to them while it is being deleted).
  if (m_frameRequestCount.load(std::memory_order_acquire)) RemoveFrameRateRequest(surface);
  if (surface != m_root && m_animatingCount.load(std::memory_order_acquire))
    RemoveAnimatingSurface(surface);
  // A timer holds a plain pointer to its surface.
  if (m_timerCount.load(std::memory_order_acquire)) RemoveTimers(surface);
  CSurfHold render(&m_renderLock);
  ++m_deletions;
  if (m_focus == surface) m_focus = nullptr;
  if (m_host) m_host->OnSurfaceDeleted(surface);
  for (auto& list : m_layers) EraseAll(list, surface);
}

// --- Layer lists ------------------------------------------------------------------------

int CSurfScene::LayerIndex(uint32_t selector) const {
  switch (selector) {
    case 0x10000:
      return 0;
    case 0x20000:
      return 1;
    case 0x30000:
      return 2;
    case 0x40000:
      return 3;
    default:
      return -1;
  }
}

void CSurfScene::AddToLayerList(uint32_t selector, CSurf* surface) {
  int i = LayerIndex(selector);
  if (i < 0 || !surface) return;
  CSurfHold render(&m_renderLock);
  if (m_layers[i].size() < kLayerMembers) m_layers[i].push_back(surface);
}

void CSurfScene::ClearLayerList(uint32_t selector) {
  int i = LayerIndex(selector);
  if (i < 0) return;
  CSurfHold render(&m_renderLock);
  m_layers[i].clear();
}

void CSurfScene::UpdateLayerList(uint32_t selector) {
  int i = LayerIndex(selector);
  if (i < 0) return;
  CSurfHold render(&m_renderLock);
  std::vector<CSurfText*> members;
  for (CSurf* s : m_layers[i])
    if (CSurfText* t = dynamic_cast<CSurfText*>(s)) members.push_back(t);
  m_layers[i].clear();
  if (members.empty()) return;
  int32_t fit[2] = {INT32_MAX, INT32_MAX};
  for (CSurfText* t : members)
    for (int o = 0; o < 2; o++) fit[o] = std::min(fit[o], t->FitFontSize(o));
  for (CSurfText* t : members) {
    // A member drawn before at another size needs a new texture.
    if (t->GetLineHeight(0) != fit[0] || t->GetLineHeight(1) != fit[1]) {
      t->SetLineHeight(0, fit[0]);
      t->SetLineHeight(1, fit[1]);
      t->SetFlags(t->GetFlags() | CSurfText::kFlagStale);
      t->Invalidate();
    }
  }
}

std::vector<CSurf*> CSurfScene::GetLayerList(uint32_t selector) {
  int i = LayerIndex(selector);
  if (i < 0) return {};
  CSurfHold render(&m_renderLock);
  return m_layers[i];
}

// --- Focus ----------------------------------------------------------------------------------

void CSurfScene::SetFocusSurface(CSurf* edit) {
  CSurfHold render(&m_renderLock);
  CSurf* previous = m_focus;
  m_focus = edit;
  if (previous && previous != edit) previous->KillFocus();
}

void CSurfScene::ClearFocusSurface(CSurf* edit) {
  CSurfHold render(&m_renderLock);
  if (m_focus == edit) m_focus = nullptr;
}

void CSurfScene::QueueFocusIn(CSurf* edit) {
  if (m_host && edit) m_host->QueueFocusIn(edit);
}

void CSurfScene::QueueFocusOut(CSurf* edit) {
  if (m_host && edit) m_host->QueueFocusOut(edit);
}

void CSurfScene::SendReport(CQVMSG* msg) {
  if (m_host && msg) m_host->SendReport(msg);
}

// --- One frame --------------------------------------------------------------------------------

int CSurfScene::Frame() {
  CSurfHold render(&m_renderLock);
  AnimationPass();
  TimerPass();
  // Any frame-rate request keeps frames coming, whatever its interval.
  int draw = CheckRedraw() || HasFrameRequests();
  if (draw) {
    TakePictures();
    RenderScreen();
  }
  return draw;
}

void CSurfScene::RenderScreen() {
  CSurfHold render(&m_renderLock);
  EmptyGarbage(true);
  if (m_beforeDraw) m_beforeDraw(m_beforeDrawArg);
  DrawTree();
  if (m_afterTree && m_root) {
    RenderContext ctx = TreeContext();
    m_afterTree(m_afterTreeArg, ctx);
  }
  CGraphicStore::FlushDeletes();
}

RenderContext CSurfScene::TreeContext() const {
  RenderContext ctx;
  ctx.orientation = m_orientation;
  ctx.transitionPhase = m_phase;
  ctx.transitionProgress = m_progress;
  ctx.offsetX = m_originX;
  ctx.offsetY = m_originY;
  return ctx;
}

void CSurfScene::DrawTree() {
  CSurfHold render(&m_renderLock);
  if (!m_root) return;
  RenderContext ctx = TreeContext();
  m_root->SetFlags(m_root->GetFlags() & ~SURF_FLAG_REDRAW);
  DrawRootChildren(m_root, ctx);
}
