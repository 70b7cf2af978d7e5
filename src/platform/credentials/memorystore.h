// Credential store back end that keeps secrets in memory, for tests. It can
// be told to refuse, to stand for a locked or missing store.
//
// Locking: m_lock guards m_entries and m_refuse.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/credentials/credentialstore.h"

class CMemoryCredentialStore : public CCredentialStore {
 public:
  int Store(const std::string& account, const std::string& secret) override;
  int Lookup(const std::string& account, std::string* secret) override;
  int Remove(const std::string& account) override;
  const char* Name() const override { return "memory"; }

  // While set, every call fails (Lookup returns -1) and nothing changes.
  void SetRefuse(int refuse);
  std::map<std::string, std::string> Entries();

 private:
  std::mutex m_lock;
  std::map<std::string, std::string> m_entries;
  int m_refuse = 0;
};
