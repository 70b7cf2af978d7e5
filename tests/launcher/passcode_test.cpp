// The pass code: passcode.dat read in both versions (a hand-written
// version 1 file, version 2 checked against Python's hashlib from its
// salt), refused files giving no lock, a failed write keeping the old
// bytes, and the pass-code page driven as a table of digit sequences.
#include "launcher/passcode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "common/filebytes.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchertext.h"
#include "launcher/passcodepage.h"
#include "startpagetest.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {

std::string PasscodePath() {
  return startpagetest::DataFile("passcode.dat");
}
std::string FileBytes() {
  std::ifstream in(PasscodePath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const std::string& bytes) {
  std::ofstream(PasscodePath(), std::ios::binary) << bytes;
}
std::string U32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xFF));
  return s;
}
// SHA-256 of the file's salt and the code, by Python's hashlib.
std::string PythonHash(const std::string& code) {
  return testref::RunPython(
      "import hashlib\n"
      "d = open('" +
      PasscodePath() +
      "', 'rb').read()\n"
      "print(d[8:24].hex(), hashlib.sha256(d[8:24] + b'" +
      code + "').hexdigest())\n");
}
std::string HexOfBytes(const std::string& bytes) {
  return startpagetest::Hex(bytes);
}

class Passcode : public StartPageTest {
 protected:
  CPasscodePage* Lock() { return dynamic_cast<CPasscodePage*>(page->GetTopContent()); }
  void Press(CPasscodePage* p, const std::string& digits) {
    for (char d : digits) {
      const int k = d == '0' ? 9 : d - '1';
      EXPECT_EQ(p->OnChildCommand(p->GetKey(k), 0, 0), 1) << d;
    }
  }
  uint32_t Dots(CPasscodePage* p) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n += p->GetDot(i)->GetAlpha() == 255;
    return n;
  }
};

}  // namespace

