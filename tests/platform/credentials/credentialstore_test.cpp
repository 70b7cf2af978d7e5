#include "platform/credentials/credentialstore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>


#include "common/filebytes.h"
#include "common/keyring.h"
#include "common/pyref.h"
#include "platform/credentials/filestore.h"
#include "platform/credentials/memorystore.h"
#include "platform/credentials/secretstore.h"
#include "platform/scoped_env.h"

namespace {

// The bytes of a credential file with the given entries, written out here
// rather than by the code under test.
std::string FileOf(std::initializer_list<std::pair<std::string, std::string>> entries) {
  auto u32 = testref::Le32;
  std::string out = u32(1) + u32((uint32_t)entries.size());
  for (auto& [a, b] : entries) out += u32((uint32_t)a.size()) + a + u32((uint32_t)b.size()) + b;
  return out;
}

}  // namespace

TEST(FileCredentialStore, StoresLooksUpAndRemovesInA0600File) {
  testref::TempDir dir;
  std::string path = dir.File("passwords.dat");
  CFileCredentialStore store(path);
  std::string secret = "unchanged";
  EXPECT_EQ(store.Lookup("home", &secret), 0) << "a missing file holds nothing";
  EXPECT_EQ(secret, "unchanged");

  ASSERT_EQ(store.Store("home", "s3cret"), 1);
  ASSERT_EQ(store.Store("office", "p\xc3\xa4ss"), 1);
  ASSERT_EQ(store.Store("home", "new"), 1);
  EXPECT_EQ(testref::FileMode(path), 0600u);
  EXPECT_EQ(testref::ReadFileBytes(path), FileOf({{"home", "new"}, {"office", "p\xc3\xa4ss"}}));

  CFileCredentialStore again(path);
  ASSERT_EQ(again.Lookup("office", &secret), 1);
  EXPECT_EQ(secret, "p\xc3\xa4ss");
  EXPECT_EQ(again.Remove("office"), 1);
  EXPECT_EQ(again.Remove("nobody"), 1);
  EXPECT_EQ(again.Lookup("office", &secret), 0);
  EXPECT_EQ(testref::ReadFileBytes(path), FileOf({{"home", "new"}}));
}

TEST(FileCredentialStore, DamagedFileIsNeitherTrustedNorOverwritten) {
  testref::TempDir dir;
  std::string path = dir.File("passwords.dat");
  std::string whole = FileOf({{"home", "pw"}, {"office", "x"}});
  const std::string damaged[] = {
      whole.substr(0, whole.size() - 1),                   // cut inside the last secret
      whole + "z",                                         // bytes after the last entry
      FileOf({}).replace(0, 1, "\x02"),                    // unknown version
      std::string("\x01\x00\x00\x00\x01\x04\x00\x00", 8),  // count 1025
      whole.substr(0, 8) + std::string("\x01\x10\x00\x00", 4) + "home",  // text over 4096
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(testref::ToHex(bytes.data(), bytes.size()));
    testref::WriteFileBytes(path, bytes);
    CFileCredentialStore store(path);
    std::string secret;
    EXPECT_EQ(store.Lookup("home", &secret), -1);
    EXPECT_EQ(store.Store("home", "other"), 0);
    EXPECT_EQ(store.Remove("home"), 0);
    EXPECT_EQ(testref::ReadFileBytes(path), bytes);
  }
}

TEST(FileCredentialStore, WithoutPathRefusesWrites) {
  CFileCredentialStore store("");
  std::string secret;
  EXPECT_EQ(store.Store("home", "pw"), 0);
  EXPECT_EQ(store.Lookup("home", &secret), 0);
  EXPECT_EQ(store.Remove("home"), 1);
}

TEST(ChainedCredentialStore, FallsBackWhenThePrimaryRefusesAndMovesSecretsBack) {
  auto primary = std::make_unique<CMemoryCredentialStore>();
  auto fallback = std::make_unique<CMemoryCredentialStore>();
  CMemoryCredentialStore* p = primary.get();
  CMemoryCredentialStore* f = fallback.get();
  CChainedCredentialStore chain(std::move(primary), std::move(fallback));

  p->SetRefuse(1);
  ASSERT_EQ(chain.Store("home", "pw"), 1);
  EXPECT_EQ(f->Entries().count("home"), 1u);
  std::string secret;
  ASSERT_EQ(chain.Lookup("home", &secret), 1) << "found in the fallback while the primary fails";
  EXPECT_EQ(secret, "pw");

  p->SetRefuse(0);
  ASSERT_EQ(chain.Store("home", "pw2"), 1);
  EXPECT_EQ(p->Entries().at("home"), "pw2");
  EXPECT_EQ(f->Entries().count("home"), 0u) << "no stale copy left in the fallback";

  EXPECT_EQ(chain.Lookup("nobody", &secret), 0);
  p->SetRefuse(1);
  EXPECT_EQ(chain.Lookup("nobody", &secret), -1) << "a failing primary is not 'no secret'";
  p->SetRefuse(0);
  EXPECT_EQ(chain.Remove("home"), 1);
  EXPECT_EQ(chain.Lookup("home", &secret), 0);
}

