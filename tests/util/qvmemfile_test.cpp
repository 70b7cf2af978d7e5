// Memory files and delayed-write files.
#include "util/qvmemfile.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "common/pyref.h"

namespace {

TEST(MemoryFileTest, CapacityGrowsInSteps) {
  struct {
    uint32_t initial, step, write, capacity;
  } cases[] = {
      {0, 1024, 10, 1024},        {1024, 1024, 1024, 1024},  // exactly full: same size
      {1024, 100, 1100, 1124},    {5000, 32000, 4999, 5000},
      {5000, 32000, 5001, 37000}, {0, 1, 3000, 3000},
  };
  for (auto& c : cases) {
    CMemoryFile f(c.initial, c.step);
    std::string data(c.write, 'q');
    ASSERT_EQ(f.Write(data.data(), c.write), 1);
    EXPECT_EQ(f.GetCapacity(), c.capacity) << c.initial << "/" << c.step << "/" << c.write;
    EXPECT_EQ(f.GetDataSize(), c.write);
    EXPECT_EQ(std::string((char*)f.GetData(), f.GetDataSize()), data);
  }
}

TEST(MemoryFileTest, ReadsStopAtTheEnd) {
  CMemoryFile f;
  ASSERT_EQ(f.Write("0123456789", 10), 1);
  char buf[8];
  ASSERT_EQ(f.Read(buf, 4), 1);
  EXPECT_EQ(f.HasReadPastEnd(), 0);
  EXPECT_EQ(f.Read(buf, 7), 0);
  EXPECT_EQ(f.GetPosition(), 4) << "a failed read does not move";
  EXPECT_EQ(f.HasReadPastEnd(), 1);
  // A length that would wrap 32 bits is still past the end.
  EXPECT_EQ(f.ReadBuffered(buf, UINT32_MAX - 1), 0);
  EXPECT_EQ(f.GetPosition(), 4);
  ASSERT_EQ(f.Read(buf, 6), 1);
  EXPECT_EQ(std::string(buf, 6), "456789");
  // Writes append whatever the read position.
  ASSERT_EQ(f.Seek(2, SEEK_SET), 2);
  ASSERT_EQ(f.Write("ab", 2), 1);
  EXPECT_EQ(std::string((char*)f.GetData(), f.GetDataSize()), "0123456789ab");
  EXPECT_EQ(f.Read(buf, 2), 1);
  EXPECT_EQ(std::string(buf, 2), "23");
}

TEST(MemoryFileTest, SeekTargets) {
  // Ten bytes written. Positions past the data are kept, positions before the
  // start become 0, and the 32-bit position never wraps.
  const long kTop = (long)UINT32_MAX;
  struct {
    long start, offset;
    int whence;
    long want;
  } cases[] = {
      {0, 3, SEEK_SET, 3},
      {0, 11, SEEK_SET, 11},
      {0, -1, SEEK_SET, 0},
      {0, 0x100000003L, SEEK_SET, kTop},
      {4, -10, SEEK_CUR, 0},
      {4, 3, SEEK_CUR, 7},
      {4, 8, SEEK_CUR, 12},
      {5, LONG_MAX, SEEK_CUR, kTop},
      {5, LONG_MIN, SEEK_CUR, 0},
      {0, 20, SEEK_END, 0},
      {0, 10, SEEK_END, 0},
      {0, 2, SEEK_END, 8},
      {0, -5, SEEK_END, 15},
      {0, LONG_MIN, SEEK_END, kTop},
      {6, 1, 7, 6},
  };
  for (auto& c : cases) {
    CMemoryFile f;
    ASSERT_EQ(f.Write("0123456789", 10), 1);
    ASSERT_EQ(f.SeekPosition(c.start, SEEK_SET), c.start);
    EXPECT_EQ(f.SeekPosition(c.offset, c.whence), c.want)
        << c.start << " " << c.offset << " " << c.whence;
    EXPECT_EQ(f.GetPosition(), c.want);
    ASSERT_EQ(f.SeekPosition(c.start, SEEK_SET), c.start);
    EXPECT_EQ(f.Seek(c.offset, c.whence), c.want) << "Seek moves as SeekPosition";
  }
}

TEST(MemoryFileTest, ReadAfterSeekPastTheData) {
  CMemoryFile f(0, 1024, 20);
  ASSERT_EQ(f.Write("0123456789", 10), 1);
  EXPECT_EQ(f.SeekPosition(20, SEEK_SET), 20);
  EXPECT_EQ(f.IsComplete(), 1) << "read position at the expected length";
  char b[2];
  EXPECT_EQ(f.HasReadPastEnd(), 0);
  EXPECT_EQ(f.Read(b, 1), 0);
  EXPECT_EQ(f.GetPosition(), 20) << "a failed read does not move";
  EXPECT_EQ(f.HasReadPastEnd(), 1);
  ASSERT_EQ(f.Write("ab", 2), 1);
  EXPECT_EQ(f.GetDataSize(), 12u) << "writes still append at the end of the data";
  EXPECT_EQ(f.SeekPosition(-2, SEEK_CUR), 18);
  EXPECT_EQ(f.SeekPosition(8, SEEK_END), 4);
  ASSERT_EQ(f.Read(b, 2), 1);
  EXPECT_EQ(std::string(b, 2), "45");
}

TEST(MemoryFileTest, ExpectedLengthAndDirectFill) {
  CMemoryFile f(1000, 1024, 6);
  EXPECT_EQ(f.GetCapacity(), 1024u);
  EXPECT_EQ(f.GetSize(), 6u);
  EXPECT_EQ(f.IsComplete(), 0);
  EXPECT_EQ(f.SetDataSize(1025), 0);
  memcpy(f.GetData(),
         "\x03\x00\x00\x00"
         "abc",
         7);
  ASSERT_EQ(f.SetDataSize(7), 1);
  CQVString s(CQVString::TYPE_CHAR);
  ASSERT_EQ(f.ReadString(&s), 1);
  EXPECT_STREQ((const char*)s, "abc");
  EXPECT_EQ(f.IsComplete(), 1);
  EXPECT_EQ(f.Open(CQVFile::MODE_READ), 1);
  EXPECT_EQ(f.GetPosition(), 0);
  EXPECT_EQ(f.IsOpen(), 1);

  CMemoryFile plain;
  ASSERT_EQ(plain.Write("xy", 2), 1);
  EXPECT_EQ(plain.GetSize(), 2u);
  EXPECT_EQ(plain.IsComplete(), 0);
}

class DelayWriteTest : public ::testing::Test {
 protected:
  testref::TempDir m_tmp;
};

TEST_F(DelayWriteTest, CloseWritesPrivateFileAndReleases) {
  std::string path = m_tmp.File("layout.dat");
  CDelayWriteFile f{CQVString(path.c_str())};
  EXPECT_EQ(f.Open(CQVFile::MODE_READ), 0);
  EXPECT_EQ(f.Open(CQVFile::MODE_WRITE), 1);
  EXPECT_EQ(f.GetCapacity(), 32000u);
  std::string data(40000, 'z');
  ASSERT_EQ(f.WriteString(CQVString("head")), 1);
  ASSERT_EQ(f.WriteBytes(data.data(), (uint32_t)data.size()), 1);
  EXPECT_EQ(f.GetCapacity(), 64000u);
  EXPECT_EQ(testref::ReadWholeFile(path), "") << "nothing on disk before the commit";
  EXPECT_EQ(f.Close(), 1);
  EXPECT_EQ(testref::ReadWholeFile(path), std::string("\x04\x00\x00\x00head", 8) + data);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(f.GetDataSize(), 0u);
  EXPECT_EQ(f.GetCapacity(), 0u);
  EXPECT_EQ(f.Commit(), 0) << "nothing left to write";
  EXPECT_EQ(f.Close(), 1);
}

TEST_F(DelayWriteTest, DestructorCommits) {
  std::string path = m_tmp.File("d.dat");
  {
    CDelayWriteFile f{CQVString(path.c_str())};
    ASSERT_EQ(f.WriteDWord(0x11223344), 1);
  }
  EXPECT_EQ(testref::ReadWholeFile(path), "\x44\x33\x22\x11");
}

TEST_F(DelayWriteTest, FailedCommitKeepsDataAndOldFile) {
  std::string dir = m_tmp.File("sub");
  std::string path = dir + "/f.dat";
  CDelayWriteFile f{CQVString(path.c_str())};
  ASSERT_EQ(f.WriteBytes("new data", 8), 1);
  EXPECT_EQ(f.Commit(), 0) << "the folder is missing";
  EXPECT_EQ(f.GetDataSize(), 8u);
  // A folder in the way of the target: the old entry stays as it was.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(f.GetDataSize(), 8u);
  ASSERT_EQ(rmdir(path.c_str()), 0);
  { std::ofstream(path) << "old"; }
  ASSERT_EQ(f.Commit(), 1);
  EXPECT_EQ(testref::ReadWholeFile(path), "new data");
}

}  // namespace
