#include "mediasurf/mediadownload.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "comm/qvmsg.h"
#include "graphics/fontserver.h"
#include "platform/atomicfile.h"
#include "platform/folders.h"
#include "util/qvstring.h"

bool ReadDownloadPiece(CQVMSG* msg, uint32_t* total, std::vector<uint8_t>* bytes) {
  uint32_t n = 0;
  if (!msg->ReadInt(&n) || !msg->ReadInt(total)) return false;
  // The message holds at most its own length: n cannot ask for more.
  if (n > msg->GetLength() - std::min(msg->GetLength(), msg->GetPosition())) return false;
  bytes->resize(n);
  return n == 0 || msg->ReadData(bytes->data(), n);
}

std::string CMediaDownload::Folder() {
  return CacheSubfolder("media");
}

std::string CMediaDownload::LocalPath(const std::string& name, const std::string& folder) {
  if (folder.empty()) return "";
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('\0') != std::string::npos) return "";
  if (!CFontServer::IsSafeFileName(CQVString(base.c_str()))) return "";
  return JoinPath(folder, base);
}

bool CMediaDownload::IsCached(const std::string& path, uint32_t size) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (uint64_t)st.st_size == size;
}

int CMediaDownload::Begin(const std::string& target, uint32_t expected) {
  std::lock_guard<std::mutex> l(m_lock);
  AbandonLocked();
  const size_t slash = target.rfind('/');
  if (target.empty() || slash == std::string::npos) return 0;
  const std::string folder = target.substr(0, slash);
  std::random_device random;
  for (int attempt = 0; attempt < 8; attempt++) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".download-%08x", (unsigned)random());
    const std::string temp = JoinPath(folder, suffix);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      m_fd = fd;
      m_temp = temp;
      m_target = target;
      m_expected = expected;
      m_received = 0;
      return 1;
    }
    if (errno != EEXIST) break;
  }
  return 0;
}

int CMediaDownload::Append(const uint8_t* data, uint32_t n, uint32_t total, uint32_t* received) {
  std::lock_guard<std::mutex> l(m_lock);
  if (received) *received = m_received;
  if (m_fd < 0) return kNoDownload;
  const uint32_t limit = m_expected ? m_expected : total;
  if (limit == 0 || n > limit - m_received || (n && !WriteAll(m_fd, data, n))) {
    AbandonLocked();
    return kRefused;
  }
  m_received += n;
  if (received) *received = m_received;
  if (m_received < total && m_received < limit) return kMore;
  // The last piece: exactly the expected bytes, or the file is not kept.
  const bool whole = m_received == limit;
  const bool closed = close(m_fd) == 0;
  m_fd = -1;
  if (!whole || !closed || rename(m_temp.c_str(), m_target.c_str()) != 0) {
    unlink(m_temp.c_str());
    m_temp.clear();
    return kRefused;
  }
  m_temp.clear();
  return kComplete;
}

void CMediaDownload::Abandon() {
  std::lock_guard<std::mutex> l(m_lock);
  AbandonLocked();
}

void CMediaDownload::AbandonLocked() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) unlink(m_temp.c_str());
  m_temp.clear();
}

bool CMediaDownload::Active() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_fd >= 0;
}
