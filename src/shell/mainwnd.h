// CMainWnd: the root surface of the configurator and its hub. It owns the
// surface scene rooted at itself and answers the scene's host calls; it runs
// the frame loop (the animation thread), the message thread and the
// main-thread procedures, lays out size changes and turns the shell's input
// into surface events. The platform shell reaches it through CShellBridge's
// other side and it reaches the shell only through its CShellBridge.
//
// Locks: the scene's render-tree, animation and timer locks in that order;
// m_queueLock guards the message queue and the procedure queue and is never
// held while a message or a procedure runs, so dispatch (which takes the
// render-tree lock) and procedures (which may take it) never nest the two in
// opposite orders.
#pragma once

#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/socketsink.h"
#include "surf/surf_rect.h"
#include "surf/surfhost.h"
#include "util/qvsemaphore.h"

class CQVMSG;
class CShellBridge;
class CSurfClock;
class CSurfScene;

// A procedure queued to run once on the animation thread; the main window
// frees it after its run.
class CMainThreadProc {
 public:
  virtual ~CMainThreadProc() {}
  virtual void Run() {}
};

// Gives (flag 1) or takes (flag 0) the keyboard focus of an edit surface.
class CEditTextFocusProc : public CMainThreadProc {
 public:
  CEditTextFocusProc(CSurf* edit, int flag) : m_edit(edit), m_flag(flag) {}
  void Run() override;

 private:
  CSurf* m_edit;
  int m_flag;
};

// Of the second flags word: purge deleted children before the next frame.
constexpr uint32_t MAINWND_FLAG2_PURGE = 0x80000000u;

class CMainWnd : public CSurfRect, public CSocketSink, public CSurfHost {
 public:
  enum {
    kMaxProcs = 8,
    kMaxQueuedMessages = 32,
    kIdleWaitMs = 1000,
    kFrameMs = 20,
    kSizeDebounceMs = 51,
    kMessageIdleMs = 1000,
  };
  enum { RUN_SESSION = 1, RUN_ANIMATION = 2 };

  // clock null: the system clock. The bridge is not owned.
  CMainWnd(CShellBridge* bridge, uint32_t scale, CSurfClock* clock = nullptr);
  ~CMainWnd() override;

  // Stops the animation thread and ends the message thread (a message
  // being dispatched runs to its end; queued ones are dropped). A class
  // that overrides what the threads call runs it in its own destructor;
  // the destructor runs it again, which then does nothing.
  void Shutdown();

  CSurfScene* GetScene() const { return m_scene.get(); }
  CShellBridge* GetBridge() const { return m_bridge; }
  uint32_t GetScale() const { return m_scale; }

  // --- Surface overrides --------------------------------------------------------
  void SetFlags(uint32_t flags) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  void OnAnimation(CSurfAnimation* animation) override;

  // --- CSurfHost ------------------------------------------------------------------
  void SendReport(CQVMSG* msg) override;
  void WakeFrame() override { WakeAnimation(); }
  void PlayClickSound() override {}
  void SetVolume(int channel, int percent) override { m_volume = percent; }
  int GetVolume() override { return m_volume; }
  void QueueFocusIn(CSurf* edit) override;
  void QueueFocusOut(CSurf* edit) override;
  void CloseTextEntry(uint32_t surfaceId, uint32_t flag, const CQVString& text) override {}
  int ScaleDisplayLength(int n) override { return n * (int)m_scale; }
  void SetViewport() override;
  uint32_t GetScreenFramebuffer() override { return 0; }
  CResourceManager* GetResourceManager() override { return nullptr; }
  uint32_t GetControllerVersion() override { return 0; }
  void OnRootCustomMessage(CQVMSG* msg) override {}

  // --- Services ---------------------------------------------------------------------
  // Signals the wake semaphore unless a pass runs (it redraws anyway).
  void WakeAnimation();
  // False with kMaxProcs queued (the procedure is then deleted). Takes
  // ownership.
  bool QueueMainThreadProc(CMainThreadProc* proc);
  int CountMainThreadProcs();
  // Stores a new orientation-0 size (already scaled) and lays it out at
  // least kSizeDebounceMs later.
  void SetSize(uint32_t width, uint32_t height);
  // The shell's size, multiplied by the scale; nothing when unchanged.
  void SetViewportSize(uint32_t width, uint32_t height);
  // A message to the controller; the link in the programs.
  virtual void SendToController(CQVMSG* msg);

