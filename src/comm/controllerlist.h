// The launcher's saved controllers: up to 64 entries (system name, password,
// flags) kept in "mysystems.dat" in the application data folder.
//
// File layout (string records and little-endian u32, no padding):
//   u32 version (written as 3), u32 auto-connect (version 3 and later),
//   u32 count (at most 64), then per entry: name record, password record,
//   u32 flags (version 2 and later).
// Passwords never go into the file: Save leaves every password record empty
// and keeps the passwords in the credential store, keyed by the system name.
// Files that still hold passwords are read, and the next Save moves them out.
//
// Locking: m_lock (recursive) guards m_entries, m_count, m_autoConnect, the
// fields of every listed entry, m_storedAccounts and m_unresolved; each
// method takes it itself. The main thread changes the list; a launcher
// thread that reads it either copies an entry with GetCopy or holds
// Lock()/Unlock() around GetAt and every use of the entry it returns. The
// main thread holds Lock() while it edits a listed entry's fields. Load and
// Save talk to the credential store and the disk outside the lock, so
// readers never wait on them.
#pragma once

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "util/qvcritical.h"
#include "util/qvstring.h"

class CQVFile;
class CCredentialStore;

class CControllerEntry {
 public:
  CControllerEntry();

  // Name, password and, from version 2 on, the flags. 0 when a value is
  // missing.
  int Read(CQVFile& file, uint32_t version);
  // Name, an empty password record, flags. 0 when a write fails.
  int Write(CQVFile& file);

  CQVString m_name;
  CQVString m_password;
  // Bit 0: the user asked for the password to be saved.
  uint32_t m_flags;
  // The launcher's list cell showing the entry; not saved.
  void* m_pCell;
};

class CControllerList {
 public:
  static constexpr uint32_t kMaxEntries = 64;
  static constexpr uint32_t kFileVersion = 3;

  // Empty list, auto-connect 1, then Load from the data folder; passwords in
  // the process's credential store.
  CControllerList();
  // The same on `path` with `store` (not owned); an empty path loads and
  // saves nothing.
  CControllerList(CCredentialStore* store, const CQVString& path);
  CControllerList(const CControllerList&) = delete;
  CControllerList& operator=(const CControllerList&) = delete;
  virtual ~CControllerList();

  // Replaces the list with the file's entries. 1 on success; 0 when the file
  // is missing or broken (the entries before the damage stay; of a list of
  // more than 64, the first 64). A broken file that is not empty (or a
  // folder in its place) is kept aside under a dated name first
  // (KeepUnreadable, said on standard error), and the entries that were
  // read are saved in its place, so nothing the user saved is replaced
  // unread.
  int Load();
  // Entries from an open file; as Load, without keeping anything aside.
  int LoadFrom(CQVFile& file);
  // 1 once a Load of this list kept its file aside (a later Load finds
  // no file, or the one saved in its place).
  int WasKeptAside() const { return m_keptAside; }
  // Stores the passwords, then replaces the file atomically. 1 when both
  // succeeded; a failed save leaves the previous file whole.
  int Save();
  // "<data folder>/mysystems.dat" (or the path given at construction).
  CQVString GetFilePath();

  // Entry i or null (with an assertion check). See Locking.
  CControllerEntry* GetAt(uint32_t i);
  // Copies entry i (without its cell). 0 when i is not below the count.
  int GetCopy(uint32_t i, CControllerEntry* out);
  // Appends and takes ownership; a 65th entry is deleted and 0 returned.
  int Add(CControllerEntry* entry);
  // Removes a listed entry, keeping the order of the others, and deletes it.
  // 0 (nothing deleted) for an entry that is not listed.
  int Remove(CControllerEntry* entry);
  CControllerEntry* FindByName(const CQVString& name);
  void Clear();
  uint32_t GetCount();
  uint32_t GetAutoConnect();
  void SetAutoConnect(uint32_t value);

  void Lock();
  void Unlock();

 private:
  // The credential store's account for a system name (its UTF-8 text).
  static std::string AccountOf(const CQVString& name);
  // Takes entries read by Load in place of the list's.
  void Replace(std::vector<CControllerEntry*>& entries, uint32_t autoConnect, int hasAutoConnect);
  void ClearLocked();

  CQVCritical m_lock;
  CControllerEntry* m_entries[kMaxEntries];
  uint32_t m_count;
  uint32_t m_autoConnect;
  CCredentialStore* m_pStore;
  CQVString m_path;
  // What the last LoadFrom found wrong ("" when nothing).
  std::string m_damage;
  int m_keptAside = 0;
  // Accounts that may hold a secret of ours: a Save removes those whose
  // entry is gone.
  std::set<std::string> m_storedAccounts;
  // Accounts whose secret could not be looked up at load: a Save leaves
  // them alone rather than wipe a password it never saw.
  std::set<std::string> m_unresolved;
};
