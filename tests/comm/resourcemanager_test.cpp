#include "comm/resourcemanager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <set>

#include "comm/qvmsg.h"
#include "comm/savefault.h"
#include "common/filebytes.h"
#include "common/pyref.h"

using testref::Le32;

namespace {

const char kCurrent[] =
    "\x12\0\0\0"
    "8.8 Build 26.2 Rel";
const std::string kVersionBytes(kCurrent, 22);

std::string Digest(int seed) {
  std::string d(16, 0);
  for (int i = 0; i < 16; i++) d[i] = (char)(seed * 31 + i * 17);
  return d;
}
const uint8_t* U8(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}
std::string HexName(const std::string& digest) {
  std::string hex = testref::ToHex(digest.data(), digest.size());
  for (char& c : hex) c = (char)toupper((unsigned char)c);
  return hex + ".res";
}

class ResourceCacheTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return m_dir.File(name); }
  void Put(const std::string& name, const std::string& bytes) {
    testref::WriteFileBytes(File(name), bytes);
  }
  // The digests a session start would send: count, then 16-byte blocks.
  std::set<std::string> SentDigests(CResourceManager& cache, uint32_t* count) {
    CQVMSG msg(0, 20000, 0, 1);
    EXPECT_EQ(cache.WriteDigests(&msg), 1);
    std::string payload((const char*)msg.GetPayload(), msg.GetLength());
    EXPECT_GE(payload.size(), 4u);
    memcpy(count, payload.data(), 4);
    EXPECT_EQ(payload.size(), 4 + 16 * (size_t)*count);
    std::set<std::string> out;
    for (size_t at = 4; at + 16 <= payload.size(); at += 16) out.insert(payload.substr(at, 16));
    return out;
  }
  testref::TempDir m_dir;
};

}  // namespace

TEST_F(ResourceCacheTest, FreshFolderGetsVersionInfoAndSendsNoDigests) {
  CResourceManager cache(m_dir.Path().c_str());
  EXPECT_EQ(cache.Init(), 1);
  EXPECT_EQ(testref::ReadFileBytes(File("version.info")), kVersionBytes);
  EXPECT_EQ(testref::FileMode(File("version.info")), 0600u);
  CQVMSG msg(0, 20000, 0, 1);
  ASSERT_EQ(cache.WriteDigests(&msg), 1);
  EXPECT_EQ(std::string((const char*)msg.GetPayload(), msg.GetLength()), Le32(0));
}

TEST_F(ResourceCacheTest, StaleVersionDeletesOnlyResourceFiles) {
  const std::string resource = Le32(2) + Le32(1) + "x";
  const char* resources[] = {"00112233445566778899AABBCCDDEEFF.res",
                             "00112233445566778899aabbccddeeff.RES"};
  const char* others[] = {"servers.txt",
                          "font.config",
                          "00112233445566778899AABBCCDDEEF.res",
                          "00112233445566778899AABBCCDDEEFF0.res",
                          "00112233445566778899AABBCCDDEEFG.res",
                          "notes.res"};
  for (const char* version : {"",
                              "\x12\0\0\0"
                              "8.7 Build 25.1 Rel",
                              "garbage"}) {
    SCOPED_TRACE(testref::ToHex(version, strlen(version)));
    if (*version)
      Put("version.info", std::string(version, strlen(version) == 4 ? 22 : strlen(version)));
    for (const char* n : resources) Put(n, resource);
    for (const char* n : others) Put(n, resource);
    CResourceManager cache(m_dir.Path().c_str());
    EXPECT_EQ(cache.Init(), 1);
    for (const char* n : resources) EXPECT_FALSE(testref::PathExists(File(n))) << n;
    for (const char* n : others) EXPECT_TRUE(testref::PathExists(File(n))) << n;
    EXPECT_EQ(testref::ReadFileBytes(File("version.info")), kVersionBytes);
    EXPECT_EQ(cache.GetCount(), 0u);
  }
}

