#include "shell/sdl/tracewindow.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "graphics/alphadib.h"
#include "platform/fonts/textfaces.h"
#include "shell/performonmain.h"
#include "shell/sdl/sdlinput.h"
#include "shell/sdl/sdlshell.h"
#include "shell/tracemanager.h"

namespace {

const char kFamily[] = "monospace";
constexpr double kTextSize = 12;

// A button image at its size (22 points), premultiplied RGBA bytes, rows
// top first; empty when the file is missing or unreadable (the cell then
// stays black).
struct Icon {
  int size = 0;
  std::vector<uint8_t> rgba;
};

Icon LoadIcon(const char* name, int size) {
  Icon icon;
  CAlphaDIB* dib = CSdlShell::LoadAppPNG(name);
  if (!dib) return icon;
  CAlphaDIB* small = dib->ResizeSmooth(size, size);
  delete dib;
  if (!small) return icon;
  icon.size = size;
  icon.rgba.resize((size_t)size * size * 4);
  for (int y = 0; y < size; ++y)
    memcpy(&icon.rgba[(size_t)y * size * 4], small->GetBits() + (size_t)y * small->GetRowLength(),
           (size_t)size * 4);
  delete small;
  return icon;
}

// The button image at the scale, read once per scale (main thread).
const Icon& ScaledIcon(const char* name, int scale) {
  static std::map<std::pair<std::string, int>, Icon> icons;
  auto key = std::make_pair(std::string(name), scale);
  auto it = icons.find(key);
  if (it == icons.end()) it = icons.emplace(key, LoadIcon(name, CTraceView::kImage * scale)).first;
  return it->second;
}

// The face's descent at the size: a line's box starts that far below its
// baseline.
double Descent(double size) {
  textfaces::Metrics m;
  return textfaces::GetMetrics(kFamily, size, &m) ? m.descent : size / 4;
}

uint32_t Channel(uint32_t pixel, int shift) {
  return (pixel >> shift) & 0xFF;
}

// colour at coverage c (0..255) over the pixel.
uint32_t Over(uint32_t pixel, uint32_t colour, uint32_t c) {
  uint32_t out = 0xFF000000;
  for (int shift : {0, 8, 16})
    out |= ((Channel(colour, shift) * c + Channel(pixel, shift) * (255 - c) + 127) / 255) << shift;
  return out;
}

// A view rectangle (points, origin at the bottom left) in picture rows and
// columns at the scale, clipped to the picture.
struct Span {
  int x0, x1, y0, y1;
};
Span Rows(const CQVRect& r, int w, int h, int scale) {
  const int x = r.x * scale, y = r.y * scale, rw = r.width * scale, rh = r.height * scale;
  Span s{std::max(0, x), std::min(w, x + rw), std::max(0, h - (y + rh)), std::min(h, h - y)};
  return s;
}

void DrawIcon(const Icon& icon, const CQVRect& cell, int w, int h, int scale, TraceFrame* out) {
  if (icon.rgba.empty()) return;
  // 2 in from the cell's lower left corner.
  const int left = (cell.x + 2) * scale, top = h - (cell.y + 2) * scale - icon.size;
  for (int y = 0; y < icon.size; ++y) {
    int row = top + y;
    if (row < 0 || row >= h) continue;
    for (int x = 0; x < icon.size; ++x) {
      int col = left + x;
      if (col < 0 || col >= w) continue;
      const uint8_t* p = &icon.rgba[((size_t)y * icon.size + x) * 4];
      uint32_t& px = out->pixels[(size_t)row * w + col];
      uint32_t a = p[3], keep = 255 - a;
      // Premultiplied: the image's colour plus what shows through.
      uint32_t r = p[0] + (Channel(px, 16) * keep + 127) / 255;
      uint32_t g = p[1] + (Channel(px, 8) * keep + 127) / 255;
      uint32_t b = p[2] + (Channel(px, 0) * keep + 127) / 255;
      px = 0xFF000000 | std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
    }
  }
}

}  // namespace

CTraceWindows::CTraceWindows(CPerformOnMain* perform) : m_perform(perform) {}

CTraceWindows::~CTraceWindows() {
  DestroyWindows();
}

void* CTraceWindows::Create(uint32_t id, const std::string& title) {
  (void)id;  // the window finds its session by its handle, bound by the manager
  uintptr_t handle;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    handle = m_next++;
  }
  m_perform->Post([this, handle, title] { Open(handle, title); });
  return reinterpret_cast<void*>(handle);
}

void CTraceWindows::Invalidate(void* handle) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_dirty.insert((uintptr_t)handle).second) return;  // a redraw is queued
  }
  m_perform->Post([this] { RedrawDirty(); });
}

void CTraceWindows::Close(void* handle) {
  m_perform->Perform([this, handle] { Destroy((uintptr_t)handle); });
}

void CTraceWindows::Open(uintptr_t handle, const std::string& title) {
  Window w;
  w.handle = handle;
  // The window's surface has a pixel per window coordinate: kWidth x kHeight
  // points are that many times the scale, as far as the display shows.
  int width = kWidth, height = kHeight;
  if (m_scale > 1) CSdlShell::ScaledWindowSize(&width, &height, m_scale);
  w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALWAYS_ON_TOP);
  if (!w.window) {
    fprintf(stderr, "trace window: %s\n", SDL_GetError());
    return;
  }
  // The window's surface goes to the X server as an image: left to itself
  // SDL may back it with a GL texture, a second GL context per window.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  if (!w.renderer) {
    fprintf(stderr, "trace window renderer: %s\n", SDL_GetError());
    SDL_DestroyWindow(w.window);
    return;
  }
  w.view.reset(new CTraceView(GetTraceManager(), reinterpret_cast<void*>(handle)));
  Window& stored = m_windows[handle] = std::move(w);
  Draw(&stored);
}

