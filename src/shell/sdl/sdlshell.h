// CSdlShell: the platform shell of both programs on SDL2. One window with
// one OpenGL context (the view), the bridge the main window holds
// (CShellBridge), input translated into the main window's calls, and the
// main thread's event loop, which also runs the calls other threads hand to
// it (CPerformOnMain, woken by an SDL user event).
//
// The GL context: current on the main thread only while a main window is
// built or deleted; frames render on the thread that calls
// InvalidateDisplay (the animation thread), or on the main thread when the
// program asks for that (Options::renderOnMain). m_glLock (recursive) keeps
// the two apart: it is held around make-current, drawing and swapping, and
// the context is released before the lock is.
//
// Audio: the shell owns the SDL audio devices and the echo canceller for its
// whole life (main windows are remade on sleep and wake) and hands every
// main window it makes the same CMainWndMedia. Without an audio device the
// program runs silent.
//
// What differs between the programs is kept to Options and the protected
// virtuals: the main window's class (MakeMainWnd), the key map (OnKeyDown),
// and what closing and the shortcuts do (the program's CShellActions).
#pragma once

#include <SDL2/SDL.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/performonmain.h"
#include "shell/sdl/tracewindow.h"
#include "shell/shellbridge.h"

class CAlphaDIB;
class CEchoCancellerFactory;
class CMainWnd;
struct CMainWndMedia;
class CPromptCancel;
class CSDLAudioFactory;

// The program's answers to window-level events (main thread).
class CShellActions {
 public:
  virtual ~CShellActions() {}
  // The window's close box, and Ctrl+Q, which asks the same.
  virtual void OnCloseWindow() = 0;
  // The system asks the program to end (SIGTERM, SIGINT: logout, shut-down,
  // a service manager), whatever the window shows.
  virtual void OnTerminate() = 0;
  // F1.
  virtual void OnAbout() = 0;
};

class CSdlShell : public CShellBridge {
 public:
  struct Options {
    std::string title = "OVRA Configurator";
    // Frames render on the main thread (the viewer's loop); the animation
    // thread's InvalidateDisplay then only asks the main thread for one.
    bool renderOnMain = false;
  };

  explicit CSdlShell(const Options& options);
  ~CSdlShell() override;
  CSdlShell(const CSdlShell&) = delete;
  CSdlShell& operator=(const CSdlShell&) = delete;

  // SDL's video, the window (window_size setting; with a display_scale, in
  // points of that scale: its drawable is window_size x scale device pixels,
  // within the display's usable bounds) and the GL context
  // (compatibility 2.1, double buffer, depth 24, stencil 8, swap interval
  // 0). 1 when ready; 0 with one line on standard error.
  int Open();
  void SetActions(CShellActions* actions) { m_actions = actions; }

  // A main window as at start: made with the context current on the main
  // thread, its animation thread started, then its first screen. Nothing
  // while one exists.
  void CreateMainWnd();
  // Stops the main window's threads and deletes it with the context
  // current on the main thread.
  void ReleaseMainWnd();
  CMainWnd* MainWnd() const { return m_wnd.load(); }
  int Scale() const { return m_scale; }
  // The audio devices every main window of this shell gets (set by Open):
  // the player's output and the intercom's recorder, or none when SDL
  // audio could not start.
  const CMainWndMedia* Media() const { return m_media.get(); }

  // The program's trace manager, made before the first main window and freed
  // after the last: its reports go through the main window of the moment.
  // Without one, each main window makes its own.
  void InitTraceManager();
  void ReleaseTraceManager();
  CTraceWindows* TraceWindows() { return m_traceWindows.get(); }

  // Runs the event loop until SignalExitApp; answers its status.
  int Run();
  // The longest the main loop waits for an event before it runs the calls
  // queued for it.
  static constexpr int kMainWaitMs = 100;
  // How often a busy loop looks for a signal's quit behind queued input.
  static constexpr uint64_t kQuitCheckMs = 50;
  // Queues a call for the main thread (any thread); false once closed.
  bool Post(std::function<void()> fn) { return m_perform.Post(std::move(fn)); }
  CPerformOnMain* Perform() { return &m_perform; }

  // --- CShellBridge ---------------------------------------------------------
  bool IsContextCurrent() override;
  void InvalidateDisplay() override;
  int FileSavePrompt(const uint8_t* data, uint32_t size, const std::string& extension,
                     const std::string& defaultName) override;
  int FileOpenPrompt(std::string* path, const std::string& extension) override;
  void SignalExitApp(int status) override;
  void SetWindowTitle(const std::string& title) override;
  // Trace windows: SDL windows of their own (tracewindow.h).
  void* CreateTracer(uint32_t id, const std::string& title) override;
  void InvalidateTracer(void* tracer) override;
  void CloseTracer(void* tracer) override;
  // The camera preview is not shown by this shell.
  int LoadAppImage(const std::string& name, int slot) override;
  // Read on a thread of the shell's at the size the window's display needs
  // (LoadPNGToFit), and put in the slot once the first screen is built.
  void LoadAppImageLater(const std::string& name, int slot) override;
  void StartCamera(uint32_t size, uint32_t offset, uint32_t positions) override {}
  void StopCamera() override {}
  void LaunchBrowser(const std::string& url) override;
  void DeviceToDrawable(int32_t* x, int32_t* y, int32_t* width, int32_t* height) override;

