#include "util/speedserver.h"

#include <math.h>

#include <atomic>

#include "util/intsqrt.h"
#include "util/qvdiag.h"

namespace {

std::atomic<CSpeedServer*> g_pSpeedServer{nullptr};

}  // namespace

CSpeedServer::CSpeedServer()
    : m_pRoot(new uint16_t[kRootCount]),
      m_pScaledRoot(new uint16_t[kRootCount]),
      m_pSine(new uint8_t[kSineCount]) {
  for (int i = 0; i < kRootCount; i++) {
    m_pRoot[i] = (uint16_t)QVIntSqrt((uint32_t)i);
    m_pScaledRoot[i] = (uint16_t)QVIntSqrt(256u * (uint32_t)i);
  }
  // Single precision throughout, as the table has always been computed.
  for (int k = 0; k < kSineCount; k++) {
    float angle = (float)k * 3.14159f / 50.0f;
    float scaled = (sinf(angle) + 1.0f) * 50.0f;
    m_pSine[k] = (uint8_t)(int)scaled;
  }
  g_pSpeedServer.store(this);
}

CSpeedServer::~CSpeedServer() {
  CSpeedServer* self = this;
  g_pSpeedServer.compare_exchange_strong(self, nullptr);
}

CSpeedServer* CSpeedServer::Instance() {
  return g_pSpeedServer.load();
}

uint16_t CSpeedServer::Root(int i) const {
  QV_ASSERT(i >= 0 && i < kRootCount);
  return i >= 0 && i < kRootCount ? m_pRoot[i] : 0;
}

uint16_t CSpeedServer::ScaledRoot(int i) const {
  QV_ASSERT(i >= 0 && i < kRootCount);
  return i >= 0 && i < kRootCount ? m_pScaledRoot[i] : 0;
}

uint8_t CSpeedServer::Sine(int k) const {
  QV_ASSERT(k >= 0 && k < kSineCount);
  return k >= 0 && k < kSineCount ? m_pSine[k] : 0;
}
