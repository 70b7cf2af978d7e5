#include "platform/credentials/secretstore.h"

#include <libsecret/secret.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.ovra.Password",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// D-Bus carries attributes and secrets as UTF-8 strings; anything else would
// abort inside GLib instead of failing.
int IsText(const std::string& s) {
  return s.find('\0') == std::string::npos && g_utf8_validate(s.data(), (gssize)s.size(), nullptr);
}

// Without a known bus GLib would try to autolaunch one through X11.
int SessionBusKnown() {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return 1;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return 0;
  struct stat st;
  std::string bus = std::string(runtime) + "/bus";
  return stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

int Report(GError* error) {
  if (!error) return 1;
  g_error_free(error);
  return 0;
}

}  // namespace

std::unique_ptr<CSecretServiceStore> CSecretServiceStore::Connect(const std::string& kind) {
  if (!IsText(kind) || !SessionBusKnown()) return nullptr;
  std::unique_ptr<CSecretServiceStore> store(new CSecretServiceStore(kind));
  // A lookup reaches the service itself (starting it when it is
  // D-Bus-activatable); a bus without one answers with an error.
  std::string probe;
  if (store->Lookup(std::string(), &probe) < 0) return nullptr;
  return store;
}

int CSecretServiceStore::Store(const std::string& account, const std::string& secret) {
  if (!IsText(account) || !IsText(secret)) return 0;
  std::string label = "OVRA " + m_kind + " password: " + account;
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           secret.c_str(), nullptr, &error, "kind", m_kind.c_str(),
                                           "account", account.c_str(), nullptr);
  return Report(error) && ok;
}

int CSecretServiceStore::Lookup(const std::string& account, std::string* secret) {
  if (!IsText(account)) return 0;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "kind", m_kind.c_str(),
                                             "account", account.c_str(), nullptr);
  if (!Report(error)) {
    secret_password_free(found);
    return -1;
  }
  if (!found) return 0;
  *secret = found;
  secret_password_free(found);
  return 1;
}

int CSecretServiceStore::Remove(const std::string& account) {
  if (!IsText(account)) return 1;
  GError* error = nullptr;
  // FALSE without an error only means there was nothing to remove.
  secret_password_clear_sync(Schema(), nullptr, &error, "kind", m_kind.c_str(), "account",
                             account.c_str(), nullptr);
  return Report(error);
}
