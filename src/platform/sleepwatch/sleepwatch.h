// Sleep and wake of the machine: logind's PrepareForSleep signal on the
// system bus, read by a thread of its own through sd-bus.
//
// The subscription names logind's well-known name as sender, so the bus
// delivers only signals sent by the connection that owns
// org.freedesktop.login1: another program on the bus cannot make the client
// believe the machine sleeps.
//
// Threads: the callback runs on the watch thread; the owner hands the
// change on (the programs post it to their main thread). Stop (and the
// destructor) waits for the thread, so the callback never runs afterwards.
#pragma once

#include <stdio.h>

#include <functional>
#include <thread>

class CSleepWatch {
 public:
  // sleeping: true as the machine is about to sleep, false after wake.
  explicit CSleepWatch(std::function<void(bool sleeping)> onChange);
  ~CSleepWatch();
  CSleepWatch(const CSleepWatch&) = delete;
  CSleepWatch& operator=(const CSleepWatch&) = delete;

  // Connects to the system bus and subscribes before it returns, so a
  // signal sent after Start is seen. 1 when watching; 0 without a system
  // bus (one line on `report`, which may be null).
  int Start(FILE* report);
  void Stop();

 private:
  void Run();

  std::function<void(bool)> m_onChange;
  struct sd_bus* m_bus = nullptr;
  struct sd_bus_slot* m_slot = nullptr;
  int m_stop[2] = {-1, -1};
  std::thread m_thread;
};
