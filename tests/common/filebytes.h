// Small helpers for tests that check files byte for byte.
#pragma once

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testref {

// The whole file; "" when it cannot be read.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// n bytes of a repeatable pseudo-random pattern: every seed gives its own
// content, so a misplaced chunk shows.
inline std::string PatternBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = (char)(x >> 16);
  }
  return s;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Permission bits, 0 when the path does not exist.
inline mode_t FileMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The paths in folder whose names begin with prefix, in directory order.
inline std::vector<std::string> FilesStartingWith(const std::string& folder,
                                                  const std::string& prefix) {
  std::vector<std::string> out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name.rfind(prefix, 0) == 0) out.push_back(folder + "/" + name);
  }
  closedir(dir);
  return out;
}

// A little-endian u32.
inline std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

}  // namespace testref
