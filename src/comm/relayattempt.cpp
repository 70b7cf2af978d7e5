// The relay service's side of a connect by name: a new connection object
// with its own server pool runs the connect on its own thread while the link
// listens for local discovery. Without a relay server (no relay_host and
// no saved server list) no attempt is made.
#include <string>

#include "comm/qvserver.h"
#include "comm/serverpool.h"
#include "comm/zelconnection.h"

namespace {

class CZelRelayAttempt : public CRelayAttempt {
 public:
  explicit CZelRelayAttempt(CZelConnection* conn) : m_conn(conn) {}
  // The connection's destructor waits for its connect thread.
  ~CZelRelayAttempt() override { delete m_conn; }
  int GetState() override { return m_conn ? m_conn->GetState() : CZelConnection::STATE_FAILED; }
  void Abort() override {
    if (m_conn) m_conn->Abort();
  }
  CZelConnection* TakeConnection() override {
    CZelConnection* conn = m_conn;
    m_conn = nullptr;
    return conn;
  }

 private:
  CZelConnection* m_conn;
};

}  // namespace

CRelayAttempt* CQVServer::StartRelayAttempt(const CQVString& name, CConnectionListener* listener) {
  CQVString text(name);
  if (!text.ConvertTo8Bit() || text.Type() != CQVString::TYPE_CHAR) return nullptr;
  // The list of relay servers in the client's cache folder; without one the
  // relay_host setting's default, and without that no server at all.
  std::string list = CServerPool::CacheFilePath("servers.txt");
  CZelConnection* conn = new CZelConnection(0, list.c_str());
  // No server to ask: there is no relay service, not a relay that failed.
  if (!conn->GetPool() || conn->GetPool()->GetCount() <= 0) {
    delete conn;
    return nullptr;
  }
  if (!conn->StartConnect(static_cast<char*>(text), listener)) {
    delete conn;
    return nullptr;
  }
  return new CZelRelayAttempt(conn);
}
