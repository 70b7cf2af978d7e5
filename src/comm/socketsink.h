// A receiver of controller messages. A sink holds a 15-bit id; the link hands
// it the messages whose handle equals that id, and every broadcast. Building
// a sink does not register it: its owner calls CQVServer::AddSink, and removes
// it again before destroying it.
#pragma once

#include <cstdint>

class CQVMSG;

class CSocketSink {
 public:
  // Takes a fresh id from the global link (0 when none exists yet).
  CSocketSink();
  explicit CSocketSink(uint16_t id) : m_sinkId(id) {}
  virtual ~CSocketSink() {}

  // Called on the thread that reads the link; the message lives only for the
  // call (keep a CQVMSG::Clone).
  virtual void OnMessage(CQVMSG* msg) {}
  virtual void OnConnectState(int up) {}

  uint16_t GetSinkID() const { return m_sinkId; }
  void SetSinkID(uint16_t id) { m_sinkId = id; }
  void NewSinkID();
  void SwapSinkID(CSocketSink* other);

 private:
  uint16_t m_sinkId;
};
