// The controller's file requests without a main window: scripted panel
// answers, messages written out byte by byte here, and what the transfer
// sends back decoded here from its bytes.
#include "shell/filetransfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "comm/qvmsg.h"
#include "common/filebytes.h"
#include "common/pyref.h"
#include "platform/fileprompt.h"
#include "platform/scoped_env.h"
#include "util/qvsemaphore.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back((uint8_t)(v >> (8 * i)));
}

// An 8-bit string field: u32 byte count, the bytes, zeros to a multiple of 4.
void PutString(Bytes* b, const std::string& s) {
  PutU32(b, (uint32_t)s.size());
  b->insert(b->end(), s.begin(), s.end());
  while (b->size() % 4) b->push_back(0);
}

// A wide field: bit 31 set, one 16-bit unit per character.
void PutWide(Bytes* b, const std::u16string& s) {
  PutU32(b, (uint32_t)(s.size() * 2) | 0x80000000u);
  for (char16_t c : s) {
    b->push_back((uint8_t)c);
    b->push_back((uint8_t)(c >> 8));
  }
  while (b->size() % 4) b->push_back(0);
}

std::unique_ptr<CQVMSG> Msg(uint16_t id, const Bytes& payload) {
  auto m = std::make_unique<CQVMSG>(0, id, (uint32_t)payload.size(), 0);
  m->WriteRaw(payload.data(), (uint32_t)payload.size());
  m->Rewind();
  return m;
}

std::unique_ptr<CQVMSG> SaveRequest(uint32_t request, const std::string& type,
                                    const std::string& name) {
  Bytes b;
  PutU32(&b, request);
  for (const std::string& s : {std::string("a"), std::string("b"), std::string("c"), type, name})
    PutString(&b, s);
  return Msg(20134, b);
}

std::unique_ptr<CQVMSG> OpenRequest(uint32_t request, const std::string& filter) {
  Bytes b;
  PutU32(&b, request);
  for (const std::string& s : {std::string(), std::string(), std::string(), filter})
    PutString(&b, s);
  return Msg(21205, b);
}

// 20135; `length` is the length field, `bytes` what follows it.
std::unique_ptr<CQVMSG> Data(uint32_t total, uint32_t offset, const std::string& bytes,
                             int64_t length = -1) {
  Bytes b;
  PutU32(&b, total);
  PutU32(&b, offset);
  PutU32(&b, length < 0 ? (uint32_t)bytes.size() : (uint32_t)length);
  b.insert(b.end(), bytes.begin(), bytes.end());
  return Msg(20135, b);
}

struct Sent {
  uint16_t id;
  Bytes payload;
  uint32_t U32(size_t at) const {
    return (uint32_t)payload[at] | (uint32_t)payload[at + 1] << 8 |
           (uint32_t)payload[at + 2] << 16 | (uint32_t)payload[at + 3] << 24;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class FileTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Set("HOME", m_dir.Path());
    m_env.Set("XDG_CONFIG_HOME", m_dir.File("config"));
  }
  void Answer(const std::string& url) { m_prompt.Push({1, url, false}); }
  void AnswerPath(const std::string& path) { Answer(FileURLFromPath(path)); }
  std::vector<Sent> SentOf(uint16_t id) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<Sent> out;
    for (const Sent& s : m_sent)
      if (s.id == id) out.push_back(s);
    return out;
  }
  // The names in a folder, sorted (temporary files show here).
  static std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testref::TempDir m_dir;
  ScopedEnv m_env;
  CScriptedFilePrompt m_prompt;
  std::mutex m_lock;
  std::vector<Sent> m_sent;
  CFileTransfer m_files{[this](CQVMSG* m) {
                          std::lock_guard<std::mutex> hold(m_lock);
                          const uint8_t* p = m->GetPayload();
                          m_sent.push_back({m->GetMsgId(), Bytes(p, p + m->GetLength())});
                        },
                        &m_prompt};
};

TEST_F(FileTransfer, TwoChunksWriteTenBytesAndCloseAfterTheSecond) {
  std::string target = m_dir.File("out.bin");
  AnswerPath(target);
  m_files.OnSaveRequest(SaveRequest(77, "bin", "x.bin").get());
  ASSERT_EQ(SentOf(20209).size(), 1u);
  EXPECT_EQ(SentOf(20209)[0].payload, (Bytes{77, 0, 0, 0}));
  EXPECT_TRUE(m_files.HasSave());
  m_files.OnSaveData(Data(10, 0, "0123").get());
  // Nothing at the chosen name until the last chunk.
  EXPECT_EQ(access(target.c_str(), F_OK), -1);
  m_files.OnSaveData(Data(10, 4, "456789").get());
  EXPECT_FALSE(m_files.HasSave());
  EXPECT_EQ(ReadFile(target), "0123456789");
  EXPECT_EQ(Names(m_dir.Path()), std::vector<std::string>{"out.bin"});
  // A chunk without a save file is dropped.
  m_files.OnSaveData(Data(10, 0, "zz").get());
  EXPECT_EQ(ReadFile(target), "0123456789");
}

