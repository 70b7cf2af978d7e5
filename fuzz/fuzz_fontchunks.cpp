// Chunk sequences of the two font downloads: the input is a run of messages,
// each a byte picking 8301 (TrueType chunk on the download sink, or another
// sink) or 20123 (bitmap-font chunk), a byte of payload length, then the
// payload. 8301 goes to a server with a download open, 20123 to the font
// switch, which loads and swaps in the bitmap-font server when a file
// completes. Files go to a scratch cache folder removed at exit.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/qvmsg.h"
#include "graphics/fontserver.h"
#include "graphics/fontswitch.h"

namespace {

char g_folder[] = "/tmp/fuzz-fontchunks-XXXXXX";

void RemoveTree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      if (unlink(path.c_str()) != 0) RemoveTree(path);
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

void RemoveFolder() {
  RemoveTree(g_folder);
}

bool Setup() {
  if (!mkdtemp(g_folder)) return false;
  atexit(RemoveFolder);
  setenv("XDG_CACHE_HOME", g_folder, 1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  if (!ready) return 0;
  CFontSwitch fonts;
  CFontServer* server = new CFontServer;
  SetFontServer(server);
  server->OpenDownload(CQVString("fuzz.ttf"));
  size_t at = 0;
  while (at + 2 <= size) {
    uint8_t kind = data[at], len = data[at + 1];
    at += 2;
    size_t n = size - at < len ? size - at : len;
    uint16_t id = kind & 1 ? CFontSwitch::kMsgBitmapFont : CFontServer::kMsgFontFileData;
    uint16_t handle = kind & 2 ? 0x123 : CFontServer::kDownloadHandle;
    CQVMSG msg(handle, id, (uint32_t)n, 0);
    msg.WriteRaw(data + at, (uint32_t)n);
    msg.Rewind();
    at += n;
    if (id == CFontSwitch::kMsgBitmapFont) {
      fonts.OnMessage(&msg);
    } else if (CFontServer* fs = GetFontServer()) {
      fs->OnDownloadData(&msg);
    }
  }
  fonts.OnSessionStart();
  delete GetFontServer();
  SetFontServer(nullptr);
  return 0;
}
