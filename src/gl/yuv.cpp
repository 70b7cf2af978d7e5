#include "gl/yuv.h"

#include <new>

namespace {
constexpr int kSpareRows = 32;
constexpr int kMaxSide = 8192;
}  // namespace

CYUVBuffer::CYUVBuffer() { m_desc.tag = -1; }

CYUVBuffer::~CYUVBuffer() = default;

bool CYUVBuffer::SetSize(int w, int h) {
  if (w == m_desc.width && h == m_desc.height && m_y) return true;
  m_y.reset();
  m_u.reset();
  m_v.reset();
  m_sizeY = m_sizeChroma = 0;
  m_desc.planeY = m_desc.planeU = m_desc.planeV = nullptr;
  m_desc.strideY = m_desc.strideU = m_desc.strideV = 0;
  m_desc.width = m_desc.height = 0;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  const size_t rows = (size_t)h + kSpareRows;
  const size_t sizeY = rows * (size_t)w;
  const size_t sizeChroma = rows * (size_t)(w / 2) / 2;
  m_y.reset(new (std::nothrow) uint8_t[sizeY]);
  m_u.reset(new (std::nothrow) uint8_t[sizeChroma ? sizeChroma : 1]);
  m_v.reset(new (std::nothrow) uint8_t[sizeChroma ? sizeChroma : 1]);
  if (!m_y || !m_u || !m_v) {
    m_y.reset();
    m_u.reset();
    m_v.reset();
    return false;
  }
  m_sizeY = sizeY;
  m_sizeChroma = sizeChroma;
  m_desc.planeY = m_y.get();
  m_desc.planeU = m_u.get();
  m_desc.planeV = m_v.get();
  m_desc.strideY = w;
  m_desc.strideU = m_desc.strideV = w / 2;
  m_desc.width = w;
  m_desc.height = h;
  return true;
}
