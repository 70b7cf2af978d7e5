#include "launcher/launchericon.h"

#include <algorithm>

#include "graphics/graphstore.h"
#include "launcher/launchersurf.h"

CLauncherIcon::CLauncherIcon(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurfImageStore(parent, id, rect0, rect1, 2) {}

void CLauncherIcon::SetImageId(uint32_t slot) {
  if (m_imageId[0] == slot && m_imageId[1] == slot) return;
  CSurfImageStore::SetImageId(slot);
  ReleaseGraphics();
}

void CLauncherIcon::SetAlphaAnimated(uint32_t alpha) {
  LauncherFade(this, alpha);
}

void CLauncherIcon::SetTintColor(uint32_t colour) {
  std::fill(m_corners, m_corners + 4, colour);
  m_style |= SURF_IMAGE_CORNERS;
}

CDIBDC32* CLauncherIcon::FetchItem(int index) {
  CGraphicStore* store = GetGraphicStore();
  CDIBDC32* item = store ? store->GetIcon((int)m_imageId[Idx(index)]) : nullptr;
  if (item) item->AddRef();
  return item;
}

CQVRect CLauncherIcon::FitImageRect(const CQVRect& rect) {
  if (!m_item) m_item = FetchItem(LauncherOrientation());
  if (!m_item) return rect;
  return rect.FitAspect((int)m_item->GetWidth(), (int)m_item->GetHeight());
}
