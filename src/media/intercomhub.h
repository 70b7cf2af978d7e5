// `CIntercomHub`: what the intercom's two halves need of the local media
// server. The receiver (`CRTSPAudio`) fills its playback ring; the voice
// unit reads that ring for the speaker and hands it the microphone.
//
// Threads: Start/Write/StopPlayback come from the receiver's thread,
// ReadPlayback from the voice unit's processing thread, OnMicAudio only from
// that processing thread (never from an audio callback).
#pragma once

#include <stdint.h>

struct CWaveFormat;

class CIntercomHub {
 public:
  enum { MIC_INTERCOM = 1 };

  virtual ~CIntercomHub() {}
  // Volume -1: none given.
  virtual void StartPlayback(const CWaveFormat& format, int volume) = 0;
  virtual void WritePlayback(const int16_t* samples, uint32_t count) = 0;
  virtual void StopPlayback() = 0;
  // Up to `count` samples of the ring; the number given (the rest of `out`
  // is left as it was).
  virtual uint32_t ReadPlayback(int16_t* out, uint32_t count) = 0;
  virtual void OnMicAudio(int kind, const int16_t* samples, uint32_t count) = 0;
};
