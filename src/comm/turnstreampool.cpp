#include "comm/turnstreampool.h"

#include <string.h>

#include <vector>

#include "comm/mainwndhook.h"
#include "comm/qvmsg.h"
#include "comm/socketsink.h"

namespace {
const unsigned int kStopWaitMs = 5000;
}

CTURNStreamPool::CTURNStreamPool(CSocketSink* owner) : m_owner(owner) {
  for (auto& s : m_slots) s = nullptr;
}

CTURNStreamPool::~CTURNStreamPool() {
  Clear();
}

void CTURNStreamPool::ProcessTURNMessage(CQVMSG* msg) {
  msg->SetRelayMark(1);
  if (m_owner) {
    m_owner->OnMessage(msg);
  } else if (CMainWndHook* hook = GetMainWndHook()) {
    hook->OnMessage(msg);
  }
}

void CTURNStreamPool::OnMessage(CQVMSG* msg) {
  uint16_t id = msg->GetMsgId();
  if (id != kOpenMsg && id != kCloseMsg) return;
  std::vector<CTURNStream*> released;
  {
    std::lock_guard<std::mutex> l(m_lock);
    int free = -1;
    for (int i = 0; i < kSlots; i++) {
      if (m_slots[i] && !m_slots[i]->IsActive()) {
        released.push_back(m_slots[i]);
        m_slots[i] = nullptr;
      }
      if (!m_slots[i] && free < 0) free = i;
    }
    if (id == kOpenMsg) {
      if (free >= 0) {
        CTURNStream* s = new CTURNStream();
        if (s->ReadRef(msg) && s->Start(this, 0)) {
          m_slots[free] = s;
        } else {
          released.push_back(s);
        }
      }
    } else {
      uint8_t streamId[CTURNStream::kIdSize];
      if (msg->ReadData(streamId, sizeof streamId)) {
        for (auto& s : m_slots) {
          if (s && memcmp(s->GetStreamId(), streamId, sizeof streamId) == 0) {
            released.push_back(s);
            s = nullptr;
          }
        }
      }
    }
  }
  // Outside the lock: a stream thread may be waiting for it in its own call.
  for (CTURNStream* s : released) s->ReleaseReceiver(this);
}

void CTURNStreamPool::Clear() {
  std::vector<CTURNStream*> streams;
  {
    std::lock_guard<std::mutex> l(m_lock);
    for (auto& s : m_slots) {
      if (s) streams.push_back(s);
      s = nullptr;
    }
  }
  for (CTURNStream* s : streams) {
    s->AddRef();
    s->ReleaseReceiver(this);
    s->SignalExit();
    // A call into this pool may be under way on the stream's thread.
    s->WaitStopped(kStopWaitMs);
    s->Release();
  }
}

int CTURNStreamPool::GetStreamCount() {
  std::lock_guard<std::mutex> l(m_lock);
  int n = 0;
  for (auto* s : m_slots) n += s != nullptr;
  return n;
}
