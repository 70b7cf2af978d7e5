// Tones for the audio tests: made by Python's wave module (a WAV file image
// as a controller would send it), and looked for in what a device played
// (16-bit mono samples, as SDL's disk driver writes them).
#pragma once

#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/pyref.h"

namespace testref {

// A 16-bit mono sine tone as a WAV image: `ms` milliseconds at `rate`,
// peak `amplitude`, starting on a zero crossing.
inline std::vector<uint8_t> ToneWav(int rate, int hz, int ms, int amplitude) {
  const std::string r = std::to_string(rate);
  std::vector<unsigned char> bytes = RunPythonHex(
      "import io, math, struct, wave\n"
      "b = io.BytesIO()\n"
      "w = wave.open(b, 'wb')\n"
      "w.setnchannels(1); w.setsampwidth(2); w.setframerate(" +
      r + ")\n" + "n = " + r + " * " + std::to_string(ms) + " // 1000\n" +
      "w.writeframes(b''.join(struct.pack('<h', round(" + std::to_string(amplitude) +
      " * math.sin(2 * math.pi * " + std::to_string(hz) + " * i / " + r +
      "))) for i in range(n)))\n"
      "w.close()\n"
      "print(b.getvalue().hex())\n");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A sine tone as 16-bit samples (computed here: a microphone's input).
inline std::vector<int16_t> ToneSamples(int rate, double hz, size_t count, int amplitude) {
  std::vector<int16_t> s(count);
  for (size_t i = 0; i < count; i++)
    s[i] = (int16_t)std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate));
  return s;
}

// Samples as the raw bytes a device reads or writes (host order).
inline std::string SampleBytes(const std::vector<int16_t>& s) {
  return std::string((const char*)s.data(), s.size() * 2);
}

// Raw bytes as 16-bit host-order samples.
inline std::vector<int16_t> Samples16(const std::string& raw) {
  std::vector<int16_t> s(raw.size() / 2);
  if (!s.empty()) memcpy(s.data(), raw.data(), s.size() * 2);
  return s;
}

// The stretch from the first to the last sample that is not silence.
inline std::vector<int16_t> Sounding(const std::vector<int16_t>& s) {
  size_t first = 0, last = s.size();
  while (first < s.size() && s[first] == 0) ++first;
  while (last > first && s[last - 1] == 0) --last;
  return std::vector<int16_t>(s.begin() + first, s.begin() + last);
}

// Waits until the file a device plays into (SDL's disk driver writes as it
// plays, paced like a sound card) holds at least `samples` samples of
// sound, or `ms` passed; answers the sound it holds.
inline std::vector<int16_t> WaitSounding(const std::string& path, size_t samples, unsigned ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::vector<int16_t> sounding;
  for (;;) {
    sounding = Sounding(Samples16(ReadFileBytes(path)));
    if (sounding.size() >= samples || std::chrono::steady_clock::now() > end) return sounding;
    usleep(20000);
  }
}

// Power of samples at `rate` at one frequency (a single DFT bin).
inline double PowerAt(const int16_t* s, size_t n, double rate, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; i++) {
    re += s[i] * std::cos(2 * M_PI * hz * i / rate);
    im += s[i] * std::sin(2 * M_PI * hz * i / rate);
  }
  return re * re + im * im;
}

// True when `hz` stands out from each of `others` by `ratio` in power.
inline bool ToneDominates(const std::vector<int16_t>& s, double rate, double hz,
                          const std::vector<double>& others, double ratio = 100) {
  const double at = PowerAt(s.data(), s.size(), rate, hz);
  for (double other : others)
    if (!(at > ratio * PowerAt(s.data(), s.size(), rate, other))) return false;
  return !s.empty();
}

}  // namespace testref
