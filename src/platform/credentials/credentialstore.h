// Where the client keeps saved passwords: one small interface with a back end
// per store (secretstore.h: the desktop's Secret Service; filestore.h: a 0600
// file in the private data folder; memorystore.h: memory, for tests).
//
// Secrets are passed as UTF-8 text without NUL bytes; an account names one
// secret within the store's kind (e.g. one saved controller).
//
// Locking: every back end serialises its own calls, so one store may be used
// from any thread.
#pragma once

#include <memory>
#include <string>

class CCredentialStore {
 public:
  virtual ~CCredentialStore() = default;

  // Saves `secret` for `account`, replacing an older one. 1 on success.
  virtual int Store(const std::string& account, const std::string& secret) = 0;
  // 1 and *secret set when the account has a secret, 0 when it has none, -1
  // when the store could not be asked (*secret unchanged).
  virtual int Lookup(const std::string& account, std::string* secret) = 0;
  // 1 when the account holds no secret afterwards.
  virtual int Remove(const std::string& account) = 0;
  // Short name of the back end for reports ("secret-service", "file"...).
  virtual const char* Name() const = 0;
};

// Writes to `primary` and keeps `fallback` for what the primary refuses: a
// secret goes to the primary when it takes it (and any copy in the fallback
// is then removed), else to the fallback. Lookups ask the primary first.
class CChainedCredentialStore : public CCredentialStore {
 public:
  CChainedCredentialStore(std::unique_ptr<CCredentialStore> primary,
                          std::unique_ptr<CCredentialStore> fallback);
  int Store(const std::string& account, const std::string& secret) override;
  int Lookup(const std::string& account, std::string* secret) override;
  int Remove(const std::string& account) override;
  const char* Name() const override { return m_primary->Name(); }

 private:
  std::unique_ptr<CCredentialStore> m_primary;
  std::unique_ptr<CCredentialStore> m_fallback;
};

// The store for secrets of `kind` (e.g. "controller"): the Secret Service
// when the session bus offers one, backed by the file `fallbackFile`; the
// file alone otherwise.
std::unique_ptr<CCredentialStore> OpenCredentialStore(const std::string& kind,
                                                      const std::string& fallbackFile);

// The process's store of saved controller passwords, opened at first use
// (the fallback file is "passwords.dat" in the data folder). Never null.
CCredentialStore* ControllerPasswordStore();
