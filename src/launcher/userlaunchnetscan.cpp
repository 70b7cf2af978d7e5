#include "launcher/userlaunchnetscan.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "comm/controllerlist.h"
#include "comm/syslocator.h"
#include "launcher/controllerlistctrl.h"
#include "launcher/launcherbutton.h"
#include "launcher/launcherscroll.h"
#include "launcher/launchersurf.h"
#include "launcher/launchertext.h"
#include "launcher/userlaunchpage.h"
#include "platform/settings.h"
#include "surf/surf_text.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"

namespace {

// The reply's name through the locator's bounded reader (the field is not
// terminated when full).
CQVString ReplyName(const uint8_t* reply) {
  QVT_PINGA record;
  if (!CSysLocator::DecodePingA(reply, CLocalSystemCell::kReplySize, &record)) return CQVString("");
  return CSysLocator::GatewayName(record.m_cGatewayName);
}

constexpr uint32_t kNoAnswerFadeMs = 250;

// r narrowed to at most w around its centre.
CQVRect AtMostWide(const CQVRect& r, int32_t w) {
  if (r.width <= w) return r;
  return CQVRect(r.x + (r.width - w) / 2, r.y, w, r.height);
}

}  // namespace

// --- CLocalSystemCell ---------------------------------------------------------------

CLocalSystemCell::CLocalSystemCell(CSurf* parent, CUserLaunchNetScan* page, uint32_t serial,
                                   const uint8_t (&reply)[kReplySize], uint32_t saved, uint32_t now)
    : CLauncherSurf(parent), m_page(page), m_lastSeen(now), m_serial(serial) {
  memcpy(m_reply, reply, kReplySize);
  m_name = AddSurfText(ReplyName(m_reply), LauncherScale(16), 0xFFFFFF);
  if (!saved) m_select = AddButton(CQVString("Select"), 0);
}

CQVString CLocalSystemCell::GetName() const {
  return ReplyName(m_reply);
}

int CLocalSystemCell::Layout(const CQVRect& rect, int index) {
  const int32_t half = LauncherScale(8) / 2;
  CQVRect r = LauncherInset(rect, 0, half, 0, half);
  if (m_select) {
    const int32_t w = (int32_t)std::min<int64_t>((int64_t)r.height * 2, r.width);
    m_select->SetRectAnimated(CQVRect(r.x + r.width - w, r.y, w, r.height), index);
    r.width -= w;
  }
  m_name->SetRectAt(r, index);
  return 1;
}

int CLocalSystemCell::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (child && child == m_select) {
    m_page->OnRowSelected(this);
    return 1;
  }
  return CLauncherSurf::OnChildCommand(child, code, value);
}

// --- CUserLaunchNetScan -------------------------------------------------------------

CUserLaunchNetScan::CUserLaunchNetScan(CUserLaunchPage* page, const CQVRect& rect0,
                                       const CQVRect& rect1, CControllerList* saved,
                                       CLocalSystemOwner* owner)
    : CUserLaunchContent(page, rect0, rect1), m_saved(saved), m_owner(owner), m_box(this) {
  m_title = AddText(CQVString("Local Systems"), 0, 17);
  m_separator = new CHzSeparator(this);
  AddChild(m_separator);
  m_scroll = new CLauncherScrollSurf(this);
  AddChild(m_scroll);
  m_noAnswer = AddText(CQVString(kNoAnswerText), 0, 17);
  m_noAnswer->SetAlphaQuiet(0);
  m_box.StartThread("LocalDiscovery", [this] { LocalDiscoveryThread(); });
}

CUserLaunchNetScan::~CUserLaunchNetScan() {
  m_running.store(0);
  m_wake.Signal();
  m_box.Stop();
}

CUserLaunchNetScan* CUserLaunchNetScan::PushOver(CUserLaunchContent* from, CControllerList* saved,
                                                 CLocalSystemOwner* owner) {
  CUserLaunchPage* page = from->GetPage();
  CUserLaunchNetScan* scan =
      new CUserLaunchNetScan(page, page->GetClientRect(0), page->GetClientRect(1), saved, owner);
  // A full stack deletes the page (and joins its thread) at once.
  return page->PushContent(scan) ? scan : nullptr;
}

