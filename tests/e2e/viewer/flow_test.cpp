// The viewer's first use and a launcher-started session, as a user meets
// them: the program on its own Xvfb server at 800x600, discovery.py and
// controller.py on loopback, passwords in the private keyring of
// tests/common/with_keyring.sh (CTest runs every "...Keyring" suite inside
// it). Click points and probes come from the launcher's layout rules; the
// saved-systems file is read and written by tests/peers/systems_file.py and
// the keyring by tests/peers/secret_item.py.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/keyring.h"
#include "e2e/common/pausedcontroller.h"
#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;
using e2e::SessionTreeFile;
using e2e::SourceDir;

const char kTitle[] = "Vesk/OVRA";
constexpr int kWidth = 800, kHeight = 600;

// ---------------------------------------------------------------- layout
// The launch page takes the whole window (no insets, scale 1 on Xvfb).

struct Box {
  int x, y, w, h;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

// A box at most w x h around the centre of r.
Box Limit(const Box& r, int w, int h) {
  w = std::min(w, r.w);
  h = std::min(h, r.h);
  return {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
}

// The start page's list (and welcome) place: the logo area (the top 40 %)
// taken off, 8 in on every side, a quarter of the logo area and the
// separator's 2 off the top, at most 400 wide.
Box ListPlace() {
  const int logo = kHeight * 40 / 100;
  Box r{8, logo + 8, kWidth - 16, kHeight - logo - 16};
  r.y += logo / 4 + 2;
  r.h -= logo / 4 + 2;
  return Limit(r, 400, r.h);
}

// The welcome's buttons: a block of 50 + 8 + 50 at most 400 wide in the
// middle of its place; 0 "Continue with Demo Account", 1 "Configure my
// System Now".
Box WelcomeButton(int i) {
  Box block = Limit(ListPlace(), 400, 108);
  return {block.x, block.y + (i ? 58 : 0), block.w, 50};
}

// The add page's form: at most 400 x 200 in the middle of the page; label
// 16, gap 8, name field 40, gap 16, label 16, gap 8, password field 40.
Box NameField() {
  Box form = Limit({0, 0, kWidth, kHeight}, 400, 200);
  return {form.x, form.y + 16 + 8, form.w, 40};
}
Box PasswordField() {
  Box name = NameField();
  return {name.x, name.y + 40 + 16 + 16 + 8, name.w, 40};
}

// The line under the add page's form (after the password field: gap 16,
// "Save Password" 40, gap 16), 16 high.
Box AddPageNote() {
  Box password = PasswordField();
  return {password.x, password.y + 40 + 16 + 40 + 16, password.w, 16};
}
// The add page's scan button: the bottom strip of 60 shrunk by 8, its right
// square.
Box ScanButton() {
  Box strip{8, kHeight - 60 + 8, kWidth - 16, 60 - 16};
  return {strip.x + strip.w - strip.h, strip.y, strip.h, strip.h};
}
// The scan page's first row (the list below the top 40 %, at most 400
// wide), where its line says that nothing answered.
Box ScanFirstRow() {
  const int top = kHeight * 40 / 100;
  return Limit({0, top, kWidth, 55}, 400, 55);
}

// The add page's Done: the menubar strip of 60 shrunk by 8, its right part
// twice as wide as high.
Box DoneButton() {
  Box m{8, 8, kWidth - 16, 60 - 16};
  return {m.x + m.w - 2 * m.h, m.y, 2 * m.h, m.h};
}

// Row k of the systems list, and its "LOCAL" badge's band: the two badges'
// font sizes (14 + 14) centred in the row, LOCAL the bottom half; the text
// is right-aligned, so its pixels lie in the band's right end.
Box Row(int k) {
  Box list = ListPlace();
  return {list.x, list.y + 55 * k, list.w, 55};
}
Box LocalBadge(const Box& row) {
  Box band = Limit(row, row.w, 28);
  return {band.x + band.w - 48, band.y + 14, 48, 14};
}

// ---------------------------------------------------------------- colours

struct Rgb {
  int r = -1, g = -1, b = -1;
};
Rgb Parse(const std::string& s) {
  Rgb c;
  if (sscanf(s.c_str(), "%d,%d,%d", &c.r, &c.g, &c.b) != 3) c = Rgb();
  return c;
}
bool Near(const Rgb& c, int r, int g, int b, int tolerance) {
  return c.r >= 0 && abs(c.r - r) <= tolerance && abs(c.g - g) <= tolerance &&
         abs(c.b - b) <= tolerance;
}
// The badges' orange as stored (0xFF7800, blue in the low byte's place) is
// 0,120,255: green about half of blue. The small text's core covers its
// pixels only in part (0,87,185 on black), so the hue is looked for,
// measured above the red channel.
bool BadgeBlue(const Rgb& c) {
  const int g = c.g - c.r, b = c.b - c.r;
  return c.r >= 0 && b >= 140 && g * 100 >= b * 35 && g * 100 <= b * 60;
}
int Sum(const Rgb& c) {
  return c.r + c.g + c.b;
}
// A black face (0,0,0); a disabled one, half transparent over the menubar's
// grey (75,75,75), is not.
bool Dark(const Rgb& c) {
  return c.r >= 0 && c.r < 16 && c.g < 16 && c.b < 16;
}
// White, or a one-pixel white outline's edge blended with a dark page
// (233,233,233 on the add page).
bool White(const Rgb& c) {
  return Near(c, 235, 235, 235, 35);
}
// Every point of a box's interior on a grid with the step.
std::vector<std::pair<int, int>> Grid(const Box& b, int step) {
  std::vector<std::pair<int, int>> points;
  for (int y = b.y + 1; y < b.y + b.h - 1; y += step)
    for (int x = b.x + 1; x < b.x + b.w - 1; x += step) points.push_back({x, y});
  return points;
}

// ---------------------------------------------------------------- fixture

class ViewerFlowTest : public e2e::CProgramTest {
 protected:
  void SetUp() override {
    if (!testref::InPrivateKeyring())
      OVRA_E2E_UNAVAILABLE("not inside tests/common/with_keyring.sh (CTest runs it there)");
    m_ctlArgs = {"--viewer"};
    e2e::CProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(m_disco.StartPeer("discovery.py"));
    std::string listen = m_disco.WaitFor("LISTEN ", kWaitMs);
    ASSERT_NE(listen, "");
    m_discoPort = listen.substr(7);
    DataFolder();
  }

  // A failed test shows the program's output (what it printed so far and
  // what it prints within a moment).
  void TearDown() override {
    e2e::CProgramTest::TearDown();
    if (!HasFailure() || m_app.Pid() <= 0) return;
    std::string out;
    for (const std::string& l : m_app.Seen()) out += l + "\n";
    for (std::string l; !m_app.OutputEnded() && !(l = m_app.ReadLine(500)).empty();)
      out += l + "\n";
    fprintf(stderr, "viewer output:\n%s", out.c_str());
  }

  // A controller that discovery.py announces under the name, reachable at
  // controller.py's port.
  void AnnounceController(const std::string& name) {
    ASSERT_TRUE(m_disco.WriteLine("add 1 3 " + std::to_string(m_port) + " " + Hex(name) + " - -"));
    std::vector<std::string> lines;
    ASSERT_TRUE(m_disco.Sync(&lines, kWaitMs));
    for (const std::string& l : lines) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
  }

  // The viewer at 800x600 with discovery on discovery.py's port, the session
  // start's address from lo, and the sanitizers' reports in files of their own.
  void Launch() {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : BaseEnv()) argv.push_back(e);
    const char* asan = getenv("ASAN_OPTIONS");
    const char* ubsan = getenv("UBSAN_OPTIONS");
    const std::string log = ":log_path=" + m_tmp.File("sanitizer");
    argv.insert(
        argv.end(),
        {"OVRA_WINDOW_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
         "OVRA_DISCOVERY_PORT=" + m_discoPort, "OVRA_FINDER_PORT=" + m_discoPort,
         "OVRA_NETWORK_INTERFACE=lo", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + log,
         std::string("UBSAN_OPTIONS=") + (ubsan ? ubsan : "") + log, OVRA_VIEWER});
    ASSERT_TRUE(m_app.Start(argv));
    ASSERT_NE(m_app.WaitFor("App Finished Launching", kWaitMs), "");
    m_window = m_x.WaitWindow(kTitle, kWaitMs);
    ASSERT_NE(m_window, "");
    // The pointer enters once, here: SDL drops a press that comes within
    // moments of the pointer (and focus) moving in.
    Xdo({"mousemove", "--window", m_window, "1", std::to_string(kHeight - 2)});
  }

  // Polls the points until `done` holds for their colours.
  bool WaitColours(const std::vector<std::pair<int, int>>& points,
                   const std::function<bool(const std::vector<Rgb>&)>& done,
                   const std::string& what) {
    long end = NowMs() + kWaitMs;
    std::vector<std::string> last;
    do {
      last = Pixels(points);
      std::vector<Rgb> colours;
      for (const std::string& s : last) colours.push_back(Parse(s));
      if (colours.size() == points.size() && done(colours)) return true;
      usleep(50000);
    } while (NowMs() < end);
    std::string seen;
    for (size_t i = 0; i < last.size() && i < 8; ++i) seen += " " + last[i];
    ADD_FAILURE() << "never " << what << ";" << seen;
    return false;
  }
  // Some point of the badge's band shows the badge colour.
  bool WaitLocalBadge(const Box& row) {
    return WaitColours(
        Grid(LocalBadge(row), 2),
        [](const std::vector<Rgb>& c) { return std::any_of(c.begin(), c.end(), BadgeBlue); },
        "the row's LOCAL badge");
  }
  void Click(int x, int y) {
    Xdo({"mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click", "1"});
  }

  // The welcome overlay in place: both buttons' black faces stand out of
  // the background's ground below each of them (dark, but never black).
  bool WaitWelcome() {
    std::vector<std::pair<int, int>> probes;
    for (const Box& b : {WelcomeButton(0), WelcomeButton(1)}) {
      probes.push_back({b.x + 12, b.cy()});        // inside, left of the label
      probes.push_back({b.x + b.w - 12, b.cy()});  // inside, right of it
      probes.push_back({b.cx(), b.y + b.h + 3});   // below it, on the ground
    }
    return WaitColours(
        probes,
        [](const std::vector<Rgb>& c) {
          for (size_t i = 0; i < c.size(); i += 3)
            if (!Dark(c[i]) || !Dark(c[i + 1]) || Dark(c[i + 2])) return false;
          return true;
        },
        "the welcome's two buttons");
  }
  // "Configure my System Now": the add page slides in from the right; its
  // password field's left edge (a white outline) shows only once the page is
  // in place.
  bool OpenAddPage() {
    const Box configure = WelcomeButton(1), field = PasswordField();
    Click(configure.cx(), configure.cy());
    return WaitColours(
        {{field.x + 1, field.cy()}, {field.x + 1, field.cy() + 6}},
        [](const std::vector<Rgb>& c) { return White(c[0]) && White(c[1]); },
        "the add page in place");
  }
  // Waits until a white text shows in the box: enough of its points are
  // nearly white (the page's white text style over the landscape).
  bool WaitWhiteText(const Box& box, const std::string& what) {
    return WaitColours(
        Grid(box, 2),
        [](const std::vector<Rgb>& c) {
          return std::count_if(c.begin(), c.end(), [](const Rgb& p) {
                   return p.r >= 200 && p.g >= 200 && p.b >= 200;
                 }) >= 20;
        },
        what);
  }
  // The column right of the rightmost bright pixel of a field's middle band
  // (its text and caret); the field's left edge when there is none.
  int TextEnd(const Box& field) {
    std::vector<std::pair<int, int>> points;
    for (int y = field.cy() - 4; y <= field.cy() + 4; y += 2)
      for (int x = field.x + 4; x < field.x + field.w - 4; ++x) points.push_back({x, y});
    std::vector<std::string> seen = Pixels(points);
    int end = field.x;
    for (size_t i = 0; i < seen.size() && i < points.size(); ++i)
      if (Sum(Parse(seen[i])) > 600) end = std::max(end, points[i].first + 1);
    return end;
  }
  // Polls until the field's text reaches the column (TextEnd); the last end
  // seen.
  int WaitTextEnd(const Box& field, int column) {
    const long end = NowMs() + kWaitMs;
    int seen;
    while ((seen = TextEnd(field)) < column && NowMs() < end) usleep(50000);
    return seen;
  }
  // Done, half transparent while the name is empty, turns black.
  bool WaitDoneEnabled(const std::string& by) {
    const Box done = DoneButton();
    return WaitColours(
        {{done.x + 10, done.cy()}, {done.x + 10, done.cy() - 8}},
        [](const std::vector<Rgb>& c) { return Dark(c[0]) && Dark(c[1]); },
        "Done enabled by " + by);
  }
  // Done writes the file once: waits for it, then reads it as its layout
  // says.
  std::vector<std::string> ReadSavedSystems() {
    long end = NowMs() + kWaitMs;
    while (testref::FileMode(SystemsFile()) == 0 && NowMs() < end) usleep(50000);
    return ReadSystems();
  }

  // The saved-systems file as systems_file.py reads it.
  std::vector<std::string> ReadSystems() {
    return desktop::RunTool(
        {"/usr/bin/python3", SourceDir() + "/tests/peers/systems_file.py", "read", SystemsFile()},
        kWaitMs);
  }
  // The keyring's password for a saved controller, as hex ("NONE" without).
  std::string KeyringPassword(const std::string& name) {
    std::vector<std::string> out =
        desktop::RunTool({"/usr/bin/python3", SourceDir() + "/tests/peers/secret_item.py", "lookup",
                          "org.ovra.Password", "controller", name},
                         kWaitMs);
    return out.size() == 1 ? out[0] : "(no answer)";
  }

  // Launches the viewer and logs in from the first row of the saved list,
  // once its LOCAL badge shows: the controller's verdict and session start.
  void LogInFromFirstRow() {
    ASSERT_NO_FATAL_FAILURE(Launch());
    const Box row = Row(0);
    ASSERT_TRUE(WaitLocalBadge(row));
    Click(row.cx(), row.cy());
    ASSERT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
    ASSERT_NE(Expect("VSESSION "), "");
  }

  // The program ends with status 0 and its sanitizers wrote no report.
  void ExpectCleanExit() {
    EXPECT_EQ(m_app.Stop(kWaitMs), 0);
    DIR* dir = opendir(m_tmp.Path().c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.rfind("sanitizer", 0) != 0) continue;
      std::string report = testref::ReadFileBytes(m_tmp.File(name));
      // A run with matched suppressions lists them; only reports count.
      EXPECT_EQ(report.find("ERROR:"), std::string::npos) << report;
      EXPECT_EQ(report.find("runtime error"), std::string::npos) << report;
    }
    closedir(dir);
  }