void CTraceWindows::Destroy(uintptr_t handle) {
  auto it = m_windows.find(handle);
  if (it == m_windows.end()) return;
  Window& w = it->second;
  if (w.texture) SDL_DestroyTexture(w.texture);
  SDL_DestroyRenderer(w.renderer);
  SDL_DestroyWindow(w.window);
  m_windows.erase(it);
}

void CTraceWindows::DestroyWindows() {
  while (!m_windows.empty()) Destroy(m_windows.begin()->first);
}

SDL_Window* CTraceWindows::WindowOf(void* handle) {
  auto it = m_windows.find((uintptr_t)handle);
  return it == m_windows.end() ? nullptr : it->second.window;
}

void CTraceWindows::RedrawDirty() {
  std::set<uintptr_t> dirty;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    dirty.swap(m_dirty);
  }
  for (uintptr_t handle : dirty) {
    auto it = m_windows.find(handle);
    if (it != m_windows.end()) Draw(&it->second);
  }
}

void CTraceWindows::Compose(const CTraceView::Layout& layout, int w, int h, int scale,
                            TraceFrame* out) {
  out->width = w;
  out->height = h;
  out->pixels.assign((size_t)w * h, 0xFF000000);
  if (layout.bar) {
    Span s = Rows(layout.barRect, w, h, scale);
    for (int y = s.y0; y < s.y1; ++y)
      std::fill(&out->pixels[(size_t)y * w + s.x0], &out->pixels[(size_t)y * w + s.x1], kBarColour);
  }
  // The lines' coverage first, then green over the picture by it.
  std::vector<uint8_t> coverage((size_t)w * h, 0);
  std::vector<textfaces::Glyph> glyphs;
  const double size = kTextSize * scale, descent = Descent(size);
  for (const CTraceView::Line& line : layout.lines) {
    if (line.text.empty()) continue;
    std::vector<uint16_t> units = sdlinput::Utf16Units(line.text.c_str());
    textfaces::Shape(kFamily, units.data(), (int)units.size(), size, &glyphs);
    // The line's box starts at its y; the baseline is the descent above.
    double baseline = h - (line.y * scale + descent);
    textfaces::Rasterise(kFamily, glyphs.data(), (int)glyphs.size(), size, line.x * scale, baseline,
                         coverage.data(), w, h);
  }
  for (size_t i = 0; i < coverage.size(); ++i)
    if (coverage[i]) out->pixels[i] = Over(out->pixels[i], kGreen, coverage[i]);
  DrawIcon(ScaledIcon("trash.png", scale), layout.clearCell, w, h, scale, out);
  DrawIcon(ScaledIcon("copy.png", scale), layout.copyCell, w, h, scale, out);
}

void CTraceWindows::Draw(Window* w) {
  int width = 0, height = 0;
  SDL_GetWindowSize(w->window, &width, &height);
  if (width <= 0 || height <= 0) return;
  CTraceView::Layout layout;
  // Without a session (closed meanwhile) the window shows black. The view
  // is the window in points.
  w->view->Compute(width / m_scale, height / m_scale, &layout);
  TraceFrame frame;
  Compose(layout, width, height, m_scale, &frame);
  if (!w->texture || w->textureW != width || w->textureH != height) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, width, height);
    w->textureW = width;
    w->textureH = height;
  }
  if (!w->texture) return;
  SDL_UpdateTexture(w->texture, nullptr, frame.pixels.data(), width * 4);
  SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
  SDL_RenderPresent(w->renderer);
}

CTraceWindows::Window* CTraceWindows::FindBySdlId(uint32_t sdlId) {
  if (sdlId == 0) return nullptr;
  for (auto& entry : m_windows)
    if (SDL_GetWindowID(entry.second.window) == sdlId) return &entry.second;
  return nullptr;
}

uint32_t CTraceWindows::EventWindowId(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID;
    case SDL_TEXTINPUT:
      return e.text.windowID;
    case SDL_TEXTEDITING:
      return e.edit.windowID;
    default:
      return 0;
  }
}

bool CTraceWindows::HandleEvent(const SDL_Event& e) {
  Window* w = FindBySdlId(EventWindowId(e));
  if (!w) return false;
  // The view in points; presses and drags in them.
  int width = 0, height = 0;
  SDL_GetWindowSize(w->window, &width, &height);
  width /= m_scale;
  height /= m_scale;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: {
          uintptr_t handle = w->handle;
          // The user closed it: the session goes and the controller hears of
          // it once.
          if (CTraceManager* traces = GetTraceManager())
            traces->OnWindowClosed(reinterpret_cast<void*>(handle));
          Destroy(handle);
          return true;
        }
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          Draw(w);
          return true;
        default:
          return true;
      }
    case SDL_MOUSEBUTTONDOWN: {
      if (e.button.button != SDL_BUTTON_LEFT) return true;
      std::string copied;
      // The view's y runs up from the bottom.
      switch (w->view->MouseDown(e.button.x / m_scale, height - e.button.y / m_scale, width, height,
                                 &copied)) {
        case CTraceView::CLEARED:
          Draw(w);
          break;
        case CTraceView::COPIED:
          SDL_SetClipboardText(copied.c_str());
          break;
        default:
          break;
      }
      return true;
    }
    case SDL_MOUSEMOTION:
      if ((e.motion.state & SDL_BUTTON_LMASK) &&
          w->view->MouseDragged(height - e.motion.y / m_scale, width, height))
        Draw(w);
      return true;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) w->view->MouseUp();
      return true;
    default:
      return true;
  }
}
