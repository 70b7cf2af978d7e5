#include "platform/credentials/credentialstore.h"

#include <mutex>

#include "platform/credentials/filestore.h"
#include "platform/credentials/secretstore.h"
#include "platform/folders.h"

CChainedCredentialStore::CChainedCredentialStore(std::unique_ptr<CCredentialStore> primary,
                                                 std::unique_ptr<CCredentialStore> fallback)
    : m_primary(std::move(primary)), m_fallback(std::move(fallback)) {}

int CChainedCredentialStore::Store(const std::string& account, const std::string& secret) {
  if (m_primary->Store(account, secret)) {
    // A copy left in the file would outlive the secret's move to the primary.
    m_fallback->Remove(account);
    return 1;
  }
  return m_fallback->Store(account, secret);
}

int CChainedCredentialStore::Lookup(const std::string& account, std::string* secret) {
  int found = m_primary->Lookup(account, secret);
  if (found == 1) return 1;
  int second = m_fallback->Lookup(account, secret);
  if (second == 1) return 1;
  return found < 0 || second < 0 ? -1 : 0;
}

int CChainedCredentialStore::Remove(const std::string& account) {
  int a = m_primary->Remove(account);
  int b = m_fallback->Remove(account);
  return a && b;
}

std::unique_ptr<CCredentialStore> OpenCredentialStore(const std::string& kind,
                                                      const std::string& fallbackFile) {
  auto file = std::make_unique<CFileCredentialStore>(fallbackFile);
  std::unique_ptr<CCredentialStore> secret = CSecretServiceStore::Connect(kind);
  if (!secret) return file;
  return std::make_unique<CChainedCredentialStore>(std::move(secret), std::move(file));
}

CCredentialStore* ControllerPasswordStore() {
  static std::once_flag once;
  static CCredentialStore* store;
  std::call_once(once, [] {
    std::string folder = DataFolder();
    // Without a private folder the file store has no path and refuses every
    // write, rather than putting secrets somewhere shared.
    std::string file = folder.empty() ? std::string() : JoinPath(folder, "passwords.dat");
    store = OpenCredentialStore("controller", file).release();
  });
  return store;
}
