// The local camera's road from `CRTSPServer::OnCameraFrame` to packets sent
// to four video viewers (loopback sockets), against libvpx alone encoding
// the same frames with the same configuration. Prints
// "ratio Camera/<w>x<h> X (server / libvpx)"; the aim is 1.2 or less.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <string>
#include <utility>
#include <vector>

#include "bench_ratio.h"
#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "media/nv12frame.h"
#include "media/rtspserver.h"

namespace {

void Camera(benchmark::State& state, uint32_t w, uint32_t h) {
  const std::vector<nv12::NV12> frames = nv12::Moving(w, h, 30);
  CRTSPServer server{CRTSPServer::Deps()};
  std::vector<int> viewers;
  for (uint32_t id = 0; id < 4; id++) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t n = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n);
    viewers.push_back(fd);
    uint8_t pair[32];
    PutSockAddrBlock(pair, at);
    PutSockAddrBlock(pair + 16, at);
    CQVMSG m(0, 20300, 128, 0);
    for (uint32_t w : {0u, id, 0u, 0u, 0u}) m.WriteInt(w);
    m.WriteRaw(pair, 32);
    for (uint32_t w : {0u, 0u, 0u, 0u}) m.WriteInt(w);
    m.Rewind();
    server.OnMessage(4, &m);
    // The viewer is heard, so every frame is due.
    int session = -1;
    server.WithClient(static_cast<int>(id), [&](CRTSPClient* c) { session = c->GetSocket(); });
    sockaddr_in to{};
    n = sizeof to;
    getsockname(session, reinterpret_cast<sockaddr*>(&to), &n);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, "hi", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(server.OnCameraFrame(frames[i++ % 30].Frame()));
  }
  for (int fd : viewers) close(fd);
}

void Anchor(benchmark::State& state, uint32_t w, uint32_t h) {
  const std::vector<nv12::NV12> frames = nv12::Moving(w, h, 30);
  vpx_codec_enc_cfg_t cfg;
  vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
  cfg.g_w = w;
  cfg.g_h = h;
  cfg.g_timebase = {1, 30};
  cfg.g_error_resilient = 1;
  cfg.g_pass = VPX_RC_ONE_PASS;
  cfg.g_lag_in_frames = 0;
  cfg.rc_end_usage = VPX_CBR;
  cfg.rc_undershoot_pct = 95;
  cfg.kf_mode = VPX_KF_AUTO;
  cfg.kf_max_dist = w >= 640 ? 1000 : 300;
  cfg.rc_target_bitrate = w >= 640 ? 2000 : 256;
  vpx_codec_ctx_t codec;
  vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0);
  vpx_image_t img;
  vpx_img_alloc(&img, VPX_IMG_FMT_YV12, w, h, 1);
  size_t i = 0;
  int64_t pts = 0;
  for (auto _ : state) {
    const size_t n = i++ % 30;
    // The same planes libvpx needs: luma as it is, chroma split in two.
    const nv12::NV12& f = frames[n];
    for (uint32_t r = 0; r < h; r++)
      memcpy(img.planes[0] + r * img.stride[0], f.y.data() + r * f.yRow, w);
    for (uint32_t r = 0; r < h / 2; r++) {
      const uint8_t* pair = f.c.data() + r * f.cRow;
      for (uint32_t x = 0; x < w / 2; x++) {
        img.planes[2][r * img.stride[2] + x] = pair[2 * x];
        img.planes[1][r * img.stride[1] + x] = pair[2 * x + 1];
      }
    }
    vpx_codec_encode(&codec, &img, pts++, 1, 0, VPX_DL_REALTIME);
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&codec, &it))
      benchmark::DoNotOptimize(p->data.frame.sz);
  }
  vpx_img_free(&img);
  vpx_codec_destroy(&codec);
}

}  // namespace

int main(int argc, char** argv) {
  for (auto [w, h] : {std::pair{352u, 288u}, {640u, 480u}}) {
    const std::string name = "Camera" + std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(name.c_str(), Camera, w, h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "_Anchor").c_str(), Anchor, w, h)
        ->Unit(benchmark::kMillisecond);
  }
  return RunBenchmarksWithRatios(argc, argv, "server / libvpx", true);
}
