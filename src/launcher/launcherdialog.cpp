#include "launcher/launcherdialog.h"

#include "surf/surf_rect.h"
#include "surf/surf_text.h"

namespace {

CSurfRect* AddFill(CSurf* parent, uint32_t colour, int32_t radius) {
  const CQVRect none(0, 0, 0, 0);
  CSurfRect* r = new CSurfRect(parent, CLauncherSurf::NextSurfaceID(), none, none, colour, 1);
  r->SetRadius(radius);
  parent->AddChild(r);
  return r;
}

}  // namespace

CLauncherDialog::CLauncherDialog(CSurf* parent, const CQVString& title)
    : CLauncherSurf(parent), m_maxWidth(LauncherScale(640)), m_maxHeight(LauncherScale(480)) {
  const int32_t radius = LauncherScale(20);
  const int32_t inner = radius - LauncherScale(2);
  m_frame = AddFill(this, 0x000000, radius);
  m_body = AddFill(this, 0x1E1E1E, inner);
  m_band = AddFill(this, 0x323232, inner);
  m_band->SetShapeParam(6);  // the two top corners
  m_title = AddSurfText(title, LauncherScale(28), 0x505050);
}

int CLauncherDialog::Layout(const CQVRect& rect, int index) {
  CQVRect frame = rect;
  frame.LimitSize(m_maxWidth, m_maxHeight);
  m_frame->SetRectAt(frame, index);
  const int32_t edge = LauncherScale(2);
  const CQVRect body = LauncherInset(frame, edge, edge, edge, edge);
  m_body->SetRectAt(body, index);
  const int32_t row = LauncherScale(48);
  CQVRect title = body;
  if (title.height > row) title.height = row;
  m_title->SetRectAt(LauncherInset(title, LauncherScale(10), 0, 0, 0), index);
  const int32_t margin = LauncherScale(10);
  const CQVRect rest = LauncherInset(body, 0, row, 0, 0);
  return LayoutBody(LauncherInset(rest, margin, margin, margin, margin), index);
}
