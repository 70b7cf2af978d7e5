// The local device service's reader (21127) and the trace manager's (20185
// to the main window) over arbitrary payloads. The first byte picks the
// reader; the rest is the payload, copied into a buffer of exactly its size.
// The device service works on a fixture folder (one volume with a radio
// file, no serial ports), so whatever the payload names, nothing outside it
// is read or written.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "shell/localdevice.h"
#include "shell/shellbridge.h"
#include "shell/tracemanager.h"

namespace {

std::string g_root;

void RemoveFixture() {
  std::string cmd = "rm -rf '" + g_root + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "fixture not removed\n");
}

LocalDeviceFolders Fixture() {
  char dir[] = "/tmp/fuzz-localdevice-XXXXXX";
  if (!mkdtemp(dir)) abort();
  g_root = dir;
  atexit(RemoveFixture);
  LocalDeviceFolders f;
  f.mountRoots = {g_root + "/media"};
  f.mountinfo = g_root + "/mountinfo";
  f.ttyClass = g_root + "/tty";
  f.devices = g_root + "/dev";
  mkdir((g_root + "/media").c_str(), 0700);
  mkdir((g_root + "/media/vol").c_str(), 0700);
  mkdir(f.ttyClass.c_str(), 0700);
  FILE* out = fopen(f.mountinfo.c_str(), "w");
  fprintf(out, "30 25 8:17 / %s/media/vol rw - vfat /dev/sdb1 rw\n", g_root.c_str());
  fclose(out);
  for (const char* name : {"/media/vol/firmware.bin", "/media/vol/radio.cfg"}) {
    out = fopen((g_root + name).c_str(), "w");
    fputs("x", out);
    fclose(out);
  }
  return f;
}

// Windows are names only; nothing is drawn.
class CNullBridge : public CShellBridge {
 public:
  void InvalidateDisplay() override {}
  int FileSavePrompt(const uint8_t*, uint32_t, const std::string&, const std::string&) override {
    return 0;
  }
  int FileOpenPrompt(std::string*, const std::string&) override { return 0; }
  void SignalExitApp(int) override {}
  void SetWindowTitle(const std::string&) override {}
  void* CreateTracer(uint32_t, const std::string&) override { return &m_windows[m_next++ % 64]; }
  void InvalidateTracer(void*) override {}
  void CloseTracer(void*) override {}
  int LoadAppImage(const std::string&, int) override { return 0; }
  void StartCamera(uint32_t, uint32_t, uint32_t) override {}
  void StopCamera() override {}
  void LaunchBrowser(const std::string&) override {}

  void* First() { return &m_windows[0]; }

 private:
  char m_windows[64] = {};
  unsigned m_next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CLocalDeviceService* devices =
      new CLocalDeviceService([](CQVMSG* msg) { msg->GetWireSize(); }, Fixture());
  static CNullBridge bridge;
  if (size < 1) return 0;
  std::vector<uint8_t> frame(CQVMSG::kHeaderSize + size - 1);
  uint32_t length = (uint32_t)(size - 1);
  uint16_t id = data[0] & 1 ? 20185 : 21127;
  memcpy(frame.data() + 2, &id, 2);
  memcpy(frame.data() + 4, &length, 4);
  if (length) memcpy(frame.data() + CQVMSG::kHeaderSize, data + 1, length);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  if (id == 21127) {
    devices->OnRequest(&msg);
  } else {
    // Two readings of one payload: the open and the line that follows.
    CTraceManager traces(&bridge, [](CQVMSG*) {});
    traces.OnMessage(&msg);
    msg.Rewind();
    traces.OnMessage(&msg);
    traces.OnWindowClosed(bridge.First());
  }
  return 0;
}