// Files that give no lock; those that are not a lock turned off (or
// empty) are kept aside byte for byte, said once, before a write replaces
// them.
TEST_F(Passcode, FilesThatGiveNoLock) {
  struct Case {
    const char* name;
    std::string bytes;
    bool kept;
  };
  const Case cases[] = {
      {"empty file", "", false},
      {"garbage", "this is not a pass code", true},
      {"version 3", U32(3) + U32(0), true},
      {"record length 0", U32(1) + U32(0), false},
      {"version 1, 25000 characters", U32(1) + U32(25000) + std::string(25000, '1'), true},
      {"version 1, above the bound", U32(1) + U32(25001) + std::string(25001, '1'), true},
      {"version 1, cut short",
       U32(1) + U32(0x80000008u) +
           std::string("1\0"
                       "2\0",
                       4),
       true},
      {"version 2, lock off", U32(2) + U32(0), false},
      {"version 2, 47 bytes", U32(2) + U32(47) + std::string(47, 'x'), true},
      {"version 2, 16-bit record", U32(2) + U32(0x80000030u) + std::string(48, 'x'), true},
  };
  unlink(PasscodePath().c_str());
  EXPECT_FALSE(ReadPasscode().IsSet()) << "missing";
  const std::string prefix = "passcode.dat.unreadable-";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.bytes);
    chmod(PasscodePath().c_str(), 0604);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadPasscode().IsSet());
    const std::string told = testing::internal::GetCapturedStderr();
    const std::vector<std::string> kept = testref::FilesStartingWith(DataFolder(), prefix);
    if (!c.kept) {
      EXPECT_EQ(told, "");
      EXPECT_TRUE(kept.empty());
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(told, "ovra: " + PasscodePath() +
                        ": not a pass code file; the launcher is not locked; kept as " + kept[0] +
                        "\n");
    EXPECT_EQ(testref::ReadFileBytes(kept[0]), c.bytes);
    EXPECT_EQ(testref::FileMode(kept[0]), 0604u);
    // Read again and written: the kept copy stays as it is.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadPasscode().IsSet());
    ASSERT_EQ(WritePasscode(CQVString("1234")), 1);
    EXPECT_TRUE(ReadPasscode().Matches(CQVString("1234")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testref::ReadFileBytes(kept[0]), c.bytes);
    unlink(kept[0].c_str());
  }
  // A folder in the file's place is kept aside as a whole.
  unlink(PasscodePath().c_str());
  ASSERT_EQ(mkdir(PasscodePath().c_str(), 0700), 0);
  WriteBytes("");  // fails: a folder
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadPasscode().IsSet());
  const std::string told = testing::internal::GetCapturedStderr();
  const std::vector<std::string> kept = testref::FilesStartingWith(DataFolder(), prefix);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(told.find("kept as " + kept[0]), std::string::npos) << told;
  struct stat st;
  EXPECT_EQ(lstat(kept[0].c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(WritePasscode(CQVString("")), 1);
  rmdir(kept[0].c_str());
}

TEST_F(Passcode, AHandWrittenVersion1FileUnlocksAndTheNextWriteIsVersion2) {
  WriteBytes(U32(1) + U32(0x80000008u) +
             std::string("4\0"
                         "7\0"
                         "1\0"
                         "1\0",
                         8));
  const CStoredPasscode stored = ReadPasscode();
  ASSERT_TRUE(stored.IsSet());
  EXPECT_EQ(stored.version, 1u);
  EXPECT_TRUE(stored.Matches(CQVString("4711")));
  EXPECT_FALSE(stored.Matches(CQVString("4712")));
  // The 8-bit form of version 1 reads as well.
  WriteBytes(U32(1) + U32(4) + "1234");
  EXPECT_TRUE(ReadPasscode().Matches(CQVString("1234")));

  ASSERT_EQ(WritePasscode(CQVString("4711")), 1);
  const std::string bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(bytes.substr(0, 8), U32(2) + U32(48));
  EXPECT_EQ(bytes.find("4711"), std::string::npos) << "no code in clear";
  std::istringstream py(PythonHash("4711"));
  std::string salt, hash;
  py >> salt >> hash;
  EXPECT_EQ(HexOfBytes(bytes.substr(8, 16)), salt);
  EXPECT_EQ(HexOfBytes(bytes.substr(24, 32)), hash);
  EXPECT_TRUE(ReadPasscode().Matches(CQVString("4711")));
  EXPECT_FALSE(ReadPasscode().Matches(CQVString("4710")));
  // A fresh salt every time.
  ASSERT_EQ(WritePasscode(CQVString("4711")), 1);
  EXPECT_NE(FileBytes().substr(8, 16), bytes.substr(8, 16));
  // Lock off: version 2 and an empty record.
  ASSERT_EQ(WritePasscode(CQVString("")), 1);
  EXPECT_EQ(FileBytes(), U32(2) + U32(0));
}

TEST_F(Passcode, AFailedWriteKeepsTheOldBytes) {
  ASSERT_EQ(WritePasscode(CQVString("1234")), 1);
  const std::string before = FileBytes();
  // A file size limit makes every write fail, as root too.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  tiny.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const int written = WritePasscode(CQVString("9999"));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(FileBytes(), before);
  // A read-only data folder (not for root, whom the mode does not stop).
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(DataFolder().c_str(), 0500), 0);
    EXPECT_EQ(WritePasscode(CQVString("")), 0);
    chmod(DataFolder().c_str(), 0700);
    EXPECT_EQ(FileBytes(), before);
  }
  EXPECT_TRUE(ReadPasscode().Matches(CQVString("1234")));
}

