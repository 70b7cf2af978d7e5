// The spectrum rows a network source sends to the spectrum surface, and the
// levels its bars show.
//
// CSpectrumHistory is a ring of 64 rows of at most 64 values. One thread
// (the surface's receiver) stores rows; the render thread reads them, with
// no lock between the two: every value is an atomic, each row carries a
// sequence word that is odd while the row is written (a reader that sees
// it change copies again, so no row is ever read half old, half new), and
// the next-row index and the value count are published with release after
// the row is complete.
//
// CSpectrumMeter is the render thread's side: which row shows for a delay,
// the mean of the last rows ending there, and the fall of the bars while no
// new row arrives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

class CSpectrumHistory {
 public:
  static constexpr uint32_t kRows = 64;
  static constexpr uint32_t kMaxValues = 64;
  static constexpr uint32_t kMaxLevel = 3500;
  static constexpr uint32_t kDefaultCount = 42;
  static constexpr size_t kMinDatagram = 3;

  // One datagram of the source: byte 0 (not read), byte 1 the value count
  // n, then n u32 little-endian values from byte 2. False for datagrams
  // shorter than 3 bytes. The count is held to 64 (a row holds no more) and
  // to the values the datagram carries; values above 3500 are 3500; the
  // unused slots of `values` are 0.
  static bool ParseRow(const uint8_t* data, size_t size, uint32_t* count,
                       uint32_t values[kMaxValues]);

  CSpectrumHistory();
  CSpectrumHistory(const CSpectrumHistory&) = delete;
  CSpectrumHistory& operator=(const CSpectrumHistory&) = delete;

  // Writer thread only: the datagram as the next row (false, nothing
  // stored, when ParseRow refuses it); the row index then moves on.
  bool Store(const uint8_t* data, size_t size);

  // Any thread.
  uint32_t GetCount() const { return m_count.load(std::memory_order_acquire); }
  uint32_t GetNextRow() const { return m_next.load(std::memory_order_acquire); }
  // Copies row `row` (taken modulo 64) as one whole row; false when the
  // writer kept rewriting it while it was read.
  bool ReadRow(uint32_t row, uint32_t out[kMaxValues]) const;

 private:
  struct Row {
    std::atomic<uint32_t> sequence{0};  // odd while the writer is inside
    std::atomic<uint32_t> values[kMaxValues];
  };
  Row m_rows[kRows];
  std::atomic<uint32_t> m_next{0};
  std::atomic<uint32_t> m_count{kDefaultCount};
};

class CSpectrumMeter {
 public:
  static constexpr uint32_t kDecay = 70;
  // Repeats of one row after which the bars fall.
  static constexpr uint32_t kHoldRepeats = 3;

  // The row shown for a next row and a delay: (next - delay) modulo 64.
  static uint32_t ShownRow(uint32_t next, uint32_t delay);

  // One paint's step: the row shown now; a new row makes the averaged
  // values the mean of `rowsAveraged` rows (held to 1..64) ending at it,
  // going back through the ring; the same row again counts a repeat, and
  // from the fourth repeat on every value falls by 70 (not below 0). A row
  // that could not be read whole leaves the values and the repeat count as
  // they were, so the next paint tries again. Returns the shown row.
  uint32_t Update(const CSpectrumHistory& history, uint32_t delay, uint32_t rowsAveraged);

  const uint32_t* Averages() const { return m_averages; }
  uint32_t GetRepeats() const { return m_repeats; }
  uint32_t GetLastShown() const { return m_lastShown; }

 private:
  uint32_t m_averages[CSpectrumHistory::kMaxValues] = {};
  uint32_t m_lastShown = 0xFFFFFFFFu;  // none yet
  uint32_t m_repeats = 0;
};
