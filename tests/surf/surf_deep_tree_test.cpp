// A chain of surfaces down to the tree's depth bound, worked on threads with
// the stacks the programs give them: every recursive walk stays well inside
// (measured by the untouched part of a stack filled with a pattern first).
// The main window's threads (session, animation, message; the platform's
// default stack) build, draw, press, animate and delete it; a relay
// stream's thread (the client's own thread stack) may dispatch messages.
#include <pthread.h>
#include <stdio.h>
#include <sys/mman.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "surftest.h"
#include "util/qvthread.h"

namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The stack bytes work used on a thread with a stack of size bytes.
size_t StackUsed(size_t size, std::function<void()> work) {
  void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return size;
  auto* bytes = static_cast<volatile uint8_t*>(stack);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0xA5;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, size);
  pthread_t thread;
  auto body = [](void* w) -> void* {
    (*static_cast<std::function<void()>*>(w))();
    return nullptr;
  };
  size_t untouched = 0;
  if (pthread_create(&thread, &attr, body, &work) == 0) {
    pthread_join(thread, nullptr);
    while (untouched < size && bytes[untouched] == 0xA5) ++untouched;
  }
  pthread_attr_destroy(&attr);
  munmap(stack, size);
  return size - untouched;
}

// The stack a std::thread gets here (the main window's threads).
size_t DefaultThreadStack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

class SurfDeepTreeTest : public SurfTest {
 protected:
  // Surface 1 at (100, 100), then chains of 100 levels: surface n lies n
  // levels below the root, the deepest (1000) clickable.
  static std::vector<std::vector<uint8_t>> ChainFrames() {
    std::vector<std::string> exprs = {
        "tree(APPEND_TREE, [(0, Record(1, 0, (100, 100, 200, 100)))])"};
    for (int k = 0; k < 10; ++k) {
      const std::string parent = std::to_string(1 + 100 * k);
      const bool last = k == 9;
      exprs.push_back("tree(APPEND_TREE, [(" + parent + ", chain(" + (last ? "98" : "100") + ", " +
                      parent + " + 1, rect=(0, 0, 200, 100)" +
                      (last ? ", leaf=Record(1000, 0, (0, 0, 200, 100), style=0x400)" : "") +
                      "))])");
    }
    return surftest::Wire(exprs);
  }
  void Feed(const std::vector<std::vector<uint8_t>>& frames) {
    for (const auto& frame : frames) runner.Feed(frame);
  }
};

TEST_F(SurfDeepTreeTest, TheMainWindowsThreadsWorkAChainToTheBound) {
  const std::vector<std::vector<uint8_t>> chain = ChainFrames();
  bool reached = false;
  int64_t built = 0, drawn = 0, pressed = 0;
  const size_t size = DefaultThreadStack();
  const size_t used = StackUsed(size, [&] {
    int64_t t0 = NowMs();
    Feed(chain);
    built = NowMs() - t0;
    CSurf* deepest = Find(kSurfMaxTreeDepth);
    if (!deepest) return;
    t0 = NowMs();
    runner.Frame();
    drawn = NowMs() - t0;
    t0 = NowMs();
    runner.Press(150, 150);
    runner.Move(160, 160);
    runner.Release(160, 160);
    pressed = NowMs() - t0;
    runner.HitTest(150, 150);
    runner.QueryCursor(150, 150);
    runner.Wheel(150, 150, 120);
    {
      CSurfHold render(runner.Scene()->GetRenderLock());
      CSurf* root = runner.Root();
      root->OnVisibilityChanged();
      root->SetActive(1);
      root->ReleaseGraphics();
      root->PurgeDeletedChildren();
      (void)deepest->IsVisible(0);
      (void)deepest->GetFinalScreenRect(0);
      CQVRect local(0, 0, 1, 1);
      (void)deepest->ScreenToLocal(0, local);
      (void)deepest->ToScreenY(0, 0, 1);
      deepest->FadeTo(0, 100);
    }
    runner.Advance(50);
    runner.Frame();
    runner.Advance(100);
    reached = true;
    runner.Feed(surftest::Wire("repeated(DELETE_CHILDREN, [u32(0)])"));
    runner.Frame();
  });
  ASSERT_TRUE(reached);
  EXPECT_EQ(runner.Root()->GetFirstChild(), nullptr);
  printf(
      "%d levels: built in %lld ms, drawn in %lld ms, pressed in %lld ms; %zu of %zu stack "
      "bytes\n",
      kSurfMaxTreeDepth, (long long)built, (long long)drawn, (long long)pressed, used, size);
  EXPECT_LT(used, size / 3);
  // The press reached the deepest surface.
  bool reported = false;
  for (const std::string& r : runner.TakeReports())
    reported = reported || r.rfind("id=20204 parent=999 surface=1000 state=1", 0) == 0;
  EXPECT_TRUE(reported);
}

TEST_F(SurfDeepTreeTest, ARelayStreamsThreadDispatchesOntoAChainToTheBound) {
  const std::vector<std::vector<uint8_t>> chain = ChainFrames();
  const std::vector<std::vector<uint8_t>> more = surftest::Wire(std::vector<std::string>{
      "tree(APPEND_TREE, [(1000, Record(1001))])",
      "script(1000, timing(ms=100), [step(OP_FADE, 1000, b=0)])",
      "repeated(COMMAND, [command(1000, 1024, 1)])",
      "repeated(DELETE_CHILDREN, [u32(0)])",
  });
  bool reached = false;
  const size_t size = CQVThread::kStackSize;
  const size_t used = StackUsed(size, [&] {
    Feed(chain);
    if (!Find(kSurfMaxTreeDepth)) return;
    Feed(more);
    reached = true;
  });
  ASSERT_TRUE(reached);
  EXPECT_EQ(runner.Root()->GetFirstChild(), nullptr);
  printf("%d levels: %zu of %zu stack bytes\n", kSurfMaxTreeDepth, used, size);
  EXPECT_LT(used, size / 2);
  runner.Frame();
}

}  // namespace
