// CTextDIB: an 8-bit coverage bitmap, one byte per pixel, rows top first
// with no padding: the pixel at (x, y) is bits[y x width + x]. It owns its
// bytes. No lock: one thread uses a bitmap at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

class CTextDIB {
 public:
  // Sides outside 1..kMaxSide give an empty bitmap (no bytes, size 0 x 0).
  static constexpr int kMaxSide = 16384;

  // width x height bytes, all 0.
  CTextDIB(int width, int height);
  virtual ~CTextDIB();
  CTextDIB(const CTextDIB&) = delete;
  CTextDIB& operator=(const CTextDIB&) = delete;

  uint8_t* GetBits() const { return m_bits; }
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  // The byte of (x, y), or null outside the bitmap.
  uint8_t* PixelAt(int x, int y) const;

 private:
  uint8_t* m_bits = nullptr;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
};