  CChildProcess m_disco;
  std::string m_discoPort;
};

// ---------------------------------------------------------------- scenarios

// An empty profile: the welcome overlay; "Configure my System Now"; the
// search fills the name of the controller discovery finds; a typed password
// and Done save the system (its name, an empty password field and flags 1 in
// the file, the password in the keyring) and its row shows LOCAL.
class ViewerWelcomeKeyring : public ViewerFlowTest {};

TEST_F(ViewerWelcomeKeyring, ConfigureMySystemNowSearchesAndSavesTheSystem) {
  const std::string name = "Haus am See", password = "Kiefer-77";
  ASSERT_NO_FATAL_FAILURE(StartController(password, {"--session-id", "7"}));
  ASSERT_NO_FATAL_FAILURE(AnnounceController(name));
  ASSERT_NO_FATAL_FAILURE(Launch());

  ASSERT_TRUE(WaitWelcome());
  Shot("welcome");
  EXPECT_FALSE(testref::FileMode(SystemsFile()) != 0) << "nothing is saved before Done";

  ASSERT_TRUE(OpenAddPage());
  // Done turns black when the search's answer fills the name.
  const Box field = PasswordField(), done = DoneButton();
  ASSERT_TRUE(WaitDoneEnabled("the search"));
  Shot("add-page-found");
  Click(field.cx(), field.cy());
  Xdo({"type", "--window", m_window, "--delay", "30", password});
  Shot("add-page-password");
  Click(done.cx(), done.cy());

  std::vector<std::string> systems = ReadSavedSystems();
  ASSERT_EQ(systems.size(), 2u);
  // Version 3, "Connect Automatically" on (a first system connects by itself
  // at the next start), one record.
  EXPECT_EQ(systems[0], "3 1 1");
  EXPECT_EQ(systems[1], Hex(name) + " 0 1") << "name, no password in the file, saved-password flag";
  EXPECT_EQ(KeyringPassword(name), "SECRET " + Hex(password));

  ASSERT_TRUE(WaitLocalBadge(Row(0)));
  Shot("saved-local");
  ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
  ExpectCleanExit();
}

