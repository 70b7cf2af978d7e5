// `CAudioBlock`: a block of samples with a small header and a level, for
// recorders that hand blocks on. Nothing in the client creates one yet.
#pragma once

#include <stdint.h>

#include <vector>

struct CWaveFormat;

class CAudioBlock {
 public:
  struct Header {
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    uint16_t reserved[2] = {0, 0};
  };

  CAudioBlock(void* owner, uint32_t value) : m_owner(owner), m_value(value) {}

  // Room for at least `length` bytes (capacity: length rounded down to a
  // multiple of 64, plus 64); the header is reset.
  void Alloc(uint32_t length);
  // Copies the bytes and sets the level: 16-bit formats the largest
  // magnitude / 327, 8-bit formats the mean distance from 128 x 100 / 32
  // (at most 100 either way).
  void SetData(const CWaveFormat& format, const uint8_t* bytes, uint32_t length);
  // Every sample twice (8- or 16-bit).
  void SetMonoAsStereo(const uint8_t* samples, uint32_t count, int bits);
  // Each 16-bit sample times gain, clamped to -32000..32000.
  void ApplyGain(int gain);
  const Header& GetHeader() const { return m_header; }
  uint32_t GetLength() const { return m_length; }
  const uint8_t* GetData() const { return m_data.data(); }
  uint32_t GetCapacity() const { return static_cast<uint32_t>(m_data.size()); }
  int GetLevel() const { return m_level; }
  void Free();

 private:
  void SetLength(uint32_t length);

  void* m_owner;
  uint32_t m_value;
  Header m_header;
  std::vector<uint8_t> m_data;
  uint32_t m_length = 0;
  int m_level = 0;
};