TEST(CredentialStoreChoice, NoSessionBusGivesThe0600FileInThe0700DataFolder) {
  testref::TempDir dir;
  ScopedEnv env;
  env.Unset("DBUS_SESSION_BUS_ADDRESS");
  env.Set("XDG_RUNTIME_DIR", dir.File("run"));  // no bus socket there
  EXPECT_EQ(CSecretServiceStore::Connect("controller"), nullptr);

  std::string file = dir.File("data/passwords.dat");
  mkdir(dir.File("data").c_str(), 0700);
  auto store = OpenCredentialStore("controller", file);
  EXPECT_STREQ(store->Name(), "file");
  ASSERT_EQ(store->Store("home", "pw"), 1);
  EXPECT_EQ(testref::FileMode(file), 0600u);
  EXPECT_EQ(testref::FileMode(dir.File("data")), 0700u);
}

TEST(CredentialStoreChoice, BusWithoutKeyringGivesTheFile) {
  // A bus address nobody listens on stands for a session without a keyring.
  testref::TempDir dir;
  ScopedEnv env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.File("no-bus"));
  EXPECT_EQ(CSecretServiceStore::Connect("controller"), nullptr);
  EXPECT_STREQ(OpenCredentialStore("controller", dir.File("p.dat"))->Name(), "file");
}

// Runs only inside tests/common/with_keyring.sh, which gives the process a
// private session bus with an unlocked gnome-keyring; never against the
// user's own keyring.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testref::InPrivateKeyring())
      GTEST_SKIP() << "needs a private keyring: CTest runs this under tests/common/with_keyring.sh";
    m_store = CSecretServiceStore::Connect("controller-test");
    ASSERT_NE(m_store, nullptr)
        << "with_keyring.sh started a keyring, yet no Secret Service answers";
  }
  int ItemsFor(const std::string& account) {
    return testref::KeyringItems("controller-test", account);
  }
  std::unique_ptr<CSecretServiceStore> m_store;
};

TEST_F(SecretServiceTest, StoresLooksUpReplacesAndRemoves) {
  std::string secret = "unchanged";
  EXPECT_EQ(m_store->Lookup("home", &secret), 0);
  EXPECT_EQ(secret, "unchanged");
  ASSERT_EQ(m_store->Store("home", "s3cret"), 1);
  ASSERT_EQ(m_store->Store("b\xc3\xbcro", "p\xc3\xa4ss word"), 1);
  EXPECT_EQ(ItemsFor("home"), 1);
  ASSERT_EQ(m_store->Store("home", "replaced"), 1);
  EXPECT_EQ(ItemsFor("home"), 1) << "a second save replaces the item";

  ASSERT_EQ(m_store->Lookup("home", &secret), 1);
  EXPECT_EQ(secret, "replaced");
  ASSERT_EQ(m_store->Lookup("b\xc3\xbcro", &secret), 1);
  EXPECT_EQ(secret, "p\xc3\xa4ss word");

  EXPECT_EQ(m_store->Remove("home"), 1);
  EXPECT_EQ(m_store->Remove("home"), 1);
  EXPECT_EQ(ItemsFor("home"), 0);
  EXPECT_EQ(m_store->Lookup("home", &secret), 0);
  EXPECT_EQ(m_store->Store("bad\xff", "x"), 0) << "not UTF-8: refused, no abort";
}

TEST_F(SecretServiceTest, ChosenOverTheFileWhichStaysEmpty) {
  testref::TempDir dir;
  std::string file = dir.File("passwords.dat");
  auto store = OpenCredentialStore("controller-test", file);
  EXPECT_STREQ(store->Name(), "secret-service");
  ASSERT_EQ(store->Store("lake", "pw"), 1);
  EXPECT_EQ(ItemsFor("lake"), 1);
  struct stat st;
  EXPECT_NE(stat(file.c_str(), &st), 0) << "the fallback file is not written";
  EXPECT_EQ(store->Remove("lake"), 1);
}
