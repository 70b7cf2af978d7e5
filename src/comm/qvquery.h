// CQVQuery: one request to the controller and the wait for its answer. The
// query stamps its own sink id into the request's handle, sends it, and reads
// the link on the calling thread until the answer with the same handle and
// the request id + 1 arrives or the time-out passes; messages for others that
// arrive meanwhile are parked for the next pump.
//
// A query belongs to the thread that reads the link while it waits; the link
// calls OnMessage on that same thread. No lock of its own.
//
// The answer cache, the one-call request helpers and the status-callback
// class of the original design have no user in these programs and are not
// built.
#pragma once

#include <atomic>
#include <cstdint>

#include "comm/socketsink.h"

class CQVMSG;

class CQVQuery : public CSocketSink {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 30000;
  static constexpr uint32_t kStepMs = 50;

  CQVQuery();
  ~CQVQuery() override;
  CQVQuery(const CQVQuery&) = delete;
  CQVQuery& operator=(const CQVQuery&) = delete;

  void SetTimeout(uint32_t ms) { m_timeout = ms; }
  // A flag that ends the wait (as a time-out) within one step once set.
  void SetCancel(const std::atomic<int>* cancel) { m_cancel = cancel; }
  // Registers, stamps the handle and sends; 0 when there is no link, it is
  // down or the send failed (the query is then not registered).
  int Send(CQVMSG* request);
  // 1 with the answer (owned by the query: valid until it is destroyed or
  // sends again); 0 on a time-out, a lost link or an answer of another id.
  int Wait(CQVMSG** answer);
  int SendAndWait(CQVMSG** answer, CQVMSG* request);
  // The id of the answer the last wait got, also one of another id that
  // failed it (a refusal); 0 when none came.
  uint16_t GetAnswerId() const;

  void OnMessage(CQVMSG* msg) override;

 private:
  void Leave();

  uint32_t m_timeout;
  uint32_t m_ownsAnswer;
  uint32_t m_waiting;
  CQVMSG* m_answer;
  uint16_t m_expectedId;
  uint32_t m_sent;
  const std::atomic<int>* m_cancel;
};
