// Fixture of the start-page tests: a launch page whose start page keeps its
// saved list in the private data folder ("mysystems.dat") with passwords in
// memory, a main window double, the controller link on demand, and a
// reader of mysystems.dat written in Python from the file layout.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/controllerlist.h"
#include "comm/nattest.h"
#include "comm/qvserver.h"
#include "comm/serverpool.h"
#include "launcher/userlaunchcontentstart.h"
#include "launcher/userlaunchpage.h"
#include "launchertest.h"
#include "platform/credentials/memorystore.h"
#include "platform/folders.h"
#include "surf/surfscene.h"
#include "util/qvtime.h"

namespace startpagetest {

inline CMemoryCredentialStore& Store() {
  static CMemoryCredentialStore store;
  return store;
}
inline std::string DataFile(const std::string& name) {
  return JoinPath(DataFolder(), name);
}
inline CControllerList* MemoryList() {
  return new CControllerList(&Store(), CQVString(DataFile("mysystems.dat").c_str()));
}

struct System {
  std::string name;
  std::string password;
  bool saved = true;
};

// One record of mysystems.dat as the Python reader sees it.
struct Record {
  std::string nameHex;
  uint32_t passwordBytes = 0;
  uint32_t flags = 0;
};
struct Systems {
  uint32_t version = 0, autoConnect = 0;
  std::vector<Record> records;
};

inline Systems ReadSystemsFile() {
  const std::string script =
      "import struct\n"
      "d = open('" +
      DataFile("mysystems.dat") +
      "', 'rb').read()\n"
      "def rec(o):\n"
      "    h, = struct.unpack_from('<I', d, o)\n"
      "    n = h & 0x7fffffff\n"
      "    s = d[o + 4:o + 4 + n]\n"
      "    t = s.decode('utf-16-le') if h & 0x80000000 else s.decode('latin-1')\n"
      "    return t, n, o + 4 + n\n"
      "v, a, c = struct.unpack_from('<III', d, 0)\n"
      "print(v, a, c)\n"
      "o = 12\n"
      "for i in range(c):\n"
      "    name, _, o = rec(o)\n"
      "    pw, pn, o = rec(o)\n"
      "    f, = struct.unpack_from('<I', d, o)\n"
      "    o += 4\n"
      "    print(name.encode('latin-1').hex() or '-', pn, f)\n";
  std::istringstream out(testref::RunPython(script));
  Systems s;
  uint32_t count = 0;
  out >> s.version >> s.autoConnect >> count;
  for (uint32_t i = 0; i < count; ++i) {
    Record r;
    out >> r.nameHex >> r.passwordBytes >> r.flags;
    s.records.push_back(r);
  }
  return s;
}

// A string's text in UTF-8 (8-bit texts as they are).
inline std::string Text(CQVString s) {
  s.ConvertTo8Bit();
  const char* p = static_cast<char*>(s);
  return p ? std::string(p, (size_t)s.GetLength()) : std::string();
}

inline std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// The main window double with the connect steps' titles.
class CHostDouble : public launchertest::CRecordingLauncherHost {
 public:
  void StartSessionThread(const CQVString& title) override {
    CQVString copy(title);
    copy.ConvertTo8Bit();
    std::lock_guard<std::mutex> hold(lock);
    titles.push_back(copy.GetLength() ? std::string(static_cast<char*>(copy)) : "");
  }
  int LoginType() override { return 11; }
  size_t Sessions() {
    std::lock_guard<std::mutex> hold(lock);
    return titles.size();
  }
  std::mutex lock;
  std::vector<std::string> titles;
};

}  // namespace startpagetest

class StartPageTest : public LauncherGLTest {
 protected:
  void SetUp() override {
    LauncherGLTest::SetUp();
    if (!runner) return;
    SetLauncherHost(&host);
    SetSavedListSource(&startpagetest::MemoryList);
    unlink(startpagetest::DataFile("mysystems.dat").c_str());
    unlink(startpagetest::DataFile("passcode.dat").c_str());
    unlink(CServerPool::CacheFilePath("servers.txt").c_str());
  }
  void TearDown() override {
    if (runner) {
      DeletePage();
      SetLauncherHost(nullptr);
    }
    SetSavedListSource(nullptr);
    LauncherGLTest::TearDown();
    SetQVServer(nullptr);
    delete link;
    link = nullptr;
    SetClientNATState(0);
  }

  void WriteSystems(const std::vector<startpagetest::System>& systems, uint32_t autoFlag = 0) {
    CControllerList* list = startpagetest::MemoryList();
    list->Clear();
    for (const startpagetest::System& s : systems) {
      CControllerEntry* entry = new CControllerEntry();
      entry->m_name = CQVString(s.name.c_str());
      entry->m_password = CQVString(s.password.c_str());
      entry->m_flags = s.saved ? 1 : 0;
      list->Add(entry);
    }
    list->SetAutoConnect(autoFlag);
    ASSERT_EQ(list->Save(), 1);
    delete list;
  }
  void MakeLink() {
    link = new CQVServer("");
    SetQVServer(link);
  }
  // A launch page of w x h; its first content.
  CUserLaunchContent* MakePage(int w = 64, int h = 64, uint32_t autoConnect = 0) {
    const CQVRect r(0, 0, w, h);
    page = Add(new CUserLaunchPage(runner->Root(), r, r, autoConnect));
    page->LayoutAll();
    // What the first draw would lay out.
    page->GetContent(0)->LayoutAll();
    page->GetMenubar(0)->LayoutAll();
    runner->Advance(250);
    return page->GetContent(0);
  }
  CUserLaunchContentStart* MakeStart(int w = 64, int h = 64, uint32_t autoConnect = 0) {
    return dynamic_cast<CUserLaunchContentStart*>(MakePage(w, h, autoConnect));
  }
  void DeletePage() {
    if (!page) return;
    runner->Root()->RemoveChild(page);
    delete page;
    page = nullptr;
  }
  // Lets the page's slide and fades end.
  void Settle() { runner->Advance(500); }

  // Pointer presses as the main window routes them: through the root, which
  // is made as large as the page so that every part of it can be pressed.
  static constexpr int kWidth = 320, kHeight = 480;
  CUserLaunchContent* MakeScreenPage() {
    for (int i = 0; i < 2; ++i) runner->Root()->SetRect(i, CQVRect(0, 0, kWidth, kHeight), 0);
    return MakePage(kWidth, kHeight);
  }
  static CQVRect OnScreen(CSurf* s) { return s->GetScreenRect(0, 0); }
  static SurfPoint Centre(const CQVRect& r) {
    return SurfPoint{r.x + r.width / 2, r.y + r.height / 2};
  }
  void Tap(SurfPoint p) {
    runner->Press(p.x, p.y);
    runner->Release(p.x, p.y);
  }
  void Tap(CSurf* s) { Tap(Centre(OnScreen(s))); }
  void Purge() {
    CSurfHold render(runner->Scene()->GetRenderLock());
    runner->Root()->PurgeDeletedChildren();
  }

  startpagetest::CHostDouble host;
  CUserLaunchPage* page = nullptr;
  CQVServer* link = nullptr;
};

class CDiscoveryResponder;
// The responder that answers the add page's search (the discovery_port
// setting of this program; the start page's privacy_url is set too).
CDiscoveryResponder* SearchResponder();
