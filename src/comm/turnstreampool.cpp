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
  std::vector<CTURNStream*> released;  // leave the slots, still referenced
  std::vector<CTURNStream*> finished;  // retired and their threads ended
  {
    std::lock_guard<std::mutex> l(m_lock);
    for (size_t i = 0; i < m_retiring.size();) {
      if (!m_retiring[i]->IsThreadAlive()) {
        finished.push_back(m_retiring[i]);
        m_retiring.erase(m_retiring.begin() + (ptrdiff_t)i);
      } else {
        i++;
      }
    }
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
          finished.push_back(s);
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
    // A released stream's thread may still be inside a call to the owner
    // (a 21223 arriving on the stream it closes): the pool keeps a
    // reference until that thread has ended, so that Clear can wait for it.
    for (CTURNStream* s : released) {
      s->AddRef();
      m_retiring.push_back(s);
    }
  }
  // Outside the lock: a stream thread may be waiting for it in its own call.
  for (CTURNStream* s : released) {
    s->ReleaseReceiver(this);
    s->SignalExit();
  }
  for (CTURNStream* s : finished) s->Release();
}

void CTURNStreamPool::Clear() {
  std::vector<CTURNStream*> streams;
  std::vector<CTURNStream*> retiring;
  {
    std::lock_guard<std::mutex> l(m_lock);
    for (auto& s : m_slots) {
      if (s) streams.push_back(s);
      s = nullptr;
    }
    retiring.swap(m_retiring);
  }
  for (CTURNStream* s : streams) {
    s->AddRef();
    s->ReleaseReceiver(this);
    retiring.push_back(s);
  }
  for (CTURNStream* s : retiring) {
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
