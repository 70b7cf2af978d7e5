#include "linktest.h"

#include "comm/zelconnection.h"

std::atomic<uint32_t> TestClock::now{1000};

std::ostream& operator<<(std::ostream& os, const Delivery& d) {
  return os << "{" << d.to << " h=" << d.handle << " id=" << d.id << " len=" << d.length << "}";
}

void CDeliveryLog::Add(const std::string& to, CQVMSG* msg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_items.push_back({to, msg->GetHandle(), msg->GetMsgId(), msg->GetLength()});
}

std::vector<Delivery> CDeliveryLog::Take() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Delivery> out;
  out.swap(m_items);
  return out;
}

size_t CDeliveryLog::Size() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_items.size();
}

CTestMainWnd::CTestMainWnd(CQVServer* link, CDeliveryLog* log)
    : m_link(link), m_log(log), m_sink(this) {
  m_link->AddSink(&m_sink);
  SetMainWndHook(this);
}

CTestMainWnd::~CTestMainWnd() {
  SetMainWndHook(nullptr);
  m_link->RemoveSink(&m_sink);
}

void CTestMainWnd::ShowVersionError() {
  m_versionChecks++;
  if (m_closeWhenOld && m_link->CompareVersion(8, 8) < 0) m_link->CloseConnection();
}

void LinkTest::SetUp() {
  m_link = new CQVServer("");
  SetQVServer(m_link);
  m_main = new CTestMainWnd(m_link, &m_log);
}

void LinkTest::TearDown() {
  delete m_main;
  SetQVServer(nullptr);
  delete m_link;
  delete m_peer;
}

void LinkTest::StartPeer(const std::vector<std::string>& args) {
  m_peer = new CPeer(args);
}

bool LinkTest::LogIn(const char* password) {
  if (!m_peer) StartPeer({"--password", password});
  m_link->SetCommandLineLoginContext(11, CQVString(""), CQVString(password), CQVString("bob"),
                                     CQVString("all"), 1);
  m_link->SetClientIdentity(CQVString("UUID-1"), CQVString(L"host"), CQVString("UUID-1"),
                            CQVString("6.1.0"));
  sockaddr_in sa = m_peer->Address();
  if (!m_link->ConnectAddress(&sa, &m_status, 3000)) return false;
  // The login's own exchange is not part of what a test looks at.
  m_peer->Expect("USER ");
  m_log.Take();
  return true;
}

void LinkTest::DeleteLink() {
  delete m_main;
  m_main = nullptr;
  SetQVServer(nullptr);
  delete m_link;
  m_link = nullptr;
}

bool LinkTest::PumpUntil(size_t count, int steps) {
  for (int i = 0; i < steps && m_log.Size() < count; i++) {
    if (m_link->Pump(100) == 2) break;
  }
  return m_log.Size() >= count;
}