// Tab, which SDL sends as a key and never as text, takes the typing from
// the name field to the password field: each text lands in its own field,
// the name as typed and the password saved to the keyring, not in the name.
// No controller answers the add page's search, which ends after two
// seconds.
TEST_F(ViewerWelcomeKeyring, TabMovesTheTypingFromTheNameToThePassword) {
  const std::string name = "Lab Ctl", password = "secret1";
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitWelcome());
  ASSERT_TRUE(OpenAddPage());
  const Box nameField = NameField(), done = DoneButton();
  const Box passwordField = PasswordField();
  // The name field takes typing once the search has ended: its outline,
  // half transparent while the search runs, turns white.
  ASSERT_TRUE(WaitColours(
      {{nameField.x + 1, nameField.cy()}, {nameField.x + 1, nameField.cy() + 6}},
      [](const std::vector<Rgb>& c) { return White(c[0]) && White(c[1]); },
      "the name field enabled after the search"));
  Click(nameField.cx(), nameField.cy());
  Xdo({"type", "--window", m_window, "--delay", "30", name});
  const int nameEnd = WaitTextEnd(nameField, nameField.x + 40);
  EXPECT_GE(nameEnd, nameField.x + 40) << "the name shows";
  Xdo({"key", "--window", m_window, "Tab"});
  Xdo({"type", "--window", m_window, "--delay", "30", password});
  // The password shows in its own field (as bullets) and adds nothing to
  // the name's pixels (in the name field it would add some 50 columns; the
  // name's last letter may have come after the measure above).
  const int passwordEnd = WaitTextEnd(passwordField, passwordField.x + 30);
  Shot("add-page-tabbed");
  EXPECT_GE(passwordEnd, passwordField.x + 30) << "nothing in the password field";
  EXPECT_LT(TextEnd(nameField), nameEnd + 15) << "the password went on in the name field";
  ASSERT_TRUE(WaitDoneEnabled("the typed name"));
  Click(done.cx(), done.cy());

  std::vector<std::string> systems = ReadSavedSystems();
  ASSERT_EQ(systems.size(), 2u);
  EXPECT_EQ(systems[1], Hex(name) + " 0 1") << "the name alone, no password in the file";
  EXPECT_EQ(KeyringPassword(name), "SECRET " + Hex(password));
  ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
  ExpectCleanExit();
}

