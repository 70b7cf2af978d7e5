// CSurfAudioFFT (type 66): a spectrum shown as LED level bars. While the
// surface is visible the thread "FFT RX" asks a source on the network for
// spectrum rows (a 10-byte request of zeros, repeated every 5000 ms) and
// stores each row it answers in the history; every paint shows the mean of
// the last rows, a fixed number of rows behind the newest, and lets the bars
// fall when no new row comes. Unlit columns continue the bars to the edges
// of the screen.
//
// Threads and locks:
// - the history is handed from "FFT RX" to the render thread without a
//   lock (see spectrumhistory.h);
// - m_sourceLock (a leaf) guards the source address, which a payload
//   changes while the thread may read it;
// - m_controlLock orders starts and joins of the thread; the thread never
//   takes the render-tree lock, so a caller holding it may join. Stopping
//   wakes the thread through the wake pair and joins it: the thread never
//   outlives the surface;
// - the thread's frame-rate request goes through the scene's leaf lock.
//
// The socket is connected to the source: datagrams from anyone else are
// dropped by the system and, should one slip through, by the address check.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

#include "mediasurf/spectrumhistory.h"
#include "surf/surf.h"
#include "util/qvthread.h"
#include "util/sockpair.h"

class CQVMSG;
class CSurfClock;

struct AudioFFTPayload {
  static constexpr uint32_t kDefaultColour = 0x326432;  // red 50, green 100, blue 50

  sockaddr_in source{};
  bool hasSource = false;  // the block named an IPv4 address
  uint32_t delay = 12;
  uint32_t rowsAveraged = 4;  // held to 1..64
  uint32_t value = 0;
  int16_t view[2][3] = {};  // per orientation: rotations about x, y and z
  uint32_t colour1 = kDefaultColour;
  uint32_t colour2 = kDefaultColour;
  uint32_t backgroundAlpha = 128;
  uint32_t ledParameter = 128;
};

// 16-byte socket address block, delay rows, rows averaged, u32, for
// orientation 0 then 1 three i16 view values, colour 1, colour 2 (3 bytes
// each), background alpha, LED parameter; numbers u32. False when the
// message ends before the last field.
bool ReadAudioFFTPayload(CQVMSG* msg, AudioFFTPayload* out);

class CSurfAudioFFT : public CSurf {
 public:
  static constexpr uint32_t kRequestBytes = 10;
  static constexpr uint32_t kRequestMs = 5000;
  static constexpr uint32_t kWaitMs = 1000;
  static constexpr uint32_t kFrameMs = 30;
  static constexpr int kMaxLEDs = 100;
  static constexpr uint32_t kSubCodeAnimate = 1;
  // Unlit columns drawn on each side at most.
  static constexpr int kMaxUnlit = 64;

  CSurfAudioFFT(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfAudioFFT() override;

  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void OnVisibilityChanged() override;
  void OnCustomMessage(CQVMSG* msg) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

  // Paint's update of the shown row and the averaged values (render
  // thread); the shown row.
  uint32_t UpdateMeter();

  // Wakes "FFT RX" so that it looks at its flags and the clock now (a new
  // payload does the same).
  void Wake();
  // Ends "FFT RX" and waits for it.
  void StopReceiver();
  bool IsReceiving();

  // For callers and tests.
  const CSpectrumHistory& History() const { return m_history; }
  const CSpectrumMeter& Meter() const { return m_meter; }
  const AudioFFTPayload& Payload() const { return m_payload; }
  // Unlit columns of the last paint, left and right.
  int GetUnlitLeft() const { return m_unlit[0]; }
  int GetUnlitRight() const { return m_unlit[1]; }
  // Datagrams the receiver dropped because they came from elsewhere.
  uint32_t GetForeignDatagrams() const { return m_foreign.load(); }

 private:
  static void* ReceiveMain(void* self);
  void Receive();
  void StartReceiver();
  // Stops and joins; m_controlLock held.
  void StopLocked();
  // A new socket connected to the source, the request sent; -1 without a
  // source or when the socket cannot be made.
  int OpenSocket(CSurfClock* clock, uint32_t* requestTime);
  static void SendRequest(int fd);
  // Reads every datagram waiting on fd into the history.
  void ReadDatagrams(int fd);
  void DrawBar(const float* matrix, int32_t x, int32_t width, int32_t height, uint32_t colour,
               float level, int alpha);
  // The unlit columns for bars from x0 of count columns of width each.
  void UpdateUnlit(int32_t x0, int32_t width, uint32_t count, int32_t height);

  CSpectrumHistory m_history;
  CSpectrumMeter m_meter;

  // Payload (message thread; read by paints under the render-tree lock).
  AudioFFTPayload m_payload;
  std::mutex m_sourceLock;
  sockaddr_in m_source{};  // m_sourceLock
  bool m_hasSource = false;

  // Receiver.
  std::mutex m_controlLock;
  CQVThread m_thread;
  CSockPair m_wake;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_restart{false};
  std::atomic<uint32_t> m_foreign{0};

  // Render thread.
  float m_lastMatrix[16] = {};
  int32_t m_unlitKey[3] = {-1, -1, -1};  // bar x0, width and count the columns were counted for
  int m_unlit[2] = {0, 0};
};

CSurf* MakeAudioFFTSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                        uint32_t code);
