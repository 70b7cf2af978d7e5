#include "shell/sdl/sdlshell.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <SDL2/SDL_syswm.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "gl/glservices_gl.h"
#include "gl/pageedges.h"
#include "graphics/alphadib.h"
#include "graphics/graphstore.h"
#include "graphics/pngload.h"
#include "media/audiorecorder.h"
#include "mediasurf/surf_mediaplayback.h"
#include "platform/atomicfile.h"
#include "platform/audio/sdlaudiodevice.h"
#include "platform/audio/speexecho.h"
#include "platform/browser.h"
#include "platform/fileprompt.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/threadpriority.h"
#include "shell/filetransfer.h"
#include "shell/mainwnd.h"
#include "shell/sdl/sdlinput.h"
#include "shell/tracemanager.h"
#include "surf/surfscene.h"

namespace {

// Largest application image file read (the icons are a few KiB).
constexpr long kMaxImageFile = 4 << 20;

std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  std::string p(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

bool ReadSmallFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = fopen(path.c_str(), "rbe");
  if (!f) return false;
  // Sized by the file: a buffer of the largest size cost an allocation,
  // its zeroing and page faults for every icon of every start.
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            st.st_size <= kMaxImageFile;
  if (ok) {
    // One byte more than the size: a file that grew meanwhile is refused.
    bytes->resize((size_t)st.st_size + 1);
    const size_t n = fread(bytes->data(), 1, bytes->size(), f);
    ok = n == (size_t)st.st_size;
    bytes->resize(n);
  }
  fclose(f);
  return ok;
}

}  // namespace

void CSdlShell::ScaledWindowSize(int* width, int* height, int scale, int windowW, int windowH,
                                 int drawW, int drawH) {
  SDL_Rect usable = {0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 0, 0};
  auto fit = [scale](int points, int window, int drawable, int bound) {
    int64_t n = (int64_t)points * scale * window / std::max(drawable, 1);
    if (bound > 0) n = std::min<int64_t>(n, bound);
    return (int)std::max<int64_t>(n, 1);
  };
  *width = fit(*width, windowW, drawW, usable.w);
  *height = fit(*height, windowH, drawH, usable.h);
}

CSdlShell::CSdlShell(const Options& options)
    : m_options(options),
      m_media(new CMainWndMedia),
      m_perform([this] {
        SDL_Event e;
        SDL_zero(e);
        e.type = m_wakeEvent;
        SDL_PushEvent(&e);
      }),
      m_prompts(new CPromptCancel) {}

CSdlShell::~CSdlShell() {
  ReleaseMainWnd();
  StopImageThread();
  ReleaseTraceManager();
  m_traceWindows->DestroyWindows();
  m_perform.Close();
  m_prompts->Cancel();
  delete m_prompts;
  for (SDL_Cursor*& c : m_cursors) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  // Nothing draws after the main window: text and pictures stop making
  // textures before the context they would belong to goes.
  RemoveGLServices();
  // The context and the window go, but SDL itself is not shut down: that
  // would unload the GL driver, whose few allocations then no leak checker
  // can name; the process ends right after.
  if (m_context) SDL_GL_DeleteContext(m_context);
  m_context = nullptr;
  if (m_window) SDL_HideWindow(m_window);
}

