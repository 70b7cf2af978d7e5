// Type codes of the widget surfaces, entered into the reader's table when
// the table is first used.
#include <atomic>

#include "surf/surf_arc.h"
#include "surf/surf_box.h"
#include "surf/surf_drag.h"
#include "surf/surf_drawpad.h"
#include "surf/surf_edittext.h"
#include "surf/surf_imagestore.h"
#include "surf/surf_panel.h"
#include "surf/surf_text.h"
#include "surf/surf_vbo.h"
#include "surf/surf_wait.h"
#include "surf/surftypes.h"

namespace {

template <class T>
CSurf* Make(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1, uint32_t code) {
  return new T(parent, id, r0, r1);
}

CSurf* MakePanel(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1, uint32_t code) {
  return new CSurfPanel(parent, id, r0, r1, code);
}

CSurf* MakeImage(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1, uint32_t code) {
  return new CSurfImageStore(parent, id, r0, r1, code);
}

CSurf* MakeWait(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1, uint32_t code) {
  switch (code) {
    case 15:
      return new CSurfWaitGraphic2(parent, id, r0, r1, 0);
    case 18:
      return new CSurfWaitGraphic2(parent, id, r0, r1, 1);
    case 45:
      return new CSurfWaitGraphic3(parent, id, r0, r1);
    default:
      return new CSurfWaitGraphic4(parent, id, r0, r1, 1);
  }
}

}  // namespace

void SurfRegisterWidgetTypes(std::atomic<SurfFactory>* entries) {
  entries[29] = Make<CSurfArc1>;
  entries[44] = Make<CSurfArc2>;
  entries[67] = Make<CSurfArc3>;
  entries[7] = Make<CSurfGradient>;
  entries[57] = Make<CSurfVBO>;
  entries[20] = Make<CSurfBorderBox>;
  entries[22] = Make<CSurfColorBox>;
  entries[17] = Make<CSurfDraw>;
  for (uint32_t code : {15u, 18u, 45u, 52u}) entries[code] = MakeWait;
  entries[10] = Make<CSurfXAlign>;
  for (uint32_t code : {2u, 42u, 68u}) entries[code] = MakeImage;
  for (uint32_t code : {25u, 28u, 36u}) entries[code] = MakePanel;
  entries[9] = Make<CSurfMirror>;
  entries[72] = Make<CSurfFlip>;
  entries[62] = Make<CSurfDragHandle>;
  entries[64] = Make<CSurfDragRect>;
  entries[70] = Make<CSurfDragSurf>;
  for (uint32_t code : {6u, 24u, 51u, 55u}) entries[code] = MakeSurfText;
  entries[63] = MakeSurfEditText;
}
