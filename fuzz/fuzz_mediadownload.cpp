// The media surface's payload, media names and download pieces (20185
// sub-code 17) from the controller on any bytes: the payload reader stays
// inside its message, names become cache paths only when safe, pieces never write
// past the expected size, and a download that ends leaves either the whole
// file or nothing.
//
// Input: u8 name length, the name, u16 expected size, then pieces, each a
// u16 length and that many message payload bytes.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "mediasurf/mediadownload.h"
#include "mediasurf/surf_mediaplayback.h"

namespace {

// A folder of the run's own, removed at exit (a plain array: it must
// outlive the exit handlers).
char g_folder[4096];

std::string Folder() {
  if (!g_folder[0]) {
    const char* tmp = getenv("TMPDIR");
    snprintf(g_folder, sizeof g_folder, "%s/fuzz_mediadownload.XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(g_folder)) {
      g_folder[0] = 0;
      return std::string();
    }
    atexit([] { rmdir(g_folder); });
  }
  return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    // The whole input is also a payload: only its own bytes are read.
    const CQVRect r(0, 0, 10, 10);
    CSurfMediaPlayback surface(nullptr, 1, r, r, 50);
    CQVMSG payload(0, 20100, (uint32_t)size, 0);
    payload.WriteRaw(data, (uint32_t)size);
    payload.Rewind();
    surface.ReadPayload(&payload, 0);
    if (payload.GetPosition() > payload.GetLength()) __builtin_trap();
  }
  const std::string folder = Folder();
  if (folder.empty() || size < 3) return 0;
  size_t at = 0;
  const size_t nameLength = data[at++];
  if (size - at < nameLength + 2) return 0;
  const std::string name((const char*)data + at, nameLength);
  at += nameLength;
  const uint32_t expected = data[at] | (uint32_t)data[at + 1] << 8;
  at += 2;

  CSurfMediaPlayback::IsRemoteMediaName(name);
  std::string target = CMediaDownload::LocalPath(name, folder);
  if (!target.empty() && (target.compare(0, folder.size() + 1, folder + "/") != 0 ||
                          target.find('/', folder.size() + 1) != std::string::npos))
    __builtin_trap();
  target = folder + "/file";

  CMediaDownload download;
  if (!download.Begin(target, expected)) return 0;
  uint32_t written = 0;
  bool complete = false;
  while (size - at >= 2) {
    const size_t n = data[at] | (size_t)data[at + 1] << 8;
    at += 2;
    if (size - at < n) break;
    CQVMSG msg(0, 20185, (uint32_t)n, 0);
    msg.WriteRaw(data + at, (uint32_t)n);
    msg.Rewind();
    at += n;
    uint32_t total = 0, received = 0;
    std::vector<uint8_t> bytes;
    if (!ReadDownloadPiece(&msg, &total, &bytes)) continue;
    if (msg.GetPosition() > msg.GetLength()) __builtin_trap();
    const int r = download.Append(bytes.data(), (uint32_t)bytes.size(), total, &received);
    if (r == CMediaDownload::kMore || r == CMediaDownload::kComplete) written += bytes.size();
    if (expected && received > expected) __builtin_trap();
    if (r == CMediaDownload::kComplete) complete = true;
    if (r == CMediaDownload::kComplete || r == CMediaDownload::kRefused) break;
  }
  download.Abandon();
  struct stat st;
  const bool exists = lstat(target.c_str(), &st) == 0;
  if (complete != exists) __builtin_trap();
  if (exists && (uint64_t)st.st_size != written) __builtin_trap();
  unlink(target.c_str());
  return 0;
}
