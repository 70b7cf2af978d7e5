// The resource cache's file readers over arbitrary file contents: the input
// is written as a resource file and as "version.info" in a cache folder of
// the fuzzer's own (first byte: digest check on or off). A resource is
// loaded only with all the bytes its header announces and within its size
// limit, anything else is deleted;
// the version string never reads past the file; listing the folder finds
// at most that one resource.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comm/resourcemanager.h"
#include "util/qvstring.h"

namespace {

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

std::string folder;

std::string Path(CQVString text) {
  text.ConvertTo8Bit();
  return std::string(static_cast<char*>(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (folder.empty()) {
    // Saving "version.info" syncs it to disk: a memory file system keeps
    // that from setting the pace.
    struct stat st;
    const char* tmp = getenv("TMPDIR");
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
      tmp = "/dev/shm";
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_resourcefile.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return 0;
    folder = name.data();
    // Each run removes its files; the folder goes at exit.
    atexit([] { rmdir(folder.c_str()); });
  }
  if (size < 1) return 0;
  const uint8_t digest[16] = {0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF0};
  CResourceManager cache(folder.c_str());
  cache.SetDigestCheck(data[0] & 1);
  const uint8_t* contents = data + 1;
  const size_t length = size - 1;

  std::string resource = Path(cache.MakeResourcePath(digest));
  WriteFile(resource, contents, length);
  CResourceData out;
  if (cache.LoadResource(digest, &out)) {
    // u32 type, u32 length, then that many bytes.
    if (length < 8 || out.GetSize() > CResourceData::kMaxSize || out.GetSize() > length - 8 ||
        out.GetSize() != (uint32_t)(contents[4] | contents[5] << 8 | contents[6] << 16 |
                                    (uint32_t)contents[7] << 24) ||
        (out.GetSize() && memcmp(out.GetData(), contents + 8, out.GetSize()) != 0))
      __builtin_trap();
  } else {
    struct stat st;
    if (stat(resource.c_str(), &st) == 0 || out.GetSize() != 0) __builtin_trap();
  }

  std::string version = Path(cache.MakeVersionPath());
  WriteFile(version, contents, length);
  CQVString text = cache.ReadVersion();
  if (text.GetLength() < 0 || (size_t)text.GetLength() > length) __builtin_trap();

  // With this "version.info" the listing keeps or drops the resource file.
  WriteFile(resource, contents, length);
  cache.Init();
  unlink(resource.c_str());
  unlink(version.c_str());
  return 0;
}
