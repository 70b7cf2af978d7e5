// The statistics text of a video surface: a text surface made as the
// surface's child for type code 38 that shows the overlay statistics.
// Worker threads (playback, relay stream) set the text; the render thread
// hands it to the child, which it looks up again by id among the owner's
// children each time, since the controller may remove it. The text is kept
// (and readable) whether or not the child still exists.
//
// Threads: m_lock (a leaf) guards every field; Apply runs on the render
// thread with the render-tree lock held, as every change of a text surface
// must.
#pragma once

#include <stdint.h>

#include <mutex>
#include <string>

class CQVRect;
class CSurf;

class CStatsText {
 public:
  // Child type code 38: a text surface of kind 6 under owner; remembered as
  // the statistics text (a later one replaces it).
  CSurf* MakeChild(CSurf* owner, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  // A child has been made: only then are ring statistics gathered.
  bool Exists();
  void Set(const std::string& text);
  std::string Get();
  // Render thread, render-tree lock held: a changed text goes to the child
  // (nothing when it has gone).
  void Apply(CSurf* owner);

 private:
  std::mutex m_lock;
  bool m_exists = false;
  uint32_t m_childId = 0;
  std::string m_text;
  bool m_changed = false;
};