// A text field holds at most 19,999 8-bit characters (a string's limit): a
// longer paste keeps its first 19,999, as typing them one by one does.
constexpr size_t kFieldChars = 19999;

// 100 KB to paste: 1024 lines, each of 99 letters (a run through a-z and
// A-Z that starts one letter further on each line) and a line feed.
std::string LongClipboard() {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text;
  for (size_t line = 0; line < 1024; ++line) {
    for (size_t i = 0; i < 99; ++i) text += letters[(line + i) % letters.size()];
    text += '\n';
  }
  return text;
}

// Where two long texts first differ, for a message that stays short.
std::string FirstDifference(const std::string& seen, const std::string& wanted) {
  size_t i = 0;
  while (i < seen.size() && i < wanted.size() && seen[i] == wanted[i]) ++i;
  return std::to_string(seen.size()) + " characters, not " + std::to_string(wanted.size()) +
         "; first difference at " + std::to_string(i);
}

// A 100 KB paste (Ctrl+V) into the name field and, after Tab, into the
// password field keeps the window answering the window manager's pings:
// three in a row after each paste, each within 15 s (a paste's cost was
// once the square of its length: minutes without an answer), and both
// fields show what they took. Done saves the first 19,999 characters as
// the name and, in the keyring, as the password.
TEST_F(ViewerWelcomeKeyring, LongPastesIntoTheNameAndPasswordKeepTheWindowAnswering) {
  constexpr int kPings = 3;
  constexpr unsigned kPingMs = 15000;
  const std::string clipboard = LongClipboard();
  ASSERT_EQ(clipboard.size(), 102400u);
  const std::string kept = clipboard.substr(0, kFieldChars);
  ASSERT_NO_FATAL_FAILURE(SetClipboard(clipboard));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitWelcome());
  ASSERT_TRUE(OpenAddPage());
  ASSERT_TRUE(WaitWhiteText(AddPageNote(), "the add page's \"nothing answered\" line"));
  const Box nameField = NameField(), passwordField = PasswordField(), done = DoneButton();
  std::vector<std::string> pongs;
  ASSERT_TRUE(AnswersPings(1, kPingMs, &pongs)) << "no answer before the paste";

  // SDL answers a ping as it reads it from the server, so the first may come
  // back in the same turn of the event loop as the paste; the next ones wait
  // for the turns after it.
  Click(nameField.cx(), nameField.cy());
  Xdo({"key", "--window", m_window, "ctrl+v"});
  long start = NowMs();
  ASSERT_TRUE(AnswersPings(kPings, kPingMs, &pongs))
      << "the name field's paste: " << testing::PrintToString(pongs) << " after " << NowMs() - start
      << " ms";
  // Its text shows across the field.
  EXPECT_GE(WaitTextEnd(nameField, nameField.x + nameField.w - 40), nameField.x + nameField.w - 40)
      << "the pasted name shows";
  Shot("name-pasted");

  Xdo({"key", "--window", m_window, "Tab"});
  Xdo({"key", "--window", m_window, "ctrl+v"});
  start = NowMs();
  ASSERT_TRUE(AnswersPings(kPings, kPingMs, &pongs))
      << "the password field's paste: " << testing::PrintToString(pongs) << " after "
      << NowMs() - start << " ms";
  // Its bullets fill the field.
  const int passwordEnd = WaitTextEnd(passwordField, passwordField.x + passwordField.w - 40);
  Shot("password-pasted");
  EXPECT_GE(passwordEnd, passwordField.x + passwordField.w - 40) << "the pasted password shows";

  ASSERT_TRUE(WaitDoneEnabled("the pasted name"));
  Click(done.cx(), done.cy());
  std::vector<std::string> systems = ReadSavedSystems();
  ASSERT_EQ(systems.size(), 2u);
  EXPECT_EQ(systems[0], "3 1 1");
  std::vector<std::string> record = SplitWords(systems[1]);
  ASSERT_EQ(record.size(), 3u);
  EXPECT_TRUE(record[0] == Hex(kept))
      << "the saved name (hex): " << FirstDifference(record[0], Hex(kept));
  EXPECT_EQ(record[1] + " " + record[2], "0 1") << "no password in the file, saved-password flag";
  const std::string secret = KeyringPassword(kept), wanted = "SECRET " + Hex(kept);
  EXPECT_TRUE(secret == wanted) << "the keyring's password: " << FirstDifference(secret, wanted);
  ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
  ExpectCleanExit();
}

