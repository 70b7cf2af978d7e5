// The main window's dispatcher on one controller frame (8-byte header, then
// the payload; a length past the input is cut to what remains). One window
// serves every input; its tree is emptied after each. The parts that would
// reach the network from a payload (relay streams, the intercom's and the
// media server's sessions, device tunnels, file prompts) are left out; the
// player has no audio device, the browser opener only records, and the
// cache folder is a private one. No GL, no link: reports are only built.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "fuzzsurf.h"
#include "graphics/graphstore.h"
#include "platform/browser.h"
#include "shell/mainwnd.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvsemaphore.h"

namespace {

using fuzzsurf::StepClock;

class CNoBrowser : public CBrowserLauncher {
 public:
  int Open(const char* url) override { return url && *url; }
};

class CFuzzWnd : public CMainWnd {
 public:
  explicit CFuzzWnd(CSurfClock* clock) : CMainWnd(nullptr, 1, clock) {}
  void SendToController(CQVMSG* msg) override { (void)msg->GetWire(); }

 protected:
  void Deliver(DispatchOwner owner, CQVMSG* msg) override {
    switch (owner) {
      case OWNER_STREAM_POOL:
      case OWNER_INTERCOM:
      case OWNER_MEDIA_SERVER:
      case OWNER_FILES:
        return;
      default:
        break;
    }
    if (msg->GetMsgId() == 20247) return;
    CMainWnd::Deliver(owner, msg);
  }
};

struct Rig {
  StepClock clock;
  CNoBrowser browser;
  CGraphicStore store;
  CFuzzWnd* wnd = nullptr;
};

Rig* MakeRig() {
  char dir[] = "/tmp/fuzz_dispatch.XXXXXX";
  if (mkdtemp(dir)) setenv("XDG_CACHE_HOME", dir, 1);
  Rig* rig = new Rig;
  SetBrowserLauncher(&rig->browser);
  SetGraphicStore(&rig->store);
  rig->wnd = new CFuzzWnd(&rig->clock);
  return rig;
}

}  // namespace

// The platform font server's fontconfig keeps a few blocks of its own for
// the life of the process; the window here never ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The window lives for the whole run, reachable from here.
  static Rig* rig = MakeRig();
  if (size < CQVMSG::kHeaderSize) return 0;
  QVMSG_HEADER head;
  memcpy(&head, data, sizeof head);
  size_t rest = size - CQVMSG::kHeaderSize;
  if (head.length > rest) head.length = (uint32_t)rest;
  CQVMSG msg(head.handle, head.msgId, head.length, 0);
  msg.WriteRaw(data + CQVMSG::kHeaderSize, head.length);
  msg.Rewind();
  rig->wnd->DispatchMessage(&msg);
  rig->clock.Advance(20);
  // Back to an empty tree for the next input.
  CSurfScene* scene = rig->wnd->GetScene();
  {
    CSurfHold render(scene->GetRenderLock());
    rig->wnd->DeleteChildren();
  }
  scene->EmptyGarbage();
  ClearStunServerTable();
  return 0;
}
