#include "platform/userdefaults.h"

#include "platform/folders.h"
#include "platform/settings.h"

std::string UserDefaultsPath() {
  std::string folder = ConfigFolder();
  return folder.empty() ? "" : JoinPath(folder, "viewer.conf");
}

bool ReadUserDefault(const std::string& path, const std::string& key, std::string* value,
                     FILE* report) {
  std::string found;
  if (path.empty()) return false;
  ReadKeyFile(path, report, [&](const std::string& k, const std::string& v, const std::string&) {
    if (k == key) found = v;
  });
  if (found.empty()) return false;
  *value = found;
  return true;
}
