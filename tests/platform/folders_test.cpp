#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/pyref.h"
#include "scoped_env.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return (mode_t)-1;
  return st.st_mode & 07777;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Set("HOME", m_tmp.Path());
    m_env.Unset("XDG_CACHE_HOME");
    m_env.Unset("XDG_DATA_HOME");
    m_env.Unset("XDG_CONFIG_HOME");
    // A permissive umask must not loosen the folders.
    m_oldMask = umask(0);
  }
  void TearDown() override { umask(m_oldMask); }

  testref::TempDir m_tmp;
  ScopedEnv m_env;
  mode_t m_oldMask = 0;
};

TEST(JoinPathTest, OneSlashBetween) {
  struct {
    const char* dir;
    const char* name;
    const char* want;
  } cases[] = {
      {"/a/b", "c", "/a/b/c"}, {"/a/b/", "c", "/a/b/c"}, {"/a/b//", "/c", "/a/b/c"},
      {"", "c", "c"},          {"/", "c", "/c"},         {"rel", "x/y", "rel/x/y"},
  };
  for (auto& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

TEST_F(FoldersTest, DefaultsUnderHomeCreatedPrivate) {
  std::string cache = CacheFolder();
  EXPECT_EQ(cache, m_tmp.File(".cache/ovra"));
  EXPECT_TRUE(IsDir(cache));
  EXPECT_EQ(ModeOf(cache), 0700u);
  // Missing parents are created private as well.
  EXPECT_EQ(ModeOf(m_tmp.File(".cache")), 0700u);

  std::string data = DataFolder();
  EXPECT_EQ(data, m_tmp.File(".local/share/ovra"));
  EXPECT_EQ(ModeOf(data), 0700u);
  EXPECT_EQ(ModeOf(m_tmp.File(".local")), 0700u);

  EXPECT_EQ(ConfigFolder(), m_tmp.File(".config/ovra"));
  EXPECT_FALSE(IsDir(ConfigFolder())) << "the config folder is only read";
}

TEST_F(FoldersTest, XdgVariablesAbsoluteOnly) {
  m_env.Set("XDG_CACHE_HOME", m_tmp.File("xc/deep"));
  m_env.Set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(CacheFolder(), m_tmp.File("xc/deep/ovra"));
  EXPECT_EQ(ModeOf(m_tmp.File("xc/deep/ovra")), 0700u);
  // A relative value is ignored, as the XDG rules require.
  EXPECT_EQ(DataFolder(), m_tmp.File(".local/share/ovra"));
}

TEST_F(FoldersTest, ExistingFolderKeptAsIs) {
  ASSERT_EQ(mkdir(m_tmp.File("c").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_tmp.File("c/ovra").c_str(), 0750), 0);
  m_env.Set("XDG_CACHE_HOME", m_tmp.File("c"));
  EXPECT_EQ(CacheFolder(), m_tmp.File("c/ovra"));
  EXPECT_EQ(ModeOf(m_tmp.File("c/ovra")), 0750u);
}

// Folders another user could plant files or links in are not used: one of
// another user's (or reached by another user's link) is refused, one of
// this user's that others may write is made private.
TEST_F(FoldersTest, FoldersOthersCanWriteAreRefusedOrMadePrivate) {
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  testref::TempDir elsewhere;
  struct Case {
    const char* what;
    mode_t mode;
    bool foreign;  // the folder belongs to another user
    bool link;     // reached through a link of another user's to a folder of ours
    const char* want;  // "" refused, else the mode afterwards
  } cases[] = {
      {"own 0777", 0777, false, false, "700"},  {"own 0770", 0770, false, false, "700"},
      {"own 0755", 0755, false, false, "755"},  {"foreign 0700", 0700, true, false, ""},
      {"foreign 0777", 0777, true, false, ""},  {"foreign link", 0700, false, true, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string base = m_tmp.File("base" + std::to_string(n)), target = elsewhere.File(std::to_string(n++));
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    std::string dir = base + "/ovra";
    ASSERT_EQ(mkdir(c.link ? target.c_str() : dir.c_str(), 0700), 0);
    if (c.link) {
      ASSERT_EQ(symlink(target.c_str(), dir.c_str()), 0);
      ASSERT_EQ(lchown(dir.c_str(), other, (gid_t)-1), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    if (c.foreign) ASSERT_EQ(chown(dir.c_str(), other, (gid_t)-1), 0);
    m_env.Set("XDG_CACHE_HOME", base);
    if (*c.want) {
      EXPECT_EQ(CacheFolder(), dir);
      char mode[8];
      snprintf(mode, sizeof mode, "%o", (unsigned)ModeOf(dir));
      EXPECT_STREQ(mode, c.want);
      EXPECT_EQ(CacheSubfolder("fonts"), dir + "/fonts");
      EXPECT_EQ(ModeOf(dir + "/fonts"), 0700u);
    } else {
      EXPECT_EQ(CacheFolder(), "");
      EXPECT_EQ(CacheSubfolder("fonts"), "");
      EXPECT_FALSE(IsDir(dir + "/fonts"));
      // The data folder's fallback does not take it either.
      m_env.Set("XDG_DATA_HOME", base);
      EXPECT_EQ(DataFolder(), "");
      m_env.Unset("XDG_DATA_HOME");
    }
  }
}

TEST_F(FoldersTest, DataFallsBackToCache) {
  // A regular file where a folder should be stops creation even for root.
  testref::TempDir other;
  FILE* f = fopen(other.File("blocker").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  m_env.Set("XDG_DATA_HOME", other.File("blocker/data"));
  m_env.Set("XDG_CACHE_HOME", m_tmp.File("cache"));
  EXPECT_EQ(DataFolder(), m_tmp.File("cache/ovra"));

  m_env.Set("XDG_CACHE_HOME", other.File("blocker/cache"));
  EXPECT_EQ(CacheFolder(), "");
  EXPECT_EQ(DataFolder(), "");
}

TEST_F(FoldersTest, MakeFoldersRefusesFileInTheWay) {
  FILE* f = fopen(m_tmp.File("f").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(MakeFolders(m_tmp.File("f"), 0700), 0);
  EXPECT_EQ(MakeFolders(m_tmp.File("f/g"), 0700), 0);
  EXPECT_EQ(MakeFolders(m_tmp.File("a//b/"), 0700), 1);
  EXPECT_TRUE(IsDir(m_tmp.File("a/b")));
}

}  // namespace
