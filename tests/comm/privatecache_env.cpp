// Every test of this program keeps the client's cache, data and configuration in
// folders of its own: a connect by name reads its list of relay servers from
// the cache folder and must never find one outside the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/pyref.h"

namespace {

class CPrivateFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    m_dir = new testref::TempDir;
    setenv("XDG_CACHE_HOME", m_dir->File("cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_dir->File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", m_dir->File("data").c_str(), 1);
    unsetenv("OVRA_RELAY_HOST");
  }
  void TearDown() override { delete m_dir; }

 private:
  testref::TempDir* m_dir = nullptr;
};

::testing::Environment* const s_privateFolders =
    ::testing::AddGlobalTestEnvironment(new CPrivateFolders);

}  // namespace
