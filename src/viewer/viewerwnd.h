// CViewerWnd: the viewer's main window, the configurator's CMainWnd with
// the viewer's differences: the header bar (kept outside the child list,
// drawn over the tree and offered pointer events first), margins around the
// tree and a viewport per display index, the on-screen text-entry overlay
// that receives typed characters, an activity flag, the launch page shown
// from the start, its own session loop (pending login, the session start in
// three forms, session texts, pause time-out, the link's loss), size
// changes handed to the main thread for relayout, and the controller's file
// requests in the viewer's form (one 20236 with the whole file).
//
// Threads: rendering, relayout and input on the main thread; the size
// change's first half on the animation thread; the session loop and the
// dispatcher on the session thread (or the message thread in queue mode 1).
// The run and state flags are atomic words changed a bit at a time. The
// overlay reference is read and changed only under the render-tree lock.
// Once shutdown begins the window asks the main thread for nothing more
// (no redraw, no title), so a stop that waits on the main thread ends.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "shell/mainwnd.h"
#include "util/qvrect.h"
#include "util/qvstring.h"

class CHeaderBar;
class CSurfText;
class CSurfTextEntry;
struct KeyStateBlock;
struct RenderContext;

// The program-wide GL scale factor (1 at start); SetDisplayViewport
// multiplies by it.
void SetOpenGLScaleFactor(uint32_t factor);
uint32_t GetOpenGLScaleFactor();

class CViewerWnd : public CMainWnd {
 public:
  // The viewer's run bits beside the configurator's.
  static constexpr uint32_t RUN_LOOP_ACTIVE = 0x80, RUN_QUIET_EXIT = 0x100;
  // State bits (m_state).
  static constexpr uint32_t STATE_RELAYOUT = 1, STATE_SESSION_STARTED = 2, STATE_SIZE_REPORT = 4,
                            STATE_INACTIVE = 8;
  enum : uint16_t {
    kMsgStart = 20000,
    kMsgStartMode1 = 20002,
    kMsgStartMode2 = 20011,
    kMsgSize = 20200,
    kMsgPause = 20205,
    kMsgResume = 20206,
    kMsgTextEntryResult = 20208,
    kMsgSessionText1 = 20222,
    kMsgSessionText2 = 20254,
    kMsgFileAnswer = 20236,
  };
  static constexpr uint32_t kViewerDebounceMs = 201;
  static constexpr uint32_t kPendingWaitCapMs = 100;
  static constexpr uint32_t kViewerPumpMs = 500;
  static constexpr uint32_t kScaleUnit = 150;
  static constexpr uint32_t kCapabilities = 2668030;
  static constexpr uint32_t kCapabilitiesInsets = 2670078;
  static constexpr uint32_t kMaxOpenFile = 1000000;
  static constexpr size_t kSessionTextChars = 1023;
  static constexpr size_t kSaveFolderChars = 511;
  static constexpr int kMaxSetEntries = 8;

  // insets: left, right, top, bottom in points, or none (the shell passes
  // none).
  CViewerWnd(CShellBridge* bridge, uint32_t scale, CSurfClock* clock = nullptr,
             const CMainWndMedia* media = nullptr, const uint32_t* insets = nullptr);
  ~CViewerWnd() override;

  // The launch page, always (the launcher's connect steps start sessions).
  void Open() override;

  CHeaderBar* GetHeaderBar() const { return m_header; }
  // The header height when the bar shows on display index i, else 0.
  uint32_t HeaderHeightOn(int index);
  uint32_t GetState() const { return m_state.load(); }
  CQVRect GetDisplayRect(int index);

