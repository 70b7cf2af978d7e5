// Render objects that record what they are given, for the media surfaces'
// tests without GL: installed as the process's render-object factory for a
// test's life. What they received stays in a log that outlives them (the
// scene releases render objects through its garbage).
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/renderobject.h"
#include "gl/yuv.h"
#include "graphics/dibdc.h"
#include "mediasurf/videorender.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf.h"
#include "surf/surf_text.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"
#include "videoclip.h"

namespace videotest {

// What the render objects of one test received, kept beyond the objects
// (the scene releases them through its garbage).
struct CFrameLog {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> yuvMD5;  // each YUV frame, cropped out as the descriptor says
  std::vector<std::pair<int, int>> yuvSizes;
  std::vector<std::vector<uint8_t>> rgb;  // each RGB picture, rows packed
  std::vector<std::pair<int, int>> rgbSizes;
  std::vector<std::pair<int, int>> dibSizes;  // each bitmap handed over
  int uploads = 0, renders = 0, made = 0;
  int zoom = 0, centreX = 0, centreY = 0;
  int rotation = 0;
  // Off: YUV frames are counted with an empty checksum (a timing test's
  // hand-over then costs what the real objects' copy does, not an MD5).
  bool checksums = true;

  // Waits until `pred` holds (checked under the lock on every frame, and
  // every 10 ms for conditions that no frame signals) or `ms` pass.
  template <typename Pred>
  bool WaitFor(Pred pred, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(mutex);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      cv.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
  }
};

class CRecordingObject : public CRenderObject {
 public:
  explicit CRecordingObject(CFrameLog* log) : m_log(log) {}
  void SetYUVFrame(const YUVFrameDesc& f) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->yuvMD5.push_back(m_log->checksums ? videoclip::MD5Hex(videoclip::Pack420(f)) : "");
    m_log->yuvSizes.emplace_back(f.width, f.height);
    m_width = f.width;
    m_height = f.height;
    m_log->cv.notify_all();
  }
  void SetRGBBuffer(CRGBBuf* b) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    std::vector<uint8_t> rows;
    for (int y = 0; y < b->m_height; y++)
      rows.insert(rows.end(), b->GetPixelPtr(0, y),
                  b->GetPixelPtr(0, y) + (size_t)b->m_width * b->m_bytesPerPixel);
    m_log->rgb.push_back(rows);
    m_log->rgbSizes.emplace_back(b->m_width, b->m_height);
    m_width = b->m_width;
    m_height = b->m_height;
    delete b;
    m_log->cv.notify_all();
  }
  void SetDIB(CQVDibDC* dib) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->dibSizes.emplace_back(dib->GetWidth(), dib->GetHeight());
    m_width = dib->GetWidth();
    m_height = dib->GetHeight();
    delete dib;
    m_log->cv.notify_all();
  }
  void UpdateGL() override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->uploads++;
  }
  uint64_t GetSize() override { return (uint64_t)m_height << 32 | (uint32_t)m_width; }
  int Render(const CQVRect&, int, const RenderContext*, const float*,
             const RenderObjectParams*) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->renders++;
    return m_width > 0;
  }
  int RenderWithBuffer(const RenderContext*, const float*, int, uint32_t, int) override {
    return 0;
  }
  void SetZoom(int zoom, int x, int y) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->zoom = zoom;
    m_log->centreX = x;
    m_log->centreY = y;
  }
  void SetRotation(int degrees) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->rotation = degrees;
  }

 private:
  CFrameLog* m_log;
  int m_width = 0, m_height = 0;
};

class CRecordingFactory : public CVideoRenderFactory {
 public:
  explicit CRecordingFactory(CFrameLog* log) : m_log(log) { SetVideoRenderFactory(this); }
  ~CRecordingFactory() override { SetVideoRenderFactory(nullptr); }
  CRenderObject* MakeYUV() override { return Make(); }
  CRenderObject* MakeRGB() override { return Make(); }

 private:
  CRenderObject* Make() {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->made++;
    return new CRecordingObject(m_log);
  }
  CFrameLog* m_log;
};

// The u32 values of each report with this id (after its parent and surface
// ids).
inline std::vector<std::vector<uint32_t>> ReportValues(surftest::CSceneRunner& runner,
                                                       uint16_t id) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& frame : runner.Reports()) {
    CQVMSG msg((const QVMSG_HEADER*)frame.data());
    if (msg.GetMsgId() != id) continue;
    uint32_t parent = 0, surface = 0, v = 0;
    msg.ReadInt(&parent);
    msg.ReadInt(&surface);
    std::vector<uint32_t> values;
    while (msg.ReadInt(&v)) values.push_back(v);
    out.push_back(values);
  }
  return out;
}

// Draws a surface as the render thread does, under the render-tree lock
// (a video surface hands its statistics text to its text child there).
inline void PaintOnce(surftest::CSceneRunner& runner, CSurf* surface, CRectStack* clip = nullptr) {
  CSurfHold render(runner.Scene()->GetRenderLock());
  CRectStack own(CQVRect(0, 0, 640, 480));
  RenderContext ctx{};
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  surface->Paint(255, clip ? *clip : own, identity, ctx);
}

// The text of a text surface.
inline std::string TextOf(CSurf* s) {
  CSurfText* text = dynamic_cast<CSurfText*>(s);
  if (!text) return "<not a text surface>";
  CQVString t = text->GetText();
  return std::string((char*)t);
}

}  // namespace videotest
