// Font selection and downloads over a real link: the scripted controller
// sends announcements (20156), TrueType chunks (8301, also as the answer to
// the client's 8398), bitmap-font chunks (20123) and measurements (20131); a
// hook hands them to CFontSwitch as the main window's dispatcher does. The
// recording main window checks that every switch happens under the render
// lock.
#include "graphics/fontswitch.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "common/pyref.h"
#include "graphics/fontserver.h"
#include "graphics/ft_fontserver.h"
#include "graphics/graphicshost.h"
#include "graphics/mac_fontserver.h"
#include "graphics/qvfont.h"
#include "linktest.h"
#include "recording_gl.h"
#include "util/qvcritical.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class CFontHost : public CGraphicsHost {
 public:
  CQVCritical* GetRenderLock() override { return &m_render; }
  void AddDIBToGarbage(CDIBDC32*) override {}
  void ReleaseGraphics() override {}
  CResourceManager* GetResourceManager() override { return nullptr; }
  void SetAudioValues(uint32_t a, uint32_t b) override {
    m_audio1 = a;
    m_audio2 = b;
  }
  void SetWindowTitle(const CQVString& title) override {
    CQVString t(title);
    t.ConvertTochar();
    m_title = static_cast<char*>(t);
  }
  void SetFlagsDeepOnRoot(uint32_t bits) override {
    Locked();
    m_flagsDeep |= bits;
    m_redraws++;
  }
  void SetFontKind(uint32_t kind) override {
    Locked();
    m_fontKind = kind;
  }
  void SetStateBit0() override {
    Locked();
    m_state |= 1;
  }
  void Locked() {
    if (m_render.LockCount() == 0) m_unlocked++;
  }

  CQVCritical m_render;
  uint32_t m_audio1 = 0, m_audio2 = 0, m_flagsDeep = 0, m_fontKind = 0, m_state = 0;
  std::string m_title;
  int m_redraws = 0, m_unlocked = 0;
};

class CFontHook : public CMainWndHook {
 public:
  CFontHook(CMainWndHook* inner, CFontSwitch* fonts) : m_inner(inner), m_fonts(fonts) {}
  void OnMessage(CQVMSG* msg) override {
    m_fonts->OnMessage(msg);
    m_inner->OnMessage(msg);
  }
  CSocketSink* GetSink() override { return m_inner->GetSink(); }
  void ShowVersionError() override { m_inner->ShowVersionError(); }

 private:
  CMainWndHook* m_inner;
  CFontSwitch* m_fonts;
};

std::string Hex(const std::string& text) {
  return text.empty() ? "-" : testref::ToHex(text.data(), text.size());
}

uint32_t ByteSum(const std::string& bytes) {
  uint32_t sum = 0;
  for (unsigned char c : bytes) sum += c;
  return sum;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The platform server's fonts: DejaVu and Liberation only, through a
// fontconfig file written once per process before fontconfig is first used
// (the distribution's full configuration leaves allocations behind that the
// leak checker reports).
void UseTestFontConfig() {
  static testref::TempDir* dir = new testref::TempDir;
  static bool done = [] {
    std::string p = dir->File("fonts.conf");
    std::ofstream(p)
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
           "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
           "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
           // The system's metric aliases (Arial as Liberation
           // Sans), so that the platform server's tests run after
           // these in one process find the fonts they find alone.
           "  <include ignore_missing=\"yes\">/etc/fonts/conf.d/30-metric-aliases.conf</include>\n"
           "  <cachedir>"
        << dir->File("cache") << "</cachedir>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", p.c_str(), 1);
    return true;
  }();
  (void)done;
}

