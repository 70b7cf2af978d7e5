// CSurfScene: the windowless half of the main window. It holds the root of
// the surface tree (a CSurfRect with id 0 that the owner makes), the three
// locks, the timer and animating lists with their passes, the garbage lists,
// frame-rate requests, layer lists, the keyboard focus, the display
// orientation, the deferred redraw after a tree build and one frame of the
// render path. The main window owns it and implements CSurfHost; tests use
// a recording host and a clock they advance. One scene is installed as the
// process-wide scene (SetSurfScene); surface code checks it for none.
//
// Lock order, once for the whole client: render-tree lock, then animation
// lock, then timer lock, then any object's own lock. A frame holds the
// render-tree lock over both passes and the draw, because a pass may relink
// children and frees what the draw reads.
//
// Guarded fields:
// - render-tree lock: the tree and its id index, the surface and image
//   garbage, the focus, the layer lists, the deferred-redraw state, the
//   deletion counter;
// - animation lock: the animating list;
// - timer lock: the timer list;
// - m_miscLock (a leaf): the frame-rate requests and the render-object
//   garbage, which other threads hand over without the tree;
// - none (atomic): a redraw request waiting for the render-tree lock.
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "gl/rendercontext.h"
#include "graphics/graphicshost.h"
#include "surf/pictureredraws.h"
#include "surf/surfindex.h"
#include "util/qvcritical.h"
#include "util/qvsemaphore.h"

class CDIBDC32;
class CQVMSG;
class CSurf;
class CSurfClock;
class CSurfCursor;
class CQVRect;
class CSurfHost;
class CSurfTimer;
class CRectStack;

// Holds a lock for a scope (a null lock is not taken).
class CSurfHold {
 public:
  explicit CSurfHold(CQVCritical* lock) : m_lock(lock) {
    if (m_lock) m_lock->Lock();
  }
  ~CSurfHold() {
    if (m_lock) m_lock->Unlock();
  }
  CSurfHold(const CSurfHold&) = delete;
  CSurfHold& operator=(const CSurfHold&) = delete;

 private:
  CQVCritical* m_lock;
};

class CSurfScene : public CGraphicsHost {
 public:
  enum { kMaxFrameRequests = 64, kLayerMembers = 32, kLayerLists = 4 };
  // Milliseconds after a tree build at which the deferred redraw is due.
  static constexpr uint32_t kBuildRedrawMs = 501;

  // The host and the clock must outlive the scene; a null clock is the
  // system clock.
  CSurfScene(CSurfHost* host, CSurfClock* clock);
  ~CSurfScene() override;
  CSurfScene(const CSurfScene&) = delete;
  CSurfScene& operator=(const CSurfScene&) = delete;

  // The root (id 0); the scene owns it from here on and deletes it last.
  // The root and whatever is linked below it make up the id index.
  void SetRoot(CSurf* root);
  CSurf* GetRoot() const { return m_root; }
  CSurfHost* GetHost() const { return m_host; }
  CSurfClock* GetClock() const { return m_clock; }

  // --- Locks ------------------------------------------------------------------
  CQVCritical* GetRenderLock() override { return &m_renderLock; }
  CQVCritical* GetAnimationLock() { return &m_animationLock; }
  CQVCritical* GetTimerLock() { return &m_timerLock; }

  // --- Orientation ----------------------------------------------------------------
  uint32_t GetOrientation() const { return m_orientation; }
  void SetOrientation(uint32_t index, uint32_t phase, int32_t progress);
  uint32_t GetTransitionPhase() const { return m_phase; }
  int32_t GetTransitionProgress() const { return m_progress; }

  // --- Redraw ----------------------------------------------------------------------
  // The root's redraw flag and a wake of the frame loop; any thread, with
  // or without the render-tree lock. While another thread holds that lock
  // the flag is set by the next CheckRedraw.
  void RequestRedraw();
  // A picture source (a camera) has a new picture: any thread, without the
  // render-tree lock. Several sources' pictures are drawn together
  // (CPictureRedraws); the frame loop is woken when they are due, or to
  // shorten its wait to that.
  void RequestPictureRedraw(const void* source);
  // Milliseconds until waiting pictures are due (0 when they are);
  // CPictureRedraws::kNone when none wait.
  uint32_t PictureRedrawDueIn();
  // The frame loop draws a frame now: every picture that arrived is in it.
  void TakePictures();
  // After a tree build: redraw at the latest kBuildRedrawMs later (the
  // frame loop is woken to shorten its wait to that).
  void MarkBuild();
  // Milliseconds until a build's deferred redraw is due, 0 when it is;
  // kNoDeferredRedraw when none is pending.
  static constexpr uint32_t kNoDeferredRedraw = 0xFFFFFFFF;
  uint32_t DeferredRedrawDueIn();
  void ClearDeferredRedraw();
  // Turns a pending request from another thread, due pictures and a due
  // deferred redraw into the root's redraw flag; true when the root asks for a frame.
  int CheckRedraw();

