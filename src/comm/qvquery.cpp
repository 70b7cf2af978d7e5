#include "comm/qvquery.h"

#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "util/qvdiag.h"

CQVQuery::CQVQuery()
    : m_timeout(kDefaultTimeoutMs),
      m_ownsAnswer(0),
      m_waiting(0),
      m_answer(nullptr),
      m_expectedId(0),
      m_sent(0),
      m_cancel(nullptr) {}

CQVQuery::~CQVQuery() {
  if (m_ownsAnswer) delete m_answer;
  Leave();
}

void CQVQuery::Leave() {
  if (CQVServer* link = GetQVServer()) link->RemoveSink(this);
}

int CQVQuery::Send(CQVMSG* request) {
  CQVServer* link = GetQVServer();
  if (!request || !link || !link->IsConnected()) return 0;
  // An answer of an earlier exchange must not pass for this one's.
  if (m_ownsAnswer) delete m_answer;
  m_answer = nullptr;
  m_ownsAnswer = 0;
  m_sent = 0;
  link->AddSink(this);
  m_waiting = 1;
  request->SetHandle(GetSinkID());
  if (!link->SendMsg(request)) {
    m_waiting = 0;
    Leave();
    return 0;
  }
  m_expectedId = static_cast<uint16_t>(request->GetMsgId() + 1);
  m_sent = 1;
  return 1;
}

int CQVQuery::Wait(CQVMSG** answer) {
  if (!m_sent) return 0;
  CQVServer* link = GetQVServer();
  if (!m_answer) {
    if (!link) return 0;
    m_waiting = 1;
    uint32_t start = link->Now();
    while (m_waiting) {
      if (link->Now() - start >= m_timeout || (m_cancel && m_cancel->load())) {
        m_waiting = 0;
        Leave();
        return 0;
      }
      link->WaitForHandle(GetSinkID(), kStepMs);
      if (m_waiting && !link->IsConnected()) {
        Leave();
        m_waiting = 0;
        return 0;
      }
    }
  }
  Leave();
  m_waiting = 0;
  if (m_answer->GetMsgId() != m_expectedId) return 0;
  m_answer->Rewind();
  if (answer) *answer = m_answer;
  return 1;
}

int CQVQuery::SendAndWait(CQVMSG** answer, CQVMSG* request) {
  if (m_ownsAnswer) delete m_answer;
  m_answer = nullptr;
  m_ownsAnswer = 0;
  return Send(request) && Wait(answer);
}

uint16_t CQVQuery::GetAnswerId() const {
  return m_answer ? m_answer->GetMsgId() : 0;
}

void CQVQuery::OnMessage(CQVMSG* msg) {
  if (!msg || msg->GetHandle() == CQVMSG::kBroadcast) return;
  if (!m_sent) AssertFailed("COMMON/QV_COMM/QVQuery", __LINE__, 1);
  if (m_ownsAnswer) delete m_answer;
  m_answer = msg->Clone();
  m_ownsAnswer = 1;
  m_waiting = 0;
  Leave();
}
