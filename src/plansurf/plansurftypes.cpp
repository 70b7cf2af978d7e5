#include "plansurf/surf_planview.h"
#include "surf/surftypes.h"

static CSurf* MakePlanView(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                           uint32_t code) {
  return new CSurfPlanView1(parent, id, rect0, rect1, code);
}

void RegisterPlanSurfTypes() {
  RegisterSurfType(32, MakePlanView);
  RegisterSurfType(60, MakePlanView);
}