int CSdlShell::Open() {
  m_perform.BindMainThread();
  m_traceFrames = CSettings::Get().TraceFrames() != 0;
  m_start = SDL_GetPerformanceCounter();
  // The close box reaches the program as the window's close event only: SDL
  // would also queue a quit request when its last window is closed, a
  // second press for the loop below (in a viewer session the first press
  // ends the session and the second the program).
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 0;
  }
  m_wakeEvent = SDL_RegisterEvents(1);
  OpenAudio();
  // A window destroyed later must not unload the driver (see the destructor).
  SDL_GL_LoadLibrary(nullptr);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  const CSettings& s = CSettings::Get();
  // With a display_scale, window_size counts points of that scale: the
  // window's drawable is window_size x scale device pixels, never more than
  // the display it opens on can show. Made first at one device pixel per
  // window coordinate (X11's drawable).
  const int scale = s.DisplayScale();
  int width = s.WindowWidth(), height = s.WindowHeight();
  if (scale > 0) ScaledWindowSize(&width, &height, scale);
  // Hidden until sized: the window is never seen at a size it then changes.
  m_window = SDL_CreateWindow(
      m_options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!m_window) {
    fprintf(stderr, "SDL window: %s\n", SDL_GetError());
    return 0;
  }
  if (scale > 0) {
    // A drawable of another density: the window coordinates that give it
    // those device pixels.
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    int fitW = s.WindowWidth(), fitH = s.WindowHeight();
    ScaledWindowSize(&fitW, &fitH, scale, w, h, dw, dh);
    if (w > 0 && h > 0 && dw > 0 && dh > 0 && (fitW != w || fitH != h))
      SDL_SetWindowSize(m_window, fitW, fitH);
  }
  m_context = SDL_GL_CreateContext(m_window);
  if (!m_context) {
    fprintf(stderr, "SDL GL context: %s\n", SDL_GetError());
    return 0;
  }
  SDL_GL_SetSwapInterval(0);
  // Text, icons and pictures become textures through the GL services; without
  // them every text surface of the program draws nothing.
  InstallGLServices();
  // On X11 the context is made current and swapped through GLX itself:
  // SDL keeps the current context in thread-local storage that it frees only
  // for its own threads, and the renderer is the main window's thread.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(m_window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      glXGetCurrentContext() == (GLXContext)m_context) {
    m_glxDisplay = info.info.x11.display;
    m_glxDrawable = info.info.x11.window;
  }
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  glDisable(GL_DEPTH_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  SetDisplayScale(scale);
  m_traceWindows->SetScale(scale);
  SDL_ShowWindow(m_window);
  MakeCurrent(false);
  return 1;
}

void CSdlShell::SetDisplayScale(int scale) {
  m_userScale = scale > 0 ? scale : 0;
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(m_window, &w, &h);
  SDL_GL_GetDrawableSize(m_window, &dw, &dh);
  m_scale = m_userScale ? m_userScale : w > 0 && dw / w > 1 ? dw / w : 1;
  TakeWindowSize(w, h);
}

void CSdlShell::TakeWindowSize(int width, int height) {
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(m_window, &dw, &dh);
  m_windowWidth = width;
  m_windowHeight = height;
  m_drawWidth = dw;
  m_drawHeight = dh;
  m_drawPermille = width > 0 && dw > 0 ? (int)((int64_t)dw * 1000 / width) : 1000;
  if (!m_userScale) {
    // The drawable's own density: the page is as many points as the window.
    m_width = width;
    m_height = height;
    m_drawTop = 0;
    return;
  }
  // A scale the user chose counts device pixels of the drawable there is:
  // the page is the drawable over the scale, drawn pixel for pixel from the
  // top left. The pixels a scale does not divide stay below and right of it.
  const int pw = dw / m_scale, ph = dh / m_scale;
  m_width = dw > 0 ? std::max(pw, 1) : 0;
  m_height = dh > 0 ? std::max(ph, 1) : 0;
  m_drawTop = dh - m_height.load() * m_scale;
}

void CSdlShell::WindowToPoints(int* x, int* y) const {
  // Window coordinates cover the page: points where the drawable has the
  // window's density, scaled where the user's scale says otherwise.
  if (m_windowWidth > 0) *x = (int)((int64_t)*x * m_width.load() / m_windowWidth);
  if (m_windowHeight > 0) *y = (int)((int64_t)*y * m_height.load() / m_windowHeight);
}

