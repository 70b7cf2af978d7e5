// `CClientAudioPlayer`: the audio output and capture device that the
// controller drives directly. It plays PCM streamed in messages, the short
// sounds of `CSoundSlots`, records the microphone for the controller (or for
// a recorder, `StartCaptureToSink`) and reports progress.
//
// Output is a ring of 512 pieces of 640 bytes that the device callback plays
// in order, like a platform audio queue with 512 buffers: playback starts at
// the ninth queued piece (or at the end of a write), writers are held back
// at 505 queued pieces for at most a second, and a drained ring either
// closes the device (close when drained) or plays silence pieces.
//
// Threads and locks (taken in this order, none by a caller of the device):
// - m_devLock (recursive): every public operation; it owns the devices'
//   lifecycle (open, start, stop, close), so no two threads change them at
//   once. Never taken by a device callback.
// - m_outLock: the ring, its counters and the output state; taken by the
//   output callback for as long as it copies.
// - m_inLock: capture state read by the capture callback.
// - m_eventLock: the events that callbacks hand to the player's own thread
//   ("AudioPlayer"), which sends the reports (20213, capture data) and
//   closes drained or expired devices: callbacks never send or close.
#pragma once

#include <stdint.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/ptsserver.h"
#include "media/waveformat.h"

class CAudioDevice;
class CAudioDeviceFactory;
class CAudioReports;
class CMediaAudioOut;
class CQVMSG;
struct AVFrame;

class CAudioRecorderDelegate {
 public:
  virtual ~CAudioRecorderDelegate() {}
  // A captured block; level 0..100. Runs on the capture device's thread.
  virtual void OnAudio(const uint8_t* bytes, uint32_t count, int level) = 0;
};

class CClientAudioPlayer : public CPTSServer {
 public:
  static constexpr int kPieces = 512;
  static constexpr uint32_t kPieceBytes = 640;
  static constexpr int kStartPieces = 9;
  static constexpr int kHoldBackPieces = 505;
  static constexpr unsigned kWriteWaitMs = 1000;
  static constexpr int kCaptureBuffers = 32;
  static constexpr uint32_t kCaptureBufferBytes = 1000;
  static constexpr uint32_t kSinkBufferBytes = 320;
  static constexpr int kMaxPendingEvents = 4096;

  // Message ids.
  enum : uint16_t {
    kMsgProgress = 20213,
    kMsgPingAnswer = 5510,
  };

  CClientAudioPlayer(CAudioDeviceFactory* devices, CAudioReports* reports);
  virtual ~CClientAudioPlayer();
  CClientAudioPlayer(const CClientAudioPlayer&) = delete;
  CClientAudioPlayer& operator=(const CClientAudioPlayer&) = delete;

  // --- Controller messages (the dispatcher calls one per row) --------------
  void OnStreamFormatMsg(CQVMSG* msg);          // 5067
  void OnStreamFormatNoOffsetMsg(CQVMSG* msg);  // 5511
  void OnOpenMsg(CQVMSG* msg);                  // 20129
  void OnCloseMsg(CQVMSG* msg);                 // 20130
  void OnPCMMsg(CQVMSG* msg);                   // 5013
  void OnPCMCountMsg(CQVMSG* msg);              // 6004
  void OnMuLawMsg(CQVMSG* msg);                 // 6006
  void OnCloseWhenDrainedMsg(CQVMSG* msg);      // 5014
  void OnStopMsg(CQVMSG* msg);                  // 5071
  void OnVolumeMsg(CQVMSG* msg);                // 20139
  void OnStartCaptureMsg(CQVMSG* msg);          // 20141
  void OnStopCaptureMsg(CQVMSG* msg);           // 20142
  void OnPingMsg(CQVMSG* msg);                  // 5500

  // --- Operations ------------------------------------------------------------
  // Stops the output, resets the counters and keeps the format; 1.
  int SetFormat(const CWaveFormat& format, int volume, uint32_t announced, uint32_t offset,
                int flag);
  // 1 when every byte went into the ring; 0 without a device (or a format
  // that plays nothing).
  int Write(const uint8_t* bytes, uint32_t count);
  void StopOutput();
  void Stop();
  void SetCloseWhenDrained(int flag);
  CWaveFormat GetFormat();
  int StartCapture(uint32_t requestId, uint16_t startedId, uint16_t dataId, uint16_t stoppedId,
                   uint32_t seconds);
  void StopCapture();
  int StartCaptureToSink(uint32_t rate, CAudioRecorderDelegate* sink);
  void StopInput();
  int GetProgress();
  int GetLevel(int* out);
  void NewStream(int value) {}
  // --- Media-file audio (the playback surface), on a device of its own ------
  // A new media stream with a volume in percent; its serial, which the
  // position reports (CPTSServer::Notify(serial, stamp)) carry. The first
  // argument (the stream kind) is not used.
  uint32_t PrepareStream(int kind, int volume);
  // Starts playing what was written.
  void StartAudioFrames();
  // Converts a decoded frame (stamp in the time base num/den) and queues it;
  // 1 when queued.
  int WriteAudioFrame(const AVFrame* frame, int64_t pts, int timeBaseNum, int timeBaseDen);
  // Ends the media stream: device closed, queued audio dropped.
  void StopAudioFrames();
  // Bytes of media audio not yet played.
  uint32_t GetAudioFramesQueued();
  // Holds the media audio where it is (the device plays silence) or lets
  // it go on.
  void PauseAudioFrames(bool paused);
  // The media audio has a device to play on (known after the first write).
  int HasAudioFramesDevice();

