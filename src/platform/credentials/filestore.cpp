#include "platform/credentials/filestore.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/atomicfile.h"

namespace {

// Larger files cannot come from Format.
constexpr size_t kMaxFileSize =
    8 + (size_t)CFileCredentialStore::kMaxEntries * (8 + 2 * CFileCredentialStore::kMaxText);

class CReader {
 public:
  CReader(const uint8_t* data, size_t len) : m_data(data), m_left(len) {}
  int U32(uint32_t* v) {
    if (m_left < 4) return 0;
    *v = (uint32_t)m_data[0] | (uint32_t)m_data[1] << 8 | (uint32_t)m_data[2] << 16 |
         (uint32_t)m_data[3] << 24;
    m_data += 4;
    m_left -= 4;
    return 1;
  }
  int Text(std::string* out) {
    uint32_t n;
    if (!U32(&n) || n > CFileCredentialStore::kMaxText || n > m_left) return 0;
    out->assign(reinterpret_cast<const char*>(m_data), n);
    m_data += n;
    m_left -= n;
    return 1;
  }
  size_t Left() const { return m_left; }

 private:
  const uint8_t* m_data;
  size_t m_left;
};

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((char)(v >> (8 * i)));
}

}  // namespace

int CFileCredentialStore::Parse(const uint8_t* data, size_t len, Entries* out) {
  CReader in(data, len);
  uint32_t version, count;
  if (!in.U32(&version) || version != kVersion || !in.U32(&count) || count > kMaxEntries) return 0;
  Entries entries;
  for (uint32_t i = 0; i < count; i++) {
    std::string account, secret;
    if (!in.Text(&account) || !in.Text(&secret)) return 0;
    entries[account] = secret;
  }
  if (in.Left() != 0) return 0;
  out->swap(entries);
  return 1;
}

int CFileCredentialStore::Format(const Entries& entries, std::string* out) {
  if (entries.size() > kMaxEntries) return 0;
  out->clear();
  PutU32(out, kVersion);
  PutU32(out, (uint32_t)entries.size());
  for (const auto& [account, secret] : entries) {
    if (account.size() > kMaxText || secret.size() > kMaxText) return 0;
    PutU32(out, (uint32_t)account.size());
    out->append(account);
    PutU32(out, (uint32_t)secret.size());
    out->append(secret);
  }
  return 1;
}

int CFileCredentialStore::ReadAll(Entries* out) {
  out->clear();
  if (m_path.empty()) return 1;
  int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  std::vector<uint8_t> data;
  uint8_t chunk[4096];
  int ok = 1;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || data.size() + (size_t)n > kMaxFileSize) {
      ok = 0;
      break;
    }
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  close(fd);
  return ok && Parse(data.data(), data.size(), out);
}

int CFileCredentialStore::WriteAll(const Entries& entries) {
  std::string bytes;
  if (m_path.empty() || !Format(entries, &bytes)) return 0;
  return WriteFileAtomic(m_path, bytes.data(), bytes.size(), 0600);
}

int CFileCredentialStore::Store(const std::string& account, const std::string& secret) {
  if (account.size() > kMaxText || secret.size() > kMaxText) return 0;
  std::lock_guard<std::mutex> hold(m_lock);
  Entries entries;
  // A damaged file is not overwritten: the secrets it still holds would be
  // lost with it.
  if (!ReadAll(&entries)) return 0;
  auto it = entries.find(account);
  if (it != entries.end() && it->second == secret) return 1;
  entries[account] = secret;
  return WriteAll(entries);
}

int CFileCredentialStore::Lookup(const std::string& account, std::string* secret) {
  std::lock_guard<std::mutex> hold(m_lock);
  Entries entries;
  if (!ReadAll(&entries)) return -1;
  auto it = entries.find(account);
  if (it == entries.end()) return 0;
  *secret = it->second;
  return 1;
}

int CFileCredentialStore::Remove(const std::string& account) {
  std::lock_guard<std::mutex> hold(m_lock);
  Entries entries;
  if (!ReadAll(&entries)) return 0;
  if (!entries.erase(account)) return 1;
  return WriteAll(entries);
}