bool CSdlShell::MakeCurrent(bool current) {
  if (m_glxDisplay)
    return glXMakeCurrent((Display*)m_glxDisplay, current ? (GLXDrawable)m_glxDrawable : None,
                          current ? (GLXContext)m_context : nullptr);
  return SDL_GL_MakeCurrent(m_window, current ? m_context : nullptr) == 0;
}

void CSdlShell::OpenAudio() {
  if (m_audio) return;
  m_audio = std::make_unique<CSDLAudioFactory>();
  // Without SDL audio (the factory said why, once) the windows get no
  // devices: the program runs without sound or microphone.
  if (!m_audio->IsReady()) return;
  m_echo = std::make_unique<CSpeexEchoFactory>();
  m_media->audio = m_audio.get();
  // The intercom's microphone: the voice unit on SDL's devices with the echo
  // canceller, falling back to the window's player's capture. The server
  // asks for it while its window (and that window's player) lives.
  m_media->makeRecorder = [this](CIntercomHub* hub) -> std::unique_ptr<CAudioRecorder> {
    return std::make_unique<CAudioRecorderVoice>(hub, m_audio.get(), m_echo.get(),
                                                 GetMediaAudioPlayer());
  };
}

CMainWnd* CSdlShell::MakeMainWnd(uint32_t scale) {
  return new CMainWnd(this, scale, nullptr, Media());
}

void CSdlShell::CreateMainWnd() {
  if (m_wnd.load() || !m_window) return;
  CMainWnd* wnd;
  {
    std::lock_guard<std::recursive_mutex> hold(m_glLock);
    MakeCurrent(true);
    wnd = MakeMainWnd((uint32_t)m_scale);
    MakeCurrent(false);
  }
  // Stops on the main thread keep running the calls the stopping threads
  // hand to it.
  wnd->SetMainWait([this](const std::function<bool()>& done) { m_perform.RunUntil(done, 50); });
  // The window's size before its first screen, so that a session started at
  // once reports it.
  wnd->LayOutFirstSize((uint32_t)(m_width.load() * m_scale), (uint32_t)(m_height.load() * m_scale));
  m_wnd.store(wnd);
  // The first screen is built before the frame loop starts: the loop's
  // timers, animations and redraw check read the tree and its root's flags,
  // and the launch page's 0 ms timer is then due at the loop's first pass.
  wnd->Open();
  {
    std::lock_guard<std::mutex> hold(m_imageLock);
    m_firstScreen = true;
    m_imageSignal.notify_all();
  }
  wnd->StartAnimationThread();
}

void CSdlShell::ReleaseMainWnd() {
  // Taken first: input, frames and a call run while the threads stop (the
  // stops run queued calls) no longer reach the window being released.
  StopImageThread();
  CMainWnd* wnd = m_wnd.exchange(nullptr);
  if (!wnd) return;
  wnd->StopAnimationThread();
  wnd->StopSessionThread();
  std::lock_guard<std::recursive_mutex> hold(m_glLock);
  MakeCurrent(true);
  delete wnd;
  MakeCurrent(false);
}

bool CSdlShell::IsContextCurrent() {
  if (!m_context) return false;
  if (m_glxDisplay) return glXGetCurrentContext() == (GLXContext)m_context;
  return SDL_GL_GetCurrentContext() == m_context;
}

void CSdlShell::RenderFrame() {
  std::lock_guard<std::recursive_mutex> hold(m_glLock);
  CMainWnd* wnd = m_wnd.load();
  if (!wnd || !m_window) return;
  if (!MakeCurrent(true) || !IsContextCurrent()) {
    printf("Error: Dont' have the right context\n");
    return;
  }
  int w = m_width.load(), h = m_height.load();
  wnd->SetViewportSize((uint32_t)w, (uint32_t)h);
  // The page's device pixels placed on the drawable (DeviceToDrawable).
  int32_t vx = 0, vy = 0, vw = w * m_scale, vh = h * m_scale;
  DeviceToDrawable(&vx, &vy, &vw, &vh);
  glViewport(vx, vy, vw, vh);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  wnd->RenderScreen();
  // The pixels a display_scale leaves beside the page show its background.
  RepeatPageEdges(0, vx, vy, vw, vh, m_drawWidth.load(), m_drawHeight.load());
  glFlush();
  if (m_glxDisplay)
    glXSwapBuffers((Display*)m_glxDisplay, (GLXDrawable)m_glxDrawable);
  else
    SDL_GL_SwapWindow(m_window);
  if (m_traceFrames) {
    double ms = (double)(SDL_GetPerformanceCounter() - m_start) * 1000.0 /
                (double)SDL_GetPerformanceFrequency();
    printf("swap %.3f ms\n", ms);
    fflush(stdout);
  }
  MakeCurrent(false);
}