// Nobody answers on the local network: "Configure my System Now" says so
// under the form once its search is over and the name field takes typing
// at once; the scan page says so in its list's place once its search
// window is over. Ctrl+Q then ends the program from the launcher, cleanly.
TEST_F(ViewerWelcomeKeyring, SearchesThatNobodyAnswersSaySoAndCtrlQEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitWelcome());
  ASSERT_TRUE(OpenAddPage());
  ASSERT_TRUE(WaitWhiteText(AddPageNote(), "the add page's \"nothing answered\" line"));
  Shot("add-page-nothing-answered");
  // The name field has the focus: typing lands there without a click.
  const Box nameField = NameField();
  Xdo({"type", "--window", m_window, "--delay", "30", "Lab"});
  EXPECT_GE(WaitTextEnd(nameField, nameField.x + 20), nameField.x + 20) << "the typed name shows";

  const Box scan = ScanButton();
  Click(scan.cx(), scan.cy());
  ASSERT_TRUE(WaitWhiteText(ScanFirstRow(), "the scan page's \"nothing answered\" line"));
  Shot("scan-nothing-answered");

  Xdo({"key", "--window", m_window, "ctrl+q"});
  ExpectCleanExit();
}

// A saved system with its password in the keyring only (file and keyring
// made here as another client would): its row shows LOCAL; a click logs in
// with the keyring's password and starts the viewer's session (8120 and no
// 11; 20000 with the window, scale 150, the inset capability and four
// margins, lo's address); the tree draws; its button reports 20201; the
// close box ends the session and the launcher comes back; a second close
// box ends the program cleanly.
class ViewerSessionKeyring : public ViewerFlowTest {};

