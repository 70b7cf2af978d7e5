#include "viewer/controllerlistinit.h"

#include <sys/stat.h>

#include "comm/controllerlist.h"
#include "platform/userdefaults.h"

namespace {
constexpr char kUserNameKey[] = "QVUserName";

bool FileExists(CQVString path) {
  path.ASCIIToUTF8();
  struct stat st;
  return stat(static_cast<char*>(path), &st) == 0;
}
}  // namespace

int InitControllerList(CControllerList* list, const std::string& defaultsPath) {
  if (list->Load()) return 0;
  // A file that exists but does not read whole is not replaced: the entries
  // before the damage are still the user's.
  // Nor is one that was kept aside unread: it is still the user's list.
  if (list->WasKeptAside() || FileExists(list->GetFilePath())) return 0;
  list->Clear();
  std::string name;
  if (!ReadUserDefault(defaultsPath, kUserNameKey, &name)) return 0;
  auto* entry = new CControllerEntry;
  entry->m_name = CQVString(name.c_str());
  entry->m_name.UTF8ToASCII();
  if (!list->Add(entry)) return 0;
  return list->Save();
}

int InitControllerList() {
  CControllerList list;
  return InitControllerList(&list, UserDefaultsPath());
}
