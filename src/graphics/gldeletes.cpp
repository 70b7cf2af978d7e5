#include "graphics/gldeletes.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "graphics/glservices.h"

namespace {

std::mutex g_lock;  // guards both queues
std::vector<uint32_t> g_buffers;
std::vector<uint32_t> g_textures;

void Queue(std::vector<uint32_t>& queue, uint32_t name) {
  if (name == CGLDeleteQueues::kNoName || name == 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  queue.push_back(name);
}

// Sorted, each name once: a name queued twice in one frame is still the same
// object (GL cannot hand it out again before it is deleted).
void Unique(std::vector<uint32_t>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

void CGLDeleteQueues::DeleteBuffer(uint32_t name) {
  Queue(g_buffers, name);
}

void CGLDeleteQueues::DeleteTexture(uint32_t name) {
  Queue(g_textures, name);
}

void CGLDeleteQueues::FlushDeletes() {
  std::vector<uint32_t> textures;
  std::vector<uint32_t> buffers;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    textures.swap(g_textures);
    buffers.swap(g_buffers);
  }
  CGLServices* gl = GetGLServices();
  if (!gl) return;
  Unique(textures);
  Unique(buffers);
  if (!textures.empty()) gl->DeleteTextures(textures.data(), (int)textures.size());
  if (!buffers.empty()) gl->DeleteBuffers(buffers.data(), (int)buffers.size());
}

void CGLDeleteQueues::Forget() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_textures.clear();
  g_buffers.clear();
}

size_t CGLDeleteQueues::PendingBuffers() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_buffers.size();
}

size_t CGLDeleteQueues::PendingTextures() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_textures.size();
}
