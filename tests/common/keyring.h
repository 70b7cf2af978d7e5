// For tests of the Secret Service: they run only inside
// tests/common/with_keyring.sh, which gives them a private session bus with
// an unlocked gnome-keyring, so they never touch the user's own keyring.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace testref {

// True inside with_keyring.sh.
inline bool InPrivateKeyring() {
  const char* flag = getenv("OVRA_TEST_KEYRING");
  return flag && std::string(flag) == "1";
}

// How many items of the schema "org.ovra.Password" carry these attributes,
// asked of the service with dbus-send rather than through libsecret; -1 when
// the question fails. Attribute values must not contain ',' or quotes.
inline int KeyringItems(const std::string& kind, const std::string& account) {
  std::string cmd =
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
      "/org/freedesktop/secrets org.freedesktop.Secret.Service.SearchItems "
      "'dict:string:string:kind," +
      kind + ",account," + account +
      "' | grep -c 'object path \"/org/freedesktop/secrets/collection/'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  int n = -1;
  if (fscanf(p, "%d", &n) != 1) n = -1;
  pclose(p);
  return n;
}

}  // namespace testref
