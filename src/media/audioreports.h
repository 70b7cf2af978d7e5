// Where the audio player's reports to the controller go: the link in the
// programs (`CServerReports`), a recorder in tests.
#pragma once

class CQVMSG;
class CQVServer;

class CAudioReports {
 public:
  virtual ~CAudioReports() {}
  // Any thread but an audio callback. 1 when the message went out.
  virtual int SendReport(CQVMSG* msg) = 0;
};

class CServerReports : public CAudioReports {
 public:
  explicit CServerReports(CQVServer* server) : m_server(server) {}
  int SendReport(CQVMSG* msg) override;

 private:
  CQVServer* m_server;
};
