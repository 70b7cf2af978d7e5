// One controller message into a fresh graphic store. The first input byte
// picks the message id among the store's nine, the rest is the payload; the
// store holds one primitive beforehand so that format-11 images render, and
// a host with a resource cache so that the cached paths run. Stored images
// are then looked up at a size chosen by the input and hit-tested. Image
// sides are capped far below the formats' bounds (kImageSideCap).
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/qvmsg.h"
#include "comm/resourcemanager.h"
#include "graphics/graphicshost.h"
#include "graphics/graphstore.h"
#include "graphics/imagecap.h"
#include "util/qvcritical.h"

namespace {

char g_folder[] = "/tmp/fuzz-graphstore-XXXXXX";

// The cache folder holds only plain files; it goes when the run ends.
void RemoveFolder() {
  if (DIR* d = opendir(g_folder)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') unlink((std::string(g_folder) + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(g_folder);
}

class FuzzHost : public CGraphicsHost {
 public:
  FuzzHost() {
    const char* dir = mkdtemp(g_folder);
    if (dir) atexit(RemoveFolder);
    m_cache = new CResourceManager(dir ? dir : "");
    m_cache->Init();
  }
  CQVCritical* GetRenderLock() override { return &m_lock; }
  void AddDIBToGarbage(CDIBDC32* item) override { item->Release(); }
  void ReleaseGraphics() override {}
  CResourceManager* GetResourceManager() override { return m_cache; }

 private:
  CQVCritical m_lock;
  CResourceManager* m_cache;
};

// Image sides above this are refused as those above the formats' own bounds
// are: the same branches run, but no input has more than 65536 pixels filled
// and scanned, where the 8000 x 8000 that a few header bytes can claim cost
// seconds per input.
const int kImageSideCap = 256;

const uint16_t kIds[] = {20110, 20111, 20112, 20166, 20167, 20173, 20174, 20175, 20186};

// Primitive 1: a 6 x 4 layer A fully covered (TQF: one run of 24 pixels of
// palette entry 0 = coverage 16), gloss on the top rows.
void AddPrimitive(CGraphicStore& store) {
  static const uint8_t layer[] = {6, 0, 4, 0, 1, 0, 1, 0, 0x10, 0, 0, 0, 0x31, 0x80, 0xF0};
  CQVMSG msg(0, 20173, 0, 0);
  msg.WriteInt(1);
  msg.WriteInt(0);
  msg.WriteInt(10);
  msg.WriteInt(16 + sizeof layer);
  uint32_t head[4] = {sizeof layer, 0, 6, 4};
  msg.WriteRaw(head, sizeof head);
  msg.WriteData(layer, sizeof layer);
  msg.WriteShort(1);
  msg.WriteShort(0);
  msg.WriteShort(0);
  msg.WriteInt(0);
  for (int i = 0; i < 5; i++) msg.WriteShort(i == 3 ? 2 : 40);
  store.OnMessage(&msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzHost* host = [] {
    FuzzHost* h = new FuzzHost;
    SetGraphicsHost(h);
    SetImageSideCap(kImageSideCap);
    return h;
  }();
  (void)host;
  if (size < 1 || size > CQVMSG::kMaxLength) return 0;
  CGraphicStore store;
  AddPrimitive(store);
  CQVMSG msg(0, kIds[data[0] % 9], (uint32_t)size - 1, 0);
  msg.WriteRaw(data + 1, (uint32_t)size - 1);
  store.OnMessage(&msg);
  const uint32_t lookup = 1 + data[0] / 9;
  for (int i = 0; i < store.GetItemCount(); i++) {
    CDIBDC32* item = store.GetItem(i);
    if (CDIBDC32* sized = store.FindItem(item->GetId(), lookup))
      sized->HitTest((int)lookup, (int)lookup);
  }
  return 0;
}