  // --- Timers ------------------------------------------------------------------------
  void AddTimer(CSurf* owner, uint32_t periodMs, uint32_t repeat);
  void RemoveTimers(CSurf* owner);
  int CountTimers(CSurf* owner);
  int HasTimers();
  // Ticks every timer once with one wall-clock reading, newest first. Timers
  // added during the pass start with the next pass; a timer removed during
  // the pass is not touched again. The callbacks run without the timer lock
  // (the caller holds the render-tree lock).
  void TimerPass();

  // --- Animating surfaces --------------------------------------------------------------
  void AddAnimatingSurface(CSurf* surface);
  void RemoveAnimatingSurface(CSurf* surface);
  int IsAnimating(CSurf* surface);
  int HasAnimating();
  void AnimationPass();
  void NotifyAnimations(int64_t seconds, int64_t microseconds);
  void ResetAnimationsDone() { m_animationsDone.Reset(); }
  // True when the animations ended within 2000 ms (or none ran, or the
  // scene shuts down).
  int WaitAnimationsDone();
  // A script's wait through the scene's clock; ends early at Shutdown.
  void SleepUnlessShutdown(uint32_t ms);
  // The waiting half of a script of message 20121 lasting ms: a sleep of
  // ms - 100, then the animations-done wait. Runs without the scene's locks,
  // so frames go on meanwhile.
  void FinishScript(uint32_t ms);
  // Ends the waits of scripts (message 20121) at once, now and later: the
  // owner calls it before it joins the thread that handles messages.
  void Shutdown();

  // --- Highlight cursor (the cursor work fills these in) -------------------------
  // Moves the highlight cursor to a surface found by id from the root.
  // Asks the target's ancestors to scroll it into view (a non-zero answer
  // is the duration), then moves the cursor with inset insetBase - shape1
  // and gives it the shape (mode, shape1, shape2). Nothing for a missing id.
  void MoveCursorTo(uint32_t id, int32_t mode, uint32_t shape1, int32_t insetBase, uint32_t shape2,
                    uint32_t ms);
  void SetCursorRect(const CQVRect& rect, uint32_t ms);
  CSurf* GetCursorSurface();
  CSurfCursor* GetCursor() const { return m_cursor; }

  // --- Press lock-out (render-tree lock) -------------------------------------------------
  static constexpr uint32_t kUserInputMs = 5001;
  // Starts a lock-out at the current monotonic time.
  void MarkUserInput();
  // 1 while a lock-out started less than kUserInputMs ago; else ends it.
  int IsUserInputRecent();
  // Ends a lock-out at once.
  void ClearUserInput() { m_userInputMark = 0; }

  // --- Frame-rate requests ------------------------------------------------------------
  void AddFrameRateRequest(const void* requester, uint32_t intervalMs);
  void RemoveFrameRateRequest(const void* requester);
  // Smallest interval above 0 (0 when no request has one): the frame
  // loop waits at most that long between passes.
  uint32_t GetFrameInterval();
  // While any request is held, whatever its interval, every pass redraws.
  bool HasFrameRequests() const { return m_frameRequestCount.load(std::memory_order_acquire) > 0; }

  // --- Garbage --------------------------------------------------------------------------
  // A detached surface, freed at the start of the next frame. The list
  // grows as needed: a surface left out would never be freed.
  void AddToGarbage(CSurf* surface);
  void AddDIBToGarbage(CDIBDC32* item) override;
  // A render object released on the render thread at the next frame.
  using ReleaseFn = void (*)(void* object);
  void AddRenderObjectToGarbage(void* object, ReleaseFn release);
  void ReleaseGraphics() override;
  CResourceManager* GetResourceManager() override;
  // Render thread, render-tree lock held or taken: frees the queued
  // surfaces, images and render objects. With keepBusy (a frame), a surface
  // whose subtree is still in use (CSurf::StillInUse) stays queued, so that
  // no frame waits for a thread; without it (tear-down) everything goes.
  void EmptyGarbage(bool keepBusy = false);
  size_t GarbageCount();

  // Surfaces deleted so far: caches that keep surface pointers compare it
  // and drop their pointers when it changed.
  uint64_t GetDeletionCount() const { return m_deletions; }
  // Called by every surface's destructor.
  void OnSurfaceDeleted(CSurf* surface);

  // --- Layer lists (font-size groups 0x10000 .. 0x40000) -----------------------------
  void AddToLayerList(uint32_t selector, CSurf* surface);
  void ClearLayerList(uint32_t selector);
  // Fits every text member of the list in both orientations, gives every
  // member each orientation's smallest size as its line height, then
  // empties the list.
  void UpdateLayerList(uint32_t selector);
  // The members (a deleted surface leaves its list at once).
  std::vector<CSurf*> GetLayerList(uint32_t selector);

