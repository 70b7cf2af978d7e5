#include "launcher/controllercell.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "comm/controllerlist.h"
#include "comm/qvserver.h"
#include "comm/serverpool.h"
#include "comm/syslocator.h"
#include "launcher/controllerlistctrl.h"
#include "launcher/launcherbutton.h"
#include "launcher/launcherhost.h"
#include "launcher/launchericon.h"
#include "launcher/launchertext.h"
#include "surf/surf_rect.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"
#include "util/qvthread.h"

namespace {

constexpr uint32_t kEditIconSlot = 15;
constexpr int32_t kEditIconSide = 22;
constexpr int32_t kWaitSide = 40;
// Between the name's end and what stands to its right.
constexpr int32_t kNameGap = 8;
constexpr uint32_t kBadgeFadeMs = 25;
constexpr uint32_t kWaitFadeMs = 100;
constexpr uint32_t kSeparatorAlpha = 48;
constexpr uint8_t kStatusQuery = 0x95;
constexpr uint8_t kStatusOnline = 0x96;
constexpr uint8_t kStatusOffline = 0x97;
constexpr const char kConnecting[] = "Connecting";

std::atomic<uint32_t> g_serial{1};

// A square of side `side` centred in rect.
CQVRect CentredSquare(const CQVRect& rect, int32_t side) {
  return CQVRect(rect.x + (rect.width - side) / 2, rect.y + (rect.height - side) / 2, side, side);
}

// The badges' fade: the bracket's time, else a short fixed one.
void FadeBadge(CSurf* badge, uint32_t alpha) {
  uint32_t ms = 0;
  if (!CLauncherSurf::GetAnimationTime(&ms)) ms = kBadgeFadeMs;
  badge->FadeTo(alpha, ms);
}

CQVString As8Bit(const CQVString& text) {
  CQVString copy(text);
  copy.ConvertTo8Bit();
  return copy;
}

}  // namespace

size_t BuildStatusQuery(const CQVString& name, uint8_t out[kStatusQuerySize]) {
  memset(out, 0, kStatusQuerySize);
  out[0] = kStatusQuery;
  CQVString text = As8Bit(name);
  if (text.Type() == CQVString::TYPE_CHAR) {
    const char* chars = static_cast<char*>(text);
    size_t n = std::min<size_t>(strlen(chars), kStatusQuerySize - 1);
    memcpy(out + 1, chars, n);
  }
  return kStatusQuerySize;
}

CControllerCell::CControllerCell(CControllerListCtrl* owner, const CControllerEntry& entry)
    : CLauncherSurf(owner),
      m_owner(owner),
      m_name(entry.m_name),
      m_password(entry.m_password),
      m_serial(g_serial.fetch_add(1)) {
  const CQVRect unit(0, 0, 1, 1);
  m_stateTime = m_localTime = Now();
  memset(&m_address, 0, sizeof m_address);
  memset(&m_connectAddress, 0, sizeof m_connectAddress);
  m_highlight = new CSurfRect(this, (uint32_t)-1, unit, unit, kHighlightColour, 1);
  m_highlight->SetAlpha(0, 1);
  AddChild(m_highlight);
  m_button = new CLauncherButton(this, unit, unit, CLauncherButton::kBorderless);
  AddChild(m_button);
  m_nameText = AddText(m_name, 1, 17);
  m_separator = AddRect();
  m_separator->SetAlpha(kSeparatorAlpha, 1);
  m_onlineBadge = AddText(CQVString("ONLINE"), 2, 20);
  m_onlineBadge->SetAlpha(0, 1);
  m_localBadge = AddText(CQVString("LOCAL"), 2, 20);
  m_localBadge->SetAlpha(0, 1);
  m_statusText = AddText(CQVString(""), 0, 18);
  m_statusText->SetAlpha(0, 1);
  const CQVRect waitRect(0, 0, kWaitSide, kWaitSide);
  m_wait = new CSurfWaitGraphic2(this, 1, waitRect, waitRect, 2);
  m_wait->SetAlphaQuiet(0);
  AddChild(m_wait);
  m_editIcon = AddIcon(kEditIconSlot);
  m_editIcon->SetAlpha(0, 1);
}

CControllerCell::~CControllerCell() {
  // A tree freed from an ancestor frees the rows before the list: the
  // list's threads stop seeing this row before it goes.
  if (m_owner) m_owner->ForgetCell(this);
  StopConnect();
  CloseQuerySocket();
}

