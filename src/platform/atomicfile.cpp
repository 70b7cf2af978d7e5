#include "platform/atomicfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

int WriteAll(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) return 0;
    p += n;
    len -= (size_t)n;
  }
  return 1;
}

static std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the rename itself durable. File systems that cannot sync a folder
// report EINVAL; there is nothing more to wait for on those.
static int SyncFolder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

int WriteFileAtomic(const std::string& path, mode_t mode, const FileFiller& fill) {
  if (path.empty() || path.back() == '/' || !fill) return 0;
  std::string tmpl = path + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  // mkostemp creates the file 0600 and never follows or reuses an existing name.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = fchmod(fd, mode) == 0 && fill(fd) && fsync(fd) == 0;
  if (close(fd) != 0) ok = 0;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = 0;
  if (!ok) {
    int saved = errno;
    unlink(name.data());
    errno = saved;
    return 0;
  }
  return SyncFolder(FolderOf(path));
}

int WriteFileAtomic(const std::string& path, const void* data, size_t len, mode_t mode) {
  if (len > 0 && data == nullptr) return 0;
  return WriteFileAtomic(path, mode, [&](int fd) { return WriteAll(fd, data, len); });
}
