#include "surf/surf_launcherhooks.h"

#include <atomic>

#include "surf/surf_button.h"
#include "surf/surf_imagestore.h"

namespace {

// Reports a press released inside to the parent instead of the controller.
class CDefaultIconButton : public CSurfRoundButton {
 public:
  CDefaultIconButton(CSurf* parent, uint32_t id, uint32_t imageId)
      : CSurfRoundButton(parent, id, CQVRect(0, 0, 1, 1), CQVRect(0, 0, 1, 1)) {
    for (int i = 0; i < 2; ++i) m_imageIds[i] = imageId;
  }
  // A press the button took is not handed to the surfaces beneath it.
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override {
    int answer = CSurfRoundButton::OnPointerDown(index, p, modifiers, clip);
    return IsPressed() ? 1 : answer;
  }
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override {
    bool activated = IsPressed() && LocalHitRect(index).Contains(p.x, p.y);
    int answer = CSurfRoundButton::OnPointerUp(index, p, modifiers);
    if (activated && m_parent) m_parent->OnChildCommand(this, 0, 0);
    return answer;
  }
};

std::atomic<uint32_t> g_nextSurfaceId{1};
CSurfLauncherHooks g_defaultHooks;
std::atomic<CSurfLauncherHooks*> g_hooks{nullptr};

}  // namespace

uint32_t CSurfLauncherHooks::NextSurfaceID() {
  return g_nextSurfaceId.fetch_add(1);
}

CSurf* CSurfLauncherHooks::MakeIconButton(CSurf* parent, uint32_t imageId, uint32_t style) {
  CSurf* button = new CDefaultIconButton(parent, NextSurfaceID(), imageId);
  button->SetStyle(style);
  if (parent) parent->AddChild(button);
  return button;
}

CSurf* CSurfLauncherHooks::MakeIcon(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                    const CQVRect& rect1) {
  CSurf* icon = new CSurfImageStore(parent, id, rect0, rect1, 2);
  if (parent) parent->AddChild(icon);
  return icon;
}

CSurfLauncherHooks* GetSurfLauncherHooks() {
  CSurfLauncherHooks* hooks = g_hooks.load();
  return hooks ? hooks : &g_defaultHooks;
}

void SetSurfLauncherHooks(CSurfLauncherHooks* hooks) {
  g_hooks.store(hooks);
}