uint32_t CControllerCell::Now() const {
  return CControllerListCtrl::Now();
}

// --- Frame and input threads -------------------------------------------------

void CControllerCell::UpdateRecord(const CControllerEntry& entry) {
  {
    std::lock_guard<std::mutex> hold(m_owner->StatusLock());
    m_name = entry.m_name;
  }
  m_password = entry.m_password;
  m_nameText->SetText(entry.m_name);
  LayoutAll();
}

int CControllerCell::IsConnecting() const {
  return m_connecting.load();
}

void CControllerCell::Connect() {
  if (IsConnecting()) return;
  StopConnect();  // joins a thread that ended
  {
    std::lock_guard<std::mutex> hold(m_owner->StatusLock());
    m_connectName = m_name;
    m_connectAddress = m_address;
  }
  m_connectPassword = m_password;
  m_connectLocal = IsLocal() ? 1 : 0;
  m_connectTitle = m_owner->GetSystemCount() >= 2 ? m_name : CQVString("");
  if (CQVServer* link = GetQVServer()) link->ClearConnectAbort();
  // Every attempt starts afresh: a retry from the password dialog does not
  // show what the last one ended with.
  m_statusText->SetText(CQVString(kConnecting));
  m_connecting = 1;
  m_thread.reset(new CQVThread());
  auto body = [](void* self) -> void* {
    CQVThread::ThreadInit();
    static_cast<CControllerCell*>(self)->RunConnectThread();
    return nullptr;
  };
  if (!m_thread->Start(body, this, CQVThread::kStackSize, "ConnectThread")) {
    m_thread.reset();
    m_connecting = 0;
    OnConnectResult(0, 0);
  }
}

void CControllerCell::StopConnect() {
  if (!m_thread) return;
  if (IsConnecting()) {
    if (CQVServer* link = GetQVServer()) link->AbortConnect();
  }
  while (!m_thread->WaitForExit(1000)) {
  }
  m_thread.reset();
}

void CControllerCell::RunConnectThread() {
  CQVServer* link = GetQVServer();
  CLauncherHost* host = GetLauncherHost();
  int connected = 0, refused = 0;
  if (link) {
    link->SetLoginContext(host ? host->LoginType() : 11, m_connectPassword, 0);
    if (m_connectLocal) {
      // A bounded connect: a plain blocking one can hold this thread, and
      // the program's exit, for minutes.
      connected = link->ConnectAddress(&m_connectAddress, this, CQVServer::kAddressTimeoutMs);
    } else {
      connected = link->ConnectByName(m_connectName, this);
    }
    refused = !connected && link->WasLoginRefused();
  }
  const uint32_t serial = m_serial;
  // The result is posted before the flag drops, so a row that is asked to
  // connect again only after the result ran never sees two results.
  m_owner->PostToCell(serial, [connected, refused](CControllerCell* cell) {
    cell->OnConnectResult(connected, refused);
  });
  m_connecting = 0;
}

void CControllerCell::OnConnectResult(int connected, int refused) {
  if (connected) {
    if (CLauncherHost* host = GetLauncherHost()) host->StartSessionThread(m_connectTitle);
    return;
  }
  // A refused password that was never saved (a LOCAL row tried the empty
  // one, or a typed one was wrong): asked for again, the row stays as it
  // is under the dialog.
  if (refused && m_owner->OnLoginRefused(this)) return;
  m_wait->FadeTo(0, 250);
  m_highlight->SetAlpha(255, 0);
  Invalidate();
  m_flashStep = 1;
  if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(this, kFlashMs, 0);
}

void CControllerCell::OnTimer() {
  CSurfScene* scene = GetSurfScene();
  if (m_flashStep == 1) {
    m_flashStep = 2;
    m_highlight->FadeTo(0, kFlashFadeMs);
    if (scene) scene->AddTimer(this, kFlashFadeMs, 0);
  } else if (m_flashStep == 2) {
    m_flashStep = 0;
    m_owner->ResetCells();
  }
}

void CControllerCell::OnStatus(const char* text, int flag) {
  CQVString line(text ? text : "");
  m_owner->PostToCell(m_serial,
                      [line](CControllerCell* cell) { cell->m_statusText->SetText(line); });
}

void CControllerCell::SetState(uint32_t state) {
  if (state == m_state) return;
  m_state = state;
  if (state == STATE_CONNECTING) {
    m_statusText->SetText(CQVString(kConnecting));
    m_wait->Start();
  } else {
    m_wait->Stop();
  }
}

