#include "media/mediaaudio.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <string.h>

#include <algorithm>
#include <chrono>

CMediaAudioOut::CMediaAudioOut(CAudioDeviceFactory* devices) : m_devices(devices) {}

CMediaAudioOut::~CMediaAudioOut() {
  Stop();
  swr_free(&m_swr);
}

void CMediaAudioOut::SetPositionCallback(PositionFn fn) {
  std::lock_guard<std::mutex> l(m_lock);
  m_position = std::move(fn);
}

uint32_t CMediaAudioOut::Prepare(int volume) {
  Stop();
  std::lock_guard<std::mutex> l(m_lock);
  m_volume = std::clamp(volume, 0, 100);
  m_stopped = false;
  m_paused = false;
  m_haveBase = false;
  m_played = 0;
  return ++m_serial;
}

bool CMediaAudioOut::OpenDevice(int rate, int channels) {
  // m_devLock held.
  if (!m_devices || rate < 1 || rate > 384000) return false;
  std::unique_ptr<CAudioDevice> device = m_devices->Create(0);
  if (!device) return false;
  CAudioSpec spec;
  spec.rate = (uint32_t)rate;
  spec.channels = (uint16_t)channels;
  spec.bits = 16;
  // About 20 ms per callback, whole sample frames.
  spec.callbackBytes = std::max<uint32_t>(1, spec.rate / 50) * spec.channels * 2;
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_spec = spec;
    m_ring.assign((size_t)spec.rate * spec.channels * 2 * kBufferSeconds, 0);
    m_head = m_count = 0;
  }
  if (!device->Open(spec, [this](uint8_t* data, uint32_t bytes) { Fill(data, bytes); }))
    return false;
  m_device = std::move(device);
  return true;
}

int CMediaAudioOut::Write(const AVFrame* frame, int64_t pts, int timeBaseNum, int timeBaseDen) {
  if (!frame || frame->nb_samples < 1 || frame->sample_rate < 1) return 0;
  std::lock_guard<std::mutex> dl(m_devLock);
  {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_stopped) return 0;
  }
  const int inChannels = frame->ch_layout.nb_channels;
  if (inChannels < 1) return 0;
  if (!m_device && !OpenDevice(frame->sample_rate, inChannels >= 2 ? 2 : 1)) return 0;
  const int outChannels = m_spec.channels;
  const int outRate = (int)m_spec.rate;
  // The converter follows the input: a stream may change its layout or
  // rate midway; the device keeps the first format.
  uint64_t layoutKey = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask
                                                                         : (uint64_t)inChannels;
  if (!m_swr || m_swrRate != frame->sample_rate || m_swrFormat != frame->format ||
      m_swrChannels != inChannels || m_swrLayout != layoutKey) {
    swr_free(&m_swr);
    AVChannelLayout out;
    av_channel_layout_default(&out, outChannels);
    AVChannelLayout in;
    if (av_channel_layout_copy(&in, &frame->ch_layout) < 0 || in.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in, inChannels);
    const int made =
        swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_S16, outRate, &in,
                            (AVSampleFormat)frame->format, frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || !m_swr || swr_init(m_swr) < 0) {
      swr_free(&m_swr);
      return 0;
    }
    m_swrRate = frame->sample_rate;
    m_swrFormat = frame->format;
    m_swrChannels = inChannels;
    m_swrLayout = layoutKey;
  }
  const int capacity = swr_get_out_samples(m_swr, frame->nb_samples);
  if (capacity < 1) return 0;
  m_converted.resize((size_t)capacity * outChannels * 2);
  uint8_t* out[1] = {m_converted.data()};
  const int got =
      swr_convert(m_swr, out, capacity, (const uint8_t**)frame->extended_data, frame->nb_samples);
  if (got < 0) return 0;
  const size_t bytes = (size_t)got * outChannels * 2;

  std::unique_lock<std::mutex> l(m_lock);
  if (!m_haveBase && pts != INT64_MIN) {
    m_haveBase = true;
    m_basePts = pts;
    m_tbNum = timeBaseNum;
    m_tbDen = timeBaseDen;
  }
  if (m_volume < 100) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      int16_t s;
      memcpy(&s, &m_converted[i], 2);
      s = (int16_t)(s * m_volume / 100);
      memcpy(&m_converted[i], &s, 2);
    }
  }
  if (bytes > m_ring.size()) return 0;
  bool room = false;
  for (;;) {
    room = m_room.wait_for(l, std::chrono::milliseconds(kWriteWaitMs),
                           [&] { return m_stopped || m_ring.size() - m_count >= bytes; });
    // A pause holds the ring full for as long as it lasts.
    if (room || !m_paused) break;
  }
  if (!room || m_stopped) return 0;
  size_t tail = (m_head + m_count) % m_ring.size();
  for (size_t done = 0; done < bytes;) {
    const size_t n = std::min(bytes - done, m_ring.size() - tail);
    memcpy(&m_ring[tail], &m_converted[done], n);
    done += n;
    tail = (tail + n) % m_ring.size();
  }
  m_count += bytes;
  return 1;
}

void CMediaAudioOut::Fill(uint8_t* data, uint32_t bytes) {
  PositionFn report;
  uint32_t serial = 0;
  int64_t pts = 0;
  {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_paused) {
      memset(data, 0, bytes);
      return;
    }
    const size_t n = std::min<size_t>(bytes, m_count) & ~(size_t)1;
    for (size_t done = 0; done < n;) {
      const size_t k = std::min(n - done, m_ring.size() - m_head);
      memcpy(data + done, &m_ring[m_head], k);
      done += k;
      m_head = (m_head + k) % m_ring.size();
    }
    m_count -= n;
    memset(data + n, 0, bytes - n);
    const uint32_t frameBytes = (uint32_t)m_spec.channels * 2;
    if (n && frameBytes) {
      m_played += n / frameBytes;
      if (m_haveBase && m_tbNum > 0 && m_spec.rate) {
        report = m_position;
        serial = m_serial;
        pts = m_basePts + (int64_t)((double)m_played * m_tbDen / ((double)m_spec.rate * m_tbNum));
      }
    }
  }
  m_room.notify_all();
  if (report) report(serial, pts);
}

void CMediaAudioOut::Start() {
  std::lock_guard<std::mutex> dl(m_devLock);
  if (m_device) m_device->Start();
}

void CMediaAudioOut::Stop() {
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_stopped = true;
    m_count = 0;
  }
  m_room.notify_all();
  std::lock_guard<std::mutex> dl(m_devLock);
  if (m_device) m_device->Close();
  m_device.reset();
}

void CMediaAudioOut::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_paused = paused;
  }
  m_room.notify_all();
}

bool CMediaAudioOut::HasDevice() {
  std::lock_guard<std::mutex> dl(m_devLock);
  return m_device != nullptr;
}

uint32_t CMediaAudioOut::Queued() {
  std::lock_guard<std::mutex> l(m_lock);
  return (uint32_t)m_count;
}

CAudioSpec CMediaAudioOut::Spec() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_spec;
}
