#include "platform/credentials/memorystore.h"

int CMemoryCredentialStore::Store(const std::string& account, const std::string& secret) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_refuse) return 0;
  m_entries[account] = secret;
  return 1;
}

int CMemoryCredentialStore::Lookup(const std::string& account, std::string* secret) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_refuse) return -1;
  auto it = m_entries.find(account);
  if (it == m_entries.end()) return 0;
  *secret = it->second;
  return 1;
}

int CMemoryCredentialStore::Remove(const std::string& account) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_refuse) return 0;
  m_entries.erase(account);
  return 1;
}

void CMemoryCredentialStore::SetRefuse(int refuse) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_refuse = refuse;
}

std::map<std::string, std::string> CMemoryCredentialStore::Entries() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_entries;
}
