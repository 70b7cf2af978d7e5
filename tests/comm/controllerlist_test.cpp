#include "comm/controllerlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "comm/savefault.h"
#include "common/filebytes.h"
#include "common/keyring.h"
#include "common/pyref.h"
#include "platform/credentials/credentialstore.h"
#include "platform/credentials/filestore.h"
#include "platform/credentials/memorystore.h"
#include "platform/folders.h"
#include "util/qvfile.h"

using testref::Le32;

namespace {

// String records written out by hand: 8-bit, and 16-bit (bit 31 set).
std::string Rec8(const std::string& text) {
  return Le32((uint32_t)text.size()) + text;
}
std::string Rec16(const std::u16string& text) {
  std::string out = Le32(0x80000000u | (uint32_t)(2 * text.size()));
  for (char16_t c : text) out += std::string{(char)(c & 0xFF), (char)(c >> 8)};
  return out;
}

struct Entry {
  std::wstring name;
  std::wstring password;
  uint32_t flags;
};

// The list's entries as plain values, read through GetCopy.
std::vector<Entry> EntriesOf(CControllerList& list) {
  std::vector<Entry> out;
  for (uint32_t i = 0; i < list.GetCount(); i++) {
    CControllerEntry e;
    EXPECT_TRUE(list.GetCopy(i, &e));
    out.push_back({(wchar_t*)e.m_name, (wchar_t*)e.m_password, e.m_flags});
  }
  return out;
}

bool operator==(const Entry& a, const Entry& b) {
  return a.name == b.name && a.password == b.password && a.flags == b.flags;
}

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << std::string(e.name.begin(), e.name.end()) << ", "
      << std::string(e.password.begin(), e.password.end()) << ", " << e.flags << "}";
}

CControllerEntry* NewEntry(const wchar_t* name, const wchar_t* password, uint32_t flags) {
  auto* e = new CControllerEntry;
  e->m_name = name;
  e->m_password = password;
  e->m_flags = flags;
  return e;
}

class ControllerListTest : public ::testing::Test {
 protected:
  std::string Path() const { return m_dir.File("mysystems.dat"); }
  CQVString QPath() const { return CQVString(Path().c_str()); }
  testref::TempDir m_dir;
  CMemoryCredentialStore m_store;
};

}  // namespace

TEST_F(ControllerListTest, Version1WithTwoEntriesLoadsAndSavesAsVersion3WithoutPasswords) {
  testref::WriteFileBytes(Path(),
                          Le32(1) + Le32(2) + Rec8("Home") + Rec8("pw1") + Rec8("Lake") + Rec8(""));
  CControllerList list(&m_store, QPath());
  EXPECT_EQ(list.Load(), 1);
  EXPECT_EQ(EntriesOf(list), (std::vector<Entry>{{L"Home", L"pw1", 0}, {L"Lake", L"", 0}}));
  EXPECT_EQ(list.GetAutoConnect(), 1u);

  ASSERT_EQ(list.Save(), 1);
  EXPECT_EQ(testref::ReadFileBytes(Path()), Le32(3) + Le32(1) + Le32(2) + Rec8("Home") + Rec8("") +
                                                Le32(0) + Rec8("Lake") + Rec8("") + Le32(0));
  EXPECT_EQ(testref::FileMode(Path()), 0600u);
  EXPECT_EQ(m_store.Entries(), (std::map<std::string, std::string>{{"Home", "pw1"}}))
      << "the password moved out of the file into the store";

  CControllerList again(&m_store, QPath());
  EXPECT_EQ(EntriesOf(again), (std::vector<Entry>{{L"Home", L"pw1", 0}, {L"Lake", L"", 0}}));
}

