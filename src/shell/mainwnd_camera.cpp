// The main window's local camera: one capture at a time (started and stopped
// by the local media server and the controller), its frames handed to the
// media server on the capture thread and shown in a preview drawn after the
// surface tree, and the title's marks while the camera or the microphone is
// sent to other viewers.
#include <GL/gl.h>

#include <algorithm>

#include "gl/yuv.h"
#include "media/cameraframe.h"
#include "media/rtspserver.h"
#include "platform/camera/framesource.h"
#include "platform/settings.h"
#include "shell/mainwnd.h"
#include "shell/shellbridge.h"
#include "surf/surfscene.h"

namespace {

// The title shows what is sent: " [camera]", " [microphone]".
class CWindowIndicator : public CCaptureIndicator {
 public:
  CWindowIndicator(std::atomic<uint32_t>* marks, std::function<void()> changed)
      : m_marks(marks), m_changed(std::move(changed)) {}
  void OnCapture(int device, int on, int viewers) override {
    CCaptureIndicator::OnCapture(device, on, viewers);
    uint32_t bit = device == CAMERA ? 1u : 2u;
    if (on)
      m_marks->fetch_or(bit);
    else
      m_marks->fetch_and(~bit);
    m_changed();
  }

 private:
  std::atomic<uint32_t>* m_marks;
  std::function<void()> m_changed;
};

// Sets the title from the animation thread: the indicator is called under
// the media server's locks, where nothing may wait for the main thread.
class CTitleProc : public CMainThreadProc {
 public:
  explicit CTitleProc(std::function<void()> run) : m_run(std::move(run)) {}
  void Run() override { m_run(); }

 private:
  std::function<void()> m_run;
};

}  // namespace

CCaptureIndicator* CMainWnd::CreateCaptureIndicator() {
  return new CWindowIndicator(&m_captureMarks, [this] {
    // The procedure reads the marks when it runs, so the last one queued
    // shows the last state.
    QueueMainThreadProc(new CTitleProc([this] { ShowCaptureTitle(); }));
  });
}

void CMainWnd::ShowTitle(const std::string& base) {
  {
    std::lock_guard<std::mutex> hold(m_titleLock);
    m_baseTitle = base;
  }
  ShowCaptureTitle();
}

void CMainWnd::ShowCaptureTitle() {
  if (!m_bridge) return;
  // Composed and shown under one lock: titles reach the shell in the order
  // their states were set.
  std::lock_guard<std::mutex> hold(m_titleLock);
  std::string title = m_baseTitle;
  uint32_t marks = m_captureMarks.load();
  if (marks & 1) title += " [camera]";
  if (marks & 2) title += " [microphone]";
  m_bridge->SetWindowTitle(title);
}

void CMainWnd::SetCameraParameters(uint32_t size, uint32_t offset, uint32_t positions) {
  // From the wire: a side that no window has would overflow the pixel
  // arithmetic of the preview.
  m_camera[0].store(std::min<uint32_t>(size, kMaxCameraSide));
  m_camera[1].store(std::min<uint32_t>(offset, kMaxCameraSide));
  m_camera[2].store(positions);
}

void CMainWnd::StartCamera() {
  uint32_t size = m_camera[0].load(), offset = m_camera[1].load(), positions = m_camera[2].load();
  {
    std::lock_guard<std::mutex> hold(m_cameraLock);
    if (!m_capture) {
      std::unique_ptr<CFrameSource> source =
          CFrameSource::Open(m_cameraDeviceSet ? m_cameraDevice : CSettings::Get().CameraDevice());
      if (!m_preview) m_preview = new CYUVDIB(CYUVDIB::kLayoutInterleaved);
      if (source && source->Start([this](const NV12Image& image) { OnCameraImage(image); })) {
        m_capture = source.release();
      } else {
        // No camera: the preview stays empty and no frames arrive.
        printf("Camera: no capture device\n");
      }
      m_previewShown.store(true);
    }
  }
  if (m_bridge) m_bridge->StartCamera(size, offset, positions);
}

void CMainWnd::StopCamera() {
  CFrameSource* capture;
  {
    std::lock_guard<std::mutex> hold(m_cameraLock);
    capture = m_capture;
    m_capture = nullptr;
    m_previewShown.store(false);
    // Joined under the lock: a start that follows gets a fresh capture only
    // once this one has delivered its last frame.
    if (capture) capture->Stop();
  }
  delete capture;
  m_scene->RequestRedraw();
  if (m_bridge) m_bridge->StopCamera();
}

void CMainWnd::SetCameraDevice(const std::string& device) {
  std::lock_guard<std::mutex> hold(m_cameraLock);
  m_cameraDevice = device;
  m_cameraDeviceSet = true;
}

bool CMainWnd::IsCameraRunning() {
  std::lock_guard<std::mutex> hold(m_cameraLock);
  return m_capture != nullptr;
}

void CMainWnd::DeleteCamera() {
  {
    std::lock_guard<std::mutex> hold(m_cameraLock);
    if (m_capture) m_capture->Stop();
    delete m_capture;
    m_capture = nullptr;
    m_previewShown.store(false);
  }
  // No thread reaches the preview any more; its GL names go to the
  // deletion queues.
  if (m_preview) m_preview->Release();
  m_preview = nullptr;
}

void CMainWnd::OnCameraImage(const NV12Image& image) {
  CCameraFrame frame{};
  frame.width = image.width;
  frame.height = image.height;
  frame.planeCount = 2;
  frame.planes[0] = {image.y, image.strideY, image.height};
  frame.planes[1] = {image.uv, image.strideUV, image.height / 2};
  OnCameraFrame(frame);
  // m_preview is set before the capture starts and freed after it ended.
  YUVFrameDesc desc;
  desc.planeY = const_cast<uint8_t*>(image.y);
  desc.planeU = const_cast<uint8_t*>(image.uv);
  desc.strideY = (int32_t)image.strideY;
  desc.strideU = (int32_t)image.strideUV;
  desc.width = (int32_t)image.width;
  desc.height = (int32_t)image.height;
  m_preview->SetYUVFrame(desc);
  m_scene->RequestRedraw();
}

void CMainWnd::OnCameraFrame(const CCameraFrame& frame) {
  if (CRTSPServer* server = GetRTSPServer()) server->OnCameraFrame(frame);
}

CQVRect CMainWnd::CameraPreviewSquare(int viewportHeight) {
  const int side = (int)m_camera[0].load() * (int)m_scale;
  const int offset = (int)m_camera[1].load() * (int)m_scale;
  // {offset, offset, side, side} from the lower left, in top-down pixels.
  return CQVRect(offset, viewportHeight - offset - side, side, side);
}

void CMainWnd::DrawCameraPreview() {
  if (!m_previewShown.load() || !m_preview) return;
  m_preview->UpdateGL();
  uint64_t size = m_preview->GetSize();
  int frameW = (int)(uint32_t)size, frameH = (int)(size >> 32);
  if (frameW <= 0 || frameH <= 0) return;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int w = viewport[2], h = viewport[3];
  if (w <= 0 || h <= 0) return;
  CQVRect rect = CameraPreviewSquare(h).FitAspect(frameW, frameH);
  if (rect.width <= 0 || rect.height <= 0) return;
  // Pixels, top-left origin.
  float mvp[16] = {0};
  mvp[0] = 2.0f / (float)w;
  mvp[5] = -2.0f / (float)h;
  mvp[10] = 1.0f;
  mvp[12] = -1.0f;
  mvp[13] = 1.0f;
  mvp[15] = 1.0f;
  RenderObjectParams params;
  m_preview->Render(rect, 0, nullptr, mvp, &params);
}
