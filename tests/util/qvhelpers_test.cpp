// Directory listing and file-system helpers, run in a private temporary
// folder.
#include "util/qvhelpers.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/pyref.h"

namespace {

using testref::TempDir;

std::string N(CQVString s) {
  return std::string((const char*)s);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : (mode_t)-1;
}

std::set<std::string> List(const std::string& dir, const char* pattern, uint32_t options = 0,
                           bool filesOnly = false) {
  CQVFileFinder f(dir.c_str(), pattern, options);
  CQVFileEntry e;
  std::set<std::string> names;
  while (filesOnly ? f.FindNextFile(&e) : f.FindNext(&e)) names.insert(e.name);
  return names;
}

// Folder permissions do not bind root, and CI runs as root: there the check
// runs in a child that owns the temporary tree and has dropped to "nobody".
// `check` returns whether the expectation held.
template <class F>
bool AsPlainUser(const TempDir& t, F check) {
  if (geteuid() != 0) return check();
  pid_t pid = fork();
  if (pid == 0) {
    auto own = [](const char* path, const struct stat*, int, struct FTW*) {
      return lchown(path, 65534, 65534);
    };
    bool ok = nftw(t.Path().c_str(), own, 16, FTW_PHYS) == 0 && setgid(65534) == 0 &&
              setuid(65534) == 0 && check();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ------------------------------------------------------------ paths

TEST(FsHelpers, FixPath) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\b//c", "a/b/c"}, {"\\\\server\\\\share/", "/server/share/"}, {"///", "/"}, {"", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    CQVString p(c.in);
    EXPECT_TRUE(FixPath(p));
    EXPECT_EQ(p.Type(), CQVString::TYPE_CHAR);
    EXPECT_EQ(N(p), c.out) << c.in;
  }
  CQVString wide(L"x\\\\y\u00e9");
  EXPECT_TRUE(FixPath(wide));
  EXPECT_EQ(wide.Type(), CQVString::TYPE_CHAR);
  EXPECT_EQ(N(wide), "x/y\xe9");
  // No 8-bit form: refused, left as it was.
  CQVString euro(L"a\\\u20ac");
  EXPECT_FALSE(FixPath(euro));
  EXPECT_EQ(euro.Type(), CQVString::TYPE_WCHAR);
  EXPECT_EQ(euro.GetLength(), 3);
}

TEST(FsHelpers, ExistsDeleteRename) {
  TempDir t;
  WriteText(t.File("f"), "x");
  mkdir(t.File("d").c_str(), 0700);
  std::string backslashed = t.Path() + "\\\\f";
  EXPECT_TRUE(FileExists(backslashed.c_str()));
  EXPECT_TRUE(FileExists(t.File("d").c_str()));
  EXPECT_FALSE(FileExists(t.File("missing").c_str()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(L"\u20ac"));
  EXPECT_TRUE(DirectoryExists(t.File("d").c_str()));
  EXPECT_FALSE(DirectoryExists(t.File("f").c_str()));
  EXPECT_FALSE(DirectoryExists(t.File("missing").c_str()));

  EXPECT_TRUE(RenameFile(t.File("f").c_str(), t.File("g").c_str()));
  EXPECT_FALSE(Exists(t.File("f")));
  EXPECT_EQ(ReadText(t.File("g")), "x");
  EXPECT_FALSE(RenameFile(t.File("f").c_str(), t.File("h").c_str()));
  EXPECT_TRUE(DeleteFile(t.File("g").c_str()));
  EXPECT_FALSE(Exists(t.File("g")));
  EXPECT_FALSE(DeleteFile(t.File("g").c_str()));
  EXPECT_FALSE(DeleteFile(t.File("d").c_str()));  // not a file
}

TEST(FsHelpers, StringToInt) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"42", 42},
      {"  -7x", -7},
      {"", 0},
      {"abc", 0},
      {"+13", 13},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(StringToInt(c.text), c.value) << c.text;
  EXPECT_EQ(StringToInt(L"123"), 123);
}

// ------------------------------------------------------------ finder

class FinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"A.RES", "a.resx", "mycache.dat", "noext", "b.txt", "cache"})
      WriteText(t.File(n), "12345");
    mkdir(t.File("sub.res").c_str(), 0700);
  }
  TempDir t;
};

TEST_F(FinderTest, Patterns) {
  using S = std::set<std::string>;
  const S all = {".", "..", "A.RES", "a.resx", "mycache.dat", "noext", "b.txt", "cache", "sub.res"};
  const struct {
    const char* pattern;
    S any;    // FindNext
    S files;  // FindNextFile
  } cases[] = {
      {"*.res", {"A.RES", "a.resx", "sub.res"}, {"A.RES", "a.resx"}},
      {"cache.*", {"mycache.dat"}, {"mycache.dat"}},
      {"CACHE.DAT", {"mycache.dat"}, {"mycache.dat"}},
      {"res.*", {}, {}},  // "res" lies after the last '.'
      {"*.*", all, {"A.RES", "a.resx", "mycache.dat", "noext", "b.txt", "cache"}},
      {"*", all, {"A.RES", "a.resx", "mycache.dat", "noext", "b.txt", "cache"}},
      {".res", all, {"A.RES", "a.resx", "mycache.dat", "noext", "b.txt", "cache"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(List(t.Path(), c.pattern), c.any) << c.pattern;
    EXPECT_EQ(List(t.Path(), c.pattern, 0, true), c.files) << c.pattern;
  }
}

TEST_F(FinderTest, TrailingSeparatorsAndFullPath) {
  for (std::string dir : {t.Path(), t.Path() + "/", t.Path() + "//\\\\"}) {
    EXPECT_EQ(List(dir, "*.dat"), std::set<std::string>{"mycache.dat"}) << dir;
    CQVFileFinder f(dir.c_str(), "*.dat", 0);
    CQVFileEntry e;
    ASSERT_TRUE(f.FindNext(&e));
    EXPECT_EQ(N(f.GetFullPath(&e)), t.Path() + "/mycache.dat");
    EXPECT_FALSE(f.FindNext(&e));
    EXPECT_FALSE(f.FindNext(&e));  // stays finished
    EXPECT_EQ(N(f.GetFullPath(nullptr)), "");
  }
  CQVFileFinder root("/", "*", 0);
  CQVFileEntry e;
  while (root.FindNext(&e) && !e.IsFile()) {
  }
  std::string full = N(root.GetFullPath(&e));
  EXPECT_EQ(full.rfind("/", 0), 0u);
  EXPECT_NE(full.substr(0, 2), "//");
}

TEST_F(FinderTest, SizeAndTime) {
  // 2021-03-04 05:06:07 UTC
  struct timespec times[2] = {{1614834367, 0}, {1614834367, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, t.File("b.txt").c_str(), times, 0), 0);
  const struct {
    uint32_t options;
    uint32_t size;
    int year;
  } cases[] = {{0, 0, 0}, {CQVFileFinder::OPT_SIZE, 5, 0}, {CQVFileFinder::OPT_TIME, 5, 121}};
  for (const auto& c : cases) {
    CQVFileFinder f(t.Path().c_str(), "b.txt", c.options);
    CQVFileEntry e;
    ASSERT_TRUE(f.FindNextFile(&e));
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.modified.tm_year, c.year);
    if (c.options & CQVFileFinder::OPT_TIME) {
      EXPECT_EQ(e.modified.tm_mon, 2);
      EXPECT_EQ(e.modified.tm_mday, 4);
      EXPECT_EQ(e.modified.tm_hour, 5);
      EXPECT_EQ(e.modified.tm_min, 6);
      EXPECT_EQ(e.modified.tm_sec, 7);
    }
  }
}

TEST_F(FinderTest, MissingDirectoryFindsNothing) {
  CQVFileFinder f(t.File("nope").c_str(), "*", CQVFileFinder::OPT_TIME);
  CQVFileEntry e;
  EXPECT_FALSE(f.FindNext(&e));
  EXPECT_FALSE(f.FindNextFile(&e));
  EXPECT_TRUE(List(t.File("A.RES"), "*").empty());  // a file, not a directory
}

// ------------------------------------------------------------ copy

// Sets a user attribute; false when the file system refuses user.* names.
bool SetUserXattr(const std::string& path, const char* name, const std::string& value) {
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

std::string GetXattr(const std::string& path, const char* name) {
  char buf[256];
  ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? "<missing>" : std::string(buf, (size_t)n);
}

TEST(FsHelpers, CopyFileCopiesDataAttributesAndMode) {
  TempDir t;
  std::string data;
  for (int i = 0; i < 200000; i++) data += (char)(i * 7);  // spans several reads
  WriteText(t.File("src"), data);
  const std::string binary("v\0al", 4);
  if (!SetUserXattr(t.File("src"), "user.origin", "controller") ||
      !SetUserXattr(t.File("src"), "user.binary", binary)) {
    GTEST_SKIP() << "the file system under " << t.Path()
                 << " refuses user.* extended attributes (errno " << errno << ")";
  }
  chmod(t.File("src").c_str(), 0640);
  WriteText(t.File("dst"), "old contents");

  ASSERT_TRUE(CopyFile(t.File("src").c_str(), t.File("dst").c_str()));
  EXPECT_EQ(ReadText(t.File("dst")), data);
  EXPECT_EQ(GetXattr(t.File("dst"), "user.origin"), "controller");
  EXPECT_EQ(GetXattr(t.File("dst"), "user.binary"), binary);
  EXPECT_EQ(ModeOf(t.File("dst")), 0640u);

  // A read-only source still gets its attributes copied.
  chmod(t.File("src").c_str(), 0400);
  ASSERT_TRUE(CopyFile(t.File("src").c_str(), t.File("ro").c_str()));
  EXPECT_EQ(GetXattr(t.File("ro"), "user.origin"), "controller");
  EXPECT_EQ(ModeOf(t.File("ro")), 0400u);
}

TEST(FsHelpers, CopyFileReportsFailure) {
  TempDir t;
  WriteText(t.File("src"), "data");
  WriteText(t.File("dst"), "keep");
  mkdir(t.File("dir").c_str(), 0700);
  const struct {
    std::string from, to;
  } cases[] = {
      {t.File("missing"), t.File("dst")},   // missing source
      {t.File("dir"), t.File("dst")},       // source is a directory
      {t.File("src"), t.File("none/dst")},  // destination folder missing
      {t.File("src"), t.File("dst/x")},     // destination folder is a file
      {t.File("src"), t.File("dir")},       // destination is a directory
      {t.File("src"), ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(CopyFile(c.from.c_str(), c.to.c_str())) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadText(t.File("dst")), "keep");
  EXPECT_TRUE(DirectoryExists(t.File("dir").c_str()));
  // Nothing half-written is left behind.
  EXPECT_EQ(List(t.Path(), "*", 0, true), (std::set<std::string>{"src", "dst"}));
}

TEST(FsHelpers, CopyFileIntoLockedFolderFails) {
  TempDir t;
  WriteText(t.File("src"), "data");
  mkdir(t.File("locked").c_str(), 0500);
  EXPECT_TRUE(AsPlainUser(t, [&] {
    return !CopyFile(t.File("src").c_str(), t.File("locked/dst").c_str()) &&
           !Exists(t.File("locked/dst"));
  }));
  chmod(t.File("locked").c_str(), 0700);
}

// ------------------------------------------------------------ permissions

TEST(FsHelpers, MakeWritableAddsOwnerWriteOnly) {
  TempDir t;
  WriteText(t.File("f"), "x");
  chmod(t.File("f").c_str(), 0444);
  EXPECT_TRUE(MakeWritable(t.File("f").c_str()));
  EXPECT_EQ(ModeOf(t.File("f")), 0644u);
  EXPECT_FALSE(MakeWritable(t.File("missing").c_str()));
}

TEST(FsHelpers, CreateDirectoryIsPrivateAndAnnounced) {
  TempDir t;
  std::string dir = t.File("new dir");
  // Capture fd 1 into a file while the directory is created; a permissive
  // umask must not widen the mode.
  fflush(stdout);
  int saved = dup(1);
  int out = open(t.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  close(out);
  mode_t oldMask = umask(0);
  int made = CreateDirectory(dir.c_str());
  int again = CreateDirectory(dir.c_str());
  int nested = CreateDirectory((dir + "/a/b").c_str());  // parent missing
  umask(oldMask);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);

  EXPECT_TRUE(made);
  EXPECT_FALSE(again);
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_FALSE(nested);
  // The line is printed whether or not the directory could be made.
  EXPECT_EQ(ReadText(t.File("stdout")), "Creating Dir: " + dir + "\nCreating Dir: " + dir +
                                            "\nCreating Dir: " + dir + "/a/b\n");
}

// ------------------------------------------------------------ tree removal

TEST(FsHelpers, RemoveDirectoryTreeRemovesExactlyThatTree) {
  TempDir t;
  // Siblings whose names are parts of the removed one's name survive.
  std::string tree = t.File("t d'\"q");
  for (const char* n : {"t", "d'\"q", "t d'\"q x"}) mkdir(t.File(n).c_str(), 0700);
  // Outside targets of links placed inside the tree.
  mkdir(t.File("outside").c_str(), 0700);
  WriteText(t.File("outside/keep"), "keep");
  WriteText(t.File("outside-file"), "keep");

  mkdir(tree.c_str(), 0700);
  mkdir((tree + "/a").c_str(), 0700);
  mkdir((tree + "/a/b").c_str(), 0700);
  WriteText(tree + "/a/b/f", "x");
  WriteText(tree + "/top", "x");
  ASSERT_EQ(symlink(t.File("outside").c_str(), (tree + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(t.File("outside-file").c_str(), (tree + "/a/filelink").c_str()), 0);
  ASSERT_EQ(symlink("dangling-target", (tree + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0600), 0);

  EXPECT_TRUE(RemoveDirectoryTree(tree.c_str()));
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(ReadText(t.File("outside/keep")), "keep");
  EXPECT_EQ(ReadText(t.File("outside-file")), "keep");
  for (const char* n : {"t", "d'\"q", "t d'\"q x"}) EXPECT_TRUE(Exists(t.File(n))) << n;
}

TEST(FsHelpers, RemoveDirectoryTreeRefusesLinksAndMissingPaths) {
  TempDir t;
  mkdir(t.File("target").c_str(), 0700);
  WriteText(t.File("target/keep"), "keep");
  ASSERT_EQ(symlink(t.File("target").c_str(), t.File("link").c_str()), 0);
  WriteText(t.File("file"), "x");

  for (std::string p : {t.File("link"), t.File("link") + "/", t.File("link") + "//",
                        t.File("missing"), t.File("file"), std::string()}) {
    EXPECT_FALSE(RemoveDirectoryTree(p.c_str())) << p;
  }
  EXPECT_EQ(ReadText(t.File("target/keep")), "keep");
  EXPECT_TRUE(Exists(t.File("link")));
  EXPECT_TRUE(Exists(t.File("file")));

  // A trailing slash on a real directory is fine.
  mkdir(t.File("plain").c_str(), 0700);
  EXPECT_TRUE(RemoveDirectoryTree((t.File("plain") + "/").c_str()));
  EXPECT_FALSE(Exists(t.File("plain")));
}

TEST(FsHelpers, RemoveDirectoryTreeReportsAStuckChild) {
  TempDir t;
  // A child that cannot be removed makes the whole call fail.
  mkdir(t.File("stuck").c_str(), 0700);
  mkdir(t.File("stuck/ro").c_str(), 0700);
  WriteText(t.File("stuck/ro/f"), "x");
  chmod(t.File("stuck/ro").c_str(), 0500);
  EXPECT_TRUE(AsPlainUser(t, [&] {
    return !RemoveDirectoryTree(t.File("stuck").c_str()) && Exists(t.File("stuck/ro/f"));
  }));
  chmod(t.File("stuck/ro").c_str(), 0700);
}

}  // namespace
