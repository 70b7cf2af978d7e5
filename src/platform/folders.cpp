#include "platform/folders.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

int MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return 0;
  if (IsFolder(path)) return 1;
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
  return IsFolder(path);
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

std::string DataFolder() {
  std::string dir = OwnFolder("XDG_DATA_HOME", ".local/share");
  return dir.empty() ? CacheFolder() : dir;
}

std::string ConfigFolder() {
  std::string base = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  return base.empty() ? "" : JoinPath(base, "ovra");
}