TEST_F(ControllerListTest, LoadsEachVersionAndStopsAtDamage) {
  std::string sixtyFive;
  std::vector<Entry> first64;
  for (int i = 0; i < 65; i++) {
    sixtyFive += Rec8("C" + std::to_string(i)) + Rec8("") + Le32(0);
    const std::string name = "C" + std::to_string(i);
    if (i < 64) first64.push_back({std::wstring(name.begin(), name.end()), L"", 0});
  }
  std::string three = Le32(3) + Le32(0) + Le32(3) + Rec8("A") + Rec8("") + Le32(1) + Rec8("B") +
                      Rec8("") + Le32(0) + Rec8("C") + Rec8("secret") + Le32(1);
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    uint32_t autoConnect;
    std::vector<Entry> entries;
  } cases[] = {
      {"version 2: flags, no auto-connect word",
       Le32(2) + Le32(1) + Rec8("A") + Rec8("x") + Le32(1),
       1,
       1,
       {{L"A", L"x", 1}}},
      {"version 3", three, 1, 0, {{L"A", L"", 1}, {L"B", L"", 0}, {L"C", L"secret", 1}}},
      {"16-bit name record",
       Le32(3) + Le32(1) + Le32(1) + Rec16(u"B\u00fcro \u6771") + Rec8("") + Le32(0),
       1,
       1,
       {{L"B\u00fcro \u6771", L"", 0}}},
      {"65 entries: the first 64", Le32(3) + Le32(1) + Le32(65) + sixtyFive, 0, 1, first64},
      {"count 0", Le32(3) + Le32(0) + Le32(0), 1, 0, {}},
      {"cut inside the third entry",
       three.substr(0, three.size() - 7),
       0,
       0,
       {{L"A", L"", 1}, {L"B", L"", 0}}},
      {"cut inside the header", Le32(3) + Le32(0), 0, 0, {}},
      {"empty file", "", 0, 1, {}},
      {"string record over the bound", Le32(1) + Le32(1) + Le32(0x7FFFFFFF) + "x", 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testref::WriteFileBytes(Path(), c.bytes);
    // The reading itself (Load also keeps a broken file aside).
    CControllerList list(&m_store, CQVString(""));
    list.Add(NewEntry(L"stale", L"", 0));
    CQVFile file(QPath());
    ASSERT_TRUE(file.Open(CQVFile::MODE_READ));
    EXPECT_EQ(list.LoadFrom(file), c.result);
    EXPECT_EQ(EntriesOf(list), c.entries);
    EXPECT_EQ(list.GetAutoConnect(), c.autoConnect);
  }
}

TEST_F(ControllerListTest, MissingFileGivesAnEmptyList) {
  CControllerList list(&m_store, QPath());
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(list.GetAutoConnect(), 1u);
  EXPECT_EQ(list.Load(), 0);
  CControllerList nowhere(&m_store, CQVString(""));
  EXPECT_EQ(nowhere.Save(), 0) << "no data folder: nothing is written";
}

TEST_F(ControllerListTest, PasswordsComeFromTheStoreByUtf8Name) {
  m_store.Store("B\xc3\xbcro", "p\xc3\xa4ss");
  m_store.Store("Home", "s3cret");
  testref::WriteFileBytes(Path(), Le32(3) + Le32(1) + Le32(3) + Rec16(u"B\u00fcro") + Rec8("") +
                                      Le32(1) + Rec8("Home") + Rec8("") + Le32(1) + Rec8("Lake") +
                                      Rec8("") + Le32(0));
  CControllerList list(&m_store, QPath());
  EXPECT_EQ(EntriesOf(list),
            (std::vector<Entry>{
                {L"B\u00fcro", L"p\u00e4ss", 1}, {L"Home", L"s3cret", 1}, {L"Lake", L"", 0}}));
}

TEST_F(ControllerListTest, SecretsFollowTheEntries) {
  CControllerList list(&m_store, QPath());
  list.Add(NewEntry(L"Home", L"one", 1));
  list.Add(NewEntry(L"Lake", L"two", 1));
  list.Add(NewEntry(L"Home", L"", 0));  // same name, no password: keeps the first's
  ASSERT_EQ(list.Save(), 1);
  EXPECT_EQ(m_store.Entries(),
            (std::map<std::string, std::string>{{"Home", "one"}, {"Lake", "two"}}));

  list.Remove(list.GetAt(1));
  list.Lock();
  list.GetAt(0)->m_password = L"";  // the user cleared the password
  list.Unlock();
  ASSERT_EQ(list.Save(), 1);
  EXPECT_TRUE(m_store.Entries().empty()) << "removed entry and cleared password leave no secret";
}

TEST_F(ControllerListTest, AnUnreachableStoreNeverPutsPasswordsInTheFileNorLosesThem) {
  m_store.Store("Home", "s3cret");
  testref::WriteFileBytes(Path(), Le32(3) + Le32(1) + Le32(1) + Rec8("Home") + Rec8("") + Le32(1));
  m_store.SetRefuse(1);
  CControllerList list(&m_store, QPath());
  EXPECT_EQ(EntriesOf(list), (std::vector<Entry>{{L"Home", L"", 1}}));
  m_store.SetRefuse(0);
  ASSERT_EQ(list.Save(), 1);
  EXPECT_EQ(m_store.Entries().at("Home"), "s3cret") << "a password never seen is not wiped";

  list.Add(NewEntry(L"Lake", L"pw", 1));
  m_store.SetRefuse(1);
  EXPECT_EQ(list.Save(), 0) << "the password could not be kept";
  EXPECT_EQ(testref::ReadFileBytes(Path()), Le32(3) + Le32(1) + Le32(2) + Rec8("Home") + Rec8("") +
                                                Le32(1) + Rec16(u"Lake") + Rec8("") + Le32(1))
      << "names typed in the launcher are wide: 16-bit records";
}

