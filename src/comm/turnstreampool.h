// The relay streams the controller asks for with message 21222 (open) and
// 21223 (close): at most 4 at a time. Every message that arrives on them is
// marked as relayed and handed to the owner (the main window's sink) like a
// message of the link, on the stream's own thread.
//
// Locking: m_lock guards the slots. The pool's OnMessage may run on the
// link's thread or on a stream's thread (a 21223 can arrive on the stream it
// closes); releasing a stream never waits for its thread, so no lock is held
// across a wait. Streams leaving their slots stay referenced (m_retiring)
// until their threads have ended; Clear and the destructor wait for every
// such thread, so no stream calls into a deleted pool or owner. They must
// not run on a stream thread.
#pragma once

#include <stdint.h>

#include <mutex>
#include <vector>

#include "comm/turnstream.h"

class CQVMSG;
class CSocketSink;

class CTURNStreamPool : public CTURNStreamReceiver {
 public:
  static constexpr int kSlots = 4;
  static constexpr uint16_t kOpenMsg = 21222;
  static constexpr uint16_t kCloseMsg = 21223;

  // owner null: messages go to the installed main-window hook.
  explicit CTURNStreamPool(CSocketSink* owner);
  ~CTURNStreamPool() override;
  CTURNStreamPool(const CTURNStreamPool&) = delete;
  CTURNStreamPool& operator=(const CTURNStreamPool&) = delete;

  // Marks the message as relayed and passes it to the owner.
  void ProcessTURNMessage(CQVMSG* msg) override;
  // Handles 21222 and 21223; other ids are ignored.
  void OnMessage(CQVMSG* msg);
  // Releases every stream and waits for their threads.
  void Clear();
  int GetStreamCount();

 private:
  CSocketSink* m_owner;
  std::mutex m_lock;
  CTURNStream* m_slots[kSlots];
  // Streams taken out of their slots whose threads may still run; one
  // reference each, dropped once the thread has ended.
  std::vector<CTURNStream*> m_retiring;
};