TEST_F(FileTransfer, ThePanelOpensInTheDownloadFolderOnTheNamesLastComponent) {
  mkdir(m_dir.File("config").c_str(), 0700);
  mkdir(m_dir.File("Downloads").c_str(), 0700);
  std::ofstream(m_dir.File("config/user-dirs.dirs")) << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  m_files.OnSaveRequest(SaveRequest(1, "txt", "../../.bashrc").get());
  m_files.OnSaveRequest(SaveRequest(2, "*.*", "a/b/report 1.txt").get());
  m_files.OnSaveRequest(SaveRequest(3, ".jpg", "..").get());
  m_files.OnOpenRequest(OpenRequest(4, "*.*").get());
  m_files.OnOpenRequest(OpenRequest(5, "hex").get());
  m_files.OnOpenRequest(OpenRequest(6, "a b|c").get());
  auto seen = m_prompt.Requests();
  ASSERT_EQ(seen.size(), 6u);
  struct {
    int save;
    std::string folder, name, pattern;
  } want[] = {{1, m_dir.File("Downloads"), ".bashrc", "*.txt"},
              {1, m_dir.File("Downloads"), "report 1.txt", ""},
              {1, m_dir.File("Downloads"), "", "*.jpg"},
              {0, "", "", ""},
              {0, "", "", "*.hex"},
              {0, "", "", ""}};
  for (size_t i = 0; i < seen.size(); i++) {
    EXPECT_EQ(seen[i].save, want[i].save) << i;
    EXPECT_EQ(seen[i].folder, want[i].folder) << i;
    EXPECT_EQ(seen[i].name, want[i].name) << i;
    EXPECT_EQ(seen[i].pattern, want[i].pattern) << i;
  }
  // Cancelled panels answer nothing.
  EXPECT_TRUE(m_sent.empty());
  EXPECT_EQ(m_files.GetLastFileRequestId(), 6u);
}

TEST_F(FileTransfer, WideNamesReachThePanelAsUtf8) {
  Bytes b;
  PutU32(&b, 9);
  for (int i = 0; i < 3; i++) PutString(&b, "");
  PutWide(&b, u"txt");
  PutWide(&b, u"r\u00e9sum\u00e9 \u65e5\u672c%.txt");
  m_files.OnSaveRequest(Msg(20134, b).get());
  ASSERT_EQ(m_prompt.Requests().size(), 1u);
  EXPECT_EQ(m_prompt.Requests()[0].name, "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC%.txt");
}