void CSdlShell::InvalidateDisplay() {
  if (!m_options.renderOnMain || m_perform.IsMainThread()) {
    RenderFrame();
    return;
  }
  m_perform.Perform([this] { RenderFrame(); });
}

int CSdlShell::Run() {
  while (!m_quit) {
    // Calls from other threads wake the loop with an event, but that event
    // travels over SDL's X connection, which the renderer's GLX calls share
    // from their own thread: one of them can read it off the socket between
    // SDL's check of the queue and its poll, and the poll would then sleep
    // until the next input while the call (the program's exit, say) waited.
    // So the wait is bounded and the loop looks at its calls after each.
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kMainWaitMs)) {
      if (e.type != SDL_QUIT && TakePendingQuit()) e.type = SDL_QUIT;
      HandleEvent(e);
    }
    m_perform.RunPending();
  }
  return m_status;
}

bool CSdlShell::TakePendingQuit() {
  // SDL turns SIGTERM and SIGINT into SDL_QUIT when it pumps, and its wait
  // pumps only once the queue is empty: a burst of keys into a long field
  // can take the window seconds to work through. A signal ends the program
  // at once instead, with the input queued before it left unhandled.
  const uint64_t now = SDL_GetTicks64();
  if (now - m_lastQuitCheck >= kQuitCheckMs) {
    m_lastQuitCheck = now;
    SDL_PumpEvents();
  }
  SDL_Event quit;
  return SDL_PeepEvents(&quit, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) == 1;
}

void CSdlShell::SignalExitApp(int status) {
  m_perform.Post([this, status] {
    m_quit = true;
    m_status = status;
  });
}

void CSdlShell::SetWindowTitle(const std::string& title) {
  m_perform.Perform([this, &title] {
    if (m_window) SDL_SetWindowTitle(m_window, title.c_str());
  });
}

void* CSdlShell::CreateTracer(uint32_t id, const std::string& title) {
  return m_traceWindows->Create(id, title);
}

void CSdlShell::InvalidateTracer(void* tracer) {
  m_traceWindows->Invalidate(tracer);
}

void CSdlShell::CloseTracer(void* tracer) {
  m_traceWindows->Close(tracer);
}

void CSdlShell::InitTraceManager() {
  if (m_traceManager || GetTraceManager()) return;
  // A window closed by hand is reported to the controller by the main
  // window of the moment (both run on the main thread).
  m_traceManager = new CTraceManager(this, [this](CQVMSG* msg) {
    if (CMainWnd* wnd = m_wnd.load()) wnd->SendToController(msg);
  });
  SetTraceManager(m_traceManager);
}

void CSdlShell::ReleaseTraceManager() {
  CTraceManager* traces = m_traceManager;
  m_traceManager = nullptr;
  delete traces;  // closes its windows and leaves the global
}

void CSdlShell::DeviceToDrawable(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  if (m_userScale) {
    // Device pixels are the drawable's; only the origin moves up, so that
    // the page's top is the window's.
    *y += m_drawTop.load();
    return;
  }
  const int64_t drawn = m_drawPermille.load(), device = (int64_t)m_scale * 1000;
  if (drawn <= 0 || drawn == device) return;
  for (int32_t* v : {x, y, width, height}) *v = (int32_t)(*v * drawn / device);
}

