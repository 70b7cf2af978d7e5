// Precomputed integer square roots and a coarse sine for drawing code that
// avoids floating point.
//
// The tables are filled by the constructor and never change afterwards, so
// any thread may read them. The instance slot is atomic; it names the most
// recently constructed server still alive.
#pragma once

#include <cstdint>
#include <memory>

class CSpeedServer {
 public:
  static constexpr int kRootCount = 32000;
  static constexpr int kSineCount = 100;

  // Fills the tables and becomes the current instance.
  CSpeedServer();
  CSpeedServer(const CSpeedServer&) = delete;
  CSpeedServer& operator=(const CSpeedServer&) = delete;
  // Frees the tables; clears the instance slot when it names this server.
  virtual ~CSpeedServer();

  static CSpeedServer* Instance();

  // floor(sqrt(i)) for 0 <= i < kRootCount.
  uint16_t Root(int i) const;
  // floor(16 * sqrt(i)), a root with four fraction bits, for 0 <= i < kRootCount.
  uint16_t ScaledRoot(int i) const;
  // One period of a sine sampled kSineCount times, offset and scaled into
  // 0 to 100 (sine(0) = 50), for 0 <= k < kSineCount.
  uint8_t Sine(int k) const;
  // Each lookup returns 0 for an index outside its table.

 private:
  std::unique_ptr<uint16_t[]> m_pRoot;
  std::unique_ptr<uint16_t[]> m_pScaledRoot;
  std::unique_ptr<uint8_t[]> m_pSine;
};
