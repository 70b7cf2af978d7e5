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
// opposite orders; a surface's deletion takes it under the render-tree lock
// to disarm the procedures that name the surface.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/mainwndhook.h"
#include "comm/socketsink.h"
#include "graphics/graphicshost.h"
#include "launcher/launcherhost.h"
#include "media/captureindicator.h"
#include "platform/programkind.h"
#include "shell/filetransfer.h"
#include "surf/surf_rect.h"
#include "surf/surfhost.h"
#include "util/qvsemaphore.h"

class CAudioDeviceFactory;
class CAudioRecorder;
struct CCameraFrame;
class CFrameSource;
class CYUVDIB;
struct NV12Image;
class CClientAudioPlayer;
class CFontSwitch;
class CIntercomHub;
class CLinkReports;
class CLocalDeviceService;
struct LocalDeviceFolders;
class CQVMSG;
class CResourceManager;
class CRTSPAudio;
class CRTSPServer;
class CShellBridge;
class CSoundSlots;
class CSurfDispatch;
class CTURNStreamPool;

// The resource cache; the main window makes one when none exists and deletes
// the one it made.
CResourceManager* GetResourceCache();
void SetResourceCache(CResourceManager* cache);
class CSurfClock;
class CSurfScene;

// A procedure queued to run once on the animation thread; the main window
// frees it after its run.
class CMainThreadProc {
 public:
  virtual ~CMainThreadProc() {}
  virtual void Run() {}
  // A surface is being deleted (render-tree lock and queue lock held): a
  // procedure that names it must not reach it when it runs.
  virtual void OnSurfaceDeleted(CSurf* surface) {}
};

// Gives (flag 1) or takes (flag 0) the keyboard focus of an edit surface.
class CEditTextFocusProc : public CMainThreadProc {
 public:
  CEditTextFocusProc(CSurf* edit, int flag) : m_edit(edit), m_flag(flag) {}
  void Run() override;
  void OnSurfaceDeleted(CSurf* surface) override;

 private:
  CSurf* m_edit;  // render-tree lock; null once the field is deleted
  int m_flag;
};

// Of the second flags word: purge deleted children before the next frame.
constexpr uint32_t MAINWND_FLAG2_PURGE = 0x80000000u;

// The devices the window's media parts use (none: no sound, no microphone).
struct CMainWndMedia {
  CAudioDeviceFactory* audio = nullptr;  // not owned
  // The microphone's recorder for the local media server (the voice unit in
  // the programs).
  std::function<std::unique_ptr<CAudioRecorder>(CIntercomHub*)> makeRecorder;
};

// Who a controller message goes to (CMainWnd::RouteOf).
enum DispatchOwner : uint8_t {
  OWNER_NONE = 0,       // ignored
  OWNER_SURFACES,       // CSurfDispatch (and 20300 with a target)
  OWNER_GRAPHIC_STORE,  // the graphic store
  OWNER_FONTS,          // CFontSwitch
  OWNER_STREAM_POOL,    // the relay-stream pool
  OWNER_PLAYER,         // the client audio player's entries
  OWNER_SOUNDS,         // CSoundSlots
  OWNER_INTERCOM,       // CRTSPAudio (20158, 21225, 20300 sub-code 3)
  OWNER_MEDIA_SERVER,   // CRTSPServer (20162, other 20300 sub-codes)
  OWNER_STUN_TABLE,     // 20300 sub-code 8
  OWNER_WINDOW,         // the window's own rows
  OWNER_FILES,          // file prompts, downloads and uploads
  OWNER_DEVICE,         // the local device service
  OWNER_COUNT
};

