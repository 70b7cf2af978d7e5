// Receiver of connection progress texts shown to the user while connecting.
#pragma once

class CConnectionListener {
 public:
  virtual ~CConnectionListener() {}
  // flag 0 starts a new line, 1 replaces the previous one.
  virtual void OnStatus(const char* text, int flag) = 0;
};
