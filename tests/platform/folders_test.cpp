#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