TEST_F(ViewerSessionKeyring, RowLogsInTreeButtonThenCloseBoxesEndSessionAndProgram) {
  const std::string name = "Werkstatt", password = "Tanne:19";
  ASSERT_NO_FATAL_FAILURE(WriteSystemsFile(false, {Hex(name) + ":-:1"}));
  ASSERT_NO_FATAL_FAILURE(StoreSavedPassword(name, password));
  ASSERT_NO_FATAL_FAILURE(
      StartController(password, {"--session-id", "7", "--tree", SessionTreeFile()}));
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_NO_FATAL_FAILURE(AnnounceController(name));
  ASSERT_NO_FATAL_FAILURE(Launch());

  const Box row = Row(0);
  ASSERT_TRUE(WaitLocalBadge(row));
  Shot("local");
  Click(row.cx(), row.cy());
  std::string login = Expect("LOGIN ");
  EXPECT_EQ(login.substr(0, 9), "LOGIN ok ") << login;
  std::vector<std::string> start = SplitWords(Expect("VSESSION "));
  // The login's report comes before the session start: 8120 and no 11.
  bool version = false, user = false;
  for (const std::string& l : m_ctl.Seen()) {
    version |= l.rfind("RECV 0 8120 ", 0) == 0;
    user |= l.rfind("RECV 0 11 ", 0) == 0 || l.rfind("USER ", 0) == 0;
  }
  EXPECT_TRUE(version) << "no 8120";
  EXPECT_FALSE(user) << "the viewer sends no 11";
  // VSESSION id session marker, the eleven words (sizes, index, font file,
  // scale twice, 0, 0, build), profiles, digests, address, netmask,
  // capabilities, four margins.
  ASSERT_EQ(start.size(), 24u);
  EXPECT_EQ(start[1], "20000");
  EXPECT_EQ(start[4] + "x" + start[5], std::to_string(kWidth) + "x" + std::to_string(kHeight));
  EXPECT_EQ(start[10] + " " + start[11], "150 150");
  EXPECT_EQ(start[17] + "/" + start[18], "127.0.0.1/255.0.0.0");
  EXPECT_EQ(start[19], "2670078");
  EXPECT_EQ(start[20] + " " + start[21] + " " + start[22] + " " + start[23], "0 0 0 0");

  // controller.py's first screen (tests/peers/session_tree.txt): the
  // launcher cleared (the highlight cursor, resting, shows nothing), a
  // full-window backdrop
  // (32,48,96) with a red rectangle at (100,100,200,100), a button at
  // (500,400,200,100) and a white text in (100,300,400,40).
  ASSERT_NE(Expect("TREE "), "");
  std::vector<std::pair<int, int>> tree = {
      {kWidth / 2, 20}, {kWidth - 20, kHeight - 20}, {150, 150}, {295, 195}};
  for (const auto& p : Grid({100, 300, 240, 40}, 3)) tree.push_back(p);
  ASSERT_TRUE(WaitColours(
      tree,
      [](const std::vector<Rgb>& c) {
        return Near(c[0], 32, 48, 96, 4) && Near(c[1], 32, 48, 96, 4) && Near(c[2], 255, 0, 0, 4) &&
               Near(c[3], 255, 0, 0, 4) && std::any_of(c.begin() + 4, c.end(), White);
      },
      "the controller's first screen"));
  Shot("session");
  Click(600, 450);
  EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 01000000030000000000000000000000");
  Shot("pressed");

  // The first close box ends the session only: the controller sees the link
  // go and the launcher's row (LOCAL again) replaces the tree.
  ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
  ASSERT_NE(Expect("EOF"), "");
  ASSERT_TRUE(WaitLocalBadge(row));
  Shot("launcher-again");
  ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
  ExpectCleanExit();
}