  // --- Focus ------------------------------------------------------------------------------
  void SetFocusSurface(CSurf* edit);
  void ClearFocusSurface(CSurf* edit);
  CSurf* GetFocusSurface() const { return m_focus; }
  void QueueFocusIn(CSurf* edit);
  void QueueFocusOut(CSurf* edit);

  // --- Reports ------------------------------------------------------------------------------
  void SendReport(CQVMSG* msg);

  // --- One frame ----------------------------------------------------------------------------
  // Both passes, then, when the root asks for a frame, the render path.
  // Holds the render-tree lock throughout. Returns 1 when it drew.
  int Frame();
  // Render thread, GL context current: garbage, the tree from the root with
  // a fresh render context and clip stack, the graphic store's deferred GL
  // deletions.
  void RenderScreen();
  // Optional hook run by RenderScreen between the garbage and the tree
  // (the frame buffer and its clear).
  // Where the tree's drawing starts on the screen (render-tree lock): the
  // viewer's margins; (0, 0) unless set.
  void SetDrawOrigin(int32_t x, int32_t y) {
    m_originX = x;
    m_originY = y;
  }
  void SetBeforeDraw(void (*fn)(void* arg), void* arg) {
    m_beforeDraw = fn;
    m_beforeDrawArg = arg;
  }
  // Optional hook run by RenderScreen right after the tree, with a fresh
  // copy of the tree's render context (its origin as set).
  void SetAfterTree(void (*fn)(void* arg, RenderContext& ctx), void* arg) {
    m_afterTree = fn;
    m_afterTreeArg = arg;
  }
  // Draws the tree into whatever is bound (render-tree lock held).
  void DrawTree();
  // The screen's view-projection for a display of width x height: a
  // perspective whose plane z = 0 shows the tree's pixels, y down.
  static void ScreenProjection(float* out, int32_t width, int32_t height);

 private:
  struct FrameRequest {
    const void* requester;
    uint32_t interval;
  };
  struct RenderGarbage {
    void* object;
    ReleaseFn release;
  };
  int LayerIndex(uint32_t selector) const;
  void MakeCursor();
  void RecomputeFrameInterval();

  CSurfHost* m_host;
  CSurfClock* m_clock;
  CSurfIdIndex m_ids;  // outlives the root, which the destructor deletes
  CSurf* m_root = nullptr;
  CSurfCursor* m_cursor = nullptr;  // made with the root, deleted before it
  uint32_t m_userInputTime = 0;
  int m_userInputMark = 0;

  CQVCritical m_renderLock;
  CQVCritical m_animationLock;
  CQVCritical m_timerLock;
  CQVCritical m_miscLock;

  uint32_t m_orientation = 0;
  uint32_t m_phase = 0;
  int32_t m_progress = 0;
  uint32_t m_buildTime = 0;
  // A redraw asked for while another thread held the render-tree lock.
  std::atomic<bool> m_redrawRequested{false};
  CPictureRedraws m_pictures;

  std::vector<CSurfTimer*> m_timers;  // newest first
  // Sizes of the three lists, read without their locks by OnSurfaceDeleted.
  std::atomic<size_t> m_timerCount{0};
  std::atomic<size_t> m_animatingCount{0};
  std::atomic<size_t> m_frameRequestCount{0};
  int m_timerPassDepth = 0;
  std::vector<CSurf*> m_animating;
  std::vector<CSurf*> m_passList;  // the animation pass's copy of the list
  int m_passDepth = 0;
  uint64_t m_animatingRemovals = 0;
  CQVSemaphore m_animationsDone{1};
  CQVSemaphore m_shutdownSignal{1};
  std::atomic<bool> m_shutdown{false};

  std::vector<FrameRequest> m_frameRequests;
  uint32_t m_frameInterval = 0;

  std::vector<CSurf*> m_garbage;
  std::vector<CDIBDC32*> m_imageGarbage;
  std::vector<RenderGarbage> m_renderGarbage;

  uint64_t m_deletions = 0;
  std::vector<CSurf*> m_layers[kLayerLists];

  CSurf* m_focus = nullptr;
  int m_destroying = 0;

  // A fresh render context of the tree's orientation, transition and
  // origin (render-tree lock).
  RenderContext TreeContext() const;
  void (*m_beforeDraw)(void*) = nullptr;
  int32_t m_originX = 0, m_originY = 0;  // render-tree lock
  void* m_beforeDrawArg = nullptr;
  void (*m_afterTree)(void*, RenderContext&) = nullptr;
  void* m_afterTreeArg = nullptr;
};

// Draws the root's children with the screen's matrix (surf_render.cpp).
void DrawRootChildren(CSurf* root, RenderContext& ctx);
// Draws a surface kept outside the root's child list (the viewer's header
// bar) with the root's matrix and the context's origin, over the tree.
void DrawOverRoot(CSurf* root, CSurf* surface, int alpha, RenderContext& ctx);

CSurfScene* GetSurfScene();
void SetSurfScene(CSurfScene* scene);
// n points in pixels: n times the scene host's display scale; n without a
// scene or host.
int SurfDisplayLength(int n);
