// CSurfDispatch: the surface rows of the controller message dispatcher. The
// main window routes a message here first; Dispatch answers 0 for ids that
// are not surface rows.
//
// Every row runs under the scene's render-tree lock: the frame draws what
// these messages change and free. The blocking script (20121) holds it only
// while it creates its animations, not while it waits for them.
#pragma once

#include <stddef.h>
#include <stdint.h>

class CQVMSG;
class CSurfScene;

// The ids of the surface rows.
enum SurfMessageId : uint16_t {
  kSurfMsgInsertTree = 20113,
  kSurfMsgAppendTree = 20114,
  kSurfMsgRemoveChild = 20115,
  kSurfMsgDeleteChildren = 20116,
  kSurfMsgPayload = 20117,
  kSurfMsgRect0 = 20118,
  kSurfMsgRect1 = 20119,
  kSurfMsgCommand = 20120,
  kSurfMsgScript = 20121,
  kSurfMsgScriptAsync = 20122,
  kSurfMsgInvalidate = 20124,
  kSurfMsgImageData = 20125,
  kSurfMsgProperty = 20136,
  kSurfMsgImageChunk = 20140,
  kSurfMsgCursorMove = 20145,
  kSurfMsgCursorHome = 20146,
  kSurfMsgCursorLook = 20147,
  kSurfMsgScrollPage = 20148,
  kSurfMsgSlide = 20149,
  kSurfMsgRotate = 20152,
  kSurfMsgJog = 20153,
  kSurfMsgAckAction = 20154,
  kSurfMsgViewRect = 20168,
  kSurfMsgZoomLimits = 20172,
  kSurfMsgAnimateView = 20184,
  kSurfMsgCustom = 20185,
  kSurfMsgImageRect = 21215,
  kSurfMsgSortChildren = 21226,
  kSurfMsgStreamInfo = 20300,
};

// What a record naming a surface that does not exist does to its message.
enum class SurfMissing : uint8_t {
  kStop,       // the message ends there
  kSkip,       // the record's fixed fields are passed over, the next record read
  kGoOn,       // the next record is read right after the id
  kNothing,    // a message of one record: nothing happens
  kNoSurface,  // the row names no surface
};

class CSurfDispatch {
 public:
  explicit CSurfDispatch(CSurfScene* scene) : m_scene(scene) {}

  // 1 when the id is a row of this table (handled, whatever the payload).
  int Dispatch(CQVMSG* msg);
  static int IsSurfaceMessage(uint16_t msgId);
  // The row's missing rule; kNoSurface for ids that are not rows.
  static SurfMissing MissingRule(uint16_t msgId);
  // The rows' ids, in table order.
  static size_t RowCount();
  static uint16_t RowId(size_t index);

  struct Row;
  struct Pass;

 private:
  // Message 20121: takes the render-tree lock only around the steps.
  int DispatchBlockingScript(CQVMSG* msg);

  CSurfScene* m_scene;
};