  // The window size in window coordinates whose drawable is *width x
  // *height points at the scale, where a window of windowW x windowH has a
  // drawable of drawW x drawH device pixels; within the usable bounds of the
  // display the programs' windows open on (SDL's first: they open at no set
  // position), at least 1 x 1.
  static void ScaledWindowSize(int* width, int* height, int scale, int windowW = 1, int windowH = 1,
                               int drawW = 1, int drawH = 1);
  // Where the application images are looked for: "icons" beside the
  // program, then "../share/ovra/icons" from it.
  static std::string FindAppImage(const std::string& name);
  // That image decoded (rows top first), or null; with a size, read to fit
  // at least that size (LoadPNGToFit).
  static CAlphaDIB* LoadAppPNG(const std::string& name, int width = 0, int height = 0);
  // Main thread: waits (running the calls other threads hand to it) until
  // the images LoadAppImageLater queued are in their slots or dropped, or
  // limitMs went by (0: no limit). False when they are not in by then.
  bool WaitAppImages(unsigned limitMs = 0);

 protected:
  // The program's main window (the configurator's by default).
  virtual CMainWnd* MakeMainWnd(uint32_t scale);
  // One key press; the default is the configurator's key handling.
  virtual void OnKeyDown(const SDL_KeyboardEvent& key);
  // One event of the loop.
  virtual void HandleEvent(const SDL_Event& event);
  // Renders one frame with the GL lock held and the context made current
  // here; released afterwards.
  void RenderFrame();
  // Makes the context current on the calling thread, or releases it.
  bool MakeCurrent(bool current);
  // The display_scale setting's meaning (Open passes it; 0 takes the
  // drawable's size over the window's): device pixels per point of the
  // drawable the window has. Before the main window is made.
  void SetDisplayScale(int scale);
  // The window's new size in window coordinates: the drawable and the page
  // in points follow it (main thread).
  void TakeWindowSize(int width, int height);
  // A point of the window (window coordinates, top-down) in page points.
  void WindowToPoints(int* x, int* y) const;
  // SDL audio and the echo canceller behind Media(); one line on standard
  // error when there is no sound.
  void OpenAudio();

  // Key handling shared by the programs: Tab and Shift+Tab as character 9,
  // the window's key codes through the main window's OnKey (Backspace and
  // Return as characters 8 and 13), Ctrl+C and Ctrl+V on SDL's clipboard.
  // True when the key was taken.
  bool HandleWindowKey(const SDL_KeyboardEvent& key);
  // Ctrl+Q in either program: the close box's request. True when the key
  // was Ctrl+Q.
  bool HandleQuitKey(const SDL_KeyboardEvent& key);
  // True (and the quit taken off the queue) when a signal's quit waits
  // behind the queued events.
  bool TakePendingQuit();
  // Text that the keyboard typed or the clipboard holds (UTF-8) to the main
  // window as one run of characters.
  static void TypeText(CMainWnd* wnd, const char* utf8);
  void SetCursorKind(int kind);

  Options m_options;
  CShellActions* m_actions = nullptr;
  SDL_Window* m_window = nullptr;
  SDL_GLContext m_context = nullptr;
  // The X display and window when the context is a GLX one (else null).
  void* m_glxDisplay = nullptr;
  unsigned long m_glxDrawable = 0;
  uint32_t m_wakeEvent = 0;
  // Device pixels per point: display_scale when set (m_userScale), else the
  // drawable's size over the window's. Fixed before the main window is made.
  int m_scale = 1;
  int m_userScale = 0;
  // The page's size in points, kept by the main thread for the renderer:
  // the window's size, or with a display_scale the drawable's over it.
  std::atomic<int> m_width{0}, m_height{0};
  // The window in window coordinates (main thread) and its drawable.
  int m_windowWidth = 0, m_windowHeight = 0;
  std::atomic<int> m_drawWidth{0}, m_drawHeight{0};
  // The drawable's pixels per 1000 window coordinates (main thread): without
  // a display_scale the viewport covers the drawable whatever scale the
  // window claims.
  std::atomic<int> m_drawPermille{1000};
  // With a display_scale: the drawable rows below the page (fewer than the
  // scale), by which the page's origin moves up.
  std::atomic<int> m_drawTop{0};
  std::recursive_mutex m_glLock;
  // Made by Open, freed after the last main window (the destructor releases
  // it before the members go).
  std::unique_ptr<CSDLAudioFactory> m_audio;
  std::unique_ptr<CEchoCancellerFactory> m_echo;
  std::unique_ptr<CMainWndMedia> m_media;
  std::atomic<CMainWnd*> m_wnd{nullptr};
  CPerformOnMain m_perform;
  bool m_quit = false;  // main thread
  uint64_t m_lastQuitCheck = 0;  // main thread: SDL ticks of TakePendingQuit's last pump
  int m_status = 0;     // main thread
  SDL_Cursor* m_cursors[SDL_NUM_SYSTEM_CURSORS] = {};
  int m_cursorKind = -1;
  bool m_traceFrames = false;
  uint64_t m_start = 0;
  CPromptCancel* m_prompts;
  // Main thread, after m_perform: the trace windows and the shell's manager.
  std::unique_ptr<CTraceWindows> m_traceWindows{new CTraceWindows(&m_perform)};
  CTraceManager* m_traceManager = nullptr;

  // The pictures LoadAppImageLater queued, read one after another by the
  // image thread.
  struct LaterImage {
    std::string name;
    int slot;
  };
  void RunImageThread();
  // Main thread: the image thread drops what it has not yet stored and ends.
  void StopImageThread();
  std::mutex m_imageLock;
  std::condition_variable m_imageSignal;
  std::vector<LaterImage> m_laterImages;  // m_imageLock
  bool m_firstScreen = false;             // m_imageLock: the window's first screen is built
  bool m_imagesStop = false;              // m_imageLock
  bool m_imagesBusy = false;              // m_imageLock: the thread has work in hand
  int m_needWidth = 0, m_needHeight = 0;  // m_imageLock: the display in drawable pixels
  std::thread m_imageThread;
};
