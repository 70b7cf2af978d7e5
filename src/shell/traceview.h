// What a trace window shows and how it reacts, without a window system: the
// shell's window draws the layout this computes (view coordinates, origin at
// the bottom left, W x H) and passes pointer presses, drags and releases on.
// The lines come from the manager's copy of the window's session, so the
// view never reads a ring the dispatcher writes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "shell/tracemanager.h"
#include "util/qvrect.h"

class CTraceView {
 public:
  enum { kPitch = 12, kCell = 26, kImage = 22 };
  struct Line {
    int x, y;  // the text's lower left
    std::string text;
  };
  struct Layout {
    bool bar = false;
    CQVRect barRect;          // filled (0.16, 0.16, 0.16)
    CQVRect clearCell;        // trash.png, 22 x 22 at +2, +2
    CQVRect copyCell;         // copy.png
    std::vector<Line> lines;  // the newest shown at the bottom
  };
  enum Action { NOTHING, CLEARED, COPIED, DRAGGING };

  CTraceView(CTraceManager* manager, void* window) : m_manager(manager), m_window(window) {}

  // The layout for a W x H view; without a session, false and nothing.
  bool Compute(int w, int h, Layout* out);
  // A press: clear, copy (the text in *copied) or the start of a drag of
  // the bar. Ignored while a drag runs.
  Action MouseDown(int x, int y, int w, int h, std::string* copied);
  // While dragging: the new scroll offset; true when it changed.
  bool MouseDragged(int y, int w, int h);
  void MouseUp() { m_capture = false; }
  uint32_t GetScrollPos() const { return m_scrollPos; }

 private:
  // The bar's length for n lines in a view of height h; 0 when all fit.
  static int BarLength(int h, uint32_t n);

  CTraceManager* m_manager;
  void* m_window;
  bool m_capture = false;
  int m_captureY = 0;
  uint32_t m_scrollPos = 0;  // pixels; 0: the newest line at the bottom
  uint32_t m_scrollCapture = 0;
  uint32_t m_captureHead = 0;  // the newest slot when a drag began at 0
};
