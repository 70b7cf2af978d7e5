// `CQVWAV`: one short sound (a RIFF/WAVE image or raw samples) that the
// client audio player plays whole: the click sound and the 32 sound slots.
//
// The WAVE reader keeps the controller's layout rules: the 16 format bytes
// at offset 20, the "data" (or "fact" then "data") chunk header at offsets
// 36 to 47; everything is bounded by the bytes present.
#pragma once

#include <stdint.h>

#include <vector>

#include "comm/socketsink.h"
#include "media/waveformat.h"
#include "util/qvstring.h"

class CClientAudioPlayer;

class CQVWAV : public CSocketSink {
 public:
  static constexpr uint32_t kFormatOffset = 20;
  static constexpr uint32_t kFirstChunk = 36;
  static constexpr uint32_t kLastChunk = 47;

  // From a RIFF/WAVE image.
  CQVWAV(int volume, const uint8_t* bytes, uint32_t length);
  // From raw samples (volume 100, loaded).
  CQVWAV(const CWaveFormat& format, const uint8_t* samples, uint32_t size);
  ~CQVWAV() override;
  CQVWAV(const CQVWAV&) = delete;
  CQVWAV& operator=(const CQVWAV&) = delete;

  int GetVolume() const { return m_volume; }
  // A new copy of the samples scaled by percent / 100 (toward zero, wrapping
  // like the 16-bit arithmetic it came from, not clamped).
  void SetVolume(int percent);
  // 1 when written to the player (or when the volume is 0 or less: nothing
  // to hear); 0 while the sound has no samples or the player's output plays.
  int Play(CClientAudioPlayer* player);

  // A 16-bit mono tone (nothing in the client calls it).
  static CQVWAV* MakeTone(uint32_t rate, double frequency, uint32_t ms, int volume);

  // The whole image of a named sound's 9201 answer.
  void OnMessage(CQVMSG* msg) override;

  int IsLoaded() const { return m_loaded; }
  int IsPending() const { return m_pending; }
  const CWaveFormat& GetFormat() const { return m_format; }
  const std::vector<uint8_t>& GetSamples() const { return m_samples; }
  // The scaled copy; empty until a volume is set.
  const std::vector<uint8_t>& GetScaled() const { return m_scaled; }

 private:
  void Parse(const uint8_t* bytes, uint32_t length);

  CQVString m_name;
  int m_loaded = 0;
  int m_pending = 1;
  CWaveFormat m_format;
  std::vector<uint8_t> m_samples;
  std::vector<uint8_t> m_scaled;
  int m_volume = 100;
};
