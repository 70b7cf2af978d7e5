#include "platform/atomicfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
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

int KeepUnreadable(const std::string& path, const std::string& why) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode) && st.st_size == 0) return 0;
  char stamp[32] = "";
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".unreadable-" + stamp;
  // Never over an earlier kept copy: the name is taken only when free.
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? base : base + "-" + std::to_string(n);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
      SyncFolder(FolderOf(path));
      fprintf(stderr, "ovra: %s: %s; kept as %s\n", path.c_str(), why.c_str(), kept.c_str());
      return 1;
    }
    if (errno != EEXIST) break;
  }
  // The folder takes no new names, so no save can replace the file either.
  fprintf(stderr, "ovra: %s: %s; left as it is (%s)\n", path.c_str(), why.c_str(), strerror(errno));
  return 0;
}
