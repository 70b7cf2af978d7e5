// The graphic store fed by the scripted controller over a real link: a hook
// routes the store's messages to it as the main window's dispatcher does,
// with a recording main window (render lock, garbage list, resource cache)
// and recording GL services.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "comm/resourcemanager.h"
#include "common/pyref.h"
#include "graphics/graphicshost.h"
#include "graphics/graphstore.h"
#include "linktest.h"
#include "recording_gl.h"
#include "util/qvcritical.h"

class CRecordingHost : public CGraphicsHost {
 public:
  ~CRecordingHost() override { FreeGarbage(); }
  CQVCritical* GetRenderLock() override { return &m_render; }
  void AddDIBToGarbage(CDIBDC32* item) override {
    if (m_render.LockCount() == 0) m_unlockedCalls++;
    m_garbage.push_back(item);
  }
  void ReleaseGraphics() override {
    if (m_render.LockCount() == 0) m_unlockedCalls++;
    m_releaseGraphics++;
  }
  CResourceManager* GetResourceManager() override { return m_cache; }
  // The render pass's first step: the store's references go.
  void FreeGarbage() {
    for (CDIBDC32* item : m_garbage) item->Release();
    m_garbage.clear();
  }

  CQVCritical m_render;
  std::vector<CDIBDC32*> m_garbage;
  int m_releaseGraphics = 0;
  int m_unlockedCalls = 0;
  CResourceManager* m_cache = nullptr;
};

// Routes the store's messages as the dispatcher does, then records them.
class CStoreHook : public CMainWndHook {
 public:
  CStoreHook(CMainWndHook* inner, CGraphicStore* store) : m_inner(inner), m_store(store) {}
  void OnMessage(CQVMSG* msg) override;
  CSocketSink* GetSink() override { return m_inner->GetSink(); }
  void ShowVersionError() override { m_inner->ShowVersionError(); }

 private:
  CMainWndHook* m_inner;
  CGraphicStore* m_store;
};

class StoreLink : public LinkTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One command of the controller's graphic-store writers; returns once the
  // message has been handled.
  void Send(const std::string& command);
  // Several, handled in one go.
  void SendAll(const std::vector<std::string>& commands);
  // A file of the test folder, as a command argument.
  std::string At(const std::string& name) const { return "@" + m_dir.File(name); }
  // The MD5 digest of a file of the test folder (the cache keeps resources
  // only under their bytes' digest), raw and as a command argument.
  std::string DigestOf(const std::string& name) const {
    return testref::MD5Digest(testref::ReadWholeFile(m_dir.File(name)));
  }
  std::string HexDigestOf(const std::string& name) const {
    const std::string d = DigestOf(name);
    return testref::ToHex(d.data(), d.size());
  }

  testref::TempDir m_dir;
  glrec::RecordingGL m_gl;
  CRecordingHost m_host;
  CResourceManager* m_cache = nullptr;
  CGraphicStore* m_store = nullptr;
  CStoreHook* m_hook = nullptr;
};

// The first `width` pixels of every row of a bitmap or uploaded texture.
std::vector<uint32_t> RowsOf(const uint32_t* pixels, int rowLength, int width, int rows);
// Whitespace-separated hex words.
std::vector<uint32_t> HexWords(const std::string& text);