CUserLaunchMenubar* CUserLaunchNetScan::CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                                      const CQVRect& rect1) {
  return new CNetScanMenubar(page, this, rect0, rect1);
}

CNetScanMenubar* CUserLaunchNetScan::GetMenubar() const {
  // Through the page, so that a menubar already gone is never reached.
  CUserLaunchPage* page = GetPage();
  if (!page) return nullptr;
  for (uint32_t k = 0; k < page->GetDepth(); ++k)
    if (page->GetContent(k) == this) return dynamic_cast<CNetScanMenubar*>(page->GetMenubar(k));
  return nullptr;
}

int CUserLaunchNetScan::Layout(const CQVRect& rect, int index) {
  CQVRect r = rect;
  CQVRect top = AtMostWide(LauncherTakeTop(&r, (int32_t)((int64_t)rect.height * 40 / 100)),
                           LauncherScale(kMaxWidth));
  m_separator->SetRectAnimated(LauncherTakeBottom(&top, LauncherScale(2)), index);
  m_title->SetRectAnimated(LauncherTakeBottom(&top, m_title->GetFontSize()), index);
  const CQVRect list = AtMostWide(r, LauncherScale(kMaxWidth));
  m_scroll->SetRectAnimated(list, index);
  // Where the first row would be.
  m_noAnswer->SetRectAnimated(
      CQVRect(list.x, list.y, list.width, std::min(LauncherScale(kRowHeight), list.height)), index);

  m_scroll->LayoutRows(m_rows, list, LauncherScale(kRowHeight), LauncherScale(kScrollRoom), index);
  return 1;
}

void CUserLaunchNetScan::OnTimer() {
  m_box.Drain();
}

void CUserLaunchNetScan::OnRowSelected(CLocalSystemCell* cell) {
  // A second press while the page slides out must not pop the page below.
  CUserLaunchPage* page = GetPage();
  if (m_selected || (page && page->GetTopContent() != this)) return;
  m_selected = true;
  if (m_owner) m_owner->OnLocalSystemSelected(cell->GetName());
}

void CUserLaunchNetScan::AddRow(uint32_t serial,
                                const uint8_t (&reply)[CLocalSystemCell::kReplySize]) {
  const CQVString name = ReplyName(reply);
  const uint32_t saved = m_saved && m_saved->FindByName(name) ? 1 : 0;
  CLocalSystemCell* row =
      new CLocalSystemCell(m_scroll, this, serial, reply, saved, CControllerListCtrl::Now());
  m_scroll->AddChild(row);
  m_rows.push_back(row);
  UpdateNoAnswer();
  LayoutAll();
}

void CUserLaunchNetScan::UpdateNoAnswer() {
  const bool none = m_windowOver && m_rows.empty();
  if (none == m_noAnswerShown) return;
  m_noAnswerShown = none;
  m_noAnswer->FadeTo(none ? 255 : 0, kNoAnswerFadeMs);
  if (CNetScanMenubar* bar = GetMenubar())
    bar->GetWaitGraphic()->FadeTo(none ? 0 : 255, kNoAnswerFadeMs);
}

void CUserLaunchNetScan::RemoveRows(const std::vector<uint32_t>& serials) {
  CSurfScene* scene = GetSurfScene();
  for (uint32_t serial : serials) {
    auto it = std::find_if(m_rows.begin(), m_rows.end(),
                           [serial](CLocalSystemCell* row) { return row->GetSerial() == serial; });
    if (it == m_rows.end()) continue;
    CLocalSystemCell* row = *it;
    m_rows.erase(it);
    m_scroll->RemoveChild(row);
    // Freed before the next draw, never under a pass that may still hold it.
    if (scene)
      scene->AddToGarbage(row);
    else
      delete row;
  }
  UpdateNoAnswer();
  LayoutAll();
}

