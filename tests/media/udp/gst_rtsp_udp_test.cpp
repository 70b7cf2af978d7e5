// The RTSP client's UDP transport against GStreamer's RTSP server.
#include <gtest/gtest.h>

#include "../gst_peer.h"

TEST(GstRTSPUDP, EveryMountOverUDP) {
  CRTSP::ResetClientPortCounter();
  CGstPeer gst;
  ASSERT_NE(gst.Port(), 0);
  for (const CGstMount& m : GstMounts())
    EXPECT_TRUE(PlayAndReceive(gst.URL(m.path), CRTSP::TRANSPORT_UDP, m.payloadType)) << m.path;
}

TEST(GstRTSPUDP, DigestOverUDP) {
  CRTSP::ResetClientPortCounter();
  CGstPeer gst({"--auth", "digest"});
  ASSERT_NE(gst.Port(), 0);
  EXPECT_TRUE(PlayAndReceive(gst.URL("/opus"), CRTSP::TRANSPORT_UDP, 97, "admin", "secret"));
  EXPECT_FALSE(PlayAndReceive(gst.URL("/opus"), CRTSP::TRANSPORT_UDP, 97, "admin", "wrong"));
}