int CControllerCell::IsEditMode() {
  return m_owner->IsEditMode();
}

void CControllerCell::SetActive(uint32_t active) {
  if (!active) {
    m_online = 0;
    m_local = 0;
    LayoutAll();
  }
  CLauncherSurf::SetActive(active);
}

int CControllerCell::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (child == m_button) {
    m_owner->OnCellTapped(this);
    return 1;
  }
  return CLauncherSurf::OnChildCommand(child, code, value);
}

int CControllerCell::Layout(const CQVRect& rect, int index) {
  const uint32_t mode = IsEditMode() ? MODE_EDIT : m_state;
  const uint32_t local = IsLocal(), online = IsOnline();
  // A local controller counts as online too.
  uint32_t onlineAlpha = local || online ? 255 : 0;
  uint32_t localAlpha = local ? 255 : 0;

  m_highlight->SetRect(index, rect, 0);
  // The progress text, centred, keeps off the wait graphic's square on the
  // left, and as far off the right.
  m_statusText->SetRectAnimated(LauncherInset(rect, rect.height, 0, rect.height, 0), index);
  m_button->SetRectAnimated(rect, index);
  m_nameText->SetRectAnimated(NameRect(rect, mode, index), index);
  if (local) {
    const int32_t band = m_onlineBadge->GetFontSize() + m_localBadge->GetFontSize();
    const int32_t top = rect.y + (rect.height - band) / 2;
    const int32_t onlineHeight = m_onlineBadge->GetFontSize();
    m_onlineBadge->SetRectAnimated(CQVRect(rect.x, top, rect.width, onlineHeight), index);
    m_localBadge->SetRectAnimated(
        CQVRect(rect.x, top + onlineHeight, rect.width, band - onlineHeight), index);
  } else {
    m_onlineBadge->SetRectAnimated(rect, index);
    m_localBadge->SetRectAnimated(rect, index);
  }
  CQVRect edit = EditIconRect(rect);
  if (mode != MODE_EDIT) edit.x += edit.width;
  LauncherPlace(m_editIcon, edit, index, true,
                [&](const CQVRect& r) { return m_editIcon->SetRect(index, r, 0); });
  const CQVRect wait =
      CentredSquare(CQVRect(rect.x, rect.y, rect.height, rect.height), LauncherScale(kWaitSide));
  m_wait->SetRect(index, wait, 0);
  const int32_t line = std::min(LauncherScale(1), rect.height);
  m_separator->SetRect(index, CQVRect(rect.x, rect.y + rect.height - line, rect.width, line), 0);

  uint32_t buttonAlpha = 255, nameAlpha = 255, waitAlpha = 0, editAlpha = 0;
  switch (mode) {
    case MODE_EDIT:
      onlineAlpha = localAlpha = 0;
      editAlpha = 255;
      break;
    case STATE_DIMMED:
      buttonAlpha = 0;
      nameAlpha = 127;
      onlineAlpha /= 2;
      localAlpha /= 2;
      break;
    case STATE_CONNECTING:
      buttonAlpha = nameAlpha = onlineAlpha = localAlpha = 0;
      waitAlpha = 255;
      break;
    default:
      break;
  }
  m_button->SetAlphaAnimated(buttonAlpha);
  m_nameText->SetAlphaAnimated(nameAlpha);
  FadeBadge(m_onlineBadge, onlineAlpha);
  FadeBadge(m_localBadge, localAlpha);
  m_wait->FadeTo(waitAlpha, kWaitFadeMs);
  m_statusText->FadeTo(waitAlpha, kWaitFadeMs);
  m_editIcon->SetAlphaAnimated(editAlpha);
  return 1;
}

CQVRect CControllerCell::EditIconRect(const CQVRect& rect) const {
  return CentredSquare(CQVRect(rect.x + rect.width - rect.height, rect.y, rect.height, rect.height),
                       LauncherScale(kEditIconSide));
}

CQVRect CControllerCell::NameRect(const CQVRect& rect, uint32_t mode, int index) {
  // The name, and its "...", end a gap before what the row shows on its
  // right: the edit icon in edit mode, else the badges while they show (a
  // connecting row shows no name).
  int64_t taken = 0;  // from the row's right end
  if (mode == MODE_EDIT) {
    taken = (int64_t)rect.x + rect.width - EditIconRect(rect).x;
  } else if (mode != STATE_CONNECTING && (IsLocal() || IsOnline())) {
    for (CLauncherText* badge : {m_onlineBadge, m_localBadge}) {
      if (badge == m_localBadge && !IsLocal()) continue;
      int32_t w = 0;
      badge->GetSize(index, &w, nullptr);
      taken = std::max<int64_t>(taken, w);
    }
  } else {
    return rect;
  }
  const int64_t inset = std::clamp<int64_t>(taken + LauncherScale(kNameGap), 0, INT32_MAX);
  return LauncherInset(rect, 0, 0, (int32_t)inset, 0);
}

