#include "platform/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/pyref.h"

namespace {

void Put(const std::string& path, const std::string& text, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  close(fd);
  chmod(path.c_str(), mode);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return (mode_t)-1;
  return st.st_mode & 07777;
}

TEST(AtomicFileTest, ReplacesWithGivenMode) {
  testref::TempDir tmp;
  std::string path = tmp.File("list.dat");
  Put(path, "old contents", 0644);
  mode_t old = umask(0);
  EXPECT_EQ(WriteFileAtomic(path, "new", 3, 0600), 1);
  umask(old);
  EXPECT_EQ(testref::ReadWholeFile(path), "new");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"list.dat"});

  // A new file, empty contents, another mode.
  EXPECT_EQ(WriteFileAtomic(tmp.File("empty"), nullptr, 0, 0640), 1);
  EXPECT_EQ(testref::ReadWholeFile(tmp.File("empty")), "");
  EXPECT_EQ(ModeOf(tmp.File("empty")), 0640u);
}

TEST(AtomicFileTest, FailedFillerLeavesOldFileWhole) {
  testref::TempDir tmp;
  std::string path = tmp.File("passcode.dat");
  Put(path, "the previous file", 0600);
  std::string seenTemp;
  int rc = WriteFileAtomic(path, 0600, [&](int fd) {
    // Half the new contents reach the temporary file, then the save fails.
    EXPECT_EQ(WriteAll(fd, "partial", 7), 1);
    char link[64];
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(self.c_str(), link, sizeof link - 1);
    if (n > 0) seenTemp.assign(link, (size_t)n);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(testref::ReadWholeFile(path), "the previous file");
  // The temporary file sat beside the target and is gone again.
  EXPECT_EQ(seenTemp.rfind(tmp.Path() + "/", 0), 0u) << seenTemp;
  EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"passcode.dat"});
}

TEST(AtomicFileTest, FolderVanishedOrTargetUnusable) {
  testref::TempDir tmp;
  // The folder disappears while the file is being written.
  std::string dir = tmp.File("sub");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  Put(dir + "/f", "keep", 0600);
  int rc = WriteFileAtomic(dir + "/f", 0600, [&](int fd) {
    return WriteAll(fd, "x", 1) && rename(dir.c_str(), tmp.File("moved").c_str()) == 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(testref::ReadWholeFile(tmp.File("moved/f")), "keep");

  // Missing folder, a folder as the target, a path ending in '/'.
  EXPECT_EQ(WriteFileAtomic(tmp.File("nowhere/f"), "x", 1, 0600), 0);
  ASSERT_EQ(mkdir(tmp.File("isdir").c_str(), 0700), 0);
  Put(tmp.File("isdir/inner"), "y", 0600);
  EXPECT_EQ(WriteFileAtomic(tmp.File("isdir"), "x", 1, 0600), 0);
  EXPECT_EQ(WriteFileAtomic(tmp.File("isdir/"), "x", 1, 0600), 0);
  EXPECT_EQ(Names(tmp.Path()), (std::vector<std::string>{"isdir", "moved"}));
}

TEST(AtomicFileTest, WriteAllReportsFullDisk) {
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(WriteAll(fd, "abc", 3), 0);
  close(fd);
}

TEST(AtomicFileTest, LargeContentsArriveWhole) {
  testref::TempDir tmp;
  std::string big(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 31 + 7);
  EXPECT_EQ(WriteFileAtomic(tmp.File("big"), big.data(), big.size(), 0600), 1);
  EXPECT_EQ(testref::ReadWholeFile(tmp.File("big")), big);
}

}  // namespace
