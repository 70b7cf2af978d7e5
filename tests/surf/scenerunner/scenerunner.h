// Test kit for the surface tree: a scene with a recording host and a clock
// the test advances, fed with controller messages (bytes, usually written by
// tests/peers/surfwire.py), drawn into the headless GL harness's frame buffer
// and read back as pixels. Reports the tree sends are collected.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "surf/surfclock.h"
#include "surf/surfhost.h"

class CSurfScene;
class CSurfDispatch;
class CSurfRect;
namespace glharness {
class CHeadlessGL;
}

namespace surftest {

// Wall and monotonic time move only when the test says so; a timed wait
// that is not signalled passes its whole time at once.
class CManualClock : public CSurfClock {
 public:
  SurfWallTime WallNow() override;
  uint32_t MonotonicMs() override;
  void SleepMs(int ms) override { Advance(ms); }
  int TimedWait(CQVSemaphore* semaphore, unsigned int ms) override;
  void Advance(int64_t ms);
  int64_t NowMs();

 private:
  std::mutex m_mutex;
  int64_t m_ms = 1700000000000LL;  // wall clock, ms since the epoch
  uint32_t m_mono = 5000;
};

// Records what the tree asks of its window.
class CRecordingHost : public CSurfHost {
 public:
  void SendReport(CQVMSG* msg) override;
  void WakeFrame() override;
  void PlayClickSound() override { ++clicks; }
  void SetVolume(int channel, int percent) override { volume = percent; }
  int GetVolume() override { return volume; }
  void QueueFocusIn(CSurf* edit) override { focusIn.push_back(edit); }
  void QueueFocusOut(CSurf* edit) override { focusOut.push_back(edit); }
  // Records the address only.
  void OnSurfaceDeleted(CSurf* surface) override;
  void CloseTextEntry(uint32_t surfaceId, uint32_t flag, const CQVString& text) override {
    closedEntries.push_back(surfaceId);
    closedFlags.push_back(flag);
    closedTexts.push_back(text);
  }
  int ScaleDisplayLength(int n) override { return n * scale; }
  // Counts, and with a size (the runner's screen) sets the GL viewport.
  void SetViewport() override;
  uint32_t GetScreenFramebuffer() override { return screen; }
  CResourceManager* GetResourceManager() override { return resources; }
  uint32_t GetControllerVersion() override { return version; }
  void OnRootCustomMessage(CQVMSG* msg) override { ++rootCustom; }
  int IsActive() override { return active.load(); }
  void HandleRelayedMessage(CQVMSG* msg) override;

  // Every report so far, as whole frames.
  std::vector<std::vector<uint8_t>> Reports();
  void ClearReports();
  int Wakes();
  // Messages handed over from relay streams, as whole frames.
  std::vector<std::vector<uint8_t>> Relayed();
  // The surfaces the scene said were being deleted, in order.
  std::vector<CSurf*> Deleted();

  int clicks = 0, volume = 50, scale = 1, viewports = 0, rootCustom = 0;
  std::atomic<int> active{1};             // the window's IsActive answer
  CResourceManager* resources = nullptr;  // not owned
  // The runner's frame buffer and size once it draws (0 in a window).
  uint32_t screen = 0, version = 0;
  int viewportWidth = 0, viewportHeight = 0;
  std::vector<CSurf*> focusIn, focusOut;
  std::vector<uint32_t> closedEntries, closedFlags;
  std::vector<CQVString> closedTexts;

 private:
  std::mutex m_mutex;
  std::vector<std::vector<uint8_t>> m_reports;
  std::vector<std::vector<uint8_t>> m_relayed;
  std::vector<CSurf*> m_deleted;
  int m_wakes = 0;
};

// Frames (hex lines) from surfwire.py: each expression is evaluated with the
// module's names in scope.
std::vector<std::vector<uint8_t>> Wire(const std::vector<std::string>& expressions);
std::vector<uint8_t> Wire(const std::string& expression);

class CSceneRunner {
 public:
  // A root of width x height in both orientations, installed as the
  // process-wide scene for the runner's life. gl may be null (no frames).
  CSceneRunner(int width, int height, glharness::CHeadlessGL* gl = nullptr);
  ~CSceneRunner();
  CSceneRunner(const CSceneRunner&) = delete;
  CSceneRunner& operator=(const CSceneRunner&) = delete;

  // One whole frame through the surface dispatcher; 1 when it was a
  // surface message.
  int Feed(const std::vector<uint8_t>& frame);
  int FeedExpr(const std::string& expression) { return Feed(Wire(expression)); }
  // Moves the clock and runs both passes (animation, timers).
  void Advance(int64_t ms);
  // Draws one frame (garbage, tree, deferred deletions) into the harness's
  // screen cleared with the current clear colour; the pixels, rows top
  // first.
  std::vector<uint8_t> Frame();
  uint32_t Pixel(const std::vector<uint8_t>& pixels, int x, int y) const;

  std::vector<std::vector<uint8_t>> Reports() { return host.Reports(); }
  // The reports so far as surfwire.py describes them ("id=20204 parent=0
  // surface=1 state=1 x=5 y=6 modifiers=4"), one string each; cleared.
  std::vector<std::string> TakeReports();

  // Pointer input as the main window delivers it: to the root, in root
  // coordinates, under the render-tree lock, with the display orientation
  // as index and a clip stack based on the root's rectangle. The root's
  // answer.
  int Press(int x, int y, uint32_t modifiers = 0);
  int Move(int x, int y, uint32_t modifiers = 0);
  int Release(int x, int y, uint32_t modifiers = 0);
  int Cancel(int x, int y);
  int Wheel(int x, int y, int16_t delta);
  int PinchBegin(int x1, int y1, int x2, int y2, uint32_t modifiers = 0);
  int PinchMove(int x1, int y1, int x2, int y2, uint32_t modifiers = 0);
  int HitTest(int x, int y);
  int QueryCursor(int x, int y);

  CSurfScene* Scene() const { return m_scene; }
  CSurfRect* Root() const { return m_root; }
  CSurf* Find(uint32_t id);

  CManualClock clock;
  CRecordingHost host;

 private:
  static void BeforeDraw(void* self);
  // Runs fn(root, index, clip) under the render-tree lock.
  template <typename Fn>
  int Deliver(Fn fn);

  glharness::CHeadlessGL* m_gl;
  CSurfScene* m_scene;
  CSurfRect* m_root;
  CSurfDispatch* m_dispatch;
};

}  // namespace surftest
