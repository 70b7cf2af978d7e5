// The file-request readers (20134, 20135, 21205), the upload's chunks and
// the panel-answer decoding over arbitrary input. The input is a series of
// records {u8 kind, u16 length, length bytes}: kinds 0-2 are those messages
// (each payload copied into a frame of exactly its size, so a read past it
// is caught), 3 sends the next upload chunk, 4 decodes a panel answer, 5
// ends the session. Panels answer with files in a private folder only: a
// save always goes to "out.bin" there, an open without a filter gets a small
// file and one with a filter a large one.
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "platform/fileprompt.h"
#include "shell/filetransfer.h"

namespace {

class CFixedPrompt : public CFilePrompt {
 public:
  explicit CFixedPrompt(const std::string& dir) : m_dir(dir) {}
  int Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) override {
    if (cancel->IsCancelled()) return 0;
    // The input picks the file through the filter, so a run repeats.
    std::string name = request.save              ? "out.bin"
                       : request.pattern.empty() ? "small.bin"
                                                 : "large.bin";
    *url = FileURLFromPath(m_dir + "/" + name);
    return 1;
  }
  const char* Name() const override { return "fixed"; }

 private:
  std::string m_dir;
};

std::string g_folder;

void RemoveFolder() {
  for (const char* name : {"small.bin", "large.bin", "out.bin"})
    unlink((g_folder + "/" + name).c_str());
  rmdir(g_folder.c_str());
}

std::string MakeFolder() {
  char templ[] = "/tmp/fuzz_filetransfer.XXXXXX";
  const char* dir = mkdtemp(templ);
  if (!dir) abort();
  std::string d = dir;
  for (auto [name, size] :
       {std::pair<const char*, size_t>{"small.bin", 1000}, {"large.bin", 600000}}) {
    FILE* f = fopen((d + "/" + name).c_str(), "wb");
    if (!f) abort();
    std::vector<char> bytes(size, 'x');
    fwrite(bytes.data(), 1, size, f);
    fclose(f);
  }
  g_folder = d;
  atexit(RemoveFolder);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = MakeFolder();
  static CFixedPrompt prompt(folder);
  static const uint16_t kIds[] = {20134, 20135, 21205};
  size_t sent = 0;
  {
    CFileTransfer files([&sent](CQVMSG* m) { sent += m->GetLength(); }, &prompt);
    size_t pos = 0;
    while (pos + 3 <= size) {
      uint8_t kind = data[pos] % 6;
      size_t n = (size_t)data[pos + 1] | (size_t)data[pos + 2] << 8;
      pos += 3;
      if (n > size - pos) n = size - pos;
      const uint8_t* body = data + pos;
      pos += n;
      if (kind < 3) {
        std::vector<uint8_t> frame(CQVMSG::kHeaderSize + n);
        const uint16_t id = kIds[kind];
        const uint32_t length = (uint32_t)n;
        memcpy(frame.data() + 2, &id, 2);
        memcpy(frame.data() + 4, &length, 4);
        if (n) memcpy(frame.data() + CQVMSG::kHeaderSize, body, n);
        CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
        if (kind == 0) files.OnSaveRequest(&msg);
        if (kind == 1) files.OnSaveData(&msg);
        if (kind == 2) files.OnOpenRequest(&msg);
      } else if (kind == 3) {
        files.SendUploadChunk();
      } else if (kind == 4) {
        std::string text((const char*)body, n), path;
        if (CFileTransfer::PathFromPanelAnswer(text, &path) && path.find('\0') != std::string::npos)
          __builtin_trap();
        if (CFileTransfer::SuggestedName(text).find('/') != std::string::npos) __builtin_trap();
        std::string pattern = CFileTransfer::FilterPattern(text);
        if (pattern.find_first_of(" |/\\") != std::string::npos) __builtin_trap();
      } else {
        files.EndSession();
        files.BeginSession();
      }
    }
  }
  // Whatever the input, nothing is left beside the chosen file once the
  // transfer is gone.
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strstr(e->d_name, ".part-")) __builtin_trap();
    closedir(d);
  }
  (void)sent;
  return 0;
}
