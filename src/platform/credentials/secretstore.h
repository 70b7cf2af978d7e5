// Credential store back end: the desktop's Secret Service (gnome-keyring,
// KWallet...) through libsecret, items in the default collection with the
// schema "org.ovra.Password" and the attributes "kind" and "account".
//
// Locking: libsecret's synchronous calls may be made from any thread; the
// object holds no state that changes after Connect.
#pragma once

#include <memory>
#include <string>

#include "platform/credentials/credentialstore.h"

class CSecretServiceStore : public CCredentialStore {
 public:
  // A store for `kind` when a session bus is known (DBUS_SESSION_BUS_ADDRESS
  // or $XDG_RUNTIME_DIR/bus) and a Secret Service answers on it; else null.
  static std::unique_ptr<CSecretServiceStore> Connect(const std::string& kind);

  int Store(const std::string& account, const std::string& secret) override;
  int Lookup(const std::string& account, std::string* secret) override;
  int Remove(const std::string& account) override;
  const char* Name() const override { return "secret-service"; }

 private:
  explicit CSecretServiceStore(const std::string& kind) : m_kind(kind) {}
  std::string m_kind;
};
