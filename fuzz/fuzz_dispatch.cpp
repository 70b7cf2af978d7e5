// The main window's dispatcher on one controller frame (8-byte header, then
// the payload; a length past the input is cut to what remains). One window
// serves every input; its tree is emptied after each. The parts that would
// reach the network from a payload (relay streams, the intercom's and the
// media server's sessions, device tunnels, file prompts) are left out; the
// player has no audio device, the browser opener only records, and the
// cache folder is a private one. No GL, no link: reports are only built.
// Addresses and host names in a payload reach no network: every name
// resolves to one documentation address, stream connects are refused, and
// a datagram socket's connect reports success but leaves the socket
// unconnected, so its sends fail and it receives nothing. The threads that
// would only wait on such sockets (the spectrum surface's receiver, relay
// streams) are refused as the platform refuses a thread, so the surfaces
// take their path without one and no thread outlives an input.
#include <stddef.h>
#include <stdint.h>
#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comm/httphelp.h"
#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "fuzzsurf.h"
#include "graphics/graphstore.h"
#include "platform/browser.h"
#include "shell/mainwnd.h"
#include "surf/surf_animation.h"
#include "surf/surf_cursor.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvsemaphore.h"
#include "util/qvsock.h"
#include "util/qvthread.h"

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

// 192.0.2.1 (TEST-NET-1) for every name.
int NoNameServer(const char* host, int ipv4Stream, std::vector<sockaddr_storage>* out) {
  (void)host;
  (void)ipv4Stream;
  sockaddr_storage s{};
  sockaddr_in* a = (sockaddr_in*)&s;
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(0xC0000201);
  out->push_back(s);
  return 1;
}

int NoDial(int fd, const sockaddr* to, socklen_t length) {
  (void)to;
  (void)length;
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_DGRAM) return 0;
  errno = ECONNREFUSED;
  return -1;
}

int NoReceiveThreads(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                     void* argument, const char* name) {
  if (strcmp(name, "FFT RX") == 0 || strcmp(name, "TURN Stream") == 0) return EAGAIN;
  return pthread_create(thread, attr, routine, argument);
}

struct Rig {
  StepClock clock;
  CNoBrowser browser;
  CGraphicStore store;
  CFuzzWnd* wnd = nullptr;
};

// The process's cache folder, removed with what the window put in it when
// the process ends (a fork-mode run starts many).
char g_cacheFolder[] = "/tmp/fuzz_dispatch.XXXXXX";

void RemoveCacheFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_cacheFolder, ignored);
}

Rig* MakeRig() {
  if (mkdtemp(g_cacheFolder)) {
    setenv("XDG_CACHE_HOME", g_cacheFolder, 1);
    atexit(RemoveCacheFolder);
  }
  SetHostLookup(NoNameServer);
  SetSocketConnector(NoDial);
  SetThreadStarter(NoReceiveThreads);
  Rig* rig = new Rig;
  SetBrowserLauncher(&rig->browser);
  SetGraphicStore(&rig->store);
  rig->wnd = new CFuzzWnd(&rig->clock);
  return rig;
}

// The surfaces that outlive an input (the window itself and its cursor)
// drop what an input set running: no animation pass runs here, so a
// cursor's colour animations, which are added and never retargeted, would
// otherwise pile up from input to input.
void StopAnimations(CSurf* surface) {
  if (!surface) return;
  while (CSurfAnimation* a = surface->GetAnimations()) surface->StopAnimation(a->GetType(), 2);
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
    StopAnimations(rig->wnd);
    StopAnimations(scene->GetCursor());
  }
  scene->EmptyGarbage();
  ClearStunServerTable();
  return 0;
}
