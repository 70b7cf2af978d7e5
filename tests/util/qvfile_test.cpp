// CQVFile on disk: buffering, modes, positions and failures.
#include "util/qvfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/pyref.h"

namespace {

void Put(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

off_t DiskSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Bytes that differ at every offset within a few thousand, so a misplaced
// read shows.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * 7 + i / 251) & 0xFF);
  return s;
}

class QVFileTest : public ::testing::Test {
 protected:
  CQVString Path(const char* name) { return CQVString(m_tmp.File(name).c_str()); }
  testref::TempDir m_tmp;
};

TEST_F(QVFileTest, WriteBufferFlushesAtFiveThousand) {
  std::string path = m_tmp.File("w.bin");
  std::string data = Pattern(20000);
  CQVFile f(Path("w.bin"));
  ASSERT_EQ(f.Open(CQVFile::MODE_WRITE), 1);
  // Small writes are gathered.
  ASSERT_EQ(f.Write(data.data(), 4999), 1);
  EXPECT_EQ(DiskSize(path), 0);
  EXPECT_EQ(f.GetPosition(), 4999);
  // One more byte fills the buffer exactly: the older bytes go out first.
  ASSERT_EQ(f.Write(data.data() + 4999, 1), 1);
  EXPECT_EQ(DiskSize(path), 4999);
  EXPECT_EQ(f.GetPosition(), 5000);
  // A write larger than the buffer goes straight through, after the pending byte.
  ASSERT_EQ(f.Write(data.data() + 5000, 5001), 1);
  EXPECT_EQ(DiskSize(path), 10001);
  // Exactly the buffer size is buffered.
  ASSERT_EQ(f.Write(data.data() + 10001, 5000), 1);
  EXPECT_EQ(DiskSize(path), 10001);
  ASSERT_EQ(f.Write(data.data() + 15001, 4999), 1);
  EXPECT_EQ(DiskSize(path), 15001);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_EQ(testref::ReadWholeFile(path), data);
}

TEST_F(QVFileTest, BufferedReadsAcrossTheBuffer) {
  std::string data = Pattern(23456);
  Put(m_tmp.File("r.bin"), data);
  CQVFile f(Path("r.bin"));
  ASSERT_EQ(f.Open(CQVFile::MODE_READ), 1);
  std::string got;
  // Odd piece sizes straddle each refill; 6000 bypasses the buffer when it is empty.
  const uint32_t sizes[] = {7, 4990, 3, 1, 6000, 13, 5000, 4999, 2000};
  for (uint32_t n : sizes) {
    std::vector<char> buf(n);
    ASSERT_EQ(f.ReadBuffered(buf.data(), n), 1) << n;
    got.append(buf.data(), n);
    EXPECT_EQ(f.GetPosition(), (long)got.size());
  }
  std::vector<char> rest(data.size() - got.size());
  ASSERT_EQ(f.ReadBuffered(rest.data(), (uint32_t)rest.size()), 1);
  got.append(rest.data(), rest.size());
  EXPECT_EQ(got, data);
  char one;
  EXPECT_EQ(f.ReadBuffered(&one, 1), 0) << "end of file";
}

TEST_F(QVFileTest, ReadMixesBufferAndStream) {
  std::string data = Pattern(12000);
  Put(m_tmp.File("m.bin"), data);
  CQVFile f(Path("m.bin"));
  ASSERT_EQ(f.Open(CQVFile::MODE_READ), 1);
  char a[10];
  ASSERT_EQ(f.ReadBuffered(a, 10), 1);  // the buffer now holds 4990 more
  std::vector<char> b(6000);
  ASSERT_EQ(f.Read(b.data(), 6000), 1);  // 4990 from the buffer, 1010 from the stream
  EXPECT_EQ(std::string(a, 10) + std::string(b.data(), 6000), data.substr(0, 6010));
  EXPECT_EQ(f.GetPosition(), 6010);
  std::vector<char> c(5990);
  ASSERT_EQ(f.Read(c.data(), 5990), 1);
  EXPECT_EQ(std::string(c.data(), 5990), data.substr(6010));
  EXPECT_EQ(f.Read(c.data(), 1), 0);
}

TEST_F(QVFileTest, SeeksInsideAndOutsideTheBuffer) {
  std::string data = Pattern(15000);
  Put(m_tmp.File("s.bin"), data);
  CQVFile f(Path("s.bin"));
  ASSERT_EQ(f.Open(CQVFile::MODE_READ), 1);
  char c;
  ASSERT_EQ(f.ReadBuffered(&c, 1), 1);
  struct {
    long offset;
    int whence;
    long want;
  } moves[] = {
      // Each check reads one byte, so relative moves start one further on.
      {100, SEEK_SET, 100},   {0, SEEK_CUR, 101},      {50, SEEK_CUR, 152},
      {4999, SEEK_SET, 4999}, {-4000, SEEK_CUR, 1000}, {7000, SEEK_SET, 7000},
      {-1, SEEK_END, 14999},  {3, SEEK_SET, 3},
  };
  for (auto& m : moves) {
    EXPECT_EQ(f.SeekPosition(m.offset, m.whence), m.want) << m.offset << "/" << m.whence;
    ASSERT_EQ(f.ReadBuffered(&c, 1), 1);
    EXPECT_EQ(c, data[m.want]) << m.want;
  }
  EXPECT_EQ(f.Seek(0, SEEK_SET), 0);
  EXPECT_NE(f.Seek(-10, SEEK_SET), 0) << "a failed move is not success";
  EXPECT_EQ(f.GetPosition(), 0);
  ASSERT_EQ(f.ReadBuffered(&c, 1), 1);
  EXPECT_EQ(c, data[0]);
}

TEST_F(QVFileTest, AppendAddsAtTheEnd) {
  std::string path = m_tmp.File("a.txt");
  Put(path, "abc");
  CQVFile f(Path("a.txt"));
  ASSERT_EQ(f.Open(CQVFile::MODE_APPEND), 1);
  ASSERT_EQ(f.WriteBytes("def", 3), 1);
  EXPECT_EQ(f.Seek(0, SEEK_SET), 0);  // append mode still writes at the end
  ASSERT_EQ(f.WriteBytes("gh", 2), 1);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_EQ(testref::ReadWholeFile(path), "abcdefgh");
  // A missing file is created.
  CQVFile g(Path("new.txt"));
  ASSERT_EQ(g.Open(CQVFile::MODE_APPEND), 1);
  ASSERT_EQ(g.WriteBytes("x", 1), 1);
  EXPECT_EQ(g.Close(), 1);
  EXPECT_EQ(testref::ReadWholeFile(m_tmp.File("new.txt")), "x");
}

TEST_F(QVFileTest, WrongDirectionFails) {
  std::string path = m_tmp.File("ro.txt");
  Put(path, "hello world");
  CQVFile f(Path("ro.txt"));
  ASSERT_EQ(f.Open(CQVFile::MODE_READ), 1);
  char buf[5];
  ASSERT_EQ(f.ReadBuffered(buf, 5), 1);
  // The buffer holds the rest of the file; a write must not land there.
  EXPECT_EQ(f.Write("XY", 2), 0);
  EXPECT_EQ(f.WriteDWord(1), 0);
  char rest[6];
  ASSERT_EQ(f.ReadBuffered(rest, 6), 1);
  EXPECT_EQ(std::string(rest, 6), " world");
  EXPECT_EQ(f.Close(), 1);
  EXPECT_EQ(testref::ReadWholeFile(path), "hello world");

  // Pending bytes of a file open for writing are not file contents to read.
  CQVFile w(Path("wo.txt"));
  ASSERT_EQ(w.Open(CQVFile::MODE_WRITE), 1);
  ASSERT_EQ(w.Write("abc", 3), 1);
  EXPECT_EQ(w.Read(buf, 3), 0);
  EXPECT_EQ(w.ReadBuffered(buf, 3), 0);
  uint32_t dummy;
  EXPECT_EQ(w.FindByte('b', &dummy), 0);
}

TEST_F(QVFileTest, ShortWritesAreReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  CQVFile f(CQVString("/dev/full"));
  ASSERT_EQ(f.Open(CQVFile::MODE_WRITE), 1);
  EXPECT_EQ(f.Write("abc", 3), 1);  // only gathered so far
  EXPECT_EQ(f.Flush(), 0);
  std::string big(6000, 'x');
  EXPECT_EQ(f.Write(big.data(), 6000), 0) << "pending bytes cannot be written";
  EXPECT_EQ(f.Close(), 0) << "the lost bytes must show at close";

  CQVFile g(CQVString("/dev/full"));
  ASSERT_EQ(g.Open(CQVFile::MODE_WRITE), 1);
  EXPECT_EQ(g.Write(big.data(), 6000), 0) << "a direct write";
  EXPECT_EQ(g.Close(), 0);
}

TEST_F(QVFileTest, OpenModesAndReopen) {
  CQVFile f(Path("o.txt"));
  EXPECT_EQ(f.Open(4), 0);
  EXPECT_EQ(f.IsOpen(), 0);
  EXPECT_EQ(f.Open(CQVFile::MODE_READ), 0) << "missing file";
  EXPECT_EQ(f.Exists(), 0);
  EXPECT_EQ(f.Seek(0, SEEK_SET), -1) << "not open is not success";
  EXPECT_EQ(f.Write("a", 1), 0);

  mode_t old = umask(0);
  ASSERT_EQ(f.Open(CQVFile::MODE_WRITE), 1);
  umask(old);
  ASSERT_EQ(f.WriteBytes("pending", 7), 1);
  // Reopening closes first, which writes what was pending.
  ASSERT_EQ(f.Open(CQVFile::MODE_READ), 1);
  char buf[7];
  ASSERT_EQ(f.ReadBuffered(buf, 7), 1);
  EXPECT_EQ(std::string(buf, 7), "pending");
  EXPECT_EQ(f.Exists(), 1);
  EXPECT_EQ(f.GetSize(), 7u);
  struct stat st;
  ASSERT_EQ(stat(m_tmp.File("o.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "created private whatever the umask";
}

TEST_F(QVFileTest, PathNormalisedAndSizeOfMissingFile) {
  Put(m_tmp.File("n.txt"), "12345");
  std::string messy = m_tmp.Path() + "//\\n.txt";
  CQVFile f(CQVString(messy.c_str()));
  EXPECT_EQ(f.GetSize(), 5u);
  CQVString p = f.GetPath();
  EXPECT_STREQ((const char*)p, m_tmp.File("n.txt").c_str());

  CQVFile missing(Path("gone"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(missing.GetSize(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Bad stat on file " + m_tmp.File("gone") + "\n");
}

TEST_F(QVFileTest, FileTypes) {
  struct {
    const char* path;
    int type;
  } cases[] = {
      {"a/photo.jpg", 1}, {"page.html", 2}, {"PAGE.HTM", 2},  {"x.au", 3},
      {"setup.EXE", 4},   {"a.Gif", 5},     {"app.apk", 6},   {"fw.bin", 7},
      {"b.jpeg", 0},      {"nodot", 0},     {"trailing.", 0}, {"dir.d/file", 0},
  };
  for (auto& c : cases) {
    CQVFile f{CQVString(c.path)};
    EXPECT_EQ(f.GetFileType(), c.type) << c.path;
  }
}

TEST_F(QVFileTest, ChecksumFindByteAndBufferSize) {
  std::string data = Pattern(25001);
  data[5003] = '\n';
  data[17] = '\n';
  Put(m_tmp.File("c.bin"), data);
  uint32_t sum = 0;
  for (unsigned char ch : data) sum += ch;
  CQVFile f(Path("c.bin"));
  EXPECT_EQ(f.GetChecksum(), sum);
  EXPECT_EQ(f.IsOpen(), 1);
  EXPECT_EQ(f.GetPosition(), 0);
  uint32_t distance = 0;
  // Skip past any newline the pattern itself holds before offset 17.
  size_t first = data.find('\n');
  ASSERT_EQ(f.FindByte('\n', &distance), 1);
  EXPECT_EQ(distance, first + 1);
  size_t second = data.find('\n', first + 1);
  ASSERT_EQ(f.FindByte('\n', &distance), 1);
  EXPECT_EQ(distance, second - first);
  EXPECT_EQ(f.GetPosition(), (long)second + 1);

  // The buffer may not shrink below what it holds.
  EXPECT_EQ(f.SetBufferSize(1), 0);
  CQVFile w(Path("b.bin"));
  EXPECT_EQ(w.SetBufferSize(16), 1);
  ASSERT_EQ(w.Open(CQVFile::MODE_WRITE), 1);
  ASSERT_EQ(w.Write("0123456789", 10), 1);
  EXPECT_EQ(DiskSize(m_tmp.File("b.bin")), 0);
  EXPECT_EQ(w.SetBufferSize(9), 0);
  EXPECT_EQ(w.SetBufferSize(32), 1);
  ASSERT_EQ(w.Write("abcdefghij", 10), 1);
  EXPECT_EQ(DiskSize(m_tmp.File("b.bin")), 0) << "20 bytes fit the larger buffer";
  EXPECT_EQ(w.Close(), 1);
  EXPECT_EQ(testref::ReadWholeFile(m_tmp.File("b.bin")), "0123456789abcdefghij");
}

}  // namespace
