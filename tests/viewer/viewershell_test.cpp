// The viewer's program-side rules: its key map from SDL keys, the camera
// preview's frame, and the first saved controller made from the user
// default "QVUserName".
#include "shell/sdl/viewershell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "comm/controllerlist.h"
#include "common/filebytes.h"
#include "common/pyref.h"
#include "platform/credentials/memorystore.h"
#include "platform/userdefaults.h"
#include "viewer/controllerlistinit.h"
#include "viewer/viewerwnd.h"

namespace {

TEST(ViewerKeyMap, SdlKeysGiveTheViewersCharactersAndKeys) {
  struct Row {
    SDL_Keycode key;
    int code;  // the window's key code
    int kind;  // 1 character, 2 key value, 0 typed as text
    uint32_t value;
  };
  const Row rows[] = {
      {SDLK_RETURN, 36, 1, 13},   {SDLK_KP_ENTER, 76, 1, 13}, {SDLK_BACKSPACE, 51, 1, 8},
      {SDLK_DELETE, 117, 2, 46},  {SDLK_LEFT, 123, 2, 37},    {SDLK_RIGHT, 124, 2, 39},
      {SDLK_DOWN, 125, 2, 40},    {SDLK_UP, 126, 2, 38},      {SDLK_PAGEUP, 116, 0, 0},
      {SDLK_PAGEDOWN, 121, 0, 0}, {SDLK_F5, -1, 0, 0},        {SDLK_a, -1, 0, 0},
      {SDLK_SPACE, -1, 0, 0},     {SDLK_TAB, -1, 0, 0},       {SDLK_ESCAPE, -1, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(SDL_GetKeyName(r.key));
    EXPECT_EQ(CViewerShell::ViewerKeyCode(r.key), r.code);
    uint32_t value = 12345;
    EXPECT_EQ(CViewerShell::MapKey(r.key, &value), r.kind);
    if (r.kind) EXPECT_EQ(value, r.value);
  }
}

TEST(ViewerShellOptions, RendersOnTheMainThreadUnderTheViewersTitle) {
  CSdlShell::Options o = CViewerShell::ViewerOptions();
  EXPECT_TRUE(o.renderOnMain);
  EXPECT_EQ(o.title, "Vesk/OVRA");
}

TEST(ViewerCameraPreview, FrameFromTheCameraRectangleOrTheStoredSquare) {
  struct Row {
    CQVRect camera;
    uint32_t scale;
    int viewHeight;
    CQVRect frame;
  };
  const Row rows[] = {
      // Device pixels from the top become points from the bottom.
      {CQVRect(10, 20, 100, 50), 1, 640, CQVRect(10, 640 - 70, 100, 50)},
      // Scale 2: each value halved (integer division) first.
      {CQVRect(11, 21, 101, 51), 2, 320, CQVRect(5, 320 - (10 + 25), 50, 25)},
      // Scales below 2 divide by 1.
      {CQVRect(7, 9, 30, 40), 0, 100, CQVRect(7, 100 - 49, 30, 40)},
      // An empty rectangle: {offset, offset, size, size}.
      {CQVRect(10, 20, 0, 50), 1, 640, CQVRect(16, 16, 128, 128)},
      {CQVRect(10, 20, 100, 0), 2, 640, CQVRect(16, 16, 128, 128)},
      {CQVRect(), 1, 0, CQVRect(16, 16, 128, 128)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.camera.x << "," << r.camera.y << " " << r.camera.width
                                    << "x" << r.camera.height << " scale " << r.scale);
    EXPECT_EQ(CViewerWnd::PreviewFrame(r.camera, r.scale, r.viewHeight, 128, 16), r.frame);
  }
}

// "QVUserName" from viewer.conf: a list is written only when no list file
// exists and the user default names a system.
TEST(ViewerControllerList, UserNameBecomesTheFirstSavedControllerOnlyWithoutAList) {
  // A saved list with one entry "Home" (version 3, auto-connect 1, flags 0).
  auto rec8 = [](const std::string& t) { return testref::Le32((uint32_t)t.size()) + t; };
  const std::string homeList = testref::Le32(3) + testref::Le32(1) + testref::Le32(1) +
                               rec8("Home") + rec8("") + testref::Le32(0);
  const std::string broken = testref::Le32(3) + testref::Le32(1) + testref::Le32(2) + rec8("Home");
  struct Row {
    const char* name;
    const char* list;      // nullptr: no file
    const char* defaults;  // nullptr: no viewer.conf
    int written;
    std::vector<std::wstring> entries;  // what the list file then holds
    bool kept = false;                  // the list was kept aside unread
  };
  const std::string homeListCopy = homeList;
  const Row rows[] = {
      {"no list, no defaults", nullptr, nullptr, 0, {}},
      {"no list, other keys", nullptr, "# comment\nOtherKey = x\n", 0, {}},
      {"no list, empty name", nullptr, "QVUserName =   \n", 0, {}},
      {"no list, a name", nullptr, "QVUserName = Lake House\n", 1, {L"Lake House"}},
      {"no list, UTF-8 name, last line wins",
       nullptr,
       "QVUserName = first\nQVUserName = Gr\xc3\xbcnwald\n",
       1,
       {L"Gr\u00fcnwald"}},
      {"a list", "home", "QVUserName = Lake House\n", 0, {L"Home"}},
      {"a broken list: kept aside, not replaced by the name",
       "broken",
       "QVUserName = Lake House\n",
       0,
       {},
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testref::TempDir dir;
    const std::string listPath = dir.File("mysystems.dat"), conf = dir.File("viewer.conf");
    std::string before;
    if (r.list) {
      before = std::string(r.list) == "home" ? homeListCopy : broken;
      testref::WriteFileBytes(listPath, before);
    }
    if (r.defaults) testref::WriteFileBytes(conf, r.defaults);
    CMemoryCredentialStore store;
    {
      CControllerList list(&store, CQVString(listPath.c_str()));
      EXPECT_EQ(InitControllerList(&list, conf), r.written);
    }
    struct stat st;
    if (!r.written) {
      // Nothing written: no file appears, an existing one keeps its bytes
      // (an unreadable one under the name it was kept as).
      const std::vector<std::string> kept =
          testref::FilesStartingWith(dir.Path(), "mysystems.dat.unreadable-");
      EXPECT_EQ(kept.size(), r.kept ? 1u : 0u);
      if (r.kept) {
        EXPECT_NE(stat(listPath.c_str(), &st), 0);
        if (!kept.empty()) EXPECT_EQ(testref::ReadFileBytes(kept[0]), before);
      } else if (r.list) {
        EXPECT_EQ(testref::ReadFileBytes(listPath), before);
      } else {
        EXPECT_NE(stat(listPath.c_str(), &st), 0);
      }
      continue;
    }
    ASSERT_EQ(stat(listPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CControllerList again(&store, CQVString(listPath.c_str()));
    ASSERT_EQ(again.GetCount(), r.entries.size());
    for (uint32_t i = 0; i < again.GetCount(); i++) {
      CControllerEntry e;
      ASSERT_TRUE(again.GetCopy(i, &e));
      EXPECT_EQ(std::wstring((wchar_t*)e.m_name), r.entries[i]);
      EXPECT_EQ(std::wstring((wchar_t*)e.m_password), L"");
    }
  }
}

TEST(ViewerControllerList, UserDefaultsLiveInTheConfigFolder) {
  std::string path = UserDefaultsPath();
  ASSERT_GE(path.size(), 12u);
  EXPECT_EQ(path.substr(path.size() - 12), "/viewer.conf");
}

}  // namespace