TEST_F(Passcode, DigitSequences) {
  struct Case {
    const char* name;
    const char* stored;  // "" no lock
    uint32_t mode;
    std::string digits;
    uint32_t state;
    const char* prompt;
    bool circles;
    uint32_t dots;
    const char* after;  // the code the file holds afterwards; "" none
  };
  const Case cases[] = {
      {"unlock, three digits", "1234", 0, "123", 0, "Please enter passcode", true, 3, "1234"},
      {"unlock, wrong fourth", "1234", 0, "1235", 0, "Please enter passcode", true, 0, "1234"},
      {"lock page, no code", "", 1, "", 3, "Passcode is DISABLED, enter new code to enable", false,
       0, ""},
      {"lock page, code stored", "1234", 1, "", 2, "Passcode is ENABLED, enter code to disable",
       false, 0, "1234"},
      {"first entry typing", "", 1, "12", 3, "Passcode is DISABLED, enter new code to enable", true,
       2, ""},
      {"first entry done", "", 1, "1234", 4, "Reenter new passcode to confirm", false, 0, ""},
      {"confirm typing", "", 1, "12345", 4, "Reenter new passcode to confirm", true, 1, ""},
      {"different second entry", "", 1, "12345678", 3,
       "Passcode is DISABLED, enter new code to enable", false, 0, ""},
      {"same code twice", "", 1, "56785678", 5, "New Passcode is ENABLED, enter code to disable",
       false, 0, "5678"},
      {"then disabled", "", 1, "567856785678", 3, "Passcode is DISABLED, enter new code to enable",
       false, 0, ""},
      {"wrong code to disable", "1234", 1, "4321", 2, "Passcode is ENABLED, enter code to disable",
       false, 0, "1234"},
      {"right code disables", "1234", 1, "1234", 3,
       "Passcode is DISABLED, enter new code to enable", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(PasscodePath().c_str());
    if (*c.stored) ASSERT_EQ(WritePasscode(CQVString(c.stored)), 1);
    MakePage(320, 480);
    if (c.mode == 1 && !*c.stored) {
      // The start page's lock button.
      auto* start = dynamic_cast<CUserLaunchContentStart*>(page->GetContent(0));
      ASSERT_NE(start, nullptr);
      start->GetMenubar()->OnChildCommand(start->GetMenubar()->GetLockButton(), 0, 0);
    } else if (c.mode == 1) {
      // Over the unlock page, as the lock button would open it once unlocked.
      const CQVRect none(0, 0, 0, 0);
      page->PushContent(new CPasscodePage(page, none, none, 1));
    }
    CPasscodePage* p = Lock();
    ASSERT_NE(p, nullptr);
    auto* bar = dynamic_cast<CPasscodeMenubar*>(page->GetTopMenubar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(startpagetest::Text(bar->GetTitleText()->GetText()), "App Pass Code");
    EXPECT_EQ(bar->GetBackButton() != nullptr, c.mode == 1) << "back only on the lock page";
    Settle();
    Press(p, c.digits);
    runner->Advance(0);
    EXPECT_EQ(p->GetState(), c.state);
    EXPECT_EQ(startpagetest::Text(p->GetPrompt()->GetText()), c.prompt);
    EXPECT_EQ(p->GetPrompt()->GetAlpha(), c.circles ? 0u : 255u);
    EXPECT_EQ(p->GetCircle(0)->GetAlpha(), c.circles ? 255u : 0u);
    EXPECT_EQ(Dots(p), c.dots);
    const CStoredPasscode after = ReadPasscode();
    if (*c.after) {
      EXPECT_TRUE(after.Matches(CQVString(c.after)));
      EXPECT_EQ(after.version, 2u);
    } else {
      EXPECT_FALSE(after.IsSet());
    }
    DeletePage();
  }
}

TEST_F(Passcode, TheRightCodeOpensTheStartPageAndKeysSitOnTheirGrid) {
  ASSERT_EQ(WritePasscode(CQVString("2580")), 1);
  for (int scale : {1, 2, 3}) {
    runner->host.scale = scale;
    MakePage(320, 480, 0);
    CPasscodePage* p = Lock();
    ASSERT_NE(p, nullptr);
    p->Layout(CQVRect(0, 0, 320, 480), 0);
    const int key = 70 * scale, step = 78 * scale;
    // The keypad block: below the menubar's strip, 226 x 304 around the
    // centre of the rest.
    CQVRect block(0, 60 * scale, 320, 480 - 60 * scale);
    block.LimitSize(226 * scale, 304 * scale);
    EXPECT_EQ(p->GetKey(0)->GetRect(0), CQVRect(block.x, block.y, key, key)) << scale;
    EXPECT_EQ(p->GetKey(5)->GetRect(0), CQVRect(block.x + 2 * step, block.y + step, key, key));
    const CQVRect k8 = p->GetKey(7)->GetRect(0), k0 = p->GetKey(9)->GetRect(0);
    EXPECT_EQ(k0, CQVRect(k8.x, k8.y + step, key, key)) << "0 under 8";
    EXPECT_EQ(p->GetCircle(3)->GetRect(0).x - p->GetCircle(0)->GetRect(0).x, 3 * 48 * scale);
    // The circles' outlines are a point wide, as everything around them,
    // and the ring fits the circle with that width (a rectangle holds its
    // ring to the half of its side that the radius leaves).
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p->GetCircle(i)->GetBorder(), scale) << i;
      EXPECT_LE(p->GetCircle(i)->GetRadius() + scale, p->GetCircle(i)->GetRect(0).width / 2) << i;
    }
    Press(p, "258");
    Press(p, "0");
    ASSERT_EQ(page->GetDepth(), 2u);
    auto* start = dynamic_cast<CUserLaunchContentStart*>(page->GetTopContent());
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->GetList()->GetAutoConnect(), 0u) << "no saved system to connect to";
    DeletePage();
  }
}

