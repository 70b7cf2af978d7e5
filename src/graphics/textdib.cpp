#include "graphics/textdib.h"

#include <new>

CTextDIB::CTextDIB(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return;
  m_bits = new (std::nothrow) uint8_t[(size_t)width * height]();
  if (!m_bits) return;
  m_width = (uint32_t)width;
  m_height = (uint32_t)height;
}

CTextDIB::~CTextDIB() {
  delete[] m_bits;
}

uint8_t* CTextDIB::PixelAt(int x, int y) const {
  if (!m_bits || x < 0 || y < 0 || (uint32_t)x >= m_width || (uint32_t)y >= m_height)
    return nullptr;
  return m_bits + (size_t)y * m_width + x;
}