  // --- Size, layout and drawing (main thread unless said) ----------------------------
  void SetDisplayViewport(uint32_t width, uint32_t height, uint32_t index);
  void SetViewport() override;
  // Also sets the GL viewport at once (main thread, context current).
  bool SetViewportSize(uint32_t width, uint32_t height) override;
  void Relayout(uint32_t index, uint32_t width, uint32_t height, const uint32_t* insets);
  // 20200 long form: index, width, height less the header, four i16 margins.
  void SendScreenSize();
  // The animation thread's half of a size change (no GL).
  void OnViewerOrientationChange(uint32_t index, uint32_t width, uint32_t height,
                                 const uint32_t* insets);
  void RenderScreen() override;
  int CheckRedraw() override;

  // --- Input (main thread) ----------------------------------------------------------
  int OnMouseMove(int x, int y, uint32_t flags) override;
  void OnMouseUp(int x, int y, uint32_t flags) override;
  void OnTypedChar(uint32_t character, uint32_t modifiers) override;
  void OnTypedText(const uint32_t* chars, size_t count, uint32_t modifiers) override;
  // A key value (46 delete, 37/39/40/38 arrows...).
  int OnKey(uint32_t key) override;
  // The shell's key codes: 36 and 76 (Return, keypad Enter) are the
  // character 13, 51 (Backspace) the character 8 (answer 1); 117, 123, 124,
  // 125 and 126 the key values 46, 37, 39, 40 and 38 (answer 2); any other
  // code answers 0 (its text comes as characters).
  static int MapShellKey(uint32_t code, uint32_t* value);
  // The mapped code to OnChar or OnKey; 0 for a code the map lacks.
  int OnShellKey(uint32_t code);
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPinchBegin(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers,
                   CRectStack& clip) override;
  int OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers) override;

  // --- Activity and camera ----------------------------------------------------------
  void SetActive(uint32_t active) override;
  int IsActive() override;
  CQVRect GetCameraRect(int index);
  // The camera preview's frame as the view places it, in points measured
  // from the bottom of a view viewHeight points high: the camera rectangle
  // (device pixels, from the top) divided by the scale (1 below 2), or
  // {offset, offset, size, size} when that rectangle is empty.
  static CQVRect PreviewFrame(const CQVRect& camera, uint32_t scale, int viewHeight, uint32_t size,
                              uint32_t offset);

  // --- Dispatcher and text entry --------------------------------------------------------
  void DispatchMessage(CQVMSG* msg) override;
  void CreateTextEntry(CSurfText* target, const KeyStateBlock* block);
  void RemoveTextEntry();
  // The overlay's end of editing: 20208 {id, result, text}. The render-tree
  // lock the caller may hold is held again on return.
  void CloseTextEntry(uint32_t surfaceId, uint32_t result, const CQVString& text) override;
  CSurfTextEntry* GetTextEntry();

  // --- File requests ----------------------------------------------------------------
  void OnViewerSaveRequest(CQVMSG* msg);
  void OnViewerSaveData(CQVMSG* msg);
  void OnViewerOpenRequest(CQVMSG* msg);
  // Nothing calls it: a save into the save folder under the present time.
  void SaveTimestampedFile(uint32_t requestId, const CQVString& extension);
  // 20236's name and extension of a chosen path: the extension is the last
  // three characters of the file's name, the name what precedes its last
  // four (never a negative length for short names).
  static void SplitNameAndExtension(const std::string& path, std::string* name,
                                    std::string* extension);

  // --- Session ------------------------------------------------------------------------
  void StartSessionThread(const CQVString& title) override;
  // The viewer's start hides the header bar under the render-tree lock,
  // which a connect step's thread never takes: it starts from the frame
  // thread only.
  bool StartSessionThreadNow() override { return false; }
  void SetPendingLogin(uint32_t mode, const CQVString& system, const CQVString& password,
                       const CQVString& text);
  // The session loop on the calling thread (nothing calls it).
  void RunSession();
  using CMainWnd::InitSession;
  uint32_t InitSession(uint32_t sessionId, uint32_t w0, uint32_t h0, uint32_t w1, uint32_t h1,
                       uint32_t scale, uint32_t mode, const uint32_t* insets, const CQVString& text,
                       float floatScale);
  // The session start built as InitSession sends it.
  std::unique_ptr<CQVMSG> BuildSessionStart(uint32_t sessionId, uint32_t w0, uint32_t h0,
                                            uint32_t w1, uint32_t h1, uint32_t scale, uint32_t mode,
                                            const uint32_t* insets, const CQVString& text);
  bool RestartViewerSession();
  void SendTextValue(uint16_t id, const CQVString& text, uint32_t value);
  // Every top-level child goes to the garbage and a fresh launch page
  // comes, also over an existing one.
  void ReplaceLaunchPage(int autoConnect);
  void OnConnectState(int up) override;
  void Pause(uint32_t seconds);
  void Resume();
  void EndSessionQuietly();

  // --- Operations nothing in the program calls --------------------------------------
  void ResetWindowTitle();
  void SetSessionText1(const char* text);
  void SetSessionText2(const char* text);
  std::string GetSessionText(int which);
  void SetSaveFolder(const char* text);
  std::string GetSaveFolder();
  void AddSetEntry(void* entry);
  void RemoveSetEntry(void* entry);
  int GetSetEntryCount();
  void ClearUserInput();
  void ClearMainThreadProcs();
  // Up to 30 s while procedures are queued; true when none is left.
  bool WaitMainThreadProcs();
  void ClearFocusSurface(CSurf* edit);

  // Begins shutdown: the main thread is asked for nothing more.
  bool IsShuttingDown() const { return m_shuttingDown.load(); }
  void BeginShutdown() { m_shuttingDown.store(true); }

 protected:
  void RunSocketThread() override;
  uint32_t SizeDebounceMs() override { return kViewerDebounceMs; }
  void OnSizeSettled(uint32_t width, uint32_t height) override;
  // The viewer has no trace windows: 20185's sub-commands 0-2 to the
  // window are dropped.
  void OnTraceMessage(CQVMSG*) override {}
  uint32_t CapFrameWait(uint32_t wait) override;
  void OnAnimationsEnded() override;
  CQVRect CameraPreviewSquare(int viewportHeight) override;
  // Under the render-tree lock: both displays' rectangles and the
  // transition into the display index.
  void StartTransitionLocked(uint32_t index, uint32_t width, uint32_t height);
  // Overlay hand-over under the render-tree lock: a new one is opened and
  // kept, an old one leaves the children for the garbage.
  void InstallTextEntryLocked(CSurfTextEntry* entry, int index);
  void DiscardTextEntryLocked(CSurfTextEntry* entry, int index);
  // The first part of a header-bar event: the bar's answer, 2 when it did
  // not take it (or does not show).
  bool HeaderShownOn(int index);

  // The scene's after-tree hook: the header bar over the tree when shown.
  static void DrawHeaderOverTree(void* arg, RenderContext& ctx);

  CHeaderBar* m_header = nullptr;
  // The bar's rectangle for the frame being drawn; empty when hidden (main
  // thread, render-tree lock).
  CQVRect m_headerDrawn;
  CSurfTextEntry* m_textEntry = nullptr;  // render-tree lock
  std::atomic<uint32_t> m_state{0};
  std::atomic<bool> m_shuttingDown{false};
  CQVAutoSemaphore m_procsDone;
  std::mutex m_viewerLock;  // the fields below
  CQVRect m_display[2];
  uint32_t m_pendingMode = 0;
  CQVString m_pendingSystem, m_pendingPassword, m_pendingText;
  char m_sessionText[2][kSessionTextChars + 1] = {{0}, {0}};
  char m_saveFolder[kSaveFolderChars + 1] = {0};
  void* m_setEntries[kMaxSetEntries] = {};
  int m_setCount = 0;
  float m_viewerSessionScale = 1.0f;
  // The last 21205's request id.
  std::atomic<uint32_t> m_openRequestId{0};
};
