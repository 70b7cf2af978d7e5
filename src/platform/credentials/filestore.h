// Credential store back end for sessions without a Secret Service: one file,
// mode 0600, in the 0700 data folder, replaced atomically on every change.
//
// File layout (little-endian, no padding): u32 version 1, u32 count (at most
// kMaxEntries), then per entry the account and the secret, each a u32 byte
// count (at most kMaxText) followed by that many bytes.
//
// Locking: m_lock serialises every call (each reads and rewrites the file).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/credentials/credentialstore.h"

class CFileCredentialStore : public CCredentialStore {
 public:
  static constexpr uint32_t kVersion = 1;
  static constexpr uint32_t kMaxEntries = 1024;
  static constexpr uint32_t kMaxText = 4096;

  using Entries = std::map<std::string, std::string>;

  // An empty path gives a store that holds nothing and refuses every write.
  explicit CFileCredentialStore(const std::string& path) : m_path(path) {}

  int Store(const std::string& account, const std::string& secret) override;
  int Lookup(const std::string& account, std::string* secret) override;
  int Remove(const std::string& account) override;
  const char* Name() const override { return "file"; }

  // The file's bytes to entries; 0 for anything but a whole, valid file.
  static int Parse(const uint8_t* data, size_t len, Entries* out);
  // Entries to the file's bytes; 0 when they break the bounds above.
  static int Format(const Entries& entries, std::string* out);

 private:
  // 1 with the entries (none when the file is missing), 0 when it cannot be
  // read or is damaged.
  int ReadAll(Entries* out);
  int WriteAll(const Entries& entries);

  std::string m_path;
  std::mutex m_lock;
};
