// CSendListener: told by a connection's sender thread each time a queued
// frame has been written whole to the transport (CZelConnection).
#pragma once

class CSendListener {
 public:
  virtual ~CSendListener() {}
  // On the sender thread; must not wait.
  virtual void OnFrameSent() = 0;
};
