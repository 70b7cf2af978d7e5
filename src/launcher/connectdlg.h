// CConnectDlg: the "Connecting to System" dialog. Its thread
// "CreateConnection" connects the program's controller link and lists the
// link's progress texts in a ring of 32 lines, newest at the bottom.
//
// The command-line form (the only one the client shows) connects with the
// login context the program was started with: success starts the session,
// failure ends the program with exit status 1, so that whatever started it
// can tell. The second form connects a named controller (by address or
// through the relay) with a password and, on failure, stops its spinner
// and enables its Close button.
//
// Threads: the connecting thread never touches a surface. Progress texts
// and the result are records of the dialog's mailbox, applied on the frame
// thread under the render-tree lock. The destructor makes the link abandon
// a running attempt (CQVServer::AbortConnect: it ends within 100 ms) and
// joins the thread without a time limit.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include <mutex>

#include "comm/connlistener.h"
#include "launcher/launcherdialog.h"
#include "launcher/launchermailbox.h"
#include "util/qvstring.h"

class CLauncherRoundButton;
class CQVServer;
class CSurfRect;
class CSurfText;
class CSurfWaitGraphic2;

class CConnectDlg : public CLauncherDialog, public CConnectionListener {
 public:
  static constexpr uint32_t kLines = 32;
  // Layout units.
  static constexpr int32_t kLineHeight = 16;
  static constexpr int32_t kWaitSide = 44;

  // The command-line form: starts "CreateConnection" at once.
  explicit CConnectDlg(CSurf* parent);
  // A named controller: address (network order, 0 = none: through the
  // relay by name) and port (host order). Has a Close button, disabled
  // until the attempt failed.
  CConnectDlg(CSurf* parent, const CQVString& name, const CQVString& password, uint32_t address,
              uint16_t port);
  // Stops the mailbox, makes the link abandon a running attempt and joins
  // the thread.
  ~CConnectDlg() override;

  // The link's progress text (connecting thread): bit 0 of flag replaces
  // the newest line, else a new line. Posted to the mailbox.
  void OnStatus(const char* text, int flag) override;
  // Frame thread: the ring's step.
  void AddStatusLine(const CQVString& text, int flag);

  int Layout(const CQVRect& rect, int index) override;
  int LayoutBody(const CQVRect& rect, int index) override;
  // Drains the mailbox.
  void OnTimer() override;
  // The Close button's press: answered, nothing else.
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;

  uint32_t GetNext() const { return m_next; }
  CSurfText* GetLine(uint32_t i) const { return m_lines[i % kLines]; }
  CSurfWaitGraphic2* GetWaitGraphic() const { return m_wait; }
  CLauncherRoundButton* GetCloseButton() const { return m_close; }
  CLauncherSurf* GetContainer() const { return m_container; }
  CSurfRect* GetSeparator(int i) const { return m_separators[i ? 1 : 0]; }
  CLauncherMailbox& GetMailbox() { return m_box; }

 private:
  void Build();
  // "CreateConnection": one attempt, its result posted.
  void CreateConnectionThread();
  // The connecting thread: the attempt on link begins (its abort flag
  // cleared) unless the dialog is ending; the attempt has returned.
  bool BeginAttempt(CQVServer* link);
  void EndAttempt();
  // Frame thread: what the attempt's result means; started: the
  // connecting thread has already started the session.
  void OnResult(bool commandLine, bool connected, bool started);

  CSurfWaitGraphic2* m_wait = nullptr;
  CSurfRect* m_separators[2] = {};
  CLauncherSurf* m_container = nullptr;
  CSurfText* m_lines[kLines] = {};
  uint32_t m_next = 0;
  CLauncherRoundButton* m_close = nullptr;
  CQVString m_name;
  CQVString m_password;
  uint32_t m_address = 0;
  uint16_t m_port = 0;
  std::mutex m_attemptLock;            // a leaf: guards the two below
  CQVServer* m_attemptLink = nullptr;  // the link while an attempt runs
  bool m_ending = false;
  // Last: destroyed first, so the thread is joined before anything it
  // might reach goes.
  CLauncherMailbox m_box;
};
