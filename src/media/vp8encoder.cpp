#include "media/vp8encoder.h"

#include <stdio.h>
#include <string.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>

#include "util/qvtime.h"

CVideoEncoderVPX::CVideoEncoderVPX(uint32_t kbps, CVideoPacketSink* sink,
                                   std::function<uint32_t()> clock)
    : m_sink(sink),
      m_clock(std::move(clock)),
      m_codec(new vpx_codec_ctx_t()),
      m_config(new vpx_codec_enc_cfg_t()),
      m_image(new vpx_image_t()) {
  m_appliedBitrate = m_requestedBitrate = kbps;
  memset(m_packet, 0, sizeof m_packet);
}

CVideoEncoderVPX::~CVideoEncoderVPX() {
  Release();
}

uint32_t CVideoEncoderVPX::Now() const {
  return m_clock ? m_clock() : GetTickCount();
}

void CVideoEncoderVPX::SetBitrate(uint32_t kbps) {
  m_requestedBitrate = kbps;
}

void CVideoEncoderVPX::Release() {
  if (!m_configured) return;
  vpx_codec_destroy(m_codec.get());
  vpx_img_free(m_image.get());
  m_configured = 0;
}

int CVideoEncoderVPX::Configure(uint32_t width, uint32_t height) {
  Release();
  vpx_codec_enc_cfg_t& cfg = *m_config;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return 0;
  cfg.g_w = width;
  cfg.g_h = height;
  cfg.g_timebase.num = 1;
  cfg.g_timebase.den = 30;
  cfg.g_error_resilient = 1;
  cfg.g_pass = VPX_RC_ONE_PASS;
  cfg.g_lag_in_frames = 0;
  cfg.rc_end_usage = VPX_CBR;
  cfg.rc_undershoot_pct = 95;
  cfg.kf_mode = VPX_KF_AUTO;
  cfg.kf_max_dist = 300;
  // A narrow frame starts at the bitrate in force (the constructor's until
  // the sessions change it); a request made since waits for the next frame.
  cfg.rc_target_bitrate = m_appliedBitrate;
  if (width >= kWideFrame) {
    cfg.kf_max_dist = 1000;
    cfg.rc_target_bitrate = 2000;
  }
  const vpx_codec_err_t err =
      vpx_codec_enc_init_ver(m_codec.get(), vpx_codec_vp8_cx(), &cfg, 0, VPX_ENCODER_ABI_VERSION);
  if (err != VPX_CODEC_OK) {
    printf("ERROR: Could not init encoder (%d)\n", static_cast<int>(err));
    return 0;
  }
  if (!vpx_img_alloc(m_image.get(), VPX_IMG_FMT_YV12, width, height, 1)) {
    printf("ERROR: Could not alloc image\n");
    vpx_codec_destroy(m_codec.get());
    return 0;
  }
  m_configTime = Now();
  m_width = width;
  m_height = height;
  m_configured = 1;
  return 1;
}

void CVideoEncoderVPX::CopyPlanes(const CCameraFrame& f) {
  vpx_image_t& img = *m_image;
  for (uint32_t y = 0; y < m_height; y++) {
    memcpy(img.planes[VPX_PLANE_Y] + y * img.stride[VPX_PLANE_Y],
           f.planes[0].data + static_cast<size_t>(y) * f.planes[0].rowBytes, m_width);
  }
  // Cb goes to the V plane and Cr to U: the receiving viewers hand the
  // decoded V plane on as the first chroma plane, and both ends agree.
  for (uint32_t y = 0; y < m_height / 2; y++) {
    const uint8_t* pair = f.planes[1].data + static_cast<size_t>(y) * f.planes[1].rowBytes;
    uint8_t* v = img.planes[VPX_PLANE_V] + y * img.stride[VPX_PLANE_V];
    uint8_t* u = img.planes[VPX_PLANE_U] + y * img.stride[VPX_PLANE_U];
    for (uint32_t x = 0; x < m_width / 2; x++) {
      v[x] = pair[2 * x];
      u[x] = pair[2 * x + 1];
    }
  }
}

int CVideoEncoderVPX::Encode(const CCameraFrame& f) {
  // Only whole chroma pairs are encoded; a frame whose planes are missing
  // or shorter than its rows is refused rather than read past its end.
  const uint32_t width = f.width & ~1u;
  const uint32_t height = f.height & ~1u;
  if (f.planeCount < 2 || !f.planes[0].data || !f.planes[1].data || width < 2 || height < 2 ||
      width > kMaxSide || height > kMaxSide || f.planes[0].rowBytes < width ||
      f.planes[1].rowBytes < width || f.planes[0].height < height ||
      f.planes[1].height < height / 2) {
    return 0;
  }
  if (m_configured && width == m_width && height == m_height) {
    if (m_requestedBitrate != m_appliedBitrate) {
      m_config->rc_target_bitrate = m_requestedBitrate;
      vpx_codec_enc_config_set(m_codec.get(), m_config.get());
      m_appliedBitrate = m_requestedBitrate;
      printf("Changed Codec bitrate Level to %u\n", m_appliedBitrate);
    }
  } else if (!Configure(width, height)) {
    return 0;
  }
  CopyPlanes(f);
  if (vpx_codec_encode(m_codec.get(), m_image.get(), m_frameCounter, 1, 0, VPX_DL_REALTIME) !=
      VPX_CODEC_OK) {
    printf("ERROR Encoding\n");
    return 0;
  }
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(m_codec.get(), &iter)) {
    if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    Packetize(static_cast<const uint8_t*>(pkt->data.frame.buf),
              static_cast<uint32_t>(pkt->data.frame.sz), f.rotation, Now() - m_configTime);
  }
  return 1;
}

void CVideoEncoderVPX::Packetize(const uint8_t* data, uint32_t size, uint32_t rotation,
                                 uint32_t timestamp) {
  uint8_t turn = 0;
  if (rotation == 90) turn = 2;
  if (rotation == 180) turn = 4;
  if (rotation == 270) turn = 8;
  uint8_t* p = m_packet;
  p[0] = 0x80;
  p[1] = kPayloadType;
  p[2] = p[3] = 0;
  p[4] = static_cast<uint8_t>(timestamp >> 24);
  p[5] = static_cast<uint8_t>(timestamp >> 16);
  p[6] = static_cast<uint8_t>(timestamp >> 8);
  p[7] = static_cast<uint8_t>(timestamp);
  p[8] = p[9] = 0xFF;
  p[10] = p[11] = 0;
  for (uint32_t offset = 0; offset < size; offset += kFragment) {
    const uint32_t n = std::min(kFragment, size - offset);
    uint8_t* h = p + 12;
    h[0] = static_cast<uint8_t>(m_frameCounter);
    h[1] = static_cast<uint8_t>(m_frameCounter >> 8);
    h[2] = static_cast<uint8_t>(n);
    h[3] = static_cast<uint8_t>(n >> 8);
    for (int i = 0; i < 4; i++) h[4 + i] = static_cast<uint8_t>(offset >> (8 * i));
    h[8] = static_cast<uint8_t>(turn | (offset + n == size ? 1 : 0));
    h[9] = h[10] = h[11] = 0;
    memcpy(p + kHeader, data + offset, n);
    if (m_sink) m_sink->SendVideo(p, n + kHeader, timestamp, 2);
  }
  m_frameCounter++;
}
