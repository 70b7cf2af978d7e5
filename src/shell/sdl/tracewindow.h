// Trace windows on SDL: one plain window per trace session, drawn with SDL's
// software renderer (no GL context of its own), so that a controller can keep
// a dozen open beside the main window at no cost to its frames.
//
// The manager's thread (the dispatcher) creates, redraws and closes the
// windows through the shell's bridge calls; everything that touches SDL runs
// on the main thread through CPerformOnMain. A window is named by a handle
// handed out at once, before the main thread made it: the handles are
// serial numbers, never reused, so a redraw queued for a window closed
// meanwhile finds nothing instead of a stranger.
//
// What a window shows comes from CTraceView over the program's trace manager
// (its lines copied under the manager's lock): lines of fontconfig's
// "monospace" at 12 points in green on black, the scroll bar, and the clear
// (trash.png) and copy (copy.png) buttons.
#pragma once

#include <SDL2/SDL.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/traceview.h"

class CPerformOnMain;

// One composed picture of a trace window (0xAARRGGBB, rows top first).
struct TraceFrame {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

class CTraceWindows {
 public:
  enum { kWidth = 560, kHeight = 320 };
  // The line colour (0, 1, 0) and the scroll bar's (0.16, 0.16, 0.16).
  static constexpr uint32_t kGreen = 0xFF00FF00, kBarColour = 0xFF292929;

  explicit CTraceWindows(CPerformOnMain* perform);
  // Main thread: the windows still open go (DestroyWindows).
  ~CTraceWindows();
  CTraceWindows(const CTraceWindows&) = delete;
  CTraceWindows& operator=(const CTraceWindows&) = delete;

  // The bridge's three calls, from any thread. Create answers the handle at
  // once and queues the window; Invalidate queues one redraw however many
  // lines arrive before it runs; Close waits until the main thread closed
  // the window (nothing for a handle already gone).
  void* Create(uint32_t id, const std::string& title);
  void Invalidate(void* handle);
  void Close(void* handle);

  // Main thread: an event addressed to one of the windows is handled and
  // taken (true); others are left to the caller.
  bool HandleEvent(const SDL_Event& event);
  // Main thread: closes every window without telling the manager (the
  // shell's end).
  void DestroyWindows();

  // Main thread: the SDL window of a handle (null when it has none yet or
  // any more).
  SDL_Window* WindowOf(void* handle);
  // Main thread, before the windows open: device pixels per point, the
  // display_scale the user set (1 without). A window of kWidth x kHeight
  // points opens at that many times the pixels (within the display's usable
  // bounds) and draws its layout, text and buttons that much larger.
  void SetScale(int scale) { m_scale = scale > 0 ? scale : 1; }

  // The picture of a layout in points in a w x h window at the scale (device
  // pixels per point): black, the bar, the lines in green, the buttons'
  // images over them.
  static void Compose(const CTraceView::Layout& layout, int w, int h, int scale, TraceFrame* out);

 private:
  struct Window {
    uintptr_t handle = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureW = 0, textureH = 0;
    std::unique_ptr<CTraceView> view;
  };

  void Open(uintptr_t handle, const std::string& title);  // main thread
  void Destroy(uintptr_t handle);                         // main thread
  void Draw(Window* w);                                   // main thread
  void RedrawDirty();                                     // main thread
  Window* FindBySdlId(uint32_t sdlId);
  // The event's window id; 0 for events of no window.
  static uint32_t EventWindowId(const SDL_Event& e);

  CPerformOnMain* m_perform;
  std::mutex m_lock;
  uintptr_t m_next = 1;                   // under m_lock
  std::set<uintptr_t> m_dirty;            // under m_lock
  std::map<uintptr_t, Window> m_windows;  // main thread
  int m_scale = 1;                        // main thread
};