// --- Discovery threads -----------------------------------------------------------

void CControllerCell::SetLocal(uint32_t local) {
  local = local ? 1 : 0;
  if (m_local.exchange(local) != local) m_relayout = true;
}

void CControllerCell::SetOnline(uint32_t online) {
  online = online ? 1 : 0;
  if (m_online.exchange(online) != online) m_relayout = true;
}

bool CControllerCell::TakeRelayout() {
  bool relayout = m_relayout;
  m_relayout = false;
  return relayout;
}

int CControllerCell::OnLocalReply(const QVT_PINGA& reply, const sockaddr_in& sender, uint32_t now) {
  if (!CSysLocator::GatewayNameEquals(reply.m_cGatewayName, m_name)) return 0;
  const int unseen = !IsLocal() && !IsOnline();
  SetLocal(1);
  m_localTime = now;
  m_address = sender;
  m_address.sin_port = htons(reply.m_port);
  return unseen;
}

int CControllerCell::PrepareStatusQuery(CServerPool* pool, uint32_t now) {
  if (IsLocal() && now - m_localTime > kLocalLifeMs) SetLocal(0);
  uint32_t wait = 0;
  switch (m_queryState) {
    case QUERY_NO_ANSWER:
      wait = kNoAnswerRetryMs;
      break;
    case QUERY_OFFLINE:
      wait = kOfflineRetryMs;
      break;
    case QUERY_ONLINE:
      wait = kOnlineRetryMs;
      break;
    default:
      break;
  }
  if (wait && now - m_stateTime > wait) {
    m_queryState = QUERY_IDLE;
    m_stateTime = now;
  }
  if (m_queryState == QUERY_SENT && now - m_stateTime > kAnswerWaitMs) {
    CloseQuerySocket();
    m_queryState = QUERY_NO_ANSWER;
    m_stateTime = now;
    SetOnline(0);
  }
  if (m_queryState == QUERY_IDLE) {
    CloseQuerySocket();
    m_querySocket = SendStatusQuery(pool);
    m_stateTime = now;
    m_queryState = QUERY_SENT;
  }
  return m_querySocket;
}

int CControllerCell::SendStatusQuery(CServerPool* pool) {
  if (!pool) return -1;
  CQVString name = As8Bit(m_name);
  if (name.Type() != CQVString::TYPE_CHAR) return -1;
  CServerEntry server;
  if (!pool->FindServerForName(static_cast<char*>(name), &server)) return -1;
  sockaddr_storage to;
  socklen_t toLength = 0;
  if (!RecordToSockaddr(server.address, &to, &toLength)) return -1;
  int sock = socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) return -1;
  // Connected: only the server's own answer reaches the socket, so no
  // other sender can mark the row online.
  uint8_t query[kStatusQuerySize];
  BuildStatusQuery(m_name, query);
  if (connect(sock, reinterpret_cast<const sockaddr*>(&to), toLength) != 0 ||
      send(sock, query, sizeof query, MSG_NOSIGNAL) != (ssize_t)sizeof query) {
    close(sock);
    return -1;
  }
  return sock;
}

int CControllerCell::ReadStatusReply(short revents, uint32_t now) {
  if (m_querySocket < 0 || !(revents & (POLLIN | POLLERR | POLLHUP))) return 0;
  uint8_t answer[2048];
  ssize_t n = recv(m_querySocket, answer, sizeof answer, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  int unseen = 0;
  if (n > 0 && answer[0] == kStatusOffline) {
    SetOnline(0);
    m_queryState = QUERY_OFFLINE;
    m_stateTime = now;
  } else if (n > 0 && answer[0] == kStatusOnline) {
    unseen = !IsLocal() && !IsOnline();
    SetOnline(1);
    m_queryState = QUERY_ONLINE;
    m_stateTime = now;
  }
  CloseQuerySocket();
  return unseen;
}

void CControllerCell::CloseQuerySocket() {
  if (m_querySocket >= 0) close(m_querySocket);
  m_querySocket = -1;
}