// The keyboard on the keypad: the page holds the scene's focus, so the
// characters the main window hands to the focus (SDL's text input for the
// top row and the keypad, 8 for Backspace) reach it; a digit presses its
// key (the key's pressed face shows) and Backspace takes back the last
// digit of the step that counts it. Other characters change nothing.
TEST_F(Passcode, TypedDigitsPressTheKeysAndBackspaceTakesOneBack) {
  struct Case {
    const char* name;
    const char* stored;  // "" no lock
    uint32_t mode;
    std::string typed;  // '\b' Backspace
    uint32_t state;
    uint32_t dots;
    const char* after;  // the code the file holds afterwards; "" none
  };
  const Case cases[] = {
      {"unlock, two digits", "1357", 0, "13", 0, 2, "1357"},
      {"unlock, one taken back", "1357", 0, "13\b", 0, 1, "1357"},
      {"Backspace on nothing", "1357", 0, "\b\b1", 0, 1, "1357"},
      {"a wrong digit taken back", "1357", 0, "14\b", 0, 1, "1357"},
      {"letters and spaces are not digits", "1357", 0, "a 1x", 0, 1, "1357"},
      {"first entry mended", "", 1, "129\b", 3, 2, ""},
      {"mended first entry counts as typed", "", 1, "129\b34", 4, 0, ""},
      {"confirmation mended, then the same code", "", 1, "12349\b1234", 5, 0, "1234"},
      {"disable with the keyboard", "2580", 1, "2580", 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(PasscodePath().c_str());
    if (*c.stored) ASSERT_EQ(WritePasscode(CQVString(c.stored)), 1);
    MakePage(320, 480);
    if (c.mode == 1) {
      const CQVRect none(0, 0, 0, 0);
      page->PushContent(new CPasscodePage(page, none, none, 1));
    }
    CPasscodePage* p = Lock();
    ASSERT_NE(p, nullptr);
    Settle();
    CSurfScene* scene = runner->Scene();
    ASSERT_EQ(scene->GetFocusSurface(), p) << "the keypad takes the keyboard";
    for (char ch : c.typed) {
      CSurf* focus = scene->GetFocusSurface();
      ASSERT_EQ(focus, p);
      focus->OnChar((unsigned char)ch, 0);
      if (ch >= '0' && ch <= '9') {
        const int k = ch == '0' ? 9 : ch - '1';
        EXPECT_GT(p->GetKey(k)->GetPressLevel(), 0) << "key " << ch << " shows its press";
      }
    }
    runner->Advance(0);
    EXPECT_EQ(p->GetState(), c.state);
    EXPECT_EQ(Dots(p), c.dots);
    const CStoredPasscode after = ReadPasscode();
    if (*c.after)
      EXPECT_TRUE(after.Matches(CQVString(c.after)));
    else
      EXPECT_FALSE(after.IsSet());
    DeletePage();
    EXPECT_EQ(runner->Scene()->GetFocusSurface(), nullptr);
  }
}

// The right code typed opens the start page, which the keys no longer
// reach: the covered keypad gives the focus up.
TEST_F(Passcode, TheRightCodeTypedOpensTheStartPageAndTheKeypadLetsTheKeysGo) {
  ASSERT_EQ(WritePasscode(CQVString("2580")), 1);
  MakePage(320, 480);
  CPasscodePage* p = Lock();
  ASSERT_NE(p, nullptr);
  for (char ch : std::string("2580")) runner->Scene()->GetFocusSurface()->OnChar(ch, 0);
  ASSERT_EQ(page->GetDepth(), 2u);
  EXPECT_NE(dynamic_cast<CUserLaunchContentStart*>(page->GetTopContent()), nullptr);
  EXPECT_NE(runner->Scene()->GetFocusSurface(), p);
  DeletePage();
}
