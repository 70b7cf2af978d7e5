#include "platform/folders.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <vector>

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  size_t end = dir.size();
  while (end > 1 && dir[end - 1] == '/') end--;
  size_t start = 0;
  while (start < name.size() && name[start] == '/') start++;
  std::string out = dir.substr(0, end);
  if (out != "/") out += '/';
  out.append(name, start, std::string::npos);
  return out;
}

static int IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// The folders are looked up often; each refusal is told once.
static void SayOnce(const std::string& path, const char* what) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> hold(lock);
  if (said.insert(path).second) fprintf(stderr, "ovra: %s %s\n", path.c_str(), what);
}

// An existing folder the client is to keep files in: it and, when it is a
// link, the link itself belong to this user, and nobody else may add to it.
// A folder of this user's that others may write is made private; one of
// another user's is refused. Either is said on standard error.
static int IsPrivateFolder(const std::string& path, mode_t mode) {
  struct stat link;
  struct stat st;
  if (lstat(path.c_str(), &link) != 0 || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return 0;
  const uid_t me = geteuid();
  if (link.st_uid != me || st.st_uid != me) {
    SayOnce(path, "belongs to another user: not used");
    return 0;
  }
  if ((st.st_mode & 022) != 0) {
    if (chmod(path.c_str(), mode & ~(mode_t)022) != 0) {
      SayOnce(path, "is writable by other users and cannot be made private: not used");
      return 0;
    }
    fprintf(stderr, "ovra: %s was writable by other users: made private\n", path.c_str());
  }
  return 1;
}

int MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return 0;
  if (IsFolder(path)) return IsPrivateFolder(path, mode);
  // Walk down from the top so that every missing level gets `mode`.
  size_t pos = 0;
  for (;;) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty() && part.back() != '/') {
      if (mkdir(part.c_str(), mode) == 0) {
        // mkdir applies the umask; the folder must have exactly `mode`.
        if (chmod(part.c_str(), mode) != 0) return 0;
      } else if (errno != EEXIST) {
        return 0;
      }
    }
    if (pos == std::string::npos) break;
  }
  return IsFolder(path) && IsPrivateFolder(path, mode);
}

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? (size_t)size : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return "";
}

std::string XdgBaseFolder(const char* variable, const char* fallback) {
  const char* value = getenv(variable);
  if (value && value[0] == '/') return value;
  std::string home = HomeFolder();
  if (home.empty()) return "";
  return JoinPath(home, fallback);
}

static std::string OwnFolder(const char* variable, const char* fallback) {
  std::string base = XdgBaseFolder(variable, fallback);
  if (base.empty()) return "";
  std::string dir = JoinPath(base, "ovra");
  return MakeFolders(dir, 0700) ? dir : "";
}

std::string CacheFolder() {
  return OwnFolder("XDG_CACHE_HOME", ".cache");
}

std::string CacheSubfolder(const char* name) {
  std::string cache = CacheFolder();
  if (cache.empty()) return "";
  std::string dir = JoinPath(cache, name);
  return MakeFolders(dir, 0700) ? dir : "";
}

std::string DataFolder() {
  std::string dir = OwnFolder("XDG_DATA_HOME", ".local/share");
  return dir.empty() ? CacheFolder() : dir;
}

std::string ConfigFolder() {
  std::string base = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  return base.empty() ? "" : JoinPath(base, "ovra");
}

namespace {
// One value of user-dirs.dirs: "$HOME/rest" or "/absolute", in double
// quotes, with backslash escapes. "" for anything else.
std::string UserDirValue(const std::string& quoted, const std::string& home) {
  if (quoted.size() < 2 || quoted.front() != '"') return "";
  std::string value;
  for (size_t i = 1; i < quoted.size(); i++) {
    char c = quoted[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < quoted.size()) c = quoted[++i];
    value += c;
  }
  if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
    return home.empty() ? "" : home + value.substr(5);
  return !value.empty() && value[0] == '/' ? value : "";
}
}  // namespace

std::string DownloadFolder() {
  std::string home = HomeFolder();
  std::string config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  FILE* f = config.empty() ? nullptr : fopen(JoinPath(config, "user-dirs.dirs").c_str(), "re");
  std::string found;
  if (f) {
    char line[4096];
    static const char kKey[] = "XDG_DOWNLOAD_DIR=";
    while (fgets(line, sizeof line, f)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      size_t start = text.find_first_not_of(" \t");
      if (start == std::string::npos || text.compare(start, sizeof kKey - 1, kKey) != 0) continue;
      found = UserDirValue(text.substr(start + sizeof kKey - 1), home);
    }
    fclose(f);
  }
  if (!found.empty() && IsFolder(found)) return found;
  return home;
}
