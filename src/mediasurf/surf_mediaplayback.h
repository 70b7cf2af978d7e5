// CSurfMediaPlayback (type 50): plays a media file the controller names. A
// name starting with "file:", "http:" or "https:" (and longer than five
// characters) is first downloaded through the controller into the cache
// folder (mediadownload.h); other names are opened as they are, within the
// decoder's protocol and format whitelists. Two threads do the work:
// "MediaPlayback" reads the file, decodes audio and paces video-only media;
// "VideoDecode" decodes queued video against the audio clock, which the
// client audio player reports (CPTSServer). State goes to the controller
// with 20185 sub-code 13.
//
// Threads and locks (none of them is held while another of them is taken,
// except m_objectLock -> the render object's own hand-over lock):
// - m_state is atomic (run, audio started, audio clock, paused);
// - m_queueLock guards the video packet queue, its buffer and the
//   end-of-input mark;
// - m_posLock guards the audio position, its time, the frame-wait target,
//   the last audio stamp and the stream's time base and serial;
// - m_reportLock guards the last reported state: a change and its report go
//   together;
// - m_objectLock guards the decoder pointer (replaced only while no video
//   thread runs), the render object and the new-picture mark; the render
//   thread draws under it;
// - m_statusLock guards the status text the render thread applies to the
//   text child (worker threads never touch the tree);
// - m_ctlLock with m_ctlCv wakes paused threads; the thread objects have
//   their own locks (CWorkerThread).
// Threads never take the scene's render-tree lock, so the destructor may
// run under it: it clears the run bit, wakes both threads and joins them.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/ffmpegdecoder.h"
#include "media/ptsserver.h"
#include "media/videodecoder.h"
#include "mediasurf/mediadownload.h"
#include "surf/surf.h"
#include "util/qvsemaphore.h"
#include "util/qvstring.h"

class CClientAudioPlayer;
class CSurfClock;
class CSurfText;

// A thread that is started unless it runs and joined before it is started
// again and when its owner ends.
class CWorkerThread {
 public:
  ~CWorkerThread() { Join(); }
  // False when it runs already.
  bool Start(const char* name, std::function<void()> body);
  bool Running();
  void Join();

 private:
  std::mutex m_lock;
  bool m_active = false;
  std::thread m_thread;
};

