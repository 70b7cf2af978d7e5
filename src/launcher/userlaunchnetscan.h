// CUserLaunchNetScan ("Local Systems"): the controllers that answer the
// discovery probe on the local network, so that the user can pick one as
// the name of the system being added. Its thread "LocalDiscovery" probes
// the discovery_address and finder_port settings every 1500 ms (strictly
// more apart), lists each distinct 40-byte reply as a row and drops a row
// whose reply was not seen for more than 5000 ms. A reply that differs in
// any byte (another address, say) is another row; the old one expires. At
// most 32 rows: further controllers wait until a row expires. Controllers
// already saved are listed without "Select". When no controller has
// answered within the first 3000 ms, or the last row expires after that,
// a line in the list's place says so and the menubar's wait graphic fades
// out; a later answer brings the row, and the graphic, back. Searching
// again is the add page's scan button: a new page, without the line.
//
// Threads: the thread keeps its own table of replies (bytes, last seen,
// serial) and never touches a surface. New rows and expiries go through
// the page's mailbox; the records create, lay out and remove rows on the
// frame thread under the render-tree lock, and removed rows are handed to
// the scene's garbage, freed before the next draw. The reply's name is
// read only through CSysLocator's bounded readers. Ending: running goes
// to 0 and the wake pair is signalled; every wait of the thread is at most
// 500 ms on the socket or the pair, so the destructor joins without a
// limit and returns at once.
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "launcher/backmenubar.h"
#include "launcher/launchcontent.h"
#include "launcher/launchermailbox.h"
#include "util/sockpair.h"

class CControllerList;
class CHzSeparator;
class CLauncherButton;
class CLauncherScrollSurf;
class CLauncherText;
class CSurfText;
class CSurfWaitGraphic2;
class CNetScanMenubar;
class CUserLaunchNetScan;

// What the scan page needs of the page that pushed it (the add page).
class CLocalSystemOwner {
 public:
  virtual ~CLocalSystemOwner() {}
  // "Select" on a row: the controller's name. The owner fills its name
  // field and pops the scan page.
  virtual void OnLocalSystemSelected(const CQVString& name) = 0;
};

class CLocalSystemCell : public CLauncherSurf {
 public:
  static constexpr uint32_t kReplySize = 40;

  // A row of the scan page's list (parent: the scroll list); the reply as
  // received, the time it arrived (scene clock).
  CLocalSystemCell(CSurf* parent, CUserLaunchNetScan* page, uint32_t serial,
                   const uint8_t (&reply)[kReplySize], uint32_t saved, uint32_t now);

  // R less S(4) at top and bottom: "Select" at the right, twice as wide
  // as high; the name takes the rest.
  int Layout(const CQVRect& rect, int index) override;
  // "Select": the page is told (once it is still on top).
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;

  // The row's last-seen time moves to now. The thread keeps its own
  // times; this is the row's copy for whoever shows it.
  void Refresh(uint32_t now) { m_lastSeen = now; }
  // Milliseconds since the row was last seen, at now.
  uint32_t GetAge(uint32_t now) const { return now - m_lastSeen; }
  CQVString GetName() const;
  uint32_t GetSerial() const { return m_serial; }
  const uint8_t* GetReply() const { return m_reply; }
  CSurfText* GetNameText() const { return m_name; }
  CLauncherButton* GetSelectButton() const { return m_select; }

 private:
  CUserLaunchNetScan* m_page;
  CSurfText* m_name = nullptr;
  CLauncherButton* m_select = nullptr;
  uint8_t m_reply[kReplySize];
  uint32_t m_lastSeen;
  uint32_t m_serial;
};

class CUserLaunchNetScan : public CUserLaunchContent {
 public:
  static constexpr uint32_t kMaxRows = 32;
  static constexpr int32_t kRowHeight = 55;
  static constexpr int32_t kScrollRoom = 16 + 8;
  static constexpr int32_t kMaxWidth = 400;
  static constexpr uint32_t kProbeIntervalMs = 1500;
  static constexpr uint32_t kExpiryMs = 5000;
  static constexpr uint32_t kWaitMs = 500;
  // How long the page waits for a first answer before it says none came.
  static constexpr uint32_t kNoAnswerMs = 3000;
  // What the launcher's searches say when no controller answered.
  static constexpr const char* kNoAnswerText = "No system answered on the local network";

