// The main window's local camera: frames of an ffmpeg test-pattern file
// reach the media server's frame record byte for byte, one capture however
// often it is started, the wire's sizes clamped, the title's capture marks,
// and the preview of a flat frame drawn after the tree on the headless GL
// harness against the standard YUV conversion.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/nv12clip.h"
#include "common/pyref.h"
#include "gl/shaders.h"
#include "gl/yuvref.h"
#include "media/cameraframe.h"
#include "media/rtspserver.h"
#include "shellgltest.h"
#include "shelltest.h"
#include "surf/surf_rect.h"

namespace {

struct Record {
  uint32_t width, height, planeCount;
  uint32_t rowBytes[2], rows[2];
  std::string bytes;  // the planes' rows one after the other
};

class CCameraWnd : public shelltest::CTestMainWnd {
 public:
  CCameraWnd(CShellBridge* bridge, CSurfClock* clock) : CTestMainWnd(bridge, 1, clock) {}
  void OnCameraFrame(const CCameraFrame& f) override {
    Record r{f.width, f.height, f.planeCount, {}, {}, {}};
    for (uint32_t p = 0; p < 2 && p < f.planeCount; ++p) {
      r.rowBytes[p] = f.planes[p].rowBytes;
      r.rows[p] = f.planes[p].height;
      for (uint32_t row = 0; row < f.planes[p].height; ++row)
        r.bytes.append((const char*)f.planes[p].data + (size_t)row * f.planes[p].rowBytes, f.width);
    }
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_records.push_back(r);
    }
    m_more.notify_all();
    CMainWnd::OnCameraFrame(f);
  }
  bool WaitRecords(size_t n) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_more.wait_for(hold, std::chrono::seconds(10), [&] { return m_records.size() >= n; });
  }
  std::vector<Record> Records() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records;
  }
  CCaptureIndicator* Indicator() { return m_indicator; }

 private:
  std::mutex m_lock;
  std::condition_variable m_more;
  std::vector<Record> m_records;
};

struct Window {
  Window() : wnd(&bridge, &clock) {}
  shelltest::CHookClock clock;
  shelltest::CRecordingBridge bridge;
  CCameraWnd wnd;
};

TEST(MainWndCamera, OneCaptureHandsTheFilesFramesToTheServer) {
  testref::TempDir dir;
  std::string clip = dir.File("clip.nv12");
  testref::MakeTestsrcClip(clip, 3);
  std::string bytes = testref::ReadWholeFile(clip);
  ASSERT_EQ(bytes.size(), 3 * testref::kClipFrameBytes);
  Window w;
  ASSERT_NE(GetRTSPServer(), nullptr);
  w.wnd.SetCameraDevice("file:" + clip);
  // The media server's start and the controller's: one capture.
  w.wnd.StartCamera(1u);
  w.wnd.StartCamera();
  EXPECT_TRUE(w.wnd.IsCameraRunning());
  ASSERT_TRUE(w.wnd.WaitRecords(4));
  w.wnd.StopCamera();
  w.wnd.StopCamera();
  EXPECT_FALSE(w.wnd.IsCameraRunning());
  std::vector<Record> records = w.wnd.Records();
  // A second capture would repeat frames out of turn.
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const Record& r = records[i];
    EXPECT_EQ(r.width, 352u);
    EXPECT_EQ(r.height, 288u);
    EXPECT_EQ(r.planeCount, 2u);
    EXPECT_EQ(r.rowBytes[0], 352u);
    EXPECT_EQ(r.rowBytes[1], 352u);
    EXPECT_EQ(r.rows[0], 288u);
    EXPECT_EQ(r.rows[1], 144u);
    EXPECT_TRUE(r.bytes ==
                bytes.substr((i % 3) * testref::kClipFrameBytes, testref::kClipFrameBytes));
  }
  // The shell learns of both starts and both stops.
  std::lock_guard<std::mutex> hold(w.bridge.lock);
  EXPECT_EQ(w.bridge.cameraStarts.size(), 2u);
  EXPECT_EQ(w.bridge.cameraStops.load(), 2);
}

TEST(MainWndCamera, FramesWithoutAServerAreDropped) {
  testref::TempDir dir;
  std::string clip = dir.File("flat.nv12");
  testref::MakeFlatClip(clip, 100, 120, 140);
  Window w;
  CRTSPServer* server = GetRTSPServer();
  SetRTSPServer(nullptr);
  w.wnd.SetCameraDevice("file:" + clip);
  w.wnd.StartCamera();
  EXPECT_TRUE(w.wnd.WaitRecords(2));
  w.wnd.StopCamera();
  SetRTSPServer(server);
}