// The system's terminate request during a launcher-started session (SIGTERM
// at logout or from a service manager, SIGINT from a terminal) ends the
// program the orderly way, where the close box would only end the session:
// the shut-down runs, the controller sees the link go, the status is 0 and
// the sanitizers report nothing. The password is kept in the file here.
class ViewerTerminateKeyring : public ViewerFlowTest {};

TEST_F(ViewerTerminateKeyring, TerminateSignalDuringALauncherSessionEndsTheProgram) {
  const std::string name = "Gartenhaus", password = "Birke#42";
  ASSERT_NO_FATAL_FAILURE(WriteSystemsFile(false, {Hex(name) + ":" + Hex(password) + ":1"}));
  ASSERT_NO_FATAL_FAILURE(
      StartController(password, {"--session-id", "7", "--tree", SessionTreeFile()}));
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_NO_FATAL_FAILURE(AnnounceController(name));

  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    ASSERT_NO_FATAL_FAILURE(LogInFromFirstRow());
    ASSERT_NE(Expect("TREE "), "");
    // The controller's backdrop (tests/peers/session_tree.txt) replaced the
    // launcher: the session is on screen.
    ASSERT_TRUE(WaitColours(
        {{kWidth / 2, 20}, {kWidth - 20, kHeight - 20}},
        [](const std::vector<Rgb>& c) {
          return Near(c[0], 32, 48, 96, 4) && Near(c[1], 32, 48, 96, 4);
        },
        "the controller's first screen"));
    Shot(std::string("session-") + (sig == SIGTERM ? "term" : "int"));

    ASSERT_EQ(kill(m_app.Pid(), sig), 0);
    EXPECT_NE(m_app.WaitFor("applicationWillTerminate", kWaitMs), "") << "no orderly shut-down";
    EXPECT_NE(Expect("EOF"), "");
    ExpectCleanExit();
    if (HasFailure()) return;
  }
}