  // --- Frame loop ---------------------------------------------------------------------
  void StartAnimationThread();
  // Clears the run bit and waits for the thread; on the main thread of a
  // shell the waiting runs the shell's pending calls (see SetMainWait).
  void StopAnimationThread();
  // One pass of the animation thread; frameStart is the thread's frame
  // start (monotonic ms) and is updated. The wait it used, in ms.
  uint32_t AnimationStep(uint32_t* frameStart);
  // Asks the shell to redraw when something is dirty, a build is 501 ms old
  // or a frame-rate request exists; 1 when it did.
  int CheckRedraw();
  // Called by the shell from inside InvalidateDisplay, GL context current.
  void RenderScreen();
  void OnOrientationChange(uint32_t index, uint32_t width, uint32_t height,
                           const uint32_t* insets = nullptr);
  const float* GetProjection() const { return m_projection; }
  const float* GetView() const { return m_view; }
  uint32_t GetInset(int i) const { return m_insets[i]; }

  // --- Message thread -----------------------------------------------------------------
  // Queues a copy of msg for the message thread and starts the thread when
  // none runs. False when the queue is full.
  bool QueueMessage(CQVMSG* msg);
  // Runs one received message (the dispatcher); the base drops it.
  virtual void DispatchMessage(CQVMSG* msg) {}
  bool IsMessageThreadRunning();

  // --- Input from the shell (main thread) ------------------------------------------
  void OnMouseDown(int x, int y, uint32_t flags);
  int OnMouseMove(int x, int y, uint32_t flags);
  void OnMouseUp(int x, int y, uint32_t flags);
  using CSurfRect::OnMouseWheel;
  void OnMouseWheel(int x, int y, int delta);
  using CSurfRect::OnChar;
  void OnChar(uint32_t character);
  int OnKey(uint32_t key);

  // How a stop waits for a thread on the main thread: wait(done) must
  // return once done() holds, running the shell's pending main-thread calls
  // meanwhile. Without one the stop polls.
  void SetMainWait(std::function<void(const std::function<bool()>&)> wait) {
    m_mainWait = std::move(wait);
  }

 protected:
  void RunAnimationThread();
  void RunMessageThread();
  void WaitFor(const std::function<bool()>& done);
  uint32_t Now();
  void SendPair(uint16_t id, uint32_t a, uint32_t b, int count);
  // A shell point in window pixels: scaled, and flipped from bottom-up.
  SurfPoint FromShell(int x, int y, int index, bool flip);

  CShellBridge* m_bridge;
  uint32_t m_scale;
  std::unique_ptr<CSurfScene> m_scene;
  std::atomic<uint32_t> m_runFlags{RUN_SESSION | RUN_ANIMATION};
  std::atomic<int> m_passRunning{0};
  int m_volume = 50;
  uint32_t m_insets[4] = {0, 0, 0, 0};
  uint32_t m_sizeStamp = 0;
  uint32_t m_pendingWidth = 0, m_pendingHeight = 0;
  // The size-change and swipe marks live here, not in the state flags
  // word, whose bits 11 and 12 the surface core uses for itself.
  bool m_sizePending = false;  // render-tree lock
  bool m_swipeTracking = false;
  SurfPoint m_swipeStart;
  float m_view[16], m_model[16], m_projection[16], m_viewProjection[16];

  CQVAutoSemaphore m_wake;
  CQVAutoSemaphore m_messageSignal;
  // Signalled as each thread ends, for stops that wait without a shell.
  CQVAutoSemaphore m_threadEnded;

  std::mutex m_queueLock;
  std::vector<CMainThreadProc*> m_procs;
  std::deque<CQVMSG*> m_messages;
  bool m_messageThreadRunning = false;  // under m_queueLock

  bool m_closing = false;  // under m_queueLock
  std::atomic<int> m_messageThreadAlive{0};
  // The thread objects; only starters and the destructor touch them.
  std::mutex m_threadLock;
  std::thread m_animationThread;
  std::thread m_messageThread;
  std::atomic<int> m_animationThreadRunning{0};
  std::function<void(const std::function<bool()>&)> m_mainWait;
};

// The main window global: set from the end of construction to destruction.
CMainWnd* GetMainWnd();
// n times the main window's scale; n without a main window.
uint32_t ScaleDisplayLength(uint32_t n);
