#include "util/qvhelpers.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/atomicfile.h"

namespace {

// The 8-bit text of a path; "" (which names nothing) when it has no 8-bit form.
const char* Path8(CQVString& path) {
  return path;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Index of the first case-insensitive (ASCII) occurrence of `needle` in the
// first `len` bytes of `text`, or -1.
int FindNoCase(const char* text, int len, const char* needle) {
  int n = (int)strlen(needle);
  for (int i = 0; i + n <= len; i++) {
    int k = 0;
    while (k < n && LowerAscii(text[i + k]) == LowerAscii(needle[k])) k++;
    if (k == n) return i;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- finder

CQVFileFinder::CQVFileFinder(CQVString directory, CQVString pattern, uint32_t options)
    : m_directory(CQVString::TYPE_CHAR),
      m_pattern(pattern),
      m_options(options),
      m_dir(nullptr),
      m_matchFlags(0),
      m_namePart(CQVString::TYPE_CHAR),
      m_extPart(CQVString::TYPE_CHAR) {
  m_name[0] = 0;
  std::string dir = Path8(directory);
  bool hadText = !dir.empty();
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  m_directory = dir.c_str();
  // A directory of separators only is the root: entries join to "/name".
  const char* open = dir.empty() && hadText ? "/" : dir.c_str();
  if (*open) m_dir = opendir(open);

  CQVString pat = pattern;
  std::string text = Path8(pat);
  size_t dot = text.find('.');
  if (dot != std::string::npos && dot > 0) {
    std::string name = text.substr(0, dot), ext = text.substr(dot + 1);
    m_namePart = name.c_str();
    m_extPart = ext.c_str();
    if (!name.empty() && name != "*") m_matchFlags |= MATCH_NAME;
    if (!ext.empty() && ext != "*") m_matchFlags |= MATCH_EXT;
  }
}

CQVFileFinder::~CQVFileFinder() {
  if (m_dir) closedir(m_dir);
}

int CQVFileFinder::Matches(const char* name) {
  if (m_matchFlags == 0) return 1;
  const char* lastDot = strrchr(name, '.');
  if (!lastDot) return 0;
  int dot = (int)(lastDot - name);
  if (m_matchFlags & MATCH_NAME) {
    int at = FindNoCase(name, (int)strlen(name), m_namePart);
    if (at < 0 || at > dot) return 0;
  }
  if (m_matchFlags & MATCH_EXT) {
    if (FindNoCase(lastDot + 1, (int)strlen(lastDot + 1), m_extPart) < 0) return 0;
  }
  return 1;
}

int CQVFileFinder::FindNext(CQVFileEntry* entry) {
  if (!entry || !m_dir) return 0;
  for (;;) {
    struct dirent* d = readdir(m_dir);
    if (!d) {
      closedir(m_dir);
      m_dir = nullptr;
      return 0;
    }
    if (!Matches(d->d_name)) continue;

    bool isDir = d->d_type == DT_DIR;
    if (d->d_type == DT_UNKNOWN) {
      // Some file systems leave the type to a status call.
      struct stat ls;
      isDir =
          fstatat(dirfd(m_dir), d->d_name, &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(ls.st_mode);
    }
    entry->size = 0;
    memset(&entry->modified, 0, sizeof entry->modified);
    if (m_options & (OPT_TIME | OPT_SIZE)) {
      struct stat st;
      if (fstatat(dirfd(m_dir), d->d_name, &st, 0) == 0) {
        entry->size = (uint32_t)st.st_size;
        if (m_options & OPT_TIME) gmtime_r(&st.st_mtime, &entry->modified);
      }
    }
    size_t n = strnlen(d->d_name, sizeof m_name - 1);
    memcpy(m_name, d->d_name, n);
    m_name[n] = 0;
    entry->name = m_name;
    bool dotName = strcmp(m_name, ".") == 0 || strcmp(m_name, "..") == 0;
    entry->flags =
        (isDir ? CQVFileEntry::FLAG_DIRECTORY : 0) | (dotName ? 0 : CQVFileEntry::FLAG_ORDINARY);
    return 1;
  }
}

int CQVFileFinder::FindNextFile(CQVFileEntry* entry) {
  while (FindNext(entry)) {
    if (entry->IsFile() && !entry->IsDirectory()) return 1;
  }
  return 0;
}

CQVString CQVFileFinder::GetFullPath(const CQVFileEntry* entry) {
  CQVString path(CQVString::TYPE_CHAR);
  if (entry && entry->name) path.Format("%s/%s", (const char*)m_directory, entry->name);
  return path;
}

// ---------------------------------------------------------------- helpers

int FixPath(CQVString& path) {
  if (!path.ConvertTochar()) return 0;
  int len = path.GetLength();
  if (len == 0) return 1;
  char* p = path.GetBufferCHAR(len);
  if (!p) return 0;
  int out = 0;
  for (int i = 0; i < len; i++) {
    char c = p[i] == '\\' ? '/' : p[i];
    if (c == '/' && out > 0 && p[out - 1] == '/') continue;
    p[out++] = c;
  }
  path.ReleaseBuffer(out);
  return 1;
}

int FileExists(CQVString path) {
  if (!FixPath(path) || path.GetLength() == 0) return 0;
  return access(Path8(path), F_OK) == 0;
}

int DirectoryExists(CQVString path) {
  const char* p = Path8(path);
  if (!*p) return 0;
  int fd = open(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

int DeleteFile(CQVString path) {
  const char* p = Path8(path);
  return *p && unlink(p) == 0;
}

int RenameFile(CQVString oldPath, CQVString newPath) {
  const char* from = Path8(oldPath);
  const char* to = Path8(newPath);
  return *from && *to && rename(from, to) == 0;
}

namespace {

// Reads a variable-sized answer (attribute names or a value): asks for the
// size, then reads; retries when the attribute changed in between.
template <class F>
ssize_t ReadSized(F call, std::vector<char>& buf) {
  for (int attempt = 0; attempt < 4; attempt++) {
    ssize_t n = call(nullptr, 0);
    if (n <= 0) return n;
    buf.resize((size_t)n);
    n = call(buf.data(), buf.size());
    if (n >= 0 || errno != ERANGE) return n;
  }
  errno = ERANGE;
  return -1;
}

int CopyData(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) return 1;
    if (!WriteAll(out, buf, (size_t)n)) return 0;
  }
}

// A file system without extended attributes on either side is not a
// failure: there is nothing it could keep.
int CopyXattrs(int in, int out) {
  std::vector<char> names;
  ssize_t len = ReadSized([&](char* b, size_t n) { return flistxattr(in, b, n); }, names);
  if (len < 0) return errno == ENOTSUP;
  std::vector<char> value;
  for (ssize_t off = 0; off < len;) {
    const char* name = names.data() + off;
    size_t nameLen = strnlen(name, (size_t)(len - off));
    off += (ssize_t)nameLen + 1;
    if (nameLen == 0 || off > len) continue;
    ssize_t v = ReadSized([&](char* b, size_t n) { return fgetxattr(in, name, b, n); }, value);
    if (v < 0) {
      if (errno == ENODATA) continue;  // removed since it was listed
      return 0;
    }
    if (fsetxattr(out, name, value.data(), (size_t)v, 0) != 0 && errno != ENOTSUP) return 0;
  }
  return 1;
}

}  // namespace

int CopyFile(CQVString source, CQVString destination) {
  const char* src = Path8(source);
  const char* dst = Path8(destination);
  if (!*src || !*dst) return 0;
  // Non-blocking so that a FIFO or device named as the source cannot hang
  // the open; only regular files are copied.
  int in = open(src, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) return 0;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return 0;
  }
  // The copy stays owner-writable until its attributes are set, then takes
  // the source's permission bits.
  int ok = WriteFileAtomic(dst, 0600, [&](int out) {
    return CopyData(in, out) && CopyXattrs(in, out) && fchmod(out, st.st_mode & 0777) == 0;
  });
  close(in);
  return ok;
}

int MakeWritable(CQVString path) {
  const char* p = Path8(path);
  struct stat st;
  if (!*p || stat(p, &st) != 0) return 0;
  return chmod(p, (st.st_mode & 07777) | S_IWUSR) == 0;
}

int CreateDirectory(CQVString path) {
  const char* p = Path8(path);
  printf("Creating Dir: %s\n", p);
  return *p && mkdir(p, 0700) == 0;
}

namespace {

// Deeper trees are refused rather than risking the stack.
const int kMaxTreeDepth = 4096;

// Removes everything inside the open directory `fd` (which it closes). Each
// entry is opened relative to its parent and never through a link, so a link
// inside the tree is removed itself and its target is left alone.
int RemoveContents(int fd, int depth) {
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return 0;
  }
  int ok = 1;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (!e) {
      if (errno != 0) ok = 0;
      break;
    }
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ok = 0;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (unlinkat(dirfd(d), name, 0) != 0 && errno != ENOENT) ok = 0;
      continue;
    }
    int sub = depth < kMaxTreeDepth
                  ? openat(dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                  : -1;
    if (sub < 0 || !RemoveContents(sub, depth + 1) || unlinkat(dirfd(d), name, AT_REMOVEDIR) != 0)
      ok = 0;
  }
  closedir(d);
  return ok;
}

}  // namespace

int RemoveDirectoryTree(CQVString path) {
  // A trailing '/' would make the kernel follow a link named by the path, so
  // it is dropped; the root itself is never removed.
  std::string p = Path8(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return 0;
  int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = RemoveContents(fd, 0);
  if (rmdir(p.c_str()) != 0) ok = 0;
  return ok;
}

int StringToInt(CQVString text) {
  long v = strtol(Path8(text), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

int GetLastError() {
  return 0;
}
