// CSurfDispatch: the surface rows of the controller message dispatcher. The
// main window routes a message here first; Dispatch answers 0 for ids that
// are not surface rows.
//
// Every row runs under the scene's render-tree lock: the frame draws what
// these messages change and free. The blocking script (20121) holds it only
// while it creates its animations, not while it waits for them.
#pragma once

#include <stdint.h>

class CQVMSG;
class CSurfScene;

class CSurfDispatch {
 public:
  explicit CSurfDispatch(CSurfScene* scene) : m_scene(scene) {}

  // 1 when the id is a row of this table (handled, whatever the payload).
  int Dispatch(CQVMSG* msg);
  static int IsSurfaceMessage(uint16_t msgId);

 private:
  // Message 20121: takes the render-tree lock only around the steps.
  int DispatchBlockingScript(CQVMSG* msg);

  CSurfScene* m_scene;
};