class FontLink : public LinkTest {
 protected:
  void SetUp() override {
    UseTestFontConfig();
    LinkTest::SetUp();
    setenv("XDG_CACHE_HOME", m_dir.Path().c_str(), 1);
    m_cache = m_dir.File("ovra");
    mkdir(m_cache.c_str(), 0700);
    mkdir(Font("").c_str(), 0700);
    SetGraphicsHost(&m_host);
    m_hook = new CFontHook(m_main, &m_switch);
    SetMainWndHook(m_hook);
    ASSERT_TRUE(LogIn());
    SetFontServer(CFontServer::CreateFromConfig());
    m_ttf = testref::ReadWholeFile(kDejaVu);
    ASSERT_GT(m_ttf.size(), 1000u);
  }
  void TearDown() override {
    EXPECT_EQ(m_host.m_unlocked, 0);
    m_switch.OnSessionStart();
    delete GetFontServer();
    SetFontServer(nullptr);
    SetGraphicsHost(nullptr);
    SetMainWndHook(m_main);
    delete m_hook;
    unsetenv("XDG_CACHE_HOME");
    LinkTest::TearDown();
  }
  // Commands whose messages (count of them) have all been handled.
  void Send(const std::vector<std::string>& commands, size_t messages = 0) {
    size_t want = m_log.Size() + (messages ? messages : commands.size());
    for (const auto& c : commands) m_peer->Command(c);
    ASSERT_TRUE(PumpUntil(want, 400)) << "not delivered: " << commands.front();
  }
  std::string Announce(const std::string& name, uint32_t sum, const std::string& title = "Home") {
    return "fannounce 7 9 " + Hex(title) + " " + Hex(name) + " " + std::to_string(sum);
  }
  std::string Cached(const std::string& name) const { return m_cache + "/" + name; }
  // Downloaded fonts keep to a folder of their own.
  std::string Font(const std::string& name) const { return m_cache + "/fonts/" + name; }
  // The download's file beside `target` ("<target>.part-" and six
  // characters); "" when there is none.
  static std::string Part(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string prefix = target.substr(slash + 1) + ".part-";
    DIR* d = opendir(target.substr(0, slash).c_str());
    std::string found;
    while (d && found.empty()) {
      dirent* e = readdir(d);
      if (!e) break;
      std::string n = e->d_name;
      if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0)
        found = target.substr(0, slash + 1) + n;
    }
    if (d) closedir(d);
    return found;
  }
  static bool HasPart(const std::string& target) { return !Part(target).empty(); }
  static std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> out;
    DIR* d = opendir(path.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Config() const { return testref::ReadWholeFile(Cached("font.config")); }
  static std::string ConfigBytes(uint32_t kind, const std::string& name) {
    std::string out;
    for (uint32_t v : {kind, (uint32_t)name.size()})
      for (int i = 0; i < 4; i++) out += (char)(v >> (8 * i));
    return out + name;
  }
  // What the client sent the controller since the last call ("RECV handle id
  // hex" and "FONTREQ name" lines). A measurement with an empty answer marks
  // the end: the link keeps the order of what the client sends.
  std::vector<std::string> Sent() {
    Send({"fmeasure 0xFEED 0 0 0"});
    const std::string marker = "RECV 0 20131 edfe00000000000000000000";
    std::vector<std::string> out;
    for (;;) {
      std::string line = m_peer->Next();
      if (line.empty()) {
        ADD_FAILURE() << "no end marker from the controller";
        break;
      }
      if (line == marker) break;
      if (line.rfind("RECV ", 0) == 0 || line.rfind("FONTREQ ", 0) == 0) out.push_back(line);
    }
    return out;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  uint32_t Kind() { return GetFontServer() ? GetFontServer()->GetKind() : 99; }

  testref::TempDir m_dir;
  std::string m_cache;
  std::string m_ttf;
  CFontHost m_host;
  CFontSwitch m_switch;
  CFontHook* m_hook = nullptr;
  glrec::RecordingGL m_gl;
};

TEST_F(FontLink, StartUpChoiceFollowsFontConfig) {
  auto make = [] {
    delete GetFontServer();
    SetFontServer(CFontServer::CreateFromConfig());
    return GetFontServer();
  };
  EXPECT_NE(dynamic_cast<CmacFontServer*>(make()), nullptr);  // no font.config
  WriteFile(Font("house.ttf"), m_ttf);
  WriteFile(Font("empty.ttf"), "");
  WriteFile(m_dir.File("outside.ttf"), m_ttf);
  struct Case {
    uint32_t kind;
    std::string name;
    bool trueType;
  };
  const Case cases[] = {
      {1, "house.ttf", true},    {0, "house.ttf", false}, {2, "house.ttf", false},
      {1, "missing.ttf", false}, {1, "empty.ttf", false}, {1, "../outside.ttf", false},
      {1, "/etc/passwd", false}, {1, "", false},          {1, "..", false},
  };
  for (const Case& c : cases) {
    WriteFile(Cached("font.config"), ConfigBytes(c.kind, c.name));
    CFontServer* fs = make();
    EXPECT_EQ(dynamic_cast<CFT_FontServer*>(fs) != nullptr, c.trueType) << c.kind << " " << c.name;
    if (c.trueType) EXPECT_TRUE(fs->IsFont(CQVString(Font("house.ttf").c_str())));
  }
  WriteFile(Cached("font.config"), "\x01\0\0");  // cut short
  EXPECT_NE(dynamic_cast<CmacFontServer*>(make()), nullptr);
  // What WriteFontConfig writes, the start-up choice reads.
  ASSERT_TRUE(CFontServer::WriteFontConfig(1, CQVString("house.ttf")));
  EXPECT_EQ(Config(), ConfigBytes(1, "house.ttf"));
  EXPECT_NE(dynamic_cast<CFT_FontServer*>(make()), nullptr);
  EXPECT_FALSE(Exists(Cached("font.config.tmp")));
}

TEST_F(FontLink, FileHelpersCheckNames) {
  WriteFile(Font("a.ttf"), std::string("\x01\xff\x10", 3));
  EXPECT_EQ(CFontServer::GetFileByteSum(CQVString("a.ttf")), 0x110u);
  EXPECT_EQ(CFontServer::GetFileByteSum(CQVString("none.ttf")), 0u);
  WriteFile(Font("big.bin"), std::string(70000, '\xff'));
  EXPECT_EQ(CFontServer::GetFileByteSum(CQVString("big.bin")), 70000u * 255);
  for (const char* bad : {"", ".", "..", "../a.ttf", "a/b", "/abs"})
    EXPECT_EQ(CFontServer::GetTempPath(CQVString(bad)).GetLength(), 0) << bad;
  EXPECT_EQ(CFontServer::GetTempPath(CQVString(std::string(256, 'n').c_str())).GetLength(), 0);
  EXPECT_GT(CFontServer::GetTempPath(CQVString(std::string(255, 'n').c_str())).GetLength(), 0);
  CQVString path = CFontServer::GetFontFilePath();
  path.ConvertTochar();
  EXPECT_EQ(std::string(static_cast<char*>(path)), Cached("ZELVIEWER.FONT"));
}

TEST_F(FontLink, AnnouncementWithZeroSumGoesBackToThePlatformServer) {
  WriteFile(Font("house.ttf"), m_ttf);
  Send({Announce("house.ttf", ByteSum(m_ttf), "Villa")});
  ASSERT_EQ(Kind(), 1u);
  EXPECT_EQ(m_host.m_audio1, 7u);
  EXPECT_EQ(m_host.m_audio2, 9u);
  EXPECT_EQ(m_host.m_title, "Villa");
  EXPECT_EQ(Config(), ConfigBytes(1, "house.ttf"));
  Send({Announce("house.ttf", 0)});
  EXPECT_NE(dynamic_cast<CmacFontServer*>(GetFontServer()), nullptr);
  EXPECT_EQ(Config(), ConfigBytes(0, ""));
  // While the platform server runs only the file is rewritten.
  CFontServer* mac = GetFontServer();
  unlink(Cached("font.config").c_str());
  Send({Announce("house.ttf", 0)});
  EXPECT_EQ(GetFontServer(), mac);
  EXPECT_EQ(Config(), ConfigBytes(0, ""));
}

TEST_F(FontLink, EqualSumSwitchesOnceAndRedrawsUnderTheLock) {
  WriteFile(Font("house.ttf"), m_ttf);
  Send({Announce("house.ttf", ByteSum(m_ttf))});
  CFontServer* ft = GetFontServer();
  ASSERT_NE(dynamic_cast<CFT_FontServer*>(ft), nullptr);
  EXPECT_EQ(m_host.m_redraws, 1);
  EXPECT_EQ(m_host.m_flagsDeep, 0x10200u);
  // The same file again changes nothing.
  Send({Announce("house.ttf", ByteSum(m_ttf))});
  EXPECT_EQ(GetFontServer(), ft);
  EXPECT_EQ(m_host.m_redraws, 1);
  EXPECT_EQ(Count(Sent(), "FONTREQ"), 0);
  // A local file that is not a font falls back to the platform server.
  WriteFile(Font("junk.ttf"), "no font here");
  Send({Announce("junk.ttf", ByteSum("no font here"))});
  EXPECT_NE(dynamic_cast<CmacFontServer*>(GetFontServer()), nullptr);
  EXPECT_EQ(m_host.m_redraws, 2);
  EXPECT_EQ(Config(), ConfigBytes(1, "house.ttf"));
}

TEST_F(FontLink, DifferentSumDownloadsOnceThenSwitchesAndReports) {
  const size_t chunk = 40000;
  const size_t chunks = (m_ttf.size() + chunk - 1) / chunk;
  // An older file of that name, mapped by nobody, is replaced only when the
  // new one is complete.
  WriteFile(Font("house.ttf"), "old");
  m_peer->Command("fontfile " + std::string(kDejaVu) + " " + std::to_string(chunk) + " 1");
  Send({Announce("house.ttf", ByteSum(m_ttf))}, 2);  // the announcement and one chunk
  std::vector<std::string> sent = Sent();
  ASSERT_EQ(Count(sent, "FONTREQ " + Hex("house.ttf")), 1);
  EXPECT_EQ(testref::ReadWholeFile(Font("house.ttf")), "old");
  EXPECT_TRUE(HasPart(Font("house.ttf")));
  // A second announcement during the download sends no second request.
  Send({Announce("house.ttf", ByteSum(m_ttf))});
  EXPECT_EQ(Count(Sent(), "FONTREQ"), 0);
  // The rest of the file, as the controller would send it.
  std::vector<std::string> rest;
  for (size_t i = 1; i < chunks; i++)
    rest.push_back(
        "ttfchunk " + std::to_string(m_ttf.size()) + " " +
        testref::ToHex(m_ttf.data() + i * chunk, std::min(chunk, m_ttf.size() - i * chunk)));
  Send(rest);
  ASSERT_NE(dynamic_cast<CFT_FontServer*>(GetFontServer()), nullptr);
  EXPECT_TRUE(GetFontServer()->IsFont(CQVString(Font("house.ttf").c_str())));
  EXPECT_EQ(testref::ReadWholeFile(Font("house.ttf")), m_ttf);
  EXPECT_FALSE(HasPart(Font("house.ttf")));
  EXPECT_EQ(m_host.m_flagsDeep, 0x10200u);
  sent = Sent();
  EXPECT_EQ(Count(sent, "RECV 0 20238 "), 1);
  // The config is written by the next announcement with the same sum.
  EXPECT_FALSE(Exists(Cached("font.config")));
  Send({Announce("house.ttf", ByteSum(m_ttf))});
  EXPECT_EQ(Config(), ConfigBytes(1, "house.ttf"));
}

TEST_F(FontLink, WholeDownloadFromTheResponder) {
  m_peer->Command("fontfile " + std::string(kDejaVuBold) + " 65536");
  std::string bold = testref::ReadWholeFile(kDejaVuBold);
  size_t chunks = (bold.size() + 65535) / 65536;
  Send({Announce("bold.ttf", ByteSum(bold))}, 1 + chunks);
  ASSERT_NE(dynamic_cast<CFT_FontServer*>(GetFontServer()), nullptr);
  EXPECT_EQ(CFontServer::GetFileByteSum(CQVString("bold.ttf")), ByteSum(bold));
  EXPECT_EQ(Count(Sent(), "RECV 0 20238 "), 1);
  // The new server measures with the downloaded face.
  EXPECT_GT(ExtentWidth(GetFontServer()->GetTextExtent(20, 0, CQVString("Hall"), 2, 0, 1, nullptr)),
            0u);
}

// A hostile controller names its font after the client's own files, and
// links planted where the download files once had fixed names point outside
// the cache: every file of the client's and the link targets keep their
// bytes, and the fonts land in the fonts folder.
TEST_F(FontLink, FontNamedAfterAClientFileOrALinkChangesNoOtherFile) {
  testref::TempDir outside;
  const std::string victim = outside.File("victim");
  WriteFile(victim, "precious");
  const char* const own[] = {"servers.txt",   "servers.conf", "font.config",   "version.info",
                             "mysystems.dat", "passcode.dat", "passwords.dat", "ZELVIEWER.FONT"};
  for (const char* name : own) WriteFile(Cached(name), std::string("own ") + name);
  for (const char* link : {"ZELVIEWER.FONT.part", "fonts/servers.txt.part", "fonts/evil.ttf.part"})
    ASSERT_EQ(symlink(victim.c_str(), Cached(link).c_str()), 0) << link;
  std::string bold = testref::ReadWholeFile(kDejaVuBold);
  const size_t chunks = (bold.size() + 65535) / 65536;
  for (const char* name : {"servers.txt", "font.config", "mysystems.dat", "evil.ttf"}) {
    SCOPED_TRACE(name);
    m_peer->Command("fontfile " + std::string(kDejaVuBold) + " 65536");
    Send({Announce(name, ByteSum(bold))}, 1 + chunks);
    EXPECT_EQ(Count(Sent(), "RECV 0 20238 "), 1);
    EXPECT_EQ(testref::ReadWholeFile(Font(name)), bold);
    ASSERT_NE(dynamic_cast<CFT_FontServer*>(GetFontServer()), nullptr);
  }
  // The bitmap font's download does not follow the link at its old name.
  Send({"bfont 4 0 00112233"});
  for (const char* name : own)
    if (std::string(name) != "font.config" && std::string(name) != "ZELVIEWER.FONT")
      EXPECT_EQ(testref::ReadWholeFile(Cached(name)), std::string("own ") + name) << name;
  EXPECT_EQ(testref::ReadWholeFile(Cached("ZELVIEWER.FONT")), std::string("\x00\x11\x22\x33", 4));
  // font.config is the client's record of the chosen font, not the font.
  Send({Announce("evil.ttf", ByteSum(bold))});
  EXPECT_EQ(Config(), ConfigBytes(1, "evil.ttf"));
  EXPECT_EQ(testref::ReadWholeFile(victim), "precious");
  struct stat st;
  for (const char* link :
       {"ZELVIEWER.FONT.part", "fonts/servers.txt.part", "fonts/evil.ttf.part"}) {
    ASSERT_EQ(lstat(Cached(link).c_str(), &st), 0) << link;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(ListFolder(outside.Path()), std::vector<std::string>{"victim"});
}

TEST_F(FontLink, StalledDownloadIsAbandonedByANewSessionOrAnotherFile) {
  m_peer->Command("fontfile " + std::string(kDejaVu) + " 30000 2");
  Send({Announce("a.ttf", ByteSum(m_ttf))}, 3);
  EXPECT_EQ(Count(Sent(), "FONTREQ " + Hex("a.ttf")), 1);
  EXPECT_TRUE(GetFontServer()->IsDownloading());
  // Another file: the stalled download goes, the new one is requested.
  Send({Announce("b.ttf", ByteSum(m_ttf))}, 3);
  EXPECT_EQ(Count(Sent(), "FONTREQ " + Hex("b.ttf")), 1);
  EXPECT_FALSE(HasPart(Font("a.ttf")));
  EXPECT_TRUE(HasPart(Font("b.ttf")));
  // A new session ends it too; the same file is then asked for again.
  m_switch.OnSessionStart();
  EXPECT_FALSE(GetFontServer()->IsDownloading());
  EXPECT_FALSE(HasPart(Font("b.ttf")));
  EXPECT_FALSE(Exists(Font("b.ttf")));
  m_peer->Command("fontfile " + std::string(kDejaVu) + " 300000");
  Send({Announce("b.ttf", ByteSum(m_ttf))}, 1 + (m_ttf.size() + 299999) / 300000);
  EXPECT_EQ(Count(Sent(), "FONTREQ " + Hex("b.ttf")), 1);
  EXPECT_NE(dynamic_cast<CFT_FontServer*>(GetFontServer()), nullptr);
  EXPECT_EQ(testref::ReadWholeFile(Font("b.ttf")), m_ttf);
}

TEST_F(FontLink, BadChunksAndBadNamesChangeNothing) {
  // Names that are not plain file names: no request, no file.
  for (const char* bad : {"../evil.ttf", "a/b.ttf", "..", "."}) {
    Send({Announce(bad, 1234)});
    EXPECT_FALSE(GetFontServer()->IsDownloading()) << bad;
  }
  EXPECT_EQ(Count(Sent(), "FONTREQ"), 0);
  EXPECT_FALSE(Exists(m_dir.File("evil.ttf")));
  // Chunks from another handle are ignored; a chunk claiming more than its
  // message abandons the download.
  Send({Announce("c.ttf", 1234)});
  ASSERT_TRUE(GetFontServer()->IsDownloading());
  Send({"ttfchunk 8 00112233 4 0x123"});
  EXPECT_TRUE(GetFontServer()->IsDownloading());
  ASSERT_TRUE(HasPart(Font("c.ttf")));
  EXPECT_EQ(testref::ReadWholeFile(Part(Font("c.ttf"))), "");
  Send({"ttfchunk 8 00112233 5000"});
  EXPECT_FALSE(GetFontServer()->IsDownloading());
  EXPECT_FALSE(HasPart(Font("c.ttf")));
  // A chunk with no download running is ignored.
  Send({"ttfchunk 4 00112233"});
  EXPECT_NE(dynamic_cast<CmacFontServer*>(GetFontServer()), nullptr);
  // A completed download that is no font: the platform server takes over.
  Send({Announce("d.ttf", 1234), "ttfchunk 4 00112233"});
  EXPECT_NE(dynamic_cast<CmacFontServer*>(GetFontServer()), nullptr);
  EXPECT_EQ(Count(Sent(), "RECV 0 20238 "), 1);
  EXPECT_EQ(m_host.m_redraws, 1);
}

TEST_F(FontLink, BitmapFontDownloadSwitchesToTheBitmapServer) {
  std::string file =
      testref::RunPython("import sys\nsys.path.insert(0, '" + std::string(OVRA_SOURCE_DIR) +
                         "/tests/graphics')\nfrom qvfontref import *\n"
                         "sys.stdout.write(font_file([(12, 2), (20, 1)]).hex())\n");
  std::vector<unsigned char> bytes = testref::FromHex(file);
  ASSERT_GT(bytes.size(), 100u);
  const size_t n = bytes.size(), half = n / 2;
  auto chunk = [&](size_t off, size_t len, const std::string& extra = "") {
    return "bfont " + std::to_string(n) + " " + std::to_string(off) + " " +
           testref::ToHex(bytes.data() + off, len) + extra;
  };
  WriteFile(Cached("ZELVIEWER.FONT"), "previous");
  Send({chunk(0, half)});
  EXPECT_TRUE(m_switch.IsBitmapDownloadOpen());
  EXPECT_EQ(testref::ReadWholeFile(Cached("ZELVIEWER.FONT")), "previous");
  // Restarted at offset 0: the file starts afresh.
  Send({chunk(0, 10), chunk(10, half - 10)});
  // An offset other than the bytes received abandons the download.
  Send({chunk(half + 1, n - half - 1)});
  EXPECT_FALSE(m_switch.IsBitmapDownloadOpen());
  EXPECT_EQ(testref::ReadWholeFile(Cached("ZELVIEWER.FONT")), "previous");
  EXPECT_EQ(Kind(), 0u);
  // A chunk longer than its message abandons it as well.
  Send({chunk(0, half), chunk(half, 4, " 999999")});
  EXPECT_FALSE(m_switch.IsBitmapDownloadOpen());
  EXPECT_FALSE(HasPart(Cached("ZELVIEWER.FONT")));
  // Complete.
  Send({chunk(0, half), chunk(half, n - half)});
  EXPECT_FALSE(m_switch.IsBitmapDownloadOpen());
  CQVFontServer* qv = dynamic_cast<CQVFontServer*>(GetFontServer());
  ASSERT_NE(qv, nullptr);
  EXPECT_EQ(qv->GetFontCount(), 2);
  EXPECT_EQ(m_host.m_fontKind, 2u);
  EXPECT_EQ(m_host.m_state & 1, 1u);
  // A file that does not load: the platform server, font kind 1.
  Send({"bfont 6 0 000000000000"});
  EXPECT_NE(dynamic_cast<CmacFontServer*>(GetFontServer()), nullptr);
  EXPECT_EQ(m_host.m_fontKind, 1u);
  // Totals and offsets near 4 GiB sum in 64 bits: this chunk does not end it.
  Send({"bfont 0xFFFFFFFF 0 00112233"});
  EXPECT_TRUE(m_switch.IsBitmapDownloadOpen());
  m_switch.OnSessionStart();
  EXPECT_FALSE(m_switch.IsBitmapDownloadOpen());
  EXPECT_FALSE(HasPart(Cached("ZELVIEWER.FONT")));
}

TEST_F(FontLink, MeasurementAnswersCarryOneWidthPerStringRead) {
  WriteFile(Font("house.ttf"), m_ttf);
  Send({Announce("house.ttf", ByteSum(m_ttf))});
  CFT_FontServer* ft = dynamic_cast<CFT_FontServer*>(GetFontServer());
  ASSERT_NE(ft, nullptr);
  auto width = [&](CFontServer* fs, const char* text) {
    return ExtentWidth(fs->GetTextExtent(18, 0, CQVString(text), 2, 0, 1, nullptr));
  };
  auto word = [](uint32_t v) { return testref::ToHex(&v, 4); };
  Send({"fmeasure 5 6 18 3 " + Hex("Hall") + " " + Hex("") + " " + Hex("Porch light")});
  std::vector<std::string> sent = Sent();
  ASSERT_EQ(Count(sent, "RECV 0 20131 "), 1);
  std::string want = word(5) + word(6) + word(3) + word(width(ft, "Hall")) + word(0) +
                     word(width(ft, "Porch light"));
  EXPECT_EQ(sent.back(), "RECV 0 20131 " + want);
  // Count 0; and a count larger than the strings present.
  Send({"fmeasure 1 2 18 0", "fmeasure 3 4 18 5 " + Hex("Hall")});
  sent = Sent();
  ASSERT_EQ(Count(sent, "RECV 0 20131 "), 2);
  EXPECT_EQ(sent[sent.size() - 2], "RECV 0 20131 " + word(1) + word(2) + word(0));
  EXPECT_EQ(sent.back(), "RECV 0 20131 " + word(3) + word(4) + word(1) + word(width(ft, "Hall")));
  // A server that measures 0: non-empty strings are measured again by the
  // platform server, empty ones stay 0.
  delete GetFontServer();
  SetFontServer(new CFontServer);
  CmacFontServer mac;
  Send({"fmeasure 8 9 18 2 " + Hex("Hall") + " " + Hex("")});
  sent = Sent();
  ASSERT_GT(width(&mac, "Hall"), 0u);
  EXPECT_EQ(sent.back(),
            "RECV 0 20131 " + word(8) + word(9) + word(2) + word(width(&mac, "Hall")) + word(0));
}

}  // namespace