TEST_F(ControllerListTest, WithTheFallbackFileThePasswordGoesToA0600File) {
  std::string secrets = m_dir.File("passwords.dat");
  CFileCredentialStore store(secrets);
  CControllerList list(&store, QPath());
  list.Add(NewEntry(L"Home", L"s3cret", 1));
  ASSERT_EQ(list.Save(), 1);
  EXPECT_EQ(testref::FileMode(secrets), 0600u);
  EXPECT_EQ(testref::ReadFileBytes(Path()).find("s3cret"), std::string::npos);
  EXPECT_NE(testref::ReadFileBytes(secrets).find("s3cret"), std::string::npos);
  CControllerList again(&store, QPath());
  EXPECT_EQ(EntriesOf(again), (std::vector<Entry>{{L"Home", L"s3cret", 1}}));
}

TEST_F(ControllerListTest, HoldsAtMost64AndRemovesInOrder) {
  CControllerList list(&m_store, QPath());
  for (int i = 0; i < 64; i++) {
    std::wstring name = L"C" + std::to_wstring(i);
    ASSERT_EQ(list.Add(NewEntry(name.c_str(), L"", 0)), 1);
  }
  EXPECT_EQ(list.Add(NewEntry(L"65th", L"", 0)), 0) << "refused and deleted (ASan sees a leak)";
  EXPECT_EQ(list.GetCount(), 64u);
  EXPECT_EQ(list.GetAt(64), nullptr);

  CControllerEntry* third = list.FindByName(CQVString(L"C2"));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(list.Remove(third), 1);
  CControllerEntry outsider;
  EXPECT_EQ(list.Remove(&outsider), 0) << "an entry that is not listed is not deleted";
  std::vector<Entry> entries = EntriesOf(list);
  ASSERT_EQ(entries.size(), 63u);
  EXPECT_EQ(entries[1].name, L"C1");
  EXPECT_EQ(entries[2].name, L"C3");
  EXPECT_EQ(list.FindByName(CQVString(L"c3")), nullptr) << "names compare exactly";
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(ControllerListTest, ReadersOnOtherThreadsSeeWholeEntriesWhileTheListChanges) {
  CControllerList list(&m_store, QPath());
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  auto reader = [&](bool viaLock) {
    while (!done) {
      for (uint32_t i = 0; i < 70; i++) {
        std::wstring name, password;
        if (viaLock) {
          list.Lock();
          CControllerEntry* e = i < list.GetCount() ? list.GetAt(i) : nullptr;
          if (e)
            name = (wchar_t*)CQVString(e->m_name), password = (wchar_t*)CQVString(e->m_password);
          list.Unlock();
        } else {
          CControllerEntry e;
          if (list.GetCopy(i, &e)) name = (wchar_t*)e.m_name, password = (wchar_t*)e.m_password;
        }
        if (!name.empty() && L"pw-" + name != password) bad++;
      }
    }
  };
  std::thread a(reader, true), b(reader, false);
  for (int round = 0; round < 300; round++) {
    for (int i = 0; i < 8; i++) {
      std::wstring name = L"N" + std::to_wstring(round * 8 + i);
      list.Add(NewEntry(name.c_str(), (L"pw-" + name).c_str(), 0));
    }
    while (list.GetCount() > 40) list.Remove(list.GetAt(0));
  }
  done = true;
  a.join();
  b.join();
  EXPECT_EQ(bad, 0);
}

TEST_F(ControllerListTest, AnInterruptedSaveLeavesTheOldFileWhole) {
  std::string old = Le32(1) + Le32(1) + Rec8("Home") + Rec8("pw");
  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed during the write" : "write failed");
    testref::WriteFileBytes(Path(), old);
    CControllerList list(&m_store, QPath());
    for (int i = 0; i < 20; i++) list.Add(NewEntry(L"Another controller", L"", 0));
    testref::SaveEnd end = testref::SaveWithSizeLimit([&] { return list.Save(); }, 40, kill);
    EXPECT_EQ(end, kill ? testref::SaveEnd::Killed : testref::SaveEnd::Failed);
    EXPECT_EQ(testref::ReadFileBytes(Path()), old);
  }
}

