// CConnectingPage: "Connecting: <name>" with a wait graphic, the page the
// viewer shows while it connects to a handed-over system by itself (the
// launch-page factory makes it). CSurfConnect: a black panel "Connecting,
// Please Wait..." with a wait graphic that fades in and out as a whole.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"
#include "surf/surf_rect.h"

class CLauncherText;
class CSurfText;
class CSurfWaitGraphic2;

class CConnectingPage : public CLauncherSurf {
 public:
  static constexpr int32_t kWaitSide = 40;

  // The wait graphic turns from construction on.
  CConnectingPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, const CQVString& name);
  // Tells the main window that the page goes, unless it already shows
  // another one.
  ~CConnectingPage() override;

  // The text takes R; the wait square S(40), vertically centred, left of
  // the centred text with a gap of S(8), or at the right end of R when it
  // would leave R.
  int Layout(const CQVRect& rect, int index) override;

  CLauncherText* GetText() const { return m_text; }
  CSurfWaitGraphic2* GetWaitGraphic() const { return m_wait; }

 private:
  CLauncherText* m_text;
  CSurfWaitGraphic2* m_wait;
};

class CSurfConnect : public CSurfRect {
 public:
  // Unscaled lengths of the panel's block.
  static constexpr int32_t kFontSize = 40;
  static constexpr int32_t kWaitSide = 60;
  static constexpr int32_t kGap = 20;
  static constexpr uint32_t kFadeMs = 500;

  // Both orientations are laid out here, for the rectangles given.
  CSurfConnect(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);

  // A linear fade (type 7) from the current alpha to 255 (0) over 500 ms;
  // then waits until the scene's animations are done (at most 2000 ms).
  // Not under the render-tree lock: the frames that run the fade take it.
  void FadeIn();
  void FadeOut();
  void StartWait();
  void StopWait();

  CSurfText* GetText() const { return m_text; }
  CSurfWaitGraphic2* GetWaitGraphic() const { return m_wait; }

 private:
  void Fade(uint32_t alpha);

  CSurfWaitGraphic2* m_wait;
  CSurfText* m_text;
};
