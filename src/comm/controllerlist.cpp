#include "comm/controllerlist.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "platform/atomicfile.h"
#include "platform/credentials/credentialstore.h"
#include "platform/folders.h"
#include "util/qvdiag.h"
#include "util/qvfile.h"
#include "util/qvmemfile.h"

namespace {

// Holds a CQVCritical for one scope.
class CHold {
 public:
  explicit CHold(CQVCritical& lock) : m_lock(lock) { m_lock.Lock(); }
  ~CHold() { m_lock.Unlock(); }
  CHold(const CHold&) = delete;
  CHold& operator=(const CHold&) = delete;

 private:
  CQVCritical& m_lock;
};

CQVString FromUtf8(const std::string& text) {
  CQVString s(text.c_str());
  s.UTF8ToASCII();
  return s;
}

std::string ToUtf8(CQVString s) {
  s.ASCIIToUTF8();
  return std::string(static_cast<char*>(s));
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

CQVString DefaultFilePath() {
  CQVString path(CQVString::TYPE_CHAR);
  std::string folder = DataFolder();
  // Without a data folder there is nowhere private to keep the list.
  if (!folder.empty()) path.Format("%s/mysystems.dat", folder.c_str());
  return path;
}

}  // namespace

// --------------------------------------------------------- CControllerEntry

CControllerEntry::CControllerEntry() : m_flags(0), m_pCell(nullptr) {}

int CControllerEntry::Read(CQVFile& file, uint32_t version) {
  if (!file.ReadString(&m_name) || !file.ReadString(&m_password)) return 0;
  return version < 2 || file.ReadDWord(m_flags);
}

int CControllerEntry::Write(CQVFile& file) {
  return file.WriteString(m_name) && file.WriteString(CQVString(CQVString::TYPE_CHAR)) &&
         file.WriteDWord(m_flags);
}

// ---------------------------------------------------------- CControllerList

CControllerList::CControllerList()
    : CControllerList(ControllerPasswordStore(), DefaultFilePath()) {}

CControllerList::CControllerList(CCredentialStore* store, const CQVString& path)
    : m_entries{}, m_count(0), m_autoConnect(1), m_pStore(store), m_path(path) {
  Load();
}

CControllerList::~CControllerList() {
  ClearLocked();
}

CQVString CControllerList::GetFilePath() {
  Trace("MySystemsPath = %s", static_cast<char*>(CQVString(m_path)));
  return m_path;
}

std::string CControllerList::AccountOf(const CQVString& name) {
  return ToUtf8(name);
}

int CControllerList::Load() {
  CQVString path = GetFilePath();
  if (path.GetLength() == 0) {
    Clear();
    return 0;
  }
  CQVFile file(path);
  int ok = 0;
  if (IsFolder(ToUtf8(path))) {
    Clear();
    m_damage = "a folder stands in its place";
  } else if (file.Open(CQVFile::MODE_READ)) {
    ok = LoadFrom(file);
    file.Close();
  } else {
    Clear();
    m_damage = "cannot be read";
  }
  if (ok) return 1;
  // A missing file and an empty one hold nothing to keep.
  if (KeepUnreadable(ToUtf8(path), m_damage)) {
    m_keptAside = 1;
    if (GetCount() > 0) Save();
  }
  return 0;
}

int CControllerList::LoadFrom(CQVFile& file) {
  std::vector<CControllerEntry*> read;
  uint32_t version = 0, autoConnect = 1, count = 0;
  int hasAutoConnect = 0;
  int ok = file.ReadDWord(version);
  if (ok && version >= 3) ok = hasAutoConnect = file.ReadDWord(autoConnect);
  if (ok) ok = file.ReadDWord(count);
  m_damage = ok ? "" : "too short for a list of saved systems";
  // Of a longer list the first 64 are read (and the load fails).
  const uint32_t readable = ok ? std::min(count, kMaxEntries) : 0;
  for (uint32_t i = 0; ok && i < readable; i++) {
    CControllerEntry* entry = new CControllerEntry;
    ok = entry->Read(file, version);
    if (ok) {
      read.push_back(entry);
    } else {
      delete entry;
      m_damage = "unreadable from system " + std::to_string(i + 1) + " on; the " +
                 std::to_string(i) + " before it are loaded";
    }
  }
  if (ok && count > kMaxEntries) {
    ok = 0;
    m_damage = "lists " + std::to_string(count) + " systems, more than " +
               std::to_string(kMaxEntries) + "; the first " + std::to_string(kMaxEntries) +
               " are loaded";
  }
  Replace(read, autoConnect, hasAutoConnect);
  return ok;
}

void CControllerList::Replace(std::vector<CControllerEntry*>& entries, uint32_t autoConnect,
                              int hasAutoConnect) {
  // Passwords come from the store unless the file still holds them; the
  // store is asked before the lock is taken.
  std::set<std::string> accounts, unresolved;
  for (CControllerEntry* entry : entries) {
    std::string account = AccountOf(entry->m_name);
    accounts.insert(account);
    if (entry->m_password.GetLength() > 0) continue;
    std::string secret;
    int found = m_pStore ? m_pStore->Lookup(account, &secret) : -1;
    if (found == 1)
      entry->m_password = FromUtf8(secret);
    else if (found < 0)
      unresolved.insert(account);
  }
  CHold hold(m_lock);
  ClearLocked();
  for (CControllerEntry* entry : entries) m_entries[m_count++] = entry;
  if (hasAutoConnect) m_autoConnect = autoConnect;
  m_storedAccounts.insert(accounts.begin(), accounts.end());
  m_unresolved.swap(unresolved);
}

int CControllerList::Save() {
  std::vector<CControllerEntry> entries;
  uint32_t autoConnect;
  std::set<std::string> stored, unresolved;
  {
    CHold hold(m_lock);
    for (uint32_t i = 0; i < m_count; i++) entries.push_back(*m_entries[i]);
    autoConnect = m_autoConnect;
    stored = m_storedAccounts;
    unresolved = m_unresolved;
  }
  if (m_path.GetLength() == 0) return 0;

  // One secret per account: the first entry of a name that has a password.
  std::map<std::string, std::string> secrets;
  std::set<std::string> accounts;
  for (CControllerEntry& entry : entries) {
    std::string account = AccountOf(entry.m_name);
    accounts.insert(account);
    if (entry.m_password.GetLength() > 0 && !secrets.count(account))
      secrets[account] = ToUtf8(entry.m_password);
  }
  int ok = 1;
  for (const std::string& account : accounts) {
    auto it = secrets.find(account);
    if (it != secrets.end()) {
      if (m_pStore && m_pStore->Store(account, it->second))
        unresolved.erase(account);
      else
        ok = 0;
    } else if (!unresolved.count(account) && m_pStore) {
      // The password was cleared: its stored copy goes too.
      m_pStore->Remove(account);
    }
  }

  CDelayWriteFile file(m_path);
  int written = file.Open(CQVFile::MODE_WRITE) && file.WriteDWord(kFileVersion) &&
                file.WriteDWord(autoConnect) && file.WriteDWord((uint32_t)entries.size());
  for (size_t i = 0; written && i < entries.size(); i++) written = entries[i].Write(file);
  if (!written || !file.Commit()) {
    file.SetDataSize(0);  // nothing half-written is committed on destruction
    return 0;
  }

  // Secrets of entries that are gone, once the file no longer names them; a
  // removal that fails is tried again at the next save.
  std::set<std::string> keep = accounts;
  for (const std::string& account : stored) {
    if (!accounts.count(account) && !(m_pStore && m_pStore->Remove(account))) keep.insert(account);
  }
  CHold hold(m_lock);
  m_storedAccounts.swap(keep);
  m_unresolved.swap(unresolved);
  return ok;
}

CControllerEntry* CControllerList::GetAt(uint32_t i) {
  CHold hold(m_lock);
  if (i >= m_count) {
    AssertFailed("COMMON/QV_GRAPHICS/THIN_CLIENT/SURF/LAUNCHER/APP_STORE/ControllerList", __LINE__,
                 1);
    return nullptr;
  }
  return m_entries[i];
}

int CControllerList::GetCopy(uint32_t i, CControllerEntry* out) {
  CHold hold(m_lock);
  if (!out || i >= m_count) return 0;
  out->m_name = m_entries[i]->m_name;
  out->m_password = m_entries[i]->m_password;
  out->m_flags = m_entries[i]->m_flags;
  out->m_pCell = nullptr;
  return 1;
}

int CControllerList::Add(CControllerEntry* entry) {
  if (!entry) return 0;
  {
    CHold hold(m_lock);
    if (m_count < kMaxEntries) {
      m_entries[m_count++] = entry;
      return 1;
    }
  }
  QV_ASSERT(!"controller list full");
  delete entry;
  return 0;
}

int CControllerList::Remove(CControllerEntry* entry) {
  CHold hold(m_lock);
  for (uint32_t i = 0; i < m_count; i++) {
    if (m_entries[i] != entry) continue;
    for (uint32_t j = i + 1; j < m_count; j++) m_entries[j - 1] = m_entries[j];
    m_entries[--m_count] = nullptr;
    delete entry;
    return 1;
  }
  return 0;
}

CControllerEntry* CControllerList::FindByName(const CQVString& name) {
  CHold hold(m_lock);
  for (uint32_t i = 0; i < m_count; i++) {
    if (m_entries[i]->m_name.Compare(name) == 0) return m_entries[i];
  }
  return nullptr;
}

void CControllerList::Clear() {
  CHold hold(m_lock);
  ClearLocked();
}

void CControllerList::ClearLocked() {
  for (uint32_t i = 0; i < m_count; i++) {
    delete m_entries[i];
    m_entries[i] = nullptr;
  }
  m_count = 0;
}

uint32_t CControllerList::GetCount() {
  CHold hold(m_lock);
  return m_count;
}

uint32_t CControllerList::GetAutoConnect() {
  CHold hold(m_lock);
  return m_autoConnect;
}

void CControllerList::SetAutoConnect(uint32_t value) {
  CHold hold(m_lock);
  m_autoConnect = value;
}

void CControllerList::Lock() {
  m_lock.Lock();
}

void CControllerList::Unlock() {
  m_lock.Unlock();
}
