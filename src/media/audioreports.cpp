#include "media/audioreports.h"

#include "comm/qvserver.h"

int CServerReports::SendReport(CQVMSG* msg) {
  return m_server ? m_server->SendMsg(msg) : 0;
}
