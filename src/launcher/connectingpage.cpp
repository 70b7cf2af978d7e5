#include "launcher/connectingpage.h"

#include <algorithm>

#include "graphics/fontserver.h"
#include "launcher/backmenubar.h"
#include "launcher/launcherhost.h"
#include "launcher/launchertext.h"
#include "surf/surf_text.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"

// --- CConnectingPage ---------------------------------------------------------------

CConnectingPage::CConnectingPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                                 const CQVString& name)
    : CLauncherSurf(parent, rect0, rect1) {
  CQVString wide(name);
  wide.ConvertTowchar_t();
  CQVString text(L"Connecting: ");
  text += static_cast<wchar_t*>(wide);
  m_text = AddText(text, 1, 18);
  const int32_t side = LauncherScale(55) - 2;
  const CQVRect square(0, 0, side, side);
  m_wait = new CSurfWaitGraphic2(this, 1, square, square, 2);
  AddChild(m_wait);
  m_wait->Start();
}

CConnectingPage::~CConnectingPage() {
  if (CLauncherHost* host = GetLauncherHost()) host->ForgetLaunchPage(this);
}

int CConnectingPage::Layout(const CQVRect& rect, int index) {
  m_text->SetRectAt(rect, index);
  int32_t textWidth = 0;
  m_text->GetSize(index, &textWidth, nullptr);
  m_wait->SetRectAt(
      LauncherWaitBeside(rect, textWidth, LauncherScale(kWaitSide), LauncherScale(8), rect.x, 0),
      index);
  return 1;
}

// --- CSurfConnect ------------------------------------------------------------------

CSurfConnect::CSurfConnect(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurfRect(parent, id, rect0, rect1, 0x000000, 1) {
  const CQVRect none(0, 0, 0, 0);
  m_wait = new CSurfWaitGraphic2(this, 32767, none, none, 2);
  AddChild(m_wait);
  const CQVString text("Connecting, Please Wait...");
  m_text = new CSurfText(this, 32767, none, none, 6);
  m_text->SetStyle(m_text->GetStyle() | 0x10000);
  m_text->SetText(text);
  m_text->SetColour(0xFFFFFF);
  m_text->SetLineHeights(kFontSize);
  m_text->SetAlignment(18);
  AddChild(m_text);

  int32_t textWidth = 0;
  if (CFontServer* server = GetFontServer())
    textWidth = (int32_t)std::min<uint32_t>(
        ExtentWidth(server->GetTextExtent(kFontSize, 0, text, 1, 0, 1, nullptr)), INT32_MAX / 2);
  // The block is as high as the panel; only its width follows the text.
  const int32_t blockWidth = textWidth + kWaitSide + kGap;
  for (int i = 0; i < 2; ++i) {
    const CQVRect client = GetClientRect(i);
    const CQVRect block(client.x + (client.width - blockWidth) / 2, client.y, blockWidth,
                        client.height);
    const int32_t side = std::min(kWaitSide, block.height);
    m_wait->SetRectAt(CQVRect(block.x, block.y + (block.height - side) / 2, side, side), i);
    m_text->SetRectAt(CQVRect(block.x + kWaitSide + kGap, block.y, textWidth, block.height), i);
  }
}

void CSurfConnect::Fade(uint32_t alpha) {
  CSurfScene* scene = GetSurfScene();
  {
    CSurfHold render(scene ? scene->GetRenderLock() : nullptr);
    FadeTo(alpha, kFadeMs);
  }
  if (scene) scene->WaitAnimationsDone();
}

void CSurfConnect::FadeIn() {
  Fade(255);
}

void CSurfConnect::FadeOut() {
  Fade(0);
}

void CSurfConnect::StartWait() {
  m_wait->Start();
}

void CSurfConnect::StopWait() {
  m_wait->Stop();
}
