// `CMediaAudioOut`: the audio of a media file as the playback surface hands
// it over, decoded frames in any sample layout, converted with libswresample
// to 16-bit interleaved PCM (mono, or stereo for two or more channels) at
// the first frame's rate and played on a device of its own. It counts the
// samples the device has played and reports the position as a presentation
// stamp of the audio stream, so that video can follow the audio clock.
//
// Threads and locks: Prepare, Write, Start and Stop on the player's caller
// (the playback thread); the device callback only takes m_lock, which no
// device operation is called under. m_devLock orders the device's
// lifecycle; it is taken before m_lock.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audiodevice.h"

struct AVFrame;
struct SwrContext;

class CMediaAudioOut {
 public:
  // Seconds of converted audio held ahead of the device at most.
  static constexpr uint32_t kBufferSeconds = 4;
  // How long a write waits for room before it drops its frame (a device
  // that stopped consuming must not hold the playback thread forever).
  static constexpr unsigned kWriteWaitMs = 2000;

  // Runs on the device's thread after the device played samples: the
  // stream's serial and the stamp (audio time base) of the next sample to
  // play. Keep it short and lock-free for the caller's own locks.
  using PositionFn = std::function<void(uint32_t serial, int64_t pts)>;

  explicit CMediaAudioOut(CAudioDeviceFactory* devices);
  ~CMediaAudioOut();
  CMediaAudioOut(const CMediaAudioOut&) = delete;
  CMediaAudioOut& operator=(const CMediaAudioOut&) = delete;

  void SetPositionCallback(PositionFn fn);
  // Ends the previous stream and begins a new one with a volume in percent
  // (0..100); the new stream's serial.
  uint32_t Prepare(int volume);
  // Converts one frame and queues it; the device opens (paused) with the
  // first frame's format. 1 when queued; 0 when the frame cannot be played
  // or no room came within kWriteWaitMs.
  int Write(const AVFrame* frame, int64_t pts, int timeBaseNum, int timeBaseDen);
  // Starts the device once it is open.
  void Start();
  // Paused, the device plays silence: nothing queued is used up and no
  // position is reported; a write waiting for room waits for the resume.
  void SetPaused(bool paused);
  // A device is open (the first write opens it).
  bool HasDevice();
  // Closes the device and drops what is queued; a waiting Write returns.
  void Stop();

  // For tests: bytes queued and the device's format.
  uint32_t Queued();
  CAudioSpec Spec();

 private:
  void Fill(uint8_t* data, uint32_t bytes);
  bool OpenDevice(int rate, int channels);

  CAudioDeviceFactory* m_devices;
  std::mutex m_devLock;  // the device and the converter (writer side)
  std::unique_ptr<CAudioDevice> m_device;
  SwrContext* m_swr = nullptr;
  int m_swrRate = 0, m_swrFormat = -1, m_swrChannels = 0;
  uint64_t m_swrLayout = 0;
  std::vector<uint8_t> m_converted;

  std::mutex m_lock;  // everything below
  std::condition_variable m_room;
  std::vector<uint8_t> m_ring;
  size_t m_head = 0, m_count = 0;
  CAudioSpec m_spec;
  uint32_t m_serial = 0;
  int m_volume = 100;
  bool m_stopped = true;
  bool m_paused = false;
  bool m_haveBase = false;
  int64_t m_basePts = 0;
  int m_tbNum = 0, m_tbDen = 0;
  uint64_t m_played = 0;  // sample frames played since the base
  PositionFn m_position;
};