// The window is also the link's first receiver (CMainWndHook and its own
// registered sink: both OnMessage calls are one operation), the graphic
// store's host and the launcher's host; it installs itself as each while it
// lives.
class CMainWnd : public CSurfRect,
                 public CSocketSink,
                 public CSurfHost,
                 public CGraphicsHost,
                 public CMainWndHook,
                 public CLauncherHost,
                 public CCameraControl {
 public:
  enum {
    kMaxProcs = 8,
    kMaxQueuedMessages = 32,
    kIdleWaitMs = 1000,
    kFrameMs = 20,
    kSizeDebounceMs = 51,
    kMessageIdleMs = 1000,
  };
  enum { kSessionPumpMs = 50, kUploadPumpMs = 10 };
  static constexpr const char* kWindowTitle = "OVRA Configurator";
  static constexpr const char* kViewerWindowTitle = "Vesk/OVRA";
  // The program's window title (platform/programkind.h).
  static const char* WindowTitle();
  // Run flags: the session and animation threads may run, the controller
  // ended the session (20169), the session is paused.
  enum { RUN_SESSION = 1, RUN_ANIMATION = 2, RUN_ENDED_BY_CONTROLLER = 0x10, RUN_PAUSED = 0x20 };

  // clock null: the system clock. The bridge is not owned. Builds the
  // window, registers it with the link and installs it as the link's hook,
  // the graphics host and the launcher host; with bridge->IsContextCurrent()
  // it also builds the shader set. Loads the icons and sets the title.
  // media null: no audio devices and no microphone.
  CMainWnd(CShellBridge* bridge, uint32_t scale, CSurfClock* clock = nullptr,
           const CMainWndMedia* media = nullptr);
  ~CMainWnd() override;

  // The first screen, right after construction (a constructor cannot start
  // a thread that calls operations a derived window overrides): with the
  // link connected the session thread starts, else the launch page shows.
  virtual void Open();

  // Stops the session and animation threads and ends the message thread (a
  // message being dispatched runs to its end; queued ones are dropped). A
  // class that overrides what the threads call runs it in its own
  // destructor; the destructor runs it again, which then does nothing.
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
  int OnPinchBegin(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers,
                   CRectStack& clip) override;
  int OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers) override;
  // The children, then the camera preview, the local media server and the
  // intercom receiver (OnMediaDisconnect).
  void OnDisconnect() override;
  // 20185 addressed to the window itself: sub-commands 0-2 go to the trace
  // windows (OnTraceMessage).
  void OnCustomMessage(CQVMSG* msg) override;
  // Every surface of the tree drops its cached images (also CGraphicsHost's).
  void ReleaseGraphics() override;

  // --- CSurfHost ------------------------------------------------------------------
  void SendReport(CQVMSG* msg) override;
  void WakeFrame() override { WakeAnimation(); }
  // The click sound of message 20128 (CSoundSlots), unless the player is
  // busy.
  void PlayClickSound() override;
  // The volume lives in the audio player (messages change it there too).
  void SetVolume(int channel, int percent) override;
  int GetVolume() override;
  void QueueFocusIn(CSurf* edit) override;
  void QueueFocusOut(CSurf* edit) override;
  void OnSurfaceDeleted(CSurf* surface) override;
  void CloseTextEntry(uint32_t surfaceId, uint32_t flag, const CQVString& text) override {}
  int ScaleDisplayLength(int n) override { return n * (int)m_scale; }
  void SetViewport() override;
  uint32_t GetScreenFramebuffer() override { return 0; }
  CResourceManager* GetResourceManager() override { return GetResourceCache(); }
  uint32_t GetControllerVersion() override { return 0; }
  void OnRootCustomMessage(CQVMSG* msg) override { OnCustomMessage(msg); }
  // 20135 from an image surface's relay stream: the dispatcher, on the
  // stream's thread.
  void HandleRelayedMessage(CQVMSG* msg) override { HandleMessage(msg); }

  // --- CGraphicsHost ----------------------------------------------------------------
  CQVCritical* GetRenderLock() override;
  void AddDIBToGarbage(CDIBDC32* item) override;
  void SetWindowTitle(const CQVString& title) override;
  void SetFlagsDeepOnRoot(uint32_t bits) override { SetFlagsDeep(bits); }
  void SetStateBit0() override;
  // Message 20156's volumes: the player's volume and second volume.
  void SetAudioValues(uint32_t value1, uint32_t value2) override;

  // --- CMainWndHook and the link's sink ------------------------------------------
  // Every received message: dispatched at once, or in queue mode 1 queued
  // for the message thread. A 20120 or 20125 first drops the queued copies
  // for the same surface (a dropped 20125 from the link is acknowledged
  // with 20203).
  void OnMessage(CQVMSG* msg) override;
  CSocketSink* GetSink() override { return this; }
  // A controller older than 8.8: a desktop notification, then (after
  // kVersionCloseMs, or at once when the session thread is being stopped)
  // the link's connection is closed. Blocks the dispatching thread.
  void ShowVersionError() override;
  static constexpr uint32_t kVersionCloseMs = 5000;
  // Message 20151's mode: 1 queues messages for the message thread.
  void SetQueueMode(uint32_t mode) { m_queueMode.store(mode); }
  uint32_t GetQueueMode() const { return m_queueMode.load(); }

  // --- CLauncherHost ------------------------------------------------------------------
  void StartSessionThread(const CQVString& title) override { StartSessionThread(); }
  // Any thread: the session thread's start takes only the thread lock.
  bool StartSessionThreadNow() override;
  void SignalExitApp(int status) override;
  void ClearLaunchPage() override;
  void ForgetLaunchPage(const void* page) override;
  void LaunchBrowser(const std::string& url) override;
  // One answer for the surfaces and the launcher.
  int IsActive() override { return 1; }
  int LoginType() override { return IsViewerProgram() ? 0 : 11; }
  CQVRect LauncherClientRect(int orientation) override;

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
  // True when it changed.
  virtual bool SetViewportSize(uint32_t width, uint32_t height);
  // A message to the controller; the link in the programs.
  virtual void SendToController(CQVMSG* msg);
  // An untaken surface to the garbage ("ERROR: NULL SURF IN ADDTOGARBAGE"
  // for none).
  void AddToGarbage(CSurf* surface);
  // Moves the highlight cursor to surface id (see CSurfScene::MoveCursorTo).
  void MoveCursorTo(uint32_t id, int32_t a, uint32_t b, int32_t c, uint32_t d, uint32_t ms);
  void SetCursorRect(const CQVRect& rect, uint32_t ms);
  // The selected text of the focused edit surface; empty without one.
  CQVString GetCopyText();
  CSurf* GetLaunchPage();
  // The local camera (mainwnd_camera.cpp): message 20161's size, offset and
  // positions (128, 0, 0 at first; size and offset clamped to kMaxCameraSide).
  // Start runs one capture (the camera_device setting) whose frames go to
  // the local media server and to the preview, drawn after the tree at
  // {offset, offset, size, size} from the lower left; stop ends it. Any
  // thread; neither waits for the main thread (the shell is told).
  enum { kMaxCameraSide = 4096 };
  void SetCameraParameters(uint32_t size, uint32_t offset, uint32_t positions);
  void StartCamera();
  void StartCamera(unsigned value) override { StartCamera(); }
  // The shell's answer whether the audio recorder may set up (0 without a
  // shell).
  int ShellIsReady();
  void StopCamera() override;
  bool IsCameraRunning();
  // The camera the next start opens (CFrameSource::Open's names); the
  // camera_device setting until set.
  void SetCameraDevice(const std::string& device);
  // Capture thread: one frame for the local media server (dropped while
  // there is none).
  virtual void OnCameraFrame(const CCameraFrame& frame);

  // The folders the local device service reads (the system's by default);
  // tests give theirs. Ends an open serial port.
  void SetLocalDeviceFolders(const LocalDeviceFolders& folders);
  CLocalDeviceService* GetLocalDevices() const { return m_devices; }

  // --- File requests (filetransfer.h) ------------------------------------------------
  // 20134, 20135 and 21205 from the dispatcher; the panels run on the
  // calling thread, which waits for them.
  void OnFileSaveRequest(CQVMSG* msg);
  void OnFileSaveData(CQVMSG* msg);
  void OnFileOpenRequest(CQVMSG* msg);
  CFileTransfer* GetFileTransfer() { return &m_files; }

  // --- Session thread -------------------------------------------------------------------
  // Starts the session thread unless it runs (run bit 0 set first).
  void StartSessionThread();
  // Clears run bit 0 and waits for the session thread (running the shell's
  // pending calls on its main thread, see SetMainWait); clears the pause.
  void StopSessionThread();
  bool IsSessionThreadRunning() const { return m_sessionThreadRunning.load() != 0; }
  uint32_t GetRunFlags() const { return m_runFlags.load(); }
  // Message 20169: the session loop ends at its next check.
  void EndSessionByController();
  // 20205 and the pause bit; after seconds the session thread closes the
  // link. Resume sends 20206 and clears the bit.
  void Pause(uint32_t seconds);
  void Resume();

  // --- Frame loop ---------------------------------------------------------------------
  void StartAnimationThread();
  bool IsAnimationThreadRunning() const { return m_animationThreadRunning.load() != 0; }
  // Clears the run bit and waits for the thread; on the main thread of a
  // shell the waiting runs the shell's pending calls (see SetMainWait).
  void StopAnimationThread();
  // One pass of the animation thread; frameStart is the thread's frame
  // start (monotonic ms) and is updated. The wait it used, in ms.
  uint32_t AnimationStep(uint32_t* frameStart);
  // Asks the shell to redraw when something is dirty, a build is 501 ms old
  // or a frame-rate request exists; 1 when it did.
  virtual int CheckRedraw();
  // Called by the shell from inside InvalidateDisplay, GL context current.
  virtual void RenderScreen();
  void OnOrientationChange(uint32_t index, uint32_t width, uint32_t height,
                           const uint32_t* insets = nullptr);
  // The window's size before its first screen (device pixels), laid out at
  // once as a settled size change is: each program's own layout, so that
  // a session started right away reports every display it has.
  void LayOutFirstSize(uint32_t width, uint32_t height) { OnSizeSettled(width, height); }
  const float* GetProjection() const { return m_projection; }
  const float* GetView() const { return m_view; }
  uint32_t GetInset(int i) const { return m_insets[i]; }

  // --- Message thread -----------------------------------------------------------------
  // Queues a copy of msg for the message thread and starts the thread when
  // none runs. False when the queue is full.
  bool QueueMessage(CQVMSG* msg);
  int CountQueuedMessages();
  // Runs one received message: the routing table's owner gets it.
  virtual void DispatchMessage(CQVMSG* msg);
  // The owner of a message: by id, and for 20300 by its target and
  // sub-code. Reads nothing (the payload is only looked at).
  static DispatchOwner RouteOf(const CQVMSG* msg);
  // The dispatcher on the calling thread (commands from a relay stream).
  void HandleMessage(CQVMSG* msg) { DispatchMessage(msg); }
  bool IsMessageThreadRunning();

  // --- Session start --------------------------------------------------------------
  // Sends the session start (20000, or 20002 in mode 1) as a query and
  // waits for the answer: its first u32, 0xFFFFFFFF without one.
  uint32_t InitSession(uint32_t sessionId, uint32_t screenWidth, uint32_t screenHeight,
                       uint32_t windowWidth, uint32_t windowHeight, uint32_t scale, uint32_t mode,
                       float floatScale);
  // The session start again with the kept session id; false without an
  // answer.
  bool RestartSession();
  uint32_t GetSessionId() const { return m_sessionId.load(); }
  // The interface whose IPv4 address the session start reports
  // (CSettings::NetworkInterface() until set).
  void SetNetworkInterface(const std::string& name);

  // --- Media parts ------------------------------------------------------------------
  CClientAudioPlayer* GetAudioPlayer() const { return m_player; }
  CSoundSlots* GetSoundSlots() const { return m_sounds; }
  CRTSPAudio* GetIntercom() const { return m_intercom; }
  CRTSPServer* GetMediaServer() const { return m_mediaServer; }
  CFontSwitch* GetFontSwitch() const { return m_fonts; }
  // Message 21221's rectangles (index 0 or 1; empty otherwise).
  CQVRect GetControllerRect(int index);

  // --- Input from the shell (main thread) ------------------------------------------
  void OnMouseDown(int x, int y, uint32_t flags);
  virtual int OnMouseMove(int x, int y, uint32_t flags);
  virtual void OnMouseUp(int x, int y, uint32_t flags);
  using CSurfRect::OnMouseWheel;
  void OnMouseWheel(int x, int y, int delta);
  using CSurfRect::OnChar;
  void OnChar(uint32_t character) { OnTypedChar(character, 0); }
  // A typed character with the edit texts' modifiers: bit 0 is Shift, which
  // turns Tab back to the previous field.
  virtual void OnTypedChar(uint32_t character, uint32_t modifiers);
  // Typed text (a paste, or what the keyboard typed since the last event
  // pass): each character reaches whichever surface has the focus at its
  // turn, as one OnTypedChar each would, and a focused edit text takes a
  // run of them in one pass. Without a focus each character goes to the
  // controller on its own.
  virtual void OnTypedText(const uint32_t* chars, size_t count, uint32_t modifiers);
  virtual int OnKey(uint32_t key);
  // The two-pointer twins of down and move (points bottom-up like a press).
  void OnPinchBeginFromShell(int x1, int y1, int x2, int y2);
  void OnPinchMoveFromShell(int x1, int y1, int x2, int y2);

  // How a stop waits for a thread on the main thread: wait(done) must
  // return once done() holds, running the shell's pending main-thread calls
  // meanwhile. Without one the stop polls.
  void SetMainWait(std::function<void(const std::function<bool()>&)> wait) {
    m_mainWait = std::move(wait);
  }

 protected:
  void RunAnimationThread();
  void RunMessageThread();
  // The session thread's body; a program's window may run its own loop.
  virtual void RunSocketThread();
  void RunSessionThread();
  // Starts body on thread unless running says it runs; the run bit is set
  // first. JoinThread waits for the end (see WaitFor) and joins.
  void StartThread(std::thread* thread, std::atomic<int>* running, uint32_t runBit,
                   void (CMainWnd::*body)());
  void JoinThread(std::thread* thread, std::atomic<int>* running);
  // Session hooks for the dispatcher's and the program's work; each runs on
  // the session thread. StartSession sends the session start (step 1).
  virtual void StartSession();
  // Once per cycle after the pump: the audio player's hook and upload
  // chunks.
  virtual void OnSessionCycle();
  // The pump's wait this cycle (shorter while an upload runs).
  virtual uint32_t SessionPumpMs();
  // First of the end-of-session steps: uploads, the serial port, trace
  // windows.
  virtual void OnSessionEnd();
  // The owner's entry for one routed message (recording owners in tests).
  virtual void Deliver(DispatchOwner owner, CQVMSG* msg);
  // The window's own rows (20001, 20155, 20161, 20169, 20226, 20247,
  // 21129, 21221).
  void OnOwnMessage(CQVMSG* msg);
  // Message 21127: the local device service (localdevice.h).
  virtual void OnLocalDeviceRequest(CQVMSG* msg);
  // One take of the queue lock for a received message: with coalesce, the
  // queued copies of a 20120/20125 for the same surface are dropped (the
  // ids of the dropped 20125s that need an acknowledgement go to acks, at
  // most kMaxQueuedMessages); with queue, a copy of msg is appended when
  // there is room and no acknowledgement has to go out first. Returns
  // whether msg was queued; *start/*wake tell the caller to start or wake
  // the message thread (StartOrWakeMessageThread) after the lock.
  bool TakeInLocked(CQVMSG* msg, bool coalesce, bool queue, uint32_t* acks, int* ackCount,
                    bool* start, bool* wake);
  void StartOrWakeMessageThread(bool start, bool wake);
  // An owned copy of msg for the queue, made in a spare slot when one is
  // kept (queue lock held); null when the copy cannot be made.
  CQVMSG* CopyForQueueLocked(CQVMSG* msg);
  // A queued copy done with (dispatched or dropped): kept as a spare slot
  // when small, else deleted (queue lock held).
  void RecycleLocked(CQVMSG* msg);
  // Takes the first queued message out and moves the others up (queue lock
  // held, queue not empty).
  CQVMSG* PopFrontLocked();
  // The window's media parts after a disconnect or the controller's end:
  // the local media server's sessions and the intercom.
  void OnMediaDisconnect();
  // Construction steps 4 and 9 (player; intercom receiver and local media
  // server) with the sound slots; their teardown.
  void CreateMediaParts(const CMainWndMedia* media);
  void DeleteMediaParts();
  // 20185 sub-commands 0-2, rewound: the trace manager's (tracemanager.h).
  virtual void OnTraceMessage(CQVMSG* msg);
  void EndSession();
  // Discards every top-level child and shows a new launch page (render-tree
  // lock taken); nothing without a factory or with a page shown.
  void ShowLaunchPage(int autoConnect);
  void WaitFor(const std::function<bool()>& done);
  uint32_t Now();
  // Frame-loop hooks. How long a burst of size changes settles before its
  // layout; the layout of a settled size (the configurator's orientation
  // change); the pass's wait, which a window may shorten; a pass whose
  // animations all ended.
  virtual uint32_t SizeDebounceMs() { return kSizeDebounceMs; }
  virtual void OnSizeSettled(uint32_t width, uint32_t height);
  virtual uint32_t CapFrameWait(uint32_t wait) { return wait; }
  virtual void OnAnimationsEnded() {}
  // GL viewport in device pixels (bottom-up), only while the shell's
  // context is current on this thread: elsewhere there is no frame to set
  // it for, and the shell's render call sets its own.
  virtual void ApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  // Session-start pieces shared by both programs' forms: the bitmap-font
  // file's size (0 without one), and the tail of stream profiles, resource
  // digests, then the reported interface's IPv4 address and netmask.
  static uint32_t BitmapFontFileSize();
  // The view, model and projection of a width x height screen, the tree's
  // plane at the frustum's near distance.
  void BuildProjection(uint32_t width, uint32_t height);
  void WriteSessionResources(CQVMSG* msg);
  void SendPair(uint16_t id, uint32_t a, uint32_t b, int count);
  // A shell point in window pixels: scaled, and flipped from bottom-up.
  SurfPoint FromShell(int x, int y, int index, bool flip);

  CShellBridge* m_bridge;
  uint32_t m_scale;
  std::unique_ptr<CSurfScene> m_scene;
  std::atomic<uint32_t> m_runFlags{RUN_SESSION | RUN_ANIMATION};
  std::atomic<int> m_passRunning{0};
  uint32_t m_insets[4] = {0, 0, 0, 0};
  uint32_t m_sizeStamp = 0;
  uint32_t m_pendingWidth = 0, m_pendingHeight = 0;
  // The size-change and swipe marks live here, not in the state flags
  // word, whose bits 11 and 12 the surface core uses for itself.
  bool m_sizePending = false;  // render-tree lock
  bool m_swipeTracking = false;
  SurfPoint m_swipeStart;
  float m_view[16], m_model[16], m_projection[16], m_viewProjection[16];

  CSurf* m_launchPage = nullptr;  // render-tree lock
  std::atomic<uint32_t> m_queueMode{0};
  std::atomic<uint32_t> m_pauseTimeout{0};
  std::atomic<uint32_t> m_pauseStamp{0};
  std::atomic<uint32_t> m_camera[3] = {{128}, {0}, {0}};
  bool m_shaders = false;
  CResourceManager* m_ownedCache = nullptr;
  CTURNStreamPool* m_streamPool = nullptr;

  CQVAutoSemaphore m_wake;
  CQVAutoSemaphore m_messageSignal;
  // Signalled as each thread ends, for stops that wait without a shell.
  CQVAutoSemaphore m_threadEnded;

  std::mutex m_queueLock;
  std::vector<CMainThreadProc*> m_procs;
  // The batch the frame loop is running: changed only by the loop, under
  // m_queueLock, which the loop's own reads do without.
  std::vector<CMainThreadProc*> m_running;
  // The message queue in arrival order, under m_queueLock; m_queued mirrors
  // its length for the look without the lock (nothing queued: a message
  // in mode 0 needs no lock at all).
  CQVMSG* m_messages[kMaxQueuedMessages] = {};
  uint32_t m_messageCount = 0;
  std::atomic<uint32_t> m_queued{0};
  // Copies done with, reused for the next ones so that queueing a message
  // does not allocate; freed when the message thread ends. Under
  // m_queueLock.
  std::vector<CQVMSG*> m_spareMessages;
  bool m_messageThreadRunning = false;  // under m_queueLock
  // The message thread is in (or about to enter) its wait on
  // m_messageSignal: only then does a queued message signal it. Set and
  // cleared under m_queueLock; the thread resets the signal before it
  // sets this, so a signal given after the mark was seen is never lost.
  bool m_messageThreadSleeping = false;

  bool m_closing = false;  // under m_queueLock
  std::atomic<int> m_messageThreadAlive{0};
  // The thread objects; only starters and the destructor touch them.
  std::mutex m_threadLock;
  // Set when the shut-down begins: no thread starts after it (a connect
  // step's thread may ask for the session meanwhile). Under m_threadLock.
  bool m_threadsRefused = false;
  std::thread m_animationThread;
  std::thread m_messageThread;
  std::thread m_sessionThread;
  std::atomic<int> m_sessionThreadRunning{0};
  std::atomic<int> m_animationThreadRunning{0};
  std::function<void(const std::function<bool()>&)> m_mainWait;

  // The dispatcher's owners and the media parts (steps 4 and 9 of the
  // construction); deleted after the threads that reach them have ended.
  CSurfDispatch* m_surfDispatch = nullptr;
  CFontSwitch* m_fonts = nullptr;
  CLinkReports* m_reports = nullptr;
  CClientAudioPlayer* m_player = nullptr;
  CSoundSlots* m_sounds = nullptr;
  CCaptureIndicator* m_indicator = nullptr;
  CRTSPServer* m_mediaServer = nullptr;
  CRTSPAudio* m_intercom = nullptr;
  std::atomic<uint32_t> m_sessionId{0};
  // The scale argument of the last session start, for a restart.
  float m_sessionScale = 1.0f;
  std::mutex m_stateLock;  // guards the two fields below
  CQVRect m_controllerRects[2];
  std::string m_networkInterface;
  bool m_networkInterfaceSet = false;
  // The local device service and the trace manager this window made (the
  // shell may have made one first); mainwnd_device.cpp.
  void CreateLocalParts();
  void EndLocalParts();
  void DeleteLocalParts();
  CLocalDeviceService* m_devices = nullptr;
  // The camera: the capture (m_cameraLock orders starts and stops), the
  // preview's render object (made once, drawn while m_previewShown), the
  // title the capture marks are added to.
  void OnCameraImage(const NV12Image& image);
  void DrawCameraPreview();
  // Where the preview goes in a viewport of that height (device pixels,
  // top-down): the stored {offset, offset, size, size} from the lower left.
  virtual CQVRect CameraPreviewSquare(int viewportHeight);
  void DeleteCamera();
  CCaptureIndicator* CreateCaptureIndicator();
  void ShowTitle(const std::string& base);
  void ShowCaptureTitle();
  std::mutex m_cameraLock;
  CFrameSource* m_capture = nullptr;
  std::string m_cameraDevice;  // under m_cameraLock
  bool m_cameraDeviceSet = false;
  CYUVDIB* m_preview = nullptr;  // set once under m_cameraLock
  std::atomic<bool> m_previewShown{false};
  std::atomic<uint32_t> m_captureMarks{0};  // 1 camera, 2 microphone
  std::mutex m_titleLock;
  std::string m_baseTitle;  // under m_titleLock
  class CTraceManager* m_ownedTraces = nullptr;
  // The file being saved and the one being sent; messages go out through
  // SendToController.
  CFileTransfer m_files{[this](CQVMSG* msg) { SendToController(msg); }};
  // Ends the version alert's wait when the session thread is stopped.
  std::mutex m_versionLock;
  std::condition_variable m_versionStop;
};

// The main window global: set from the end of construction to destruction.
CMainWnd* GetMainWnd();
// n times the main window's scale; n without a main window.
uint32_t ScaleDisplayLength(uint32_t n);