TEST_F(FileTransfer, PanelAnswersBecomeLocalPaths) {
  struct {
    std::string url;
    bool ok;
    std::string path;
  } cases[] = {
      {"file:///tmp/a%20b.txt", true, "/tmp/a b.txt"},
      {"file://localhost/tmp/x", true, "/tmp/x"},
      {"file:///d/100%25%20r%C3%A9sum%C3%A9", true, "/d/100% r\xC3\xA9sum\xC3\xA9"},
      {"file:///bad%zz%4", true, "/bad%zz%4"},
      {"file:///a+b", true, "/a+b"},
      {"/plain/path", true, "/plain/path"},
      {"file:///a%00b", false, ""},
      {"file://", false, ""},
      {"file:///" + std::string(1015, 'a'), true, "/" + std::string(1015, 'a')},
      {"file:///" + std::string(1016, 'a'), false, ""},
      // Characters, not bytes, count against the buffer.
      {"file:///" + std::string(1014, 'a') + "\xC3\xA9", true,
       "/" + std::string(1014, 'a') + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(CFileTransfer::PathFromPanelAnswer(c.url, &path), c.ok) << c.url.substr(0, 40);
    EXPECT_EQ(path, c.ok ? c.path : "unchanged") << c.url.substr(0, 40);
  }
}

TEST_F(FileTransfer, NamesWithSpacePercentAndNonAsciiAreSaved) {
  for (std::string name : {"a b.txt", "100% sure.txt", "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5.txt"}) {
    std::string target = m_dir.File(name);
    AnswerPath(target);
    m_files.OnSaveRequest(SaveRequest(5, "txt", name).get());
    m_files.OnSaveData(Data(3, 0, "abc").get());
    EXPECT_EQ(ReadFile(target), "abc") << name;
  }
  EXPECT_EQ(SentOf(20209).size(), 3u);
}

TEST_F(FileTransfer, APathLongerThanThePanelBufferCountsAsCancelled) {
  std::string dir = m_dir.Path() + "/" + std::string(200, 'd');
  mkdir(dir.c_str(), 0700);
  std::string target = dir + "/" + std::string(1024 - 7 - dir.size(), 'f');
  AnswerPath(target);
  m_files.OnSaveRequest(SaveRequest(1, "", "").get());
  EXPECT_TRUE(SentOf(20209).empty());
  EXPECT_FALSE(m_files.HasSave());
  EXPECT_EQ(access(target.c_str(), F_OK), -1);
}

// The controller's cancel (total 0), a new request and the session's end
// each drop the save and leave an existing file with its bytes.
TEST_F(FileTransfer, AnExistingFileKeepsItsBytesWhenTheSaveDoesNotFinish) {
  std::string target = m_dir.File("keep.txt");
  WriteFile(target, "original");
  chmod(target.c_str(), 0640);
  const char* ends[] = {"total 0", "new request", "session end", "transfer gone"};
  for (const char* end : ends) {
    auto files = std::make_unique<CFileTransfer>(
        [this](CQVMSG* m) {
          m_sent.push_back({m->GetMsgId(), {}});
        },
        &m_prompt);
    AnswerPath(target);
    files->OnSaveRequest(SaveRequest(1, "txt", "keep.txt").get());
    ASSERT_TRUE(files->HasSave()) << end;
    files->OnSaveData(Data(100, 0, "partial").get());
    std::string e = end;
    if (e == "total 0") {
      files->OnSaveData(Data(0, 7, "").get());
    } else if (e == "new request") {
      files->OnSaveRequest(SaveRequest(2, "txt", "x").get());  // cancelled panel
      EXPECT_TRUE(files->HasSave()) << "a cancelled panel keeps the save going";
      AnswerPath(m_dir.File("other.txt"));
      files->OnSaveRequest(SaveRequest(3, "txt", "x").get());
      files->OnSaveData(Data(0, 0, "").get());
    } else if (e == "session end") {
      files->EndSession();
      EXPECT_FALSE(files->HasSave());
    }
    files.reset();
    EXPECT_EQ(ReadFile(target), "original") << end;
    EXPECT_EQ(Names(m_dir.Path()), std::vector<std::string>{"keep.txt"}) << end;
  }
  // A finished save replaces the file and keeps its permissions.
  AnswerPath(target);
  m_files.OnSaveRequest(SaveRequest(1, "txt", "keep.txt").get());
  m_files.OnSaveData(Data(3, 0, "new").get());
  EXPECT_EQ(ReadFile(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileTransfer, HostileChunksAbandonTheSave) {
  std::string target = m_dir.File("h.bin");
  struct {
    const char* what;
    std::function<std::unique_ptr<CQVMSG>()> chunk;
  } cases[] = {
      {"length past the payload", [] { return Data(100, 4, "abcd", 5); }},
      {"length far past the payload", [] { return Data(100, 4, "abcd", 0xFFFFFFFF); }},
      {"offset behind the bytes written", [] { return Data(100, 0, "abcd"); }},
      {"offset ahead of the bytes written", [] { return Data(100, 8, "abcd"); }},
      {"bytes past the total", [] { return Data(6, 4, "abcd"); }},
      {"cut header",
       [] {
         return Msg(20135, Bytes{100, 0, 0, 0, 4, 0, 0, 0});
       }},
      // 0xFFFFFFFF + 4 wraps to 3 in 32 bits, below the total.
      {"wrapping sum", [] { return Data(0xFFFFFFFF, 0xFFFFFFFF, "abcd"); }},
  };
  for (const auto& c : cases) {
    WriteFile(target, "old");
    AnswerPath(target);
    m_files.OnSaveRequest(SaveRequest(1, "", "").get());
    m_files.OnSaveData(Data(100, 0, "1234").get());
    ASSERT_TRUE(m_files.HasSave()) << c.what;
    m_files.OnSaveData(c.chunk().get());
    EXPECT_FALSE(m_files.HasSave()) << c.what;
    // What follows changes nothing.
    m_files.OnSaveData(Data(8, 4, "5678").get());
    EXPECT_EQ(ReadFile(target), "old") << c.what;
    EXPECT_EQ(Names(m_dir.Path()), std::vector<std::string>{"h.bin"}) << c.what;
  }
  // A total of 0xFFFFFFFF is not itself hostile: the chunks go on.
  AnswerPath(target);
  m_files.OnSaveRequest(SaveRequest(1, "", "").get());
  m_files.OnSaveData(Data(0xFFFFFFFF, 0, "1234").get());
  m_files.OnSaveData(Data(0xFFFFFFFF, 4, "5678").get());
  EXPECT_TRUE(m_files.HasSave());
}

TEST_F(FileTransfer, SmallFilesGoWholeAndLargeOnesInChunks) {
  std::string small = m_dir.File("small file.bin");
  std::string large = m_dir.File("large.bin");
  WriteFile(small, testref::PatternBytes(499999, 1));
  WriteFile(large, testref::PatternBytes(500000, 2));
  AnswerPath(small);
  m_files.OnOpenRequest(OpenRequest(41, "bin").get());
  EXPECT_FALSE(m_files.HasUpload());
  auto whole = SentOf(20248);
  ASSERT_EQ(whole.size(), 1u);
  const Sent& w = whole[0];
  EXPECT_EQ(w.U32(0), 41u);
  uint32_t pathBytes = w.U32(4);
  ASSERT_EQ(pathBytes, small.size());
  EXPECT_EQ(std::string(w.payload.begin() + 8, w.payload.begin() + 8 + pathBytes), small);
  size_t at = 8 + ((pathBytes + 3) & ~3u);
  EXPECT_EQ(w.U32(at), 499999u);
  EXPECT_EQ(std::string(w.payload.begin() + at + 4, w.payload.begin() + at + 4 + 499999),
            testref::PatternBytes(499999, 1));
  EXPECT_EQ(w.payload.size(), at + 4 + 500000);  // padded to 4

  AnswerPath(large);
  m_files.OnOpenRequest(OpenRequest(42, "*.*").get());
  EXPECT_TRUE(m_files.HasUpload());
  EXPECT_EQ(SentOf(20257).size(), 0u);
  EXPECT_EQ(m_files.SendUploadChunk(), 1);
  EXPECT_EQ(m_files.SendUploadChunk(), 1);
  EXPECT_FALSE(m_files.HasUpload());
  EXPECT_EQ(m_files.SendUploadChunk(), 0);
  auto chunks = SentOf(20257);
  ASSERT_EQ(chunks.size(), 2u);
  std::string joined;
  uint32_t want[][4] = {{42, 500000, 0, 256000}, {42, 500000, 256000, 244000}};
  for (int i = 0; i < 2; i++) {
    for (int k = 0; k < 4; k++) EXPECT_EQ(chunks[i].U32(4 * k), want[i][k]) << i << " " << k;
    EXPECT_EQ(chunks[i].payload.size(), 16 + want[i][3]);
    joined.append(chunks[i].payload.begin() + 16, chunks[i].payload.end());
  }
  EXPECT_EQ(joined, testref::PatternBytes(500000, 2));
}

TEST_F(FileTransfer, FilesOf4GiBOrMoreAreNotSent) {
  std::string big = m_dir.File("sparse.bin");
  for (uint64_t size : {1ull << 32, (1ull << 32) + 1}) {
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
    close(fd);
    AnswerPath(big);
    m_files.OnOpenRequest(OpenRequest(7, "").get());
    EXPECT_FALSE(m_files.HasUpload()) << size;
    EXPECT_EQ(m_files.SendUploadChunk(), 0);
  }
  // One byte less fits the size fields and goes in chunks.
  int fd = open(big.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_EQ(ftruncate(fd, (off_t)((1ull << 32) - 1)), 0);
  close(fd);
  AnswerPath(big);
  m_files.OnOpenRequest(OpenRequest(8, "").get());
  EXPECT_TRUE(m_files.HasUpload());
  ASSERT_EQ(m_files.SendUploadChunk(), 1);
  auto chunks = SentOf(20257);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].U32(4), 0xFFFFFFFFu);
  m_files.EndSession();
  EXPECT_FALSE(m_files.HasUpload());
  EXPECT_TRUE(SentOf(20248).empty());
}

TEST_F(FileTransfer, AFileThatShrinksOrCannotBeOpenedEndsTheUpload) {
  std::string path = m_dir.File("shrinks.bin");
  WriteFile(path, testref::PatternBytes(600000, 3));
  AnswerPath(path);
  m_files.OnOpenRequest(OpenRequest(1, "").get());
  ASSERT_EQ(m_files.SendUploadChunk(), 1);
  ASSERT_EQ(truncate(path.c_str(), 1000), 0);
  EXPECT_EQ(m_files.SendUploadChunk(), 0);
  EXPECT_FALSE(m_files.HasUpload());
  AnswerPath(m_dir.File("missing"));
  m_files.OnOpenRequest(OpenRequest(2, "").get());
  AnswerPath(m_dir.Path());  // a folder
  m_files.OnOpenRequest(OpenRequest(3, "").get());
  EXPECT_EQ(SentOf(20257).size(), 1u);
  EXPECT_TRUE(SentOf(20248).empty());
}

// A panel nobody answers ends when the session stops; a later panel waits
// for the next session.
TEST_F(FileTransfer, StoppingPanelsEndsAWaitingRequest) {
  m_prompt.Push({0, "", true});
  std::atomic<bool> done{false};
  std::thread request([&] {
    m_files.OnOpenRequest(OpenRequest(1, "").get());
    done = true;
  });
  // The scripted panel waits in a program; end it once it is waiting.
  auto start = std::chrono::steady_clock::now();
  while (m_prompt.Requests().empty() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  m_files.StopPrompts();
  request.join();
  EXPECT_TRUE(done);
  AnswerPath(m_dir.File("x"));
  m_files.OnOpenRequest(OpenRequest(2, "").get());
  EXPECT_EQ(m_prompt.Requests().size(), 2u);
  EXPECT_TRUE(m_sent.empty());
  m_files.BeginSession();
  WriteFile(m_dir.File("x"), "x");
  AnswerPath(m_dir.File("x"));
  m_files.OnOpenRequest(OpenRequest(3, "").get());
  EXPECT_EQ(SentOf(20248).size(), 1u);
}

// Queue mode 1: a new open request on the message thread replaces the upload
// the session thread is sending. Every chunk matches its own file, the old
// upload's chunks all come first, and the new one arrives whole.
TEST(FileTransferThreads, AnOpenRequestReplacesTheUploadTheSessionThreadSends) {
  testref::TempDir dir;
  const std::string a = testref::PatternBytes(40 * 256000, 4), b = testref::PatternBytes(600000, 5);
  std::string first = dir.File("first.bin"), second = dir.File("second.bin");
  WriteFile(first, a);
  WriteFile(second, b);
  CScriptedFilePrompt prompt;
  prompt.Push({1, FileURLFromPath(first), false});
  prompt.Push({1, FileURLFromPath(second), false});
  std::mutex lock;
  std::vector<Sent> sent;
  CQVAutoSemaphore firstSent, replaced, secondDone;
  CFileTransfer files(
      [&](CQVMSG* m) {
        const uint8_t* p = m->GetPayload();
        size_t count;
        {
          std::lock_guard<std::mutex> hold(lock);
          sent.push_back({m->GetMsgId(), Bytes(p, p + m->GetLength())});
          count = sent.size();
        }
        // The replacement comes while the first upload is under way: the
        // session thread is held in its first send until it happened.
        if (count == 1) {
          firstSent.Signal();
          EXPECT_TRUE(replaced.Wait(10000));
        }
        Sent last{m->GetMsgId(), Bytes(p, p + 16)};
        if (last.U32(0) == 2 && last.U32(8) + last.U32(12) >= last.U32(4)) secondDone.Signal();
      },
      &prompt);
  files.OnOpenRequest(OpenRequest(1, "").get());
  std::atomic<bool> stop{false};
  std::thread session([&] {
    while (!stop) files.SendUploadChunk();
  });
  EXPECT_TRUE(firstSent.Wait(10000));
  std::thread message([&] { files.OnOpenRequest(OpenRequest(2, "").get()); });
  message.join();
  replaced.Signal();
  // The new upload ends by itself.
  EXPECT_TRUE(secondDone.Wait(10000));
  stop = true;
  session.join();
  uint32_t next[3] = {0, 0, 0};
  bool secondStarted = false;
  std::lock_guard<std::mutex> hold(lock);
  for (const Sent& s : sent) {
    ASSERT_EQ(s.id, 20257);
    uint32_t req = s.U32(0), total = s.U32(4), pos = s.U32(8), n = s.U32(12);
    ASSERT_TRUE(req == 1 || req == 2);
    if (req == 2) secondStarted = true;
    EXPECT_FALSE(req == 1 && secondStarted) << "a chunk of the old upload after the new one";
    const std::string& src = req == 1 ? a : b;
    EXPECT_EQ(total, src.size());
    EXPECT_EQ(pos, next[req]);
    ASSERT_LE((uint64_t)pos + n, src.size());
    EXPECT_EQ(std::string(s.payload.begin() + 16, s.payload.end()), src.substr(pos, n));
    next[req] = pos + n;
  }
  EXPECT_EQ(next[1], 256000u);
  EXPECT_EQ(next[2], b.size());
}

}  // namespace
