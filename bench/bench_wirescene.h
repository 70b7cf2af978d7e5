// A scene for benches that feed surface messages: a root the size of a
// screen, read into by the dispatcher, emptied between iterations.
#pragma once

#include <stdint.h>

#include <vector>

#include "comm/qvmsg.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf.h"
#include "surf/surf_rect.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"

class CWireScene {
 public:
  CWireScene() : m_scene(&m_host, nullptr), m_dispatch(&m_scene) {
    SetSurfScene(&m_scene);
    CQVRect screen(0, 0, 1024, 640);
    m_root = new CSurfRect(nullptr, 0, screen, screen, 0, 0);
    m_scene.SetRoot(m_root);
  }
  ~CWireScene() { SetSurfScene(nullptr); }
  // One message as it comes from the wire.
  void Feed(const std::vector<uint8_t>& wire) {
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(wire.data()));
    m_dispatch.Dispatch(&msg);
  }
  void Clear() {
    m_root->DeleteChildren();
    m_scene.EmptyGarbage();
  }
  CSurf* Root() const { return m_root; }

 private:
  surftest::CNullHost m_host;
  CSurfScene m_scene;
  CSurfDispatch m_dispatch;
  CSurfRect* m_root;
};
