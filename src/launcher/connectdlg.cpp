#include "launcher/connectdlg.h"

#include <algorithm>
#include <cstring>

#include "comm/qvserver.h"
#include "launcher/launcherbutton.h"
#include "launcher/launcherhost.h"
#include "launcher/launchersurf.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surf_wait.h"

namespace {

constexpr uint32_t kFadeMs = 250;

}  // namespace

CConnectDlg::CConnectDlg(CSurf* parent)
    : CLauncherDialog(parent, CQVString("Connecting to System")), m_box(this) {
  Build();
}

CConnectDlg::CConnectDlg(CSurf* parent, const CQVString& name, const CQVString& password,
                         uint32_t address, uint16_t port)
    : CLauncherDialog(parent, CQVString("Connecting to System")),
      m_name(name),
      m_password(password),
      m_address(address),
      m_port(port),
      m_box(this) {
  m_close = new CLauncherRoundButton(this, CQVString("Close"), 0x505050);
  AddChild(m_close);
  m_close->SetEnabled(0);
  Build();
}

void CConnectDlg::Build() {
  const int32_t side = LauncherScale(kWaitSide);
  const CQVRect waitRect(0, 0, side, side);
  m_wait = new CSurfWaitGraphic2(this, 1, waitRect, waitRect, 2);
  AddChild(m_wait);
  m_wait->Start();
  const CQVRect unit(0, 0, 1, 1);
  for (CSurfRect*& line : m_separators) {
    line = new CSurfRect(this, 1, unit, unit, 0x505050, 1);
    line->SetRadius(LauncherScale(2));
    AddChild(line);
  }
  m_container = new CLauncherSurf(this);
  m_container->SetStyle(m_container->GetStyle() | SURF_STYLE_CLIP);
  AddChild(m_container);
  for (CSurfText*& line : m_lines)
    line = m_container->AddSurfText(CQVString(""), LauncherScale(kLineHeight), 0xFFFFFF);
  m_box.StartThread("CreateConnection", [this] { CreateConnectionThread(); });
}

CConnectDlg::~CConnectDlg() {
  m_box.RequestStop();
  CQVServer* aborted = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_attemptLock);
    m_ending = true;
    // Only an attempt still running is ended: the flag would also fail the
    // link's later reconnects.
    if (m_attemptLink) {
      aborted = m_attemptLink;
      aborted->AbortConnect();
    }
  }
  m_box.Stop();
  // The attempt has returned: the flag has done its work.
  if (aborted) aborted->ClearConnectAbort();
}

bool CConnectDlg::BeginAttempt(CQVServer* link) {
  std::lock_guard<std::mutex> hold(m_attemptLock);
  if (m_ending) return false;
  // Under the lock: a destructor running now either finds the attempt and
  // aborts it after this clear, or this thread finds it ending.
  link->ClearConnectAbort();
  m_attemptLink = link;
  return true;
}

void CConnectDlg::EndAttempt() {
  std::lock_guard<std::mutex> hold(m_attemptLock);
  m_attemptLink = nullptr;
}

void CConnectDlg::CreateConnectionThread() {
  CQVServer* link = GetQVServer();
  const bool commandLine = link ? link->IsCommandLineContext() != 0 : m_close == nullptr;
  if (link && !BeginAttempt(link)) return;
  int connected = 0;
  if (link && commandLine) {
    connected = link->Connect(this);
  } else if (link) {
    CLauncherHost* host = GetLauncherHost();
    link->SetLoginContext(host ? host->LoginType() : 11, m_password, 0);
    if (m_address) {
      sockaddr_in sa;
      memset(&sa, 0, sizeof sa);
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = m_address;
      sa.sin_port = htons(m_port);
      // Bounded like any connect to an address: a plain blocking connect
      // could hold this thread, and the dialog's end, for minutes.
      connected = link->ConnectAddress(&sa, this, CQVServer::kAddressTimeoutMs);
    } else {
      connected = link->ConnectByName(m_name, this);
    }
  }
  if (link) EndAttempt();
  const bool ok = connected != 0;
  // The session starts from here where the window allows it: through the
  // mailbox it would wait for the frame the frame thread is drawing. A
  // dialog that is going starts nothing.
  bool started = false;
  if (ok && !m_box.Stopping()) {
    CLauncherHost* host = GetLauncherHost();
    started = host && host->StartSessionThreadNow();
  }
  m_box.Post([this, commandLine, ok, started] { OnResult(commandLine, ok, started); });
}

void CConnectDlg::OnResult(bool commandLine, bool connected, bool started) {
  CLauncherHost* host = GetLauncherHost();
  if (connected) {
    if (host && !started) host->StartSessionThread(CQVString(""));
    return;
  }
  if (commandLine) {
    // The starting program learns of the failure from the exit status.
    if (host) host->SignalExitApp(1);
    return;
  }
  m_wait->FadeTo(0, kFadeMs);
  if (m_close) m_close->SetEnabled(1);
}

void CConnectDlg::OnStatus(const char* text, int flag) {
  CQVString copy(text ? text : "");
  m_box.Post([this, copy, flag] { AddStatusLine(copy, flag); });
}

void CConnectDlg::AddStatusLine(const CQVString& text, int flag) {
  if (flag & 1) {
    m_lines[(m_next + 1) % kLines]->SetText(text);
    return;
  }
  m_lines[m_next]->SetText(text);
  m_next = m_next == 0 ? kLines - 1 : m_next - 1;
  LayoutAll();
}

void CConnectDlg::OnTimer() {
  m_box.Drain();
}

int CConnectDlg::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (child && child == m_close) return 1;
  return CLauncherDialog::OnChildCommand(child, code, value);
}

int CConnectDlg::Layout(const CQVRect& rect, int index) {
  const int result = CLauncherDialog::Layout(rect, index);
  const CQVRect title = GetTitle()->GetRect(index);
  const int32_t side = std::min(title.height, title.width);
  const CQVRect square(title.x + title.width - side, title.y, side, side);
  const int32_t inset = LauncherScale(5);
  m_wait->SetRectAt(LauncherInset(square, inset, inset, inset, inset), index);
  return result;
}

int CConnectDlg::LayoutBody(const CQVRect& rect, int index) {
  CQVRect b = rect;
  const int32_t margin = LauncherScale(8);
  LauncherTakeBottom(&b, margin);
  if (m_close) {
    CQVRect strip = LauncherTakeBottom(&b, LauncherScale(50));
    const int32_t w = std::min(strip.width, LauncherScale(200));
    strip.x += (strip.width - w) / 2;
    strip.width = w;
    m_close->SetRectAt(strip, index);
  }
  LauncherTakeBottom(&b, margin);
  const int32_t rule = LauncherScale(5);
  m_separators[0]->SetRectAt(LauncherTakeTop(&b, rule), index);
  m_separators[1]->SetRectAt(LauncherTakeBottom(&b, rule), index);
  m_container->SetRectAnimated(b, index);

  // Inside the container: the line for the next text at the bottom, the
  // newest text right above it, older ones further up.
  const int32_t h = LauncherScale(kLineHeight);
  const int32_t inner = LauncherScale(8);
  CQVRect line = LauncherInset(CQVRect(0, b.height - h, b.width, h), inner, 0, inner, 0);
  for (uint32_t j = 0; j < kLines; ++j) {
    m_lines[(m_next + j) % kLines]->SetRectAt(line, index);
    line.y -= h;
  }
  return 1;
}