// A launcher-started session ended with Ctrl+Q while its controller reads
// nothing and megabytes of the window's reports (a paste, then Backspaces,
// each the whole long text of the controller's field) wait in the socket:
// the launcher comes back, the controller's connection is reset within a
// second of it and the viewer keeps no socket to it; reading again, the
// controller meets the reset, never an orderly end after part of a frame.
class ViewerPausedKeyring : public ViewerFlowTest {};

TEST_F(ViewerPausedKeyring, CtrlQEndingTheSessionResetsALinkThatStillHoldsReports) {
  const std::string name = "Scheune", password = "Ahorn!7";
  ASSERT_NO_FATAL_FAILURE(WriteSystemsFile(false, {Hex(name) + ":" + Hex(password) + ":1"}));
  ASSERT_NO_FATAL_FAILURE(SetClipboard(e2e::PauseClipboard()));
  ASSERT_NO_FATAL_FAILURE(StartController(password, {"--session-id", "7"}));
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_TRUE(m_ctl.WriteLine("recvhex 64"));
  ASSERT_NO_FATAL_FAILURE(AnnounceController(name));
  ASSERT_NO_FATAL_FAILURE(LogInFromFirstRow());
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(DELETE_CHILDREN, u32(0))"));
  ASSERT_NO_FATAL_FAILURE(SendFrames(e2e::PauseEditTree(20, 180, 760)));
  ASSERT_NO_FATAL_FAILURE(SendFrames(e2e::PauseFocus()));
  ASSERT_NE(Expect(e2e::kPauseFocusReport), "");
  // Away from the field the session shows the bare root, the launcher its
  // sky.
  const std::vector<std::pair<int, int>> away = {{60, 100}, {400, 60}, {740, 150}};
  ASSERT_TRUE(WaitColours(
      away, [](const std::vector<Rgb>& c) { return std::all_of(c.begin(), c.end(), Dark); },
      "the session's screen"));
  Xdo({"key", "--window", m_window, "Right"});

  ASSERT_TRUE(m_ctl.WriteLine("pause"));
  // Nor does it send: nothing left unread on the viewer's side makes its
  // kernel reset the stream at the close by itself.
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 0"));
  Xdo({"key", "--window", m_window, "ctrl+v"});
  Xdo({"key", "--window", m_window, "--delay", "1", "--repeat",
       std::to_string(e2e::kPauseBackspaces), "BackSpace"});
  ASSERT_NO_FATAL_FAILURE(e2e::WaitHeldInTheSocket(m_port, 2 << 20));
  Shot("before-the-end");
  Xdo({"key", "--window", m_window, "ctrl+q"});
  // The key waits behind those the window has not yet taken.
  ASSERT_TRUE(WaitColours(
      away, [](const std::vector<Rgb>& c) { return std::none_of(c.begin(), c.end(), Dark); },
      "the launcher back"));
  e2e::ExpectResetWithinASecond(m_ctl, m_port, NowMs());
  Shot("launcher-again");
  Xdo({"key", "--window", m_window, "ctrl+q"});
  ExpectCleanExit();
}

}  // namespace
