// CLauncherDialog: the frame of the launcher's dialogs: a black rounded
// frame at most S(640) x S(480) centred in its space (filling a smaller
// space), a dark body inside it, a title row and the dialog's own content,
// which subclasses place in LayoutBody. The title band is made but, as the
// dialogs have always looked, never placed: it keeps {0, 0, 0, 0}.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"

class CSurfRect;
class CSurfText;

class CLauncherDialog : public CLauncherSurf {
 public:
  CLauncherDialog(CSurf* parent, const CQVString& title);

  // Places the dialog's content inside the body (less the title row and a
  // margin of S(10)). Base: nothing.
  virtual int LayoutBody(const CQVRect& rect, int index) { return 0; }
  // Frame, body and title; answers LayoutBody's result.
  int Layout(const CQVRect& rect, int index) override;

  int32_t GetMaxWidth() const { return m_maxWidth; }
  int32_t GetMaxHeight() const { return m_maxHeight; }
  CSurfRect* GetFrame() const { return m_frame; }
  CSurfRect* GetBody() const { return m_body; }
  CSurfRect* GetTitleBand() const { return m_band; }
  CSurfText* GetTitle() const { return m_title; }

 private:
  int32_t m_maxWidth;
  int32_t m_maxHeight;
  CSurfRect* m_frame;
  CSurfRect* m_body;
  CSurfRect* m_band;
  CSurfText* m_title;
};
