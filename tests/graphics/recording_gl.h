// A recording CGLServices for tests of code that makes textures: the texture
// objects it hands out are opaque tokens (the real CGLDIB lives in the GL
// layer), and every call is recorded with the thread that made it.
#pragma once

#include <stdint.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/gldeletes.h"
#include "graphics/glservices.h"

namespace glrec {

// What a token stands for.
struct Texture {
  uint32_t name = 0;  // 0xFFFFFFFF once forgotten, and for memory bitmaps
  uint32_t flags = 0;
  int width = 0;  // bitmap width (MakeTexture) or used width
  int height = 0;
  std::vector<uint32_t> pixels;  // the uploaded pixels (MakeTexture)
  uint8_t* memory = nullptr;     // owned block of a memory bitmap
};

class RecordingGL : public CGLServices {
 public:
  RecordingGL() { SetGLServices(this); }
  ~RecordingGL() override {
    SetGLServices(nullptr);
    for (auto& t : m_live) {
      delete[] t.second->memory;
      delete t.second;
    }
  }

  CGLDIB* MakeTexture(CQVDibDC* dib, uint32_t flags) override;
  CGLDIB* MakeBlockTexture(const CGLTextureBlock& block) override {
    std::lock_guard<std::mutex> hold(m_lock);
    GLCall();
    Texture* t = new Texture;
    t->name = ++m_nextName;
    t->flags = block.flags;
    t->width = block.usedWidth;
    t->height = block.usedHeight;
    if (block.reuseTexture != CGLTextureBlock::kNoTexture)
      CGLDeleteQueues::DeleteTexture(block.reuseTexture);
    return Add(t);
  }
  CGLDIB* MakeMemoryDIB(int usedWidth, int usedHeight, int, int, uint8_t* pixels) override {
    std::lock_guard<std::mutex> hold(m_lock);
    Texture* t = new Texture;
    t->name = 0xFFFFFFFF;
    t->width = usedWidth;
    t->height = usedHeight;
    t->memory = pixels;
    return Add(t);
  }
  void ReleaseDIB(CGLDIB* dib) override {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_live.find(dib);
    if (it == m_live.end()) {
      m_badReleases++;
      return;
    }
    CGLDeleteQueues::DeleteTexture(it->second->name);
    delete[] it->second->memory;
    delete it->second;
    m_live.erase(it);
    m_released++;
  }
  void ForgetTexture(CGLDIB* dib) override {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_live.find(dib);
    if (it != m_live.end()) it->second->name = 0xFFFFFFFF;
  }
  void DeleteTextures(const uint32_t* names, int count) override {
    Deleted(m_deletedTextures, names, count, 'T');
  }
  void DeleteBuffers(const uint32_t* names, int count) override {
    Deleted(m_deletedBuffers, names, count, 'B');
  }

  void DeleteFramebuffers(const uint32_t* names, int count) override {
    Deleted(m_deletedFramebuffers, names, count, 'F');
  }
  void DeleteRenderbuffers(const uint32_t* names, int count) override {
    Deleted(m_deletedRenderbuffers, names, count, 'R');
  }
  void DeletePrograms(const uint32_t* names, int count) override {
    Deleted(m_deletedPrograms, names, count, 'P');
  }

  // The thread that may make GL calls; a call from any other is counted.
  void SetRenderThread(std::thread::id id) { m_renderThread = id; }

  Texture* Find(CGLDIB* dib) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_live.find(dib);
    return it == m_live.end() ? nullptr : it->second;
  }
  size_t LiveCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_live.size();
  }

  std::vector<uint32_t> m_deletedTextures;
  std::vector<uint32_t> m_deletedBuffers;
  std::vector<uint32_t> m_deletedFramebuffers;
  std::vector<uint32_t> m_deletedRenderbuffers;
  std::vector<uint32_t> m_deletedPrograms;
  std::vector<char> m_order;  // 'T', 'B', 'F', 'R' and 'P' per delete call
  int m_made = 0;
  int m_released = 0;
  int m_badReleases = 0;
  int m_offThreadCalls = 0;

 private:
  void Deleted(std::vector<uint32_t>& to, const uint32_t* names, int count, char kind) {
    std::lock_guard<std::mutex> hold(m_lock);
    GLCall();
    to.insert(to.end(), names, names + count);
    m_order.push_back(kind);
  }
  void GLCall() {
    if (std::this_thread::get_id() != m_renderThread) m_offThreadCalls++;
  }
  CGLDIB* Add(Texture* t) {
    CGLDIB* token = reinterpret_cast<CGLDIB*>(t);
    m_live[token] = t;
    m_made++;
    return token;
  }

  std::mutex m_lock;
  std::map<CGLDIB*, Texture*> m_live;
  uint32_t m_nextName = 0;
  std::thread::id m_renderThread = std::this_thread::get_id();
};

// Also keeps each block made into a texture, with a copy of its pixels.
class BlockRecordingGL : public RecordingGL {
 public:
  CGLDIB* MakeBlockTexture(const CGLTextureBlock& block) override {
    blocks.push_back(block);
    size_t n = (size_t)block.stride * block.rows * block.bytesPerPixel;
    pixels.emplace_back(block.pixels, block.pixels + n);
    blocks.back().pixels = nullptr;
    return RecordingGL::MakeBlockTexture(block);
  }
  std::vector<CGLTextureBlock> blocks;
  std::vector<std::vector<uint8_t>> pixels;
};

}  // namespace glrec