TEST_F(ResourceCacheTest, ListsOnlyWholeResourceNamesWithAHeader) {
  Put("version.info", kVersionBytes);
  const std::string listed = "00112233445566778899AABBCCDDEEFF.res";
  const char* ignored[] = {
      "00112233445566778899AABBCCDDEEF.res",    // 35 characters
      "00112233445566778899AABBCCDDEEFF0.res",  // 37 characters
      "00112233445566778899AABBCCDDEEFF.txt",
      "00112233445566778899AABBCCDDEEFG.res",  // not hexadecimal
      "00112233445566778899aabbccddeeff.res",  // not a name this cache writes
      "11112233445566778899AABBCCDDEEFF.RES",
  };
  Put(listed, Le32(2) + Le32(0));
  for (const char* n : ignored) Put(n, Le32(2) + Le32(0));
  Put("22112233445566778899AABBCCDDEEFF.res", "");        // empty
  Put("33112233445566778899AABBCCDDEEFF.res", "\2\0\0");  // shorter than the header
  mkdir(File("44112233445566778899AABBCCDDEEFF.res").c_str(), 0700);

  CResourceManager cache(m_dir.Path().c_str());
  ASSERT_EQ(cache.Init(), 1);
  uint32_t count = 0;
  std::set<std::string> sent = SentDigests(cache, &count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(sent, (std::set<std::string>{std::string(
                      "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16)}));
  for (const char* n : ignored) EXPECT_TRUE(testref::PathExists(File(n))) << "left alone: " << n;
}

TEST_F(ResourceCacheTest, SavedResourceIsListedFromTheNextSessionOn) {
  CResourceManager cache(m_dir.Path().c_str());
  ASSERT_EQ(cache.Init(), 1);
  std::string a = testref::MD5Digest("\x89PNG"), b = testref::MD5Digest("");
  ASSERT_EQ(cache.SaveResource(U8(a), 2, "\x89PNG", 4), 1);
  ASSERT_EQ(cache.SaveResource(U8(b), 1, "", 0), 1);
  EXPECT_EQ(testref::ReadFileBytes(File(HexName(a))), Le32(2) + Le32(4) + "\x89PNG");
  EXPECT_EQ(testref::FileMode(File(HexName(a))), 0600u);
  uint32_t count = 0;
  EXPECT_TRUE(SentDigests(cache, &count).empty()) << "not in this session's list";

  ASSERT_EQ(cache.Init(), 1);
  EXPECT_EQ(SentDigests(cache, &count), (std::set<std::string>{a, b}));
  // After another field, the digest list follows at once; blocks are 16
  // bytes, so no padding appears.
  CQVMSG msg(0, 20000, 0, 1);
  msg.WriteInt(7);
  ASSERT_EQ(cache.WriteDigests(&msg), 1);
  std::string payload((const char*)msg.GetPayload(), msg.GetLength());
  ASSERT_EQ(payload.size(), 4u + 4 + 32);
  EXPECT_EQ(payload.substr(0, 8), Le32(7) + Le32(2));
  EXPECT_EQ((std::set<std::string>{payload.substr(8, 16), payload.substr(24, 16)}),
            (std::set<std::string>{a, b}));
}

TEST_F(ResourceCacheTest, LoadReturnsExactlyTheSavedBytes) {
  CResourceManager cache(m_dir.Path().c_str());
  std::string big(CResourceData::kMaxSize, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + (i >> 9));
  struct Case {
    uint32_t type;
    std::string bytes;
  } cases[] = {{2, "\x89PNG\r\n"}, {3, ""}, {4, big}};
  for (const Case& c : cases) {
    std::string d = testref::MD5Digest(c.bytes);
    ASSERT_EQ(cache.SaveResource(U8(d), c.type, c.bytes.data(), (uint32_t)c.bytes.size()), 1);
    CResourceData out;
    ASSERT_EQ(cache.LoadResource(U8(d), &out), 1);
    EXPECT_EQ(out.GetType(), c.type);
    ASSERT_EQ(out.GetSize(), c.bytes.size());
    EXPECT_EQ(memcmp(out.GetData(), c.bytes.data(), c.bytes.size()), 0);
  }
  std::string d = Digest(99);
  EXPECT_EQ(cache.SaveResource(U8(d), 2, big.data(), CResourceData::kMaxSize + 1), 0);
  EXPECT_FALSE(testref::PathExists(File(HexName(d))));
}

TEST_F(ResourceCacheTest, ShortOrBrokenFilesFailAndAreRemoved) {
  CResourceManager cache(m_dir.Path().c_str());
  const std::string cases[] = {
      "",                                                   // empty
      "\2\0\0",                                             // type cut short
      Le32(2),                                              // no length
      Le32(2) + Le32(100) + std::string(50, 'x'),           // fewer bytes than announced
      Le32(2) + Le32(1000001) + std::string(1000001, 'x'),  // over the bound
      Le32(2) + Le32(0xFFFFFFFF),
  };
  std::string d = Digest(3);
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    Put(HexName(d), bytes);
    CResourceData out;
    ASSERT_EQ(out.Alloc(5), 1);
    EXPECT_EQ(cache.LoadResource(U8(d), &out), 0);
    EXPECT_EQ(out.GetSize(), 0u) << "no garbage bytes handed back";
    EXPECT_EQ(out.GetData(), nullptr);
    EXPECT_FALSE(testref::PathExists(File(HexName(d))));
  }
  CResourceData out;
  EXPECT_EQ(cache.LoadResource(U8(Digest(4)), &out), 0) << "missing file";
  EXPECT_FALSE(testref::PathExists(File(HexName(Digest(4)))));
  mkfifo(File(HexName(d)).c_str(), 0600);
  EXPECT_EQ(cache.LoadResource(U8(d), &out), 0) << "a FIFO is not opened (it would block)";
}

// The check is on unless turned off: a resource sent under a digest that is
// not its bytes' MD5 is not stored, and says so once on standard error.
TEST_F(ResourceCacheTest, WithTheDigestCheckBytesMustHashToTheirDigest) {
  CResourceManager cache(m_dir.Path().c_str());
  std::string bytes = "GIF89a resource bytes";
  std::vector<unsigned char> md5 = testref::RunPythonHex(
      "import hashlib\nprint(hashlib.md5(b'GIF89a resource bytes').hexdigest())");
  ASSERT_EQ(md5.size(), 16u);
  std::string good((const char*)md5.data(), 16);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cache.SaveResource(U8(Digest(5)), 4, bytes.data(), (uint32_t)bytes.size()), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "Resource cache: digest " + HexName(Digest(5)).substr(0, 32) +
                      " does not match the resource's bytes: not stored\n");
  EXPECT_FALSE(testref::PathExists(File(HexName(Digest(5)))));
  ASSERT_EQ(cache.SaveResource(U8(good), 4, bytes.data(), (uint32_t)bytes.size()), 1);
  CResourceData out;
  EXPECT_EQ(cache.LoadResource(U8(good), &out), 1);

  std::string file = testref::ReadFileBytes(File(HexName(good)));
  file.back() ^= 1;
  Put(HexName(good), file);
  EXPECT_EQ(cache.LoadResource(U8(good), &out), 0);
  EXPECT_FALSE(testref::PathExists(File(HexName(good))));

  cache.SetDigestCheck(0);  // digests as plain names
  EXPECT_EQ(cache.SaveResource(U8(Digest(5)), 4, bytes.data(), (uint32_t)bytes.size()), 1);
  EXPECT_EQ(cache.LoadResource(U8(Digest(5)), &out), 1);
}

TEST_F(ResourceCacheTest, DigestListFitsTheSessionStartOldestEvicted) {
  Put("version.info", kVersionBytes);
  const uint32_t total = CResourceManager::kMaxDigests + 3;
  std::string header = Le32(2) + Le32(0);
  struct timespec recent[2] = {{1700000000, 0}, {1700000000, 0}};
  struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
  // Three are older than all the others, spread over the folder.
  auto IsOld = [](uint32_t i) { return i == 5 || i == 10005 || i == 20005; };
  std::vector<std::string> names;
  for (uint32_t i = 0; i < total; i++) {
    char name[40];
    snprintf(name, sizeof name, "%032X.res", i);
    names.push_back(name);
    Put(name, header);
    utimensat(AT_FDCWD, File(name).c_str(), IsOld(i) ? old : recent, 0);
  }
  CResourceManager cache(m_dir.Path().c_str());
  ASSERT_EQ(cache.Init(), 1);
  EXPECT_EQ(cache.GetCount(), CResourceManager::kMaxDigests);
  for (uint32_t i = 0; i < total; i++) {
    EXPECT_EQ(testref::PathExists(File(names[i])), !IsOld(i)) << names[i];
  }
  CQVMSG msg(0, 20000, 0, 1);
  ASSERT_EQ(cache.WriteDigests(&msg), 1);
  EXPECT_EQ(msg.GetLength(), 4 + 16 * CResourceManager::kMaxDigests);
  EXPECT_LE(msg.GetLength() + 400000, CQVMSG::kMaxLength) << "room left for the other fields";
}

TEST_F(ResourceCacheTest, AnInterruptedSaveLeavesTheOldResourceWhole) {
  CResourceManager cache(m_dir.Path().c_str());
  std::string old = Le32(2) + Le32(3) + "old";
  std::string bytes(4096, 'n');
  std::string d = testref::MD5Digest(bytes);
  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed during the write" : "write failed");
    Put(HexName(d), old);
    testref::SaveEnd end = testref::SaveWithSizeLimit(
        [&] { return cache.SaveResource(U8(d), 2, bytes.data(), (uint32_t)bytes.size()); }, 100,
        kill);
    EXPECT_EQ(end, kill ? testref::SaveEnd::Killed : testref::SaveEnd::Failed);
    EXPECT_EQ(testref::ReadFileBytes(File(HexName(d))), old);
  }
}

TEST(ResourceCache, FolderPathOverTheBoundLeavesTheCacheInert) {
  testref::TempDir dir;
  std::string longPath = dir.Path();
  while (longPath.size() <= 510) {
    longPath += "/" + std::string(100, 'a');
    ASSERT_EQ(mkdir(longPath.c_str(), 0700), 0);
  }
  CResourceManager cache(longPath.c_str());
  EXPECT_STREQ(cache.GetFolder(), "");
  EXPECT_EQ(cache.Init(), 0);
  EXPECT_EQ(cache.MakeResourcePath(U8(Digest(1))).GetLength(), 0);
  EXPECT_EQ(cache.SaveResource(U8(Digest(1)), 2, "x", 1), 0);
  CResourceData out;
  EXPECT_EQ(cache.LoadResource(U8(Digest(1)), &out), 0);
  EXPECT_FALSE(testref::PathExists(longPath + "/version.info"));
  EXPECT_FALSE(testref::PathExists("version.info")) << "nothing lands in the working folder";
  uint32_t count = 99;
  CQVMSG msg(0, 20000, 0, 1);
  EXPECT_EQ(cache.WriteDigests(&msg), 1);
  memcpy(&count, msg.GetPayload(), 4);
  EXPECT_EQ(count, 0u);
}

TEST(ResourceCache, ParsesOnlyResourceNames) {
  uint8_t d[16];
  EXPECT_EQ(CResourceManager::ParseResourceName("00112233445566778899AABBCCDDEEFF.res", 1, d), 1);
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[15], 0xFF);
  EXPECT_EQ(CResourceManager::ParseResourceName("00112233445566778899aabbccddeeff.RES", 0, d), 1);
  EXPECT_EQ(d[10], 0xAA);
  const char* refused[] = {"00112233445566778899aabbccddeeff.res",
                           "../0112233445566778899AABBCCDDEEFF.res",
                           "00112233445566778899AABBCCDDEEFF.re", "", "x.res"};
  for (const char* n : refused) EXPECT_EQ(CResourceManager::ParseResourceName(n, 1, d), 0) << n;
  EXPECT_EQ(CResourceManager::ParseResourceName(nullptr, 0, d), 0);
}