// Inside tests/common/with_keyring.sh: the list with the process's own
// store, in the private data folder that the script sets up.
TEST(ControllerListSecretService, PasswordMovesFromAnOldFileIntoTheKeyring) {
  if (!testref::InPrivateKeyring())
    GTEST_SKIP() << "needs a private keyring: CTest runs this under tests/common/with_keyring.sh";
  std::string folder = DataFolder();
  ASSERT_FALSE(folder.empty());
  std::string path = folder + "/mysystems.dat";
  testref::WriteFileBytes(path, Le32(2) + Le32(1) + Rec8("Home") + Rec8("s3cret") + Le32(1));
  {
    CControllerList list;
    EXPECT_STREQ(ControllerPasswordStore()->Name(), "secret-service");
    EXPECT_EQ(EntriesOf(list), (std::vector<Entry>{{L"Home", L"s3cret", 1}}));
    ASSERT_EQ(list.Save(), 1);
  }
  EXPECT_EQ(testref::ReadFileBytes(path),
            Le32(3) + Le32(1) + Le32(1) + Rec8("Home") + Rec8("") + Le32(1));
  EXPECT_EQ(testref::KeyringItems("controller", "Home"), 1);
  EXPECT_FALSE(testref::PathExists(folder + "/passwords.dat")) << "no fallback file";
  EXPECT_EQ(testref::FileMode(folder), 0700u);

  CControllerList again;
  EXPECT_EQ(EntriesOf(again), (std::vector<Entry>{{L"Home", L"s3cret", 1}}));
  again.Remove(again.GetAt(0));
  ASSERT_EQ(again.Save(), 1);
  EXPECT_EQ(testref::KeyringItems("controller", "Home"), 0);
}

// A file that does not read whole is kept aside before anything replaces
// it: renamed beside itself with the date, its bytes and mode as they were,
// said once on standard error; what could be read loads (and is written
// in its place), and later saves leave the kept copy alone.
TEST_F(ControllerListTest, AnUnreadableFileIsKeptAsideBeforeASaveReplacesIt) {
  std::string sixtyFive;
  for (int i = 0; i < 65; i++) sixtyFive += Rec8("C" + std::to_string(i)) + Rec8("") + Le32(1);
  const std::string three = Le32(3) + Le32(0) + Le32(3) + Rec8("A") + Rec8("") + Le32(1) +
                            Rec8("B") + Rec8("") + Le32(0) + Rec8("C") + Rec8("") + Le32(1);
  struct Case {
    const char* what;
    std::string bytes;  // the file's; a folder holding one file named "x" when folder
    bool folder;
    const char* why;  // the reason on standard error; "" nothing kept
    uint32_t loaded;
  } cases[] = {
      {"over the limit", Le32(3) + Le32(1) + Le32(65) + sixtyFive, false,
       "lists 65 systems, more than 64; the first 64 are loaded", 64},
      {"cut inside an entry", three.substr(0, three.size() - 7), false,
       "unreadable from system 3 on; the 2 before it are loaded", 2},
      {"garbage", "\x07garbage and more garbage", false,
       "unreadable from system 1 on; the 0 before it are loaded", 0},
      {"cut in the header", Le32(3) + Le32(1), false, "too short for a list of saved systems", 0},
      {"empty", "", false, "", 0},
      {"a folder in its place", "inside", true, "a folder stands in its place", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folder) {
      ASSERT_EQ(mkdir(Path().c_str(), 0750), 0);
      testref::WriteFileBytes(Path() + "/x", c.bytes);
    } else {
      testref::WriteFileBytes(Path(), c.bytes);
      ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
    }
    testing::internal::CaptureStderr();
    CControllerList* list = new CControllerList(&m_store, QPath());
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(list->GetCount(), c.loaded);
    EXPECT_EQ(list->WasKeptAside(), *c.why ? 1 : 0);
    // The kept copy: the one new name in the folder besides the list.
    const std::vector<std::string> kept =
        testref::FilesStartingWith(m_dir.Path(), "mysystems.dat.unreadable-");
    if (!*c.why) {
      EXPECT_EQ(told, "");
      EXPECT_TRUE(kept.empty());
    } else {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(told, "ovra: " + Path() + ": " + c.why + "; kept as " + kept[0] + "\n");
      const std::string copy = c.folder ? kept[0] + "/x" : kept[0];
      EXPECT_EQ(testref::ReadFileBytes(copy), c.bytes) << "byte for byte";
      struct stat st;
      ASSERT_EQ(lstat(kept[0].c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.folder ? 0750u : 0640u) << "mode kept";
    }
    // What loaded is in the list's place; a later save and load leave the
    // kept copy alone and say nothing.
    list->Add(NewEntry(L"Added", L"", 0));
    EXPECT_EQ(list->Save(), 1);
    delete list;
    testing::internal::CaptureStderr();
    CControllerList again(&m_store, QPath());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(again.GetCount(), std::min(c.loaded + 1, 64u));
    if (!kept.empty()) {
      EXPECT_EQ(testref::ReadFileBytes(c.folder ? kept[0] + "/x" : kept[0]), c.bytes);
      if (c.folder) {
        unlink((kept[0] + "/x").c_str());
        rmdir(kept[0].c_str());
      } else {
        unlink(kept[0].c_str());
      }
    }
    unlink(Path().c_str());
  }
}