class CSurfMediaPlayback : public CSurf,
                           public CAVReceiver,
                           public CPTSSink,
                           public CDownloadSink,
                           public CRenderObjectOwner {
 public:
  // State bits.
  enum : uint32_t { kRun = 0x01, kAudioStarted = 0x10, kAudioClock = 0x20, kPaused = 0x40 };
  // Reported states (20185 sub-code 13).
  enum : uint32_t { kStateFailed = 1, kStatePlaying = 3, kStateFinished = 4 };
  // 20185 sub-codes.
  enum : uint32_t { kSubState = 13, kSubCommand = 14, kSubRequest = 16, kSubPiece = 17 };
  enum : uint32_t { kCommandStop = 2, kCommandPlay = 3, kCommandPause = 5 };
  static constexpr int kMaxQueued = 128;
  static constexpr int kMinQueued = 5;
  static constexpr uint32_t kPacketBufferBytes = 20000000;
  static constexpr uint32_t kMaxWaitMs = 1000;
  static constexpr uint32_t kFlushWaitMs = 3000;
  static constexpr double kAudioAheadSeconds = 2.5;

  CSurfMediaPlayback(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                     uint32_t kind);
  ~CSurfMediaPlayback() override;

  // --- CSurf ----------------------------------------------------------------------
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void OnCustomMessage(CQVMSG* msg) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

  // --- CAVReceiver (playback thread) -------------------------------------------------
  void OnVideoPacket(const CMediaPacket& packet, const uint8_t* data) override;
  void OnAudioFrame(const AVFrame* frame, int64_t pts) override;
  // --- CPTSSink (the player's event thread) ------------------------------------------
  void OnPresentationTime(uint32_t value, uint64_t time) override;
  // --- CDownloadSink ---------------------------------------------------------------------
  void OnDownloadProgress(uint32_t received, uint32_t total) override;

  // --- CRenderObjectOwner (m_objectLock held by the caller) ---------------------------
  CRenderObject* GetRenderObject() override { return m_render; }
  void DiscardRenderObject(CRenderObject* object) override;
  void SetRenderObject(CRenderObject* object) override { m_render = object; }
  CRenderObject* AllocRenderObjectYUV() override;
  int GetOwnerKind() override { return 4; }

  // --- For callers and tests -----------------------------------------------------------
  uint32_t GetState() const { return m_state.load(); }
  bool IsPlaying() { return m_playback.Running(); }
  // Waits until the playback thread has ended (it ends by itself).
  void JoinPlayback() { m_playback.Join(); }
  // The status text and whether it shows, as the render thread will apply it.
  std::string GetStatusText(bool* visible);
  // The status text child; null once the controller deleted it.
  CSurfText* GetStatusChild() const;
  // Video packets dropped because they did not fit the buffer.
  uint32_t GetDroppedPackets() const { return m_dropped.load(); }
  // How often a thread has blocked on the pause so far.
  uint32_t GetPausedWaits() const { return m_pausedWaits.load(); }
  // Pacing and position clock; the scene's by default.
  void SetClock(CSurfClock* clock) { m_clock = clock; }
  // Size of the packet buffer the next playback allocates.
  void SetPacketBufferBytes(uint32_t bytes) { m_bufferBytes = bytes; }

  // Names: at least six characters starting with "file:", "http:" or
  // "https:" are downloaded first.
  static bool IsRemoteMediaName(const std::string& name);

 private:
  void StartPlayback();
  void PlaybackMain();
  void VideoMain();
  // The file to open (downloaded or found in the cache) or "" when the thread
  // ends here.
  std::string ResolveMediaPath();
  int FetchContent(const std::string& name);
  void OnPiece(CQVMSG* msg);
  // Paces, presents and reports one picture.
  void PresentPicture(YUVFrameDesc* frame, int64_t pts, bool paceByFrameRate);
  // Media with audio but nothing to play it on runs on the wall clock, as
  // video-only media do: the packets queued for the video thread before
  // that was known are decoded and shown here (the playback thread).
  void ShowQueuedByFrameRate(CFFmpegDecoder* d);
  // The player's media audio held or let go with the pause (only while
  // this surface's stream plays).
  void PauseAudio(bool paused);
  // Waits ms on the frame-wait semaphore (pacing clock); false when stopped.
  bool WaitFrame(uint32_t ms);
  // Blocks while paused; false when the run bit went away.
  bool WaitWhilePaused();
  bool Running() const { return (m_state.load() & kRun) != 0; }
  void WakeAll();
  int64_t AudioNow();
  void ReportState(uint32_t state, uint32_t value);
  void SendState(uint32_t state, uint32_t value);
  void SetStatus(const std::string& text, bool visible);
  uint32_t Now();
  CSurfClock* Clock();
  CClientAudioPlayer* Player();

  std::atomic<uint32_t> m_state{0};
  CSurfClock* m_clock = nullptr;
  CSurfText* m_status = nullptr;

  // Payload (dispatcher thread; read by the playback thread under m_nameLock).
  std::mutex m_nameLock;
  std::string m_name;
  uint32_t m_expectedSize = 0;
  uint32_t m_volume = 50;

  // Decoder and picture (m_objectLock).
  std::mutex m_objectLock;
  std::unique_ptr<CFFmpegDecoder> m_decoder;
  CRenderObject* m_render = nullptr;
  bool m_framePending = false;

  // Decoder facts for reports and the position (m_reportLock).
  std::mutex m_reportLock;
  uint32_t m_lastState = 0, m_lastValue = 0;
  uint32_t m_duration = 0, m_width = 0, m_height = 0;

  // Video packet queue (m_queueLock).
  std::mutex m_queueLock;
  std::deque<CMediaPacket> m_queue;
  std::unique_ptr<uint8_t[]> m_buffer;
  uint32_t m_bufferSize = 0;
  uint64_t m_queuedCount = 0;
  bool m_inputEnded = false;
  uint32_t m_bufferBytes = kPacketBufferBytes;
  std::atomic<uint32_t> m_dropped{0};

  // Audio clock (m_posLock).
  std::mutex m_posLock;
  bool m_positionSet = false;
  int64_t m_audioPosition = 0;
  uint32_t m_positionTime = 0;
  int64_t m_lastAudioPts = 0;
  int64_t m_frameWaitTarget = 0;
  bool m_streamOpen = false;
  uint32_t m_serial = 0;
  int m_audioTbNum = 0, m_audioTbDen = 0;
  int m_videoTbNum = 0, m_videoTbDen = 0;

  // Video-only pacing (playback thread).
  uint32_t m_lastFrameTime = 0;
  bool m_haveFrameTime = false;
  double m_frameRate = 0;

  CQVManualSemaphore m_frameWait;
  CQVAutoSemaphore m_newPacket;
  CQVManualSemaphore m_stopWait;  // real-time waits that a stop ends
  std::mutex m_ctlLock;
  std::condition_variable m_ctlCv;
  std::atomic<bool> m_ending{false};
  std::atomic<uint32_t> m_pausedWaits{0};
  std::atomic<bool> m_wallClock{false};  // see ShowQueuedByFrameRate

  // Status text for the render thread (m_statusLock).
  std::mutex m_statusLock;
  std::string m_statusText;
  bool m_statusVisible = false;
  bool m_statusDirty = false;

  CMediaDownload m_download;
  CPTSServer* m_ptsServer = nullptr;

  CWorkerThread m_video;
  CWorkerThread m_playback;  // joined first: it joins the video thread
};

// The player media surfaces play their audio through and report positions
// from; not owned. Set before media surfaces exist (programs at start-up).
void SetMediaAudioPlayer(CClientAudioPlayer* player);
CClientAudioPlayer* GetMediaAudioPlayer();

CSurf* MakeMediaPlaybackSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                             uint32_t code);