  // saved: the saved list (not owned; may be null), read on the frame
  // thread only. owner: told of a "Select". Starts "LocalDiscovery".
  CUserLaunchNetScan(CUserLaunchPage* page, const CQVRect& rect0, const CQVRect& rect1,
                     CControllerList* saved, CLocalSystemOwner* owner);
  // Running 0, the wake pair signalled, the thread joined.
  ~CUserLaunchNetScan() override;

  // The add page's scan button: pushes a scan page over `from` (the
  // pushing content) with the page's client rectangles; the new page, or
  // null when the stack was full.
  static CUserLaunchNetScan* PushOver(CUserLaunchContent* from, CControllerList* saved,
                                      CLocalSystemOwner* owner);

  CUserLaunchMenubar* CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                    const CQVRect& rect1) override;
  int Layout(const CQVRect& rect, int index) override;
  // Drains the mailbox.
  void OnTimer() override;
  // A row's "Select" (frame thread): the owner hears the name once, and
  // only while this page is the top content.
  void OnRowSelected(CLocalSystemCell* cell);

  // Rows in list order.
  const std::vector<CLocalSystemCell*>& GetRows() const { return m_rows; }
  CLauncherText* GetTitle() const { return m_title; }
  CHzSeparator* GetSeparator() const { return m_separator; }
  CLauncherScrollSurf* GetScroll() const { return m_scroll; }
  // The "nothing answered" line, faded in while it shows.
  CLauncherText* GetNoAnswerText() const { return m_noAnswer; }
  bool IsSayingNoAnswer() const { return m_noAnswerShown; }
  // This page's menubar on the launch page; null off a page.
  CNetScanMenubar* GetMenubar() const;
  // Tests: wake the thread for another pass; passes ended so far; probes
  // sent so far.
  void WakeThread() { m_wake.Signal(); }
  uint32_t GetPasses() const { return m_passes.load(); }
  uint32_t GetProbes() const { return m_probes.load(); }

 private:
  void LocalDiscoveryThread();
  // Frame thread: the records of the thread.
  void AddRow(uint32_t serial, const uint8_t (&reply)[CLocalSystemCell::kReplySize]);
  void RemoveRows(const std::vector<uint32_t>& serials);
  // The line shows (and the wait graphic hides) while the first window
  // has passed and the list is empty.
  void UpdateNoAnswer();

  CControllerList* m_saved;
  CLocalSystemOwner* m_owner;
  CLauncherText* m_title;
  CHzSeparator* m_separator;
  CLauncherScrollSurf* m_scroll;
  CLauncherText* m_noAnswer;
  bool m_windowOver = false;  // frame thread only
  bool m_noAnswerShown = false;
  CSockPair m_wake;
  std::atomic<uint32_t> m_running{1};
  std::atomic<uint32_t> m_passes{0};
  std::atomic<uint32_t> m_probes{0};
  std::vector<CLocalSystemCell*> m_rows;  // frame thread only
  bool m_selected = false;
  // Last: destroyed first, so the thread is joined before anything it
  // might reach goes.
  CLauncherMailbox m_box;
};

class CNetScanMenubar : public CBackTitleMenubar {
 public:
  static constexpr int32_t kWaitSide = 40;

  // Title "Scanning Local Network"; the wait graphic started.
  CNetScanMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                  const CQVRect& rect1);

  // The title and back button as the base places them; the wait square
  // left of the centred title with a gap of S(8), or S(8) in from the
  // right end when it would reach into the back button.
  int Layout(const CQVRect& rect, int index) override;

  CSurfWaitGraphic2* GetWaitGraphic() const { return m_wait; }

 private:
  CSurfWaitGraphic2* m_wait;
};