void CUserLaunchNetScan::LocalDiscoveryThread() {
  struct Seen {
    uint8_t reply[CLocalSystemCell::kReplySize];
    uint32_t lastSeen;
    uint32_t serial;
  };
  std::vector<Seen> seen;
  uint32_t nextSerial = 1;

  sockaddr_in to;
  int sock = CControllerListCtrl::OpenProbeSocket(&to);

  bool first = true;
  uint32_t lastProbe = 0;
  const uint32_t start = CControllerListCtrl::Now();
  bool windowOver = false;
  while (m_running.load()) {
    uint32_t now = CControllerListCtrl::Now();
    if (sock >= 0 && (first || now - lastProbe > kProbeIntervalMs)) {
      CControllerListCtrl::SendProbe(sock, to);
      lastProbe = now;
      first = false;
      m_probes++;
    }
    pollfd fds[2] = {{m_wake.ReadSocket(), POLLIN, 0}, {sock, POLLIN, 0}};
    const int n = poll(fds, sock >= 0 ? 2 : 1, (int)kWaitMs);
    if (!m_running.load()) break;
    // The pair stays readable once stopping, so it is drained only here.
    if (n > 0 && (fds[0].revents & POLLIN)) m_wake.Drain();

    // Every datagram waiting: a pass that began after a reply was sent has
    // seen it.
    while (sock >= 0) {
      uint8_t data[2048];
      const ssize_t got = recv(sock, data, sizeof data, 0);
      if (got < 0) break;
      if (got != (ssize_t)CLocalSystemCell::kReplySize) continue;
      now = CControllerListCtrl::Now();
      bool matched = false;
      for (Seen& s : seen) {
        if (memcmp(s.reply, data, sizeof s.reply) == 0) {
          s.lastSeen = now;
          matched = true;
        }
      }
      if (matched || seen.size() >= kMaxRows) continue;
      Seen s;
      memcpy(s.reply, data, sizeof s.reply);
      s.lastSeen = now;
      s.serial = nextSerial++;
      seen.push_back(s);
      m_box.Post([this, s] { AddRow(s.serial, s.reply); });
    }

    now = CControllerListCtrl::Now();
    std::vector<uint32_t> expired;
    for (auto it = seen.begin(); it != seen.end();) {
      if (now - it->lastSeen > kExpiryMs) {
        expired.push_back(it->serial);
        it = seen.erase(it);
      } else {
        ++it;
      }
    }
    if (!expired.empty()) m_box.Post([this, expired] { RemoveRows(expired); });
    // After the rows this pass found, so that an answer in time is listed
    // before the window is over.
    if (!windowOver && now - start >= kNoAnswerMs) {
      windowOver = true;
      m_box.Post([this] {
        m_windowOver = true;
        UpdateNoAnswer();
      });
    }
    m_passes++;
  }
  if (sock >= 0) close(sock);
}

// --- CNetScanMenubar ----------------------------------------------------------------

CNetScanMenubar::CNetScanMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                                 const CQVRect& rect1)
    : CBackTitleMenubar(page, content, rect0, rect1, CQVString("Scanning Local Network")) {
  const int32_t side = LauncherScale(55) - 2;
  const CQVRect square(0, 0, side, side);
  m_wait = new CSurfWaitGraphic2(this, 1, square, square, 2);
  AddChild(m_wait);
  m_wait->Start();
}

int CNetScanMenubar::Layout(const CQVRect& rect, int index) {
  CBackTitleMenubar::Layout(rect, index);
  const int32_t m = LauncherScale(8);
  const CQVRect r = LauncherInset(rect, m, m, m, m);
  int32_t textWidth = 0;
  GetTitle()->GetSize(index, &textWidth, nullptr);
  // The back button's square ends here (the base's rule).
  const int32_t backEnd = r.x + std::min(r.height, r.width);
  m_wait->SetRectAt(LauncherWaitBeside(r, textWidth, LauncherScale(kWaitSide), m, backEnd, m),
                    index);
  return 1;
}
