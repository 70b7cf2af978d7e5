// CSurfDispatch: the surface rows of the controller message dispatcher. The
// main window routes a message here first; Dispatch answers 0 for ids that
// are not surface rows.
//
// Every row runs under the scene's render-tree lock: the frame draws what
// these messages change and free.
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
  CSurfScene* m_scene;
};
