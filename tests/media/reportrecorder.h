// Collects the audio player's reports as wire frames.
#pragma once

#include <stdint.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "comm/qvmsg.h"
#include "media/audioreports.h"

struct CRecordedReport {
  uint16_t handle;
  uint16_t id;
  std::vector<uint8_t> payload;
  uint32_t Word(size_t i) const {
    uint32_t v = 0;
    if (payload.size() >= 4 * i + 4) memcpy(&v, payload.data() + 4 * i, 4);
    return v;
  }
};

class CReportRecorder : public CAudioReports {
 public:
  int SendReport(CQVMSG* msg) override {
    std::lock_guard<std::mutex> l(m_lock);
    const uint8_t* p = msg->GetPayload();
    m_reports.push_back(
        {msg->GetHandle(), msg->GetMsgId(),
         p ? std::vector<uint8_t>(p, p + msg->GetLength()) : std::vector<uint8_t>()});
    m_cv.notify_all();
    return 1;
  }
  // Waits up to ms until at least n reports are held.
  bool WaitCount(size_t n, unsigned ms) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_reports.size() >= n; });
  }
  std::vector<CRecordedReport> Take() {
    std::lock_guard<std::mutex> l(m_lock);
    std::vector<CRecordedReport> out;
    out.swap(m_reports);
    return out;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<CRecordedReport> m_reports;
};
