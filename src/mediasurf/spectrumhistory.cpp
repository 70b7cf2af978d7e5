#include "mediasurf/spectrumhistory.h"

#include <algorithm>

namespace {

// A reader that keeps meeting the writer gives up after this many copies;
// the writer spends well under a microsecond on a row, so this only
// matters under a debugger.
constexpr int kReadAttempts = 16;

uint32_t GetU32LE(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace

// --- CSpectrumHistory ---------------------------------------------------------------

bool CSpectrumHistory::ParseRow(const uint8_t* data, size_t size, uint32_t* count,
                                uint32_t values[kMaxValues]) {
  if (data == nullptr || size < kMinDatagram) return false;
  // The source's count is trusted only as far as a row holds values and the
  // datagram carries them.
  const size_t carried = (size - 2) / 4;
  const uint32_t n = (uint32_t)std::min<size_t>({data[1], kMaxValues, carried});
  for (uint32_t i = 0; i < kMaxValues; i++)
    values[i] = i < n ? std::min(GetU32LE(data + 2 + 4 * (size_t)i), kMaxLevel) : 0;
  *count = n;
  return true;
}

// Every value starts at 0: std::atomic value-initialises what it holds.
CSpectrumHistory::CSpectrumHistory() = default;

bool CSpectrumHistory::Store(const uint8_t* data, size_t size) {
  uint32_t count = 0, values[kMaxValues];
  if (!ParseRow(data, size, &count, values)) return false;
  const uint32_t r = m_next.load(std::memory_order_relaxed);
  Row& row = m_rows[r];
  const uint32_t s = row.sequence.load(std::memory_order_relaxed);
  row.sequence.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (uint32_t i = 0; i < kMaxValues; i++)
    row.values[i].store(values[i], std::memory_order_relaxed);
  row.sequence.store(s + 2, std::memory_order_release);
  m_count.store(count, std::memory_order_release);
  m_next.store((r + 1) % kRows, std::memory_order_release);
  return true;
}

bool CSpectrumHistory::ReadRow(uint32_t row, uint32_t out[kMaxValues]) const {
  const Row& r = m_rows[row % kRows];
  for (int attempt = 0; attempt < kReadAttempts; attempt++) {
    const uint32_t before = r.sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    for (uint32_t i = 0; i < kMaxValues; i++) out[i] = r.values[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (r.sequence.load(std::memory_order_relaxed) == before) return true;
  }
  return false;
}

// --- CSpectrumMeter -------------------------------------------------------------------

uint32_t CSpectrumMeter::ShownRow(uint32_t next, uint32_t delay) {
  const uint32_t n = CSpectrumHistory::kRows;
  return (next % n + n - delay % n) % n;
}

uint32_t CSpectrumMeter::Update(const CSpectrumHistory& history, uint32_t delay,
                                uint32_t rowsAveraged) {
  const uint32_t shown = ShownRow(history.GetNextRow(), delay);
  if (shown == m_lastShown) {
    if (++m_repeats > kHoldRepeats)
      for (uint32_t& v : m_averages) v = v > kDecay ? v - kDecay : 0;
    return shown;
  }
  // A mean over no rows has no divisor; one over more than the ring would
  // count rows twice.
  const uint32_t rows = std::clamp<uint32_t>(rowsAveraged, 1, CSpectrumHistory::kRows);
  uint64_t sums[CSpectrumHistory::kMaxValues] = {};
  uint32_t row[CSpectrumHistory::kMaxValues];
  for (uint32_t k = 0; k < rows; k++) {
    const uint32_t r = (shown + CSpectrumHistory::kRows - k) % CSpectrumHistory::kRows;
    if (!history.ReadRow(r, row)) return shown;
    for (uint32_t i = 0; i < CSpectrumHistory::kMaxValues; i++) sums[i] += row[i];
  }
  for (uint32_t i = 0; i < CSpectrumHistory::kMaxValues; i++)
    m_averages[i] = (uint32_t)(sums[i] / rows);
  m_lastShown = shown;
  m_repeats = 0;
  return shown;
}