TEST(MainWndCamera, TheWiresSizeAndOffsetAreClampedAndNoCameraStartsNothing) {
  Window w;
  testref::TempDir dir;
  w.wnd.SetCameraDevice("file:" + dir.File("none"));
  w.wnd.SetCameraParameters(0xFFFFFFFFu, 0x80000000u, 2);
  w.wnd.StartCamera();
  EXPECT_FALSE(w.wnd.IsCameraRunning());
  w.wnd.StopCamera();
  std::lock_guard<std::mutex> hold(w.bridge.lock);
  ASSERT_EQ(w.bridge.cameraStarts.size(), 1u);
  EXPECT_EQ(w.bridge.cameraStarts[0], (std::vector<uint32_t>{4096, 4096, 2}));
}

TEST(MainWndCamera, TheTitleShowsWhatIsSent) {
  Window w;
  uint32_t start = 0;
  auto title = [&] {
    w.wnd.AnimationStep(&start);
    std::lock_guard<std::mutex> hold(w.bridge.lock);
    return w.bridge.titles.back();
  };
  CCaptureIndicator* indicator = w.wnd.Indicator();
  ASSERT_NE(indicator, nullptr);
  indicator->OnCapture(CCaptureIndicator::CAMERA, 1, 1);
  EXPECT_EQ(title(), "OVRA Configurator [camera]");
  indicator->OnCapture(CCaptureIndicator::MICROPHONE, 1, 2);
  EXPECT_EQ(title(), "OVRA Configurator [camera] [microphone]");
  indicator->OnCapture(CCaptureIndicator::CAMERA, 0, 0);
  EXPECT_EQ(title(), "OVRA Configurator [microphone]");
  w.wnd.SetWindowTitle(CQVString("Garden"));
  EXPECT_EQ(title(), "Garden [microphone]");
  indicator->OnCapture(CCaptureIndicator::MICROPHONE, 0, 0);
  EXPECT_EQ(title(), "Garden");
}

class MainWndCameraGL : public shelltest::CShellGLTest<300, 200> {};

TEST_F(MainWndCameraGL, AFlatFramesPreviewIsDrawnAfterTheTreeFittedInItsSquare) {
  const uint8_t Y = 120, U = 90, V = 160;
  testref::TempDir dir;
  std::string clip = dir.File("flat.nv12");
  testref::MakeFlatClip(clip, Y, U, V);
  Window w;
  w.bridge.onRedraw = [&] {
    s_gl->BindScreen();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    w.wnd.RenderScreen();
  };
  w.wnd.OnOrientationChange(0, kW, kH);
  const uint32_t back = 0x302010, fill = 0x20c040;
  w.wnd.SetColor(back);
  // A child under the preview's square and one beside it.
  for (CQVRect r : {CQVRect(0, 80, 140, 120), CQVRect(200, 20, 80, 80)}) {
    auto* child = new CSurfRect(&w.wnd, 1, r, r, fill, 1);
    child->SetAlphaQuiet(255);
    w.wnd.AddChild(child);
  }
  // A square of 100 at 10 from the lower left: x 10..109, y 90..189 from
  // the top; the 352x288 picture fits it 100 x 81.8, centred.
  w.wnd.SetCameraParameters(100, 10, 0);
  w.wnd.SetCameraDevice("file:" + clip);
  w.wnd.StartCamera();
  ASSERT_TRUE(w.wnd.WaitRecords(1));
  for (int i = 0; i < 2; ++i) {
    w.wnd.SetFlags(w.wnd.GetFlags() | SURF_FLAG_REDRAW);
    ASSERT_EQ(w.wnd.CheckRedraw(), 1);
  }
  auto pixels = s_gl->ReadPixels();
  w.wnd.StopCamera();
  auto at = [&](int x, int y) { return glharness::CHeadlessGL::PixelAt(pixels, kW, x, y); };
  const uint32_t preview = glharness::FromRGBA(testyuv::Standard(Y, U, V, YUVRange::kLimited));
  const struct {
    int x, y;
    uint32_t colour;
    int tolerance;
  } probes[] = {
      {60, 140, preview, glharness::kYUVLinear},  // the middle
      {12, 101, preview, glharness::kYUVLinear},  // near the picture's corners
      {107, 178, preview, glharness::kYUVLinear},
      {60, 93, 0xFF000000u | fill, 2},    // the square above the picture
      {60, 187, 0xFF000000u | fill, 2},   // and below it
      {120, 140, 0xFF000000u | fill, 2},  // right of the square
      {5, 195, 0xFF000000u | fill, 2},    // the offset's margin
      {240, 60, 0xFF000000u | fill, 2},   // the other child
      {180, 40, 0xFF000000u | back, 2},   // the root
  };
  for (const auto& p : probes)
    EXPECT_LE(glharness::ChannelDistance(at(p.x, p.y), p.colour), p.tolerance)
        << p.x << "," << p.y << " " << std::hex << at(p.x, p.y) << " want " << p.colour;
}

}  // namespace