void CSdlShell::LaunchBrowser(const std::string& url) {
  ShellLaunchBrowser(url.c_str());
}

int CSdlShell::FileSavePrompt(const uint8_t* data, uint32_t size, const std::string& extension,
                              const std::string& defaultName) {
  FilePromptRequest request;
  request.save = 1;
  request.folder = DownloadFolder();
  request.name = CFileTransfer::SuggestedName(defaultName);
  request.pattern = CFileTransfer::FilterPattern(extension);
  std::string url, path;
  if (!GetFilePrompt()->Run(request, m_prompts, &url)) return 0;
  if (!CFileTransfer::PathFromPanelAnswer(url, &path)) return 0;
  return WriteFileAtomic(path, data, size, 0600) ? 1 : 0;
}

int CSdlShell::FileOpenPrompt(std::string* path, const std::string& extension) {
  FilePromptRequest request;
  request.folder = DownloadFolder();
  request.pattern = extension == "*.*" ? "" : CFileTransfer::FilterPattern(extension);
  std::string url;
  if (!GetFilePrompt()->Run(request, m_prompts, &url)) return 0;
  return CFileTransfer::PathFromPanelAnswer(url, path) ? 1 : 0;
}

std::string CSdlShell::FindAppImage(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  std::string dir = ProgramFolder();
  for (const char* sub : {"icons", "../share/ovra/icons"}) {
    std::string path = JoinPath(JoinPath(dir, sub), name);
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

CAlphaDIB* CSdlShell::LoadAppPNG(const std::string& name, int width, int height) {
  std::string path = FindAppImage(name);
  std::vector<uint8_t> bytes;
  if (path.empty() || !ReadSmallFile(path, &bytes)) return nullptr;
  if (width > 0 && height > 0)
    return LoadPNGToFit(bytes.data(), (uint32_t)bytes.size(), 0, (uint32_t)width, (uint32_t)height);
  return LoadPNG(bytes.data(), (uint32_t)bytes.size(), 0);
}

namespace {

// The picture into the store's slot: the store takes the rows bottom first.
// They are turned over in place, so a full-screen picture costs no second
// allocation of its size.
void StoreAppImage(CGraphicStore* store, CAlphaDIB* dib, int slot) {
  const int w = dib->GetWidth(), h = dib->GetHeight();
  const size_t stride = (size_t)dib->GetStride();
  std::vector<uint32_t> row((size_t)w);
  for (int y = 0; y < h / 2; y++) {
    uint32_t* top = dib->GetBits() + (size_t)y * stride;
    uint32_t* bottom = dib->GetBits() + (size_t)(h - 1 - y) * stride;
    std::copy(top, top + w, row.begin());
    std::copy(bottom, bottom + w, top);
    std::copy(row.begin(), row.end(), bottom);
  }
  store->SetIconPixels((const uint8_t*)dib->GetBits(), (int)(4 * stride), w, h, slot);
}

}  // namespace

int CSdlShell::LoadAppImage(const std::string& name, int slot) {
  CGraphicStore* store = GetGraphicStore();
  if (!store) return 0;
  CAlphaDIB* dib = LoadAppPNG(name);
  if (!dib) return 0;
  StoreAppImage(store, dib, slot);
  delete dib;
  return 0;
}

void CSdlShell::LoadAppImageLater(const std::string& name, int slot) {
  // The display the window is on, in drawable pixels: a window made larger
  // later still has a picture of its screen's size.
  const int permille = m_drawPermille.load();
  int w = m_drawWidth.load(), h = m_drawHeight.load();
  SDL_Rect bounds;
  const int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : -1;
  if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
    w = std::max(w, bounds.w * permille / 1000);
    h = std::max(h, bounds.h * permille / 1000);
  }
  std::lock_guard<std::mutex> hold(m_imageLock);
  if (m_imagesStop) return;
  m_needWidth = w;
  m_needHeight = h;
  m_laterImages.push_back({name, slot});
  m_imagesBusy = true;
  if (!m_imageThread.joinable()) m_imageThread = std::thread([this] { RunImageThread(); });
  m_imageSignal.notify_all();
}

void CSdlShell::RunImageThread() {
  pthread_setname_np(pthread_self(), "AppImages");
  // The first frames need the cores more than the pictures do; the
  // pictures still come on a machine whose cores are all busy.
  LowerThreadPriority();
  std::unique_lock<std::mutex> hold(m_imageLock);
  while (!m_imagesStop && !m_laterImages.empty()) {
    LaterImage job = m_laterImages.front();
    m_laterImages.erase(m_laterImages.begin());
    const int w = m_needWidth, h = m_needHeight;
    hold.unlock();
    CAlphaDIB* dib = LoadAppPNG(job.name, w, h);
    hold.lock();
    // Stored only into the window's first screen: the tree it redraws is
    // built by then.
    m_imageSignal.wait(hold, [this] { return m_firstScreen || m_imagesStop; });
    CMainWnd* wnd = m_wnd.load();
    CGraphicStore* store = GetGraphicStore();
    if (dib && !m_imagesStop && wnd && store) {
      CSurfHold render(wnd->GetRenderLock());
      StoreAppImage(store, dib, job.slot);
      // Surfaces that drew the empty slot fetch it again.
      wnd->ReleaseGraphics();
      wnd->Invalidate();
    }
    delete dib;
  }
  m_imagesBusy = false;
  m_imageSignal.notify_all();
}

bool CSdlShell::WaitAppImages(unsigned limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  bool busy = true;
  auto done = [&] {
    {
      std::lock_guard<std::mutex> hold(m_imageLock);
      busy = m_imagesBusy;
    }
    return !busy || (limitMs && std::chrono::steady_clock::now() >= end);
  };
  m_perform.RunUntil(done, 50);
  return !busy;
}

void CSdlShell::StopImageThread() {
  {
    std::lock_guard<std::mutex> hold(m_imageLock);
    m_imagesStop = true;
    m_imageSignal.notify_all();
  }
  // The thread may wait for the render lock, whose holder may wait for a
  // call on this thread.
  WaitAppImages();
  if (m_imageThread.joinable()) m_imageThread.join();
  // A window made after this one queues its own.
  std::lock_guard<std::mutex> hold(m_imageLock);
  m_laterImages.clear();
  m_imagesStop = false;
  m_firstScreen = false;
}

void CSdlShell::SetCursorKind(int kind) {
  SDL_SystemCursor id;
  if (kind == m_cursorKind || !sdlinput::CursorFor(kind, &id)) return;
  if (!m_cursors[id]) m_cursors[id] = SDL_CreateSystemCursor(id);
  if (m_cursors[id]) SDL_SetCursor(m_cursors[id]);
  m_cursorKind = kind;
}

bool CSdlShell::HandleWindowKey(const SDL_KeyboardEvent& key) {
  CMainWnd* wnd = m_wnd.load();
  if (!wnd) return false;
  // SDL's text input drops control characters: Tab comes only as a key,
  // and with Shift it moves back between edit texts.
  if (key.keysym.sym == SDLK_TAB) {
    wnd->OnTypedChar(9, sdlinput::EditModifiers(key.keysym.mod));
    return true;
  }
  int code = sdlinput::KeyCode(key.keysym.sym);
  if (code == 51) {
    wnd->OnChar(8);
    return true;
  }
  if (code == 36) {
    wnd->OnChar(13);
    return true;
  }
  if (code >= 0 && wnd->OnKey((uint32_t)code)) return true;
  if (!(sdlinput::Modifiers(key.keysym.mod) & sdlinput::MOD_COMMAND)) return false;
  if (key.keysym.sym == SDLK_c) {
    CQVString text = wnd->GetCopyText();
    if (text.GetLength() > 0) {
      text.ConvertTowchar_t();
      const wchar_t* w = (wchar_t*)text;
      std::string utf8 = sdlinput::Utf8Of(w, (size_t)text.GetLength());
      SDL_SetClipboardText(utf8.c_str());
    }
    return true;
  }
  if (key.keysym.sym == SDLK_v) {
    char* text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
    if (text) {
      TypeText(wnd, text);
      SDL_free(text);
    }
    return true;
  }
  return false;
}

void CSdlShell::TypeText(CMainWnd* wnd, const char* utf8) {
  // One character per UTF-16 unit, as the controller's edit texts count
  // them, handed over in one call.
  const std::vector<uint16_t> units = sdlinput::Utf16Units(utf8);
  const std::vector<uint32_t> chars(units.begin(), units.end());
  wnd->OnTypedText(chars.data(), chars.size(), 0);
}

bool CSdlShell::HandleQuitKey(const SDL_KeyboardEvent& key) {
  if (key.keysym.sym != SDLK_q || !(sdlinput::Modifiers(key.keysym.mod) & sdlinput::MOD_COMMAND))
    return false;
  if (m_actions) m_actions->OnCloseWindow();
  return true;
}

void CSdlShell::OnKeyDown(const SDL_KeyboardEvent& key) {
  if (HandleQuitKey(key)) return;
  if (key.keysym.sym == SDLK_F1) {
    if (m_actions) m_actions->OnAbout();
    return;
  }
  HandleWindowKey(key);
}

void CSdlShell::HandleEvent(const SDL_Event& e) {
  if (e.type == m_wakeEvent) return;  // the loop runs the queued calls
  if (m_traceWindows->HandleEvent(e)) return;
  CMainWnd* wnd = m_wnd.load();
  switch (e.type) {
    case SDL_QUIT:
      // With quit-on-last-window-close off, only SDL's SIGINT and SIGTERM
      // handlers send this.
      if (m_actions) m_actions->OnTerminate();
      return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          if (m_actions) m_actions->OnCloseWindow();
          return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          TakeWindowSize(e.window.data1, e.window.data2);
          [[fallthrough]];
        case SDL_WINDOWEVENT_EXPOSED:
          if (wnd) wnd->SetStateBit0();
          return;
        default:
          return;
      }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int flags = sdlinput::PressFlags(e.button.button, sdlinput::Modifiers(SDL_GetModState()));
      if (!wnd || flags < 0) return;
      int x = e.button.x, y = e.button.y;
      WindowToPoints(&x, &y);
      // Presses take the view's bottom-up coordinates.
      y = m_height.load() - y;
      if (e.type == SDL_MOUSEBUTTONDOWN)
        wnd->OnMouseDown(x, y, (uint32_t)flags);
      else
        wnd->OnMouseUp(x, y, (uint32_t)flags);
      return;
    }
    case SDL_MOUSEMOTION: {
      if (!wnd) return;
      int flags = sdlinput::DragFlags(e.motion.state, sdlinput::Modifiers(SDL_GetModState()));
      int x = e.motion.x, y = e.motion.y;
      WindowToPoints(&x, &y);
      if (flags < 0) {
        // Hover: top-down, and the answer chooses the cursor.
        SetCursorKind(wnd->OnMouseMove(x, y, 0));
        return;
      }
      wnd->OnMouseMove(x, m_height.load() - y, (uint32_t)flags);
      return;
    }
    case SDL_MOUSEWHEEL: {
      if (!wnd) return;
      int x = e.wheel.mouseX, y = e.wheel.mouseY;
      WindowToPoints(&x, &y);
      wnd->OnMouseWheel(x, y, sdlinput::WheelDelta(e.wheel.preciseY));
      return;
    }
    case SDL_KEYDOWN:
      OnKeyDown(e.key);
      return;
    case SDL_TEXTINPUT:
      if (wnd) TypeText(wnd, e.text.text);
      return;
    default:
      return;
  }
}
