// Threads of the main window at once; scripts/tsan.sh runs these under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/framecount.h"
#include "common/inert_render_object.h"
#include "common/pyref.h"
#include "media/camera_peer.h"
#include "media/videoclip.h"
#include "mediasurf/camerawire.h"
#include "mediasurf/surf_rtsp.h"
#include "mediasurf/videorender.h"
#include "shell/mainwnd.h"
#include "shelltest.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"

namespace {

using shelltest::CRecordingBridge;
using shelltest::CTestMainWnd;
using shelltest::NewMsg;
using shelltest::Route;

// The system clock with timed waits a hundred times shorter, so that the
// message thread's 1000 ms idle end comes after 10 ms.
class CFastWaitClock : public CSystemSurfClock {
 public:
  int TimedWait(CQVSemaphore* semaphore, unsigned int ms) override {
    return semaphore->Wait(ms / 100);
  }
};

// The system clock with timed waits a hundred times longer: the frame
// loop's idle second lasts 100 s, so only a wake gets a frame in time.
class CSlowWaitClock : public CSystemSurfClock {
 public:
  int TimedWait(CQVSemaphore* semaphore, unsigned int ms) override {
    return semaphore->Wait(ms * 100);
  }
};

TEST(MainWndThreads, MessagesQueuedAroundTheIdleEndAreAllDispatched) {
  CFastWaitClock clock;
  CRecordingBridge bridge;
  CTestMainWnd wnd(&bridge, 1, &clock);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap(7000, 13000);  // us, about the idle end
  const int kMessages = 60;
  for (int i = 0; i < kMessages; ++i) {
    CQVMSG* msg = NewMsg(20100, (uint32_t)i);
    EXPECT_TRUE(wnd.QueueMessage(msg));
    delete msg;
    std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
  }
  // A lost message would leave the thread ended with the count short.
  while (wnd.dispatched.load() < kMessages && wnd.IsMessageThreadRunning())
    std::this_thread::yield();
  EXPECT_EQ(wnd.dispatched.load(), kMessages);
}

// The system clock whose timed waits count the message thread's sleeps and
// last a hundred times longer: a queued message that does not wake the
// sleeping thread waits far beyond the test's deadline.
class CSleepCountingClock : public CSystemSurfClock {
 public:
  int TimedWait(CQVSemaphore* semaphore, unsigned int ms) override {
    sleeps.fetch_add(1);
    return semaphore->Wait(ms * 100);
  }
  std::atomic<int> sleeps{0};
};

// Bursts from several link threads at once in queue mode 1, the message
// thread asleep (or just going to sleep) between them: every message is
// dispatched on the message thread, in order per sender, and none waits for
// a wake that never comes.
TEST(MainWndThreads, BurstsFromSeveralThreadsWakeTheSleepingMessageThread) {
  CSleepCountingClock clock;
  CRecordingBridge bridge;
  CTestMainWnd wnd(&bridge, 1, &clock);
  constexpr int kSenders = 4, kPerBurst = 8, kBursts = 150;
  static_assert(kSenders * kPerBurst <= CMainWnd::kMaxQueuedMessages, "a burst fits the queue");
  std::mutex lock;
  std::vector<int> next(kSenders, 0);  // under lock
  std::vector<std::string> faults;     // under lock
  std::atomic<int> handled{0};
  std::thread::id messageThread;  // under lock: the first dispatch's
  wnd.onDispatch = [&](CQVMSG* msg) {
    uint32_t word = msg->GetDWord();
    int sender = (int)(word >> 16), seq = (int)(word & 0xFFFF);
    std::lock_guard<std::mutex> hold(lock);
    if (seq != next.at(sender))
      faults.push_back("sender " + std::to_string(sender) + ": " + std::to_string(seq) +
                       " after " + std::to_string(next[sender] - 1));
    next[sender] = seq + 1;
    // The thread's idle end lies 100 s away: one thread dispatches all.
    if (messageThread == std::thread::id()) messageThread = std::this_thread::get_id();
    if (std::this_thread::get_id() != messageThread)
      faults.push_back("dispatched off the message thread");
    handled.fetch_add(1);
  };
  wnd.SetQueueMode(1);
  // The senders live through all bursts and start each one together.
  std::atomic<int> go{0}, sent{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int burst = 0; burst < kBursts; ++burst) {
        while (go.load() <= burst) std::this_thread::yield();
        for (int i = 0; i < kPerBurst; ++i) {
          CQVMSG* msg = NewMsg(20100, (uint32_t)s << 16 | (uint32_t)(burst * kPerBurst + i));
          wnd.OnMessage(msg);
          delete msg;
        }
        sent.fetch_add(1);
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool lost = false;
  for (int burst = 0; burst < kBursts && !lost; ++burst) {
    const int sleepsBefore = clock.sleeps.load();
    go.store(burst + 1);
    const int want = (burst + 1) * kSenders * kPerBurst;
    while ((sent.load() < (burst + 1) * kSenders || handled.load() < want) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    lost = handled.load() < want;
    EXPECT_FALSE(lost) << "a message waits in the queue (burst " << burst << ")";
    // Every other burst waits until the thread sleeps again; the others
    // come while it is on its way there.
    while (!lost && burst % 2 == 0 && clock.sleeps.load() == sleepsBefore &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  }
  // Senders still waiting for a burst that will not come (after a failure).
  go.store(kBursts);
  for (std::thread& t : senders) t.join();
  wnd.Shutdown();
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_TRUE(faults.empty()) << faults.front();
  for (int s = 0; s < kSenders; ++s) EXPECT_EQ(next[s], kBursts * kPerBurst);
}

// A dispatcher thread relinks children under the render-tree lock while the
// real animation thread animates and draws and the test thread delivers
// input.
TEST(MainWndThreads, TreeChangesInputAndTheAnimationThreadAtOnce) {
  CRecordingBridge bridge;
  CTestMainWnd wnd(&bridge, 1, nullptr);
  bridge.onRedraw = [&] { wnd.RenderScreen(); };
  wnd.OnOrientationChange(0, 200, 100);
  wnd.StartAnimationThread();
  std::atomic<bool> run{true};
  std::thread dispatcher([&] {
    uint32_t id = 1;
    while (run) {
      std::this_thread::yield();
      CSurfScene* scene = wnd.GetScene();
      CSurfHold render(scene->GetRenderLock());
      CSurfRect* child =
          new CSurfRect(&wnd, id++, CQVRect(0, 0, 50, 50), CQVRect(0, 0, 50, 50), 0xff, 1);
      wnd.AddChild(child);
      child->AddAnimation(7, 0, 255, 40, 0, 2, 0, 0, 0, 0);
      if (id % 3 == 0) {
        CSurf* first = wnd.RemoveChildById(id - 2);
        if (first) scene->AddToGarbage(first);
      }
      wnd.SetFlags(wnd.GetFlags() | SURF_FLAG_REDRAW);
    }
  });
  // Until the animation thread has drawn a few frames amid the changes.
  for (int i = 0; i < 300 || bridge.redraws.load() < 10; ++i) {
    wnd.OnMouseDown(10 + i % 50, 50, 0);
    wnd.OnMouseMove(20 + i % 50, 50, 1);
    wnd.OnMouseMove(20, 50, 0);
    wnd.OnMouseUp(30, 50, 0);
    wnd.OnMouseWheel(10, 10, 120);
  }
  run = false;
  dispatcher.join();
  wnd.StopAnimationThread();
}

// A capture thread asks for frames without the render-tree lock while the
// session thread rewrites the window's flags under it: every request is
// drawn by the real frame loop, woken for it, however the two meet.
TEST(MainWndThreads, RedrawsAskedForWithoutTheLockAreAllDrawn) {
  CRecordingBridge bridge;
  CSlowWaitClock clock;
  CTestMainWnd wnd(&bridge, 1, &clock);
  testcommon::CFrameCount frames;
  bridge.onRedraw = [&] { frames.Drawn(); };
  wnd.OnOrientationChange(0, 200, 100);
  CSurfScene* scene = wnd.GetScene();
  wnd.StartAnimationThread();
  std::atomic<bool> run{true};
  std::thread session([&] {
    while (run) scene->ClearDeferredRedraw();
  });
  const int lost = frames.FirstUndrawn(
      2000, [&] { scene->RequestRedraw(); }, std::chrono::seconds(10));
  run = false;
  session.join();
  wnd.StopAnimationThread();
  EXPECT_EQ(lost, 0) << "request " << lost << " drew no frame";
}

// Focus changes reach a text field through the frame loop's queue while the
// session thread clears its render target's content flag under the
// render-tree lock, as a draw does: the field and the flags it marks are
// touched under that lock only, and every change is drawn.
TEST(MainWndThreads, FocusChangesQueuedForTheLoopTakeTheRenderLock) {
  CRecordingBridge bridge;
  CTestMainWnd wnd(&bridge, 1, nullptr);
  testcommon::CFrameCount frames;
  bridge.onRedraw = [&] { frames.Drawn(); };
  wnd.OnOrientationChange(0, 200, 100);
  CSurfScene* scene = wnd.GetScene();
  const CQVRect r(0, 0, 200, 30);
  auto* group = new CSurfRect(&wnd, 1, r, r, 0xff, 1);
  group->SetStyle(SURF_STYLE_RENDER_TARGET);
  wnd.AddChild(group);
  auto* edit = new CSurfEditText(group, 2, r, r, CQVString("typed"), 20);
  edit->SetRenderTarget(group);
  group->AddChild(edit);
  wnd.StartAnimationThread();
  std::atomic<bool> run{true};
  std::thread session([&] {
    while (run) {
      CSurfHold render(scene->GetRenderLock());
      group->SetFlags(group->GetFlags() & ~SURF_FLAG_CONTENT);
    }
  });
  int change = 0;
  const int lost = frames.FirstUndrawn(
      200,
      [&] {
        if (change++ % 2)
          scene->QueueFocusOut(edit);
        else
          scene->QueueFocusIn(edit);
      },
      std::chrono::seconds(10));
  run = false;
  session.join();
  wnd.StopAnimationThread();
  EXPECT_EQ(lost, 0) << "focus change " << lost << " drew no frame";
}

// Fields made, given the focus and taken away again by the controller while
// the frame loop runs their focus changes: a change whose field a frame has
// freed meanwhile, still queued or in the batch being run, does nothing.
TEST(MainWndThreads, FieldsTakenAwayWhileTheLoopRunsTheirFocusChanges) {
  CRecordingBridge bridge;
  CTestMainWnd wnd(&bridge, 1, nullptr);
  wnd.OnOrientationChange(0, 200, 100);
  CSurfScene* scene = wnd.GetScene();
  constexpr uint32_t kPage = 1, kFirstField = 100, kFields = 400;
  const CQVRect r(0, 0, 200, 30);
  auto* page = new CSurfRect(&wnd, kPage, r, r, 0xff, 1);
  wnd.AddChild(page);
  wnd.StartAnimationThread();
  for (uint32_t id = kFirstField; id < kFirstField + kFields; ++id) {
    {
      CSurfHold render(scene->GetRenderLock());
      page->AddChild(new CSurfEditText(page, id, r, r, CQVString("typed"), 20));
    }
    Route(wnd, 20185, {id, 25});
    Route(wnd, 20115, {kPage, id});
    // The frame that frees what the controller took away.
    scene->EmptyGarbage();
  }
  wnd.StopAnimationThread();
  CSurfHold render(scene->GetRenderLock());
  EXPECT_EQ(page->FindById(kFirstField + kFields - 1), nullptr);
  EXPECT_EQ(scene->GetFocusSurface(), nullptr);
}

// Render objects that draw nothing: the camera's frames cost the frame loop
// what they cost in the program, without a GL context.
class CInertVideoFactory : public CVideoRenderFactory {
 public:
  CRenderObject* MakeYUV() override { return new CInertRenderObject; }
  CRenderObject* MakeRGB() override { return new CInertRenderObject; }
};

// One camera plays a stream of 15 pictures a second (the scripted camera
// sends the clip's parameter sets and its 15 pictures 16 packets a second):
// the real frame loop draws about 15 frames a second, one per picture.
TEST(MainWndThreads, ACameraAtFifteenPicturesASecondDrawsFifteenFramesASecond) {
  testref::TempDir dir;
  const std::string clip = videoclip::H264Clip(dir, "testsrc=size=64x48:rate=15", 15);
  ASSERT_FALSE(clip.empty());
  CCameraPeer cam({"--media", "h264:" + clip, "--pps", "16"});
  CInertVideoFactory factory;
  SetVideoRenderFactory(&factory);
  {
    CRecordingBridge bridge;
    CTestMainWnd wnd(&bridge, 1, nullptr);
    testcommon::CFrameCount frames;
    bridge.onRedraw = [&] {
      wnd.RenderScreen();
      frames.Drawn();
    };
    wnd.OnOrientationChange(0, 200, 100);
    CSurfScene* scene = wnd.GetScene();
    const CQVRect r(0, 0, 64, 48);
    CSurfRTSP* camera;
    {
      CSurfHold render(scene->GetRenderLock());
      camera = new CSurfRTSP(&wnd, 19, r, r, 19);
      wnd.AddChild(camera);
    }
    wnd.StartAnimationThread();
    {
      CSurfHold render(scene->GetRenderLock());
      videotest::ReadCameraProfile(camera, cam.URL(), 2, CRTSP::TRANSPORT_TCP);
      camera->OnVisibilityChanged();
    }
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(10);
    // Playing, and the highlight cursor's first travel (its frames) over.
    auto settled = [&] {
      return (camera->GetState() & CSurfRTSP::kPictureShown) && !scene->HasAnimating();
    };
    while (!settled() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(settled());
    // The rate over two seconds of play.
    const uint64_t before = frames.Count();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uint64_t drawn = frames.Count() - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    camera->StopPlayback();
    wnd.StopAnimationThread();
    EXPECT_NEAR(drawn / seconds, 15.0, 3.0) << drawn << " frames in " << seconds << " s";
  }
  SetVideoRenderFactory(nullptr);
}

}  // namespace
