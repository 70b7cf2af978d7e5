// What the main window sets up for the media and plan-view surfaces: their
// type codes in the reader's table, and the relay-stream hand-over of the image stream
// surface reaching the window's dispatcher.
#include <gtest/gtest.h>

#include <memory>

#include "comm/qvmsg.h"
#include "mediasurf/surf_imagelocal.h"
#include "mediasurf/surf_rtsp.h"
#include "plansurf/surf_planview.h"
#include "shelltest.h"
#include "surf/surfhost.h"
#include "surf/surftypes.h"

namespace {

struct Window {
  Window() : wnd(&bridge, 1, &clock) {}
  shelltest::CHookClock clock;
  shelltest::CRecordingBridge bridge;
  shelltest::CTestMainWnd wnd;
};

TEST(MainWndMediaTypes, AWindowRegistersTheCameraAndImageStreamSurfaces) {
  for (uint32_t code : {19u, 3u, 43u}) RegisterSurfType(code, nullptr);
  Window w;
  CQVRect r(0, 0, 10, 10);
  for (uint32_t code : {19u, 3u, 43u}) {
    SurfFactory make = FindSurfType(code);
    ASSERT_NE(make, nullptr) << code;
    std::unique_ptr<CSurf> s(make(nullptr, 4, r, r, code));
    if (code == 19)
      EXPECT_NE(dynamic_cast<CSurfRTSP*>(s.get()), nullptr);
    else
      EXPECT_NE(dynamic_cast<CSurfImageLocal*>(s.get()), nullptr) << code;
  }
}

TEST(MainWndMediaTypes, AWindowRegistersThePlanViews) {
  for (uint32_t code : {32u, 60u}) RegisterSurfType(code, nullptr);
  Window w;
  CQVRect r(0, 0, 10, 10);
  for (uint32_t code : {32u, 60u}) {
    SurfFactory make = FindSurfType(code);
    ASSERT_NE(make, nullptr) << code;
    std::unique_ptr<CSurf> s(make(nullptr, 4, r, r, code));
    EXPECT_NE(dynamic_cast<CSurfPlanView1*>(s.get()), nullptr) << code;
  }
}

TEST(MainWndMediaTypes, RelayedMessagesGoToTheDispatcher) {
  Window w;
  std::vector<uint16_t> ids;
  w.wnd.onDispatch = [&](CQVMSG* msg) { ids.push_back(msg->GetMsgId()); };
  CQVMSG msg(0, 20135, 16, 0);
  for (uint32_t v : {4u, 0u, 4u, 0x64636261u}) msg.WriteInt(v);
  msg.Rewind();
  static_cast<CSurfHost&>(w.wnd).HandleRelayedMessage(&msg);
  EXPECT_EQ(ids, (std::vector<uint16_t>{20135}));
}

}  // namespace
