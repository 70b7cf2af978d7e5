// The viewer's differences in shared components, each row under both
// program kinds: the launcher host's login type and activity, the input
// switch of the surfaces, the window's title and icons, the version alert,
// the font server's extents and line measure, and the caret over trailing
// spaces. (GIF keying is tested with the decoder.)
#include "platform/programkind.h"

#include <gtest/gtest.h>

#include "comm/mainwndhook.h"
#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "graphics/mac_fontserver.h"
#include "surf/fixedfont/fixedfont.h"
#include "surf/surfscene.h"
#include "viewertest.h"

namespace {

using shelltest::CRecordingBridge;
using viewertest::CTestViewerWnd;

struct KindRow {
  ProgramKind kind;
  int loginType;
  int isViewer;
  const char* title;
  bool closeIcon;
  int versionAlerts;
};

const KindRow kRows[] = {
    {PROGRAM_CONFIGURATOR, 11, 0, "OVRA Configurator", false, 1},
    {PROGRAM_VIEWER, 0, 1, "Vesk/OVRA", true, 0},
};

class CCountingHook : public CMainWndHook {
 public:
  void OnMessage(CQVMSG*) override {}
  CSocketSink* GetSink() override { return nullptr; }
  void ShowVersionError() override { ++alerts; }
  int alerts = 0;
};

TEST(ProgramKind, DefaultsToTheConfiguratorAndTheScopeRestores) {
  EXPECT_EQ(GetProgramKind(), PROGRAM_CONFIGURATOR);
  {
    CProgramKindScope viewer(PROGRAM_VIEWER);
    EXPECT_TRUE(IsViewerProgram());
  }
  EXPECT_FALSE(IsViewerProgram());
}

TEST(ProgramKind, WindowRowsUnderBothKinds) {
  for (const KindRow& row : kRows) {
    SCOPED_TRACE(row.title);
    CProgramKindScope kind(row.kind);
    CRecordingBridge bridge;
    {
      CTestViewerWnd wnd(&bridge, 1);
      EXPECT_EQ(wnd.LoginType(), row.loginType);
      EXPECT_EQ(wnd.GetScene()->GetHost()->IsViewer(), row.isViewer);
      // The launcher's and the surfaces' activity is one answer.
      EXPECT_EQ(wnd.IsActive(), 1);
      wnd.SetActive(0);
      EXPECT_EQ(wnd.GetScene()->GetHost()->IsActive(), 0);
      wnd.SetActive(1);
      EXPECT_EQ(wnd.IsActive(), 1);
    }
    std::lock_guard<std::mutex> hold(bridge.lock);
    ASSERT_FALSE(bridge.titles.empty());
    EXPECT_EQ(bridge.titles.front(), row.title);
    bool close = false;
    for (const std::string& icon : bridge.icons) close = close || icon == "close.png:26";
    EXPECT_EQ(close, row.closeIcon);
  }
}

TEST(ProgramKind, VersionAlertOnlyInTheConfigurator) {
  for (const KindRow& row : kRows) {
    SCOPED_TRACE(row.title);
    CProgramKindScope kind(row.kind);
    CCountingHook hook;
    CMainWndHook* old = GetMainWndHook();
    SetMainWndHook(&hook);
    CQVServer link("");
    CQVMSG msg(0, 8121, 0, 0);
    msg.WriteString(CQVString("controller"));
    for (uint32_t v : {0u, 1u, 2u, 3u, 0u}) msg.WriteInt(v);
    msg.Rewind();
    link.Dispatch(&msg);
    SetMainWndHook(old);
    EXPECT_EQ(hook.alerts, row.versionAlerts);
    // The version is stored either way.
    EXPECT_EQ(link.GetControllerVersion(), (1u << 24) | (2u << 16) | 3u);
  }
}

// fontconfig sees only the DejaVu folder (the distribution's configuration
// leaves a block the leak checker reports at exit). Set before any font
// server loads fonts.
const bool g_fonts = (surftest::UseDejaVuFontConfig(), true);

uint32_t Width(uint64_t extent) {
  return (uint32_t)extent;
}

TEST(ProgramKind, FontServerExtentsAndTrailingSpaces) {
  CmacFontServer server;
  const CQVString ab("ab"), abSpaces("ab   ");
  int half = -1;
  uint64_t confAb, confSpaces, confNegative;
  {
    CProgramKindScope kind(PROGRAM_CONFIGURATOR);
    confAb = server.GetTextExtent(18, 0, ab, 0, 0, 1, &half);
    confSpaces = server.GetTextExtent(18, 0, abSpaces, 0, 0, 1, nullptr);
    uint32_t one = 'a';
    confNegative = server.GetTextExtent(18, 0, &one, -1, 0, 0, 1, &half);
    EXPECT_EQ(half, 0);
  }
  CProgramKindScope kind(PROGRAM_VIEWER);
  uint64_t viewAb = server.GetTextExtent(18, 0, ab, 0, 0, 1, nullptr);
  uint64_t viewSpaces = server.GetTextExtent(18, 0, abSpaces, 0, 0, 1, nullptr);
  uint32_t one = 'a';
  uint64_t viewNegative = server.GetTextExtent(18, 0, &one, -1, 0, 0, 1, &half);
  ASSERT_GT(Width(confAb), 0u);
  // 2.5 added before truncation: 2 or 3 more, both ways.
  uint32_t dw = Width(viewAb) - Width(confAb),
           dh = (uint32_t)(viewAb >> 32) - (uint32_t)(confAb >> 32);
  EXPECT_TRUE(dw == 2 || dw == 3) << dw;
  EXPECT_TRUE(dh == 2 || dh == 3) << dh;
  // The configurator counts trailing spaces, the viewer does not.
  EXPECT_GT(Width(confSpaces), Width(confAb));
  EXPECT_EQ(Width(viewSpaces), Width(viewAb));
  EXPECT_EQ(confNegative, 0u);
  EXPECT_EQ(viewNegative, ((uint64_t)2 << 32) | 2);
  EXPECT_EQ(half, 1);
  // The prefix widths (the caret's measure) leave the spaces out as well.
  std::vector<int32_t> prefix;
  const uint32_t chars[] = {'a', 'b', ' ', ' ', ' '};
  server.GetPrefixWidths(18, 0, chars, 5, 2, 0, &prefix);
  ASSERT_EQ(prefix.size(), 6u);
  EXPECT_EQ(prefix[5], prefix[2]);
  // The caret stands at the pens as drawn, which do count them: typing a
  // space moves it on in both programs.
  std::vector<int32_t> stops;
  server.GetCaretPositions(18, 0, chars, 5, 0, &stops);
  ASSERT_EQ(stops.size(), 6u);
  EXPECT_GT(stops[3], stops[2]);
  EXPECT_GT(stops[5], stops[4]);
}

}  // namespace
