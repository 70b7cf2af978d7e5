// The RTSP client against GStreamer's RTSP server over TCP interleaved
// transport: every mount, and each kind of authentication.
#include <gtest/gtest.h>

#include "gst_peer.h"

TEST(GstRTSP, EveryMountOverTCP) {
  CGstPeer gst;
  ASSERT_NE(gst.Port(), 0);
  for (const CGstMount& m : GstMounts())
    EXPECT_TRUE(PlayAndReceive(gst.URL(m.path), CRTSP::TRANSPORT_TCP, m.payloadType)) << m.path;
}

TEST(GstRTSP, BasicAndDigestAndAWrongPassword) {
  for (const char* mode : {"basic", "digest"}) {
    CGstPeer gst({"--auth", mode});
    ASSERT_NE(gst.Port(), 0);
    EXPECT_TRUE(PlayAndReceive(gst.URL("/pcmu"), CRTSP::TRANSPORT_TCP, 0, "admin", "secret"))
        << mode;
    EXPECT_TRUE(PlayAndReceive(gst.URL("/h264"), CRTSP::TRANSPORT_TCP, 96, "admin", "secret"))
        << mode;
    EXPECT_FALSE(PlayAndReceive(gst.URL("/pcmu"), CRTSP::TRANSPORT_TCP, 0, "admin", "wrong"))
        << mode;
    // Credentials in the URL serve as well.
    std::string url = "rtsp://admin:secret@127.0.0.1:" + std::to_string(gst.Port()) + "/pcma";
    EXPECT_TRUE(PlayAndReceive(url, CRTSP::TRANSPORT_TCP, 8)) << mode;
  }
}
