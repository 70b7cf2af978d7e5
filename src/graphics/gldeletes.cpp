#include "graphics/gldeletes.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "graphics/glservices.h"

namespace {

// In the order a flush deletes them: a frame buffer goes before the
// texture and render buffer attached to it.
enum Kind { kFramebuffers, kTextures, kBuffers, kRenderbuffers, kPrograms, kKinds };

std::mutex g_lock;  // guards every queue
std::vector<uint32_t> g_queues[kKinds];

void Queue(Kind kind, uint32_t name) {
  if (name == CGLDeleteQueues::kNoName || name == 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  g_queues[kind].push_back(name);
}

// Sorted, each name once: a name queued twice in one frame is still the same
// object (GL cannot hand it out again before it is deleted).
void Unique(std::vector<uint32_t>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

size_t Pending(Kind kind) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_queues[kind].size();
}

}  // namespace

void CGLDeleteQueues::DeleteBuffer(uint32_t name) {
  Queue(kBuffers, name);
}

void CGLDeleteQueues::DeleteTexture(uint32_t name) {
  Queue(kTextures, name);
}

void CGLDeleteQueues::DeleteFramebuffer(uint32_t name) {
  Queue(kFramebuffers, name);
}

void CGLDeleteQueues::DeleteRenderbuffer(uint32_t name) {
  Queue(kRenderbuffers, name);
}

void CGLDeleteQueues::DeleteProgram(uint32_t name) {
  Queue(kPrograms, name);
}

void CGLDeleteQueues::FlushDeletes() {
  std::vector<uint32_t> names[kKinds];
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (int k = 0; k < kKinds; k++) names[k].swap(g_queues[k]);
  }
  CGLServices* gl = GetGLServices();
  if (!gl) return;
  using Delete = void (CGLServices::*)(const uint32_t*, int);
  static const Delete kDelete[kKinds] = {
      &CGLServices::DeleteFramebuffers, &CGLServices::DeleteTextures, &CGLServices::DeleteBuffers,
      &CGLServices::DeleteRenderbuffers, &CGLServices::DeletePrograms};
  for (int k = 0; k < kKinds; k++) {
    Unique(names[k]);
    if (!names[k].empty()) (gl->*kDelete[k])(names[k].data(), (int)names[k].size());
  }
}

void CGLDeleteQueues::Forget() {
  std::lock_guard<std::mutex> hold(g_lock);
  for (std::vector<uint32_t>& q : g_queues) q.clear();
}

size_t CGLDeleteQueues::PendingBuffers() {
  return Pending(kBuffers);
}

size_t CGLDeleteQueues::PendingTextures() {
  return Pending(kTextures);
}