  // The main window's volume values, kept here until the main window exists.
  void SetVolume(int volume);
  int GetVolume();
  void SetSecondVolume(int volume);
  int GetSecondVolume();

  virtual void OnPlayProgress(uint32_t bytesPlayed);
  virtual void OnStreamEnd() {}

  // --- State for the sounds, the main window and tests ----------------------
  int IsPlaying();
  int IsOpen();
  int IsCapturing();
  int GetQueued();
  uint32_t GetBytesPlayed();
  int HasOutputDevice();
  int HasInputDevice();
  // The capture format (default 8-bit mono 11025 Hz).
  CWaveFormat GetCaptureFormat();
  // Millisecond clock of captures; tests inject their own.
  void SetClock(std::function<uint32_t()> clock);
  // Bound of a held-back write (kWriteWaitMs); tests shorten it.
  void SetWriteWaitMs(unsigned ms);
  // Waits until the player's thread has handled every event queued so far.
  void Flush();

 private:
  struct Piece {
    std::array<uint8_t, kPieceBytes> bytes;
    uint32_t length;
  };
  enum EventKind {
    EV_PROGRESS,
    EV_DRAINED,
    EV_CAPTURE_DATA,
    EV_CAPTURE_EXPIRED,
    EV_MEDIA_POSITION
  };
  struct Event {
    EventKind kind;
    uint32_t value;
    uint32_t value2;
    uint16_t msgId;
    std::vector<uint8_t> bytes;
    int64_t stamp = 0;
  };

  int EnsureOutput();
  // m_outLock held: one piece into the ring.
  void EnqueueLocked(const uint8_t* bytes, uint32_t count);
  void OutputCallback(uint8_t* data, uint32_t bytes);
  void CaptureCallback(uint8_t* data, uint32_t bytes);
  int OpenCapture(const CWaveFormat& format, uint32_t bufferBytes);
  // Closes the output device; m_devLock held, m_outLock not.
  void CloseOutput();
  void CloseInput();
  void PostEvent(Event&& ev);
  void EventThread();
  void SendCaptureMessage(uint16_t id, uint32_t requestId, const CWaveFormat* format,
                          const uint8_t* bytes, uint32_t count);
  uint32_t Now();

  CAudioDeviceFactory* m_devices;
  CAudioReports* m_reports;

  std::recursive_mutex m_devLock;
  std::unique_ptr<CAudioDevice> m_output;
  std::unique_ptr<CAudioDevice> m_input;

  std::mutex m_outLock;  // guards everything down to m_level
  std::condition_variable m_spaceCv;
  std::vector<Piece> m_ring;
  int m_writeIndex = 0;
  int m_readIndex = 0;
  uint32_t m_readOffset = 0;
  int m_queued = 0;
  int m_playing = 0;
  int m_open = 0;
  int m_closeWhenDrained = 1;
  int m_drained = 0;
  uint32_t m_announced = 0;
  uint32_t m_offset = 0;
  uint32_t m_bytesPlayed = 0;
  int m_level = 0;
  CWaveFormat m_format;
  unsigned m_writeWaitMs = kWriteWaitMs;
  int m_volume = 100;
  int m_secondVolume = 100;

  std::mutex m_inLock;  // guards the capture state
  uint32_t m_requestId = 0;
  uint16_t m_startedId = 0;
  uint16_t m_dataId = 0;
  uint16_t m_stoppedId = 0;
  uint32_t m_timeLimit = 0;
  int m_capturing = 0;
  int m_captureExpired = 0;
  uint32_t m_captureStart = 0;
  CWaveFormat m_captureFormat;
  CAudioRecorderDelegate* m_sink = nullptr;

  std::mutex m_clockLock;
  std::function<uint32_t()> m_clock;

  std::mutex m_eventLock;
  std::condition_variable m_eventCv;
  std::deque<Event> m_events;
  uint64_t m_posted = 0;
  uint64_t m_handled = 0;
  int m_quit = 0;
  // One media position at a time waits for the event thread; newer ones
  // replace its stamp (m_eventLock).
  bool m_mediaPositionQueued = false;
  uint32_t m_mediaSerial = 0;
  int64_t m_mediaStamp = 0;
  std::unique_ptr<CMediaAudioOut> m_media;
  std::thread m_thread;
};
