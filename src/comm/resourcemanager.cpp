#include "comm/resourcemanager.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "platform/atomicfile.h"
#include "util/md5.h"
#include "util/qvdiag.h"
#include "util/qvfile.h"
#include "util/qvhelpers.h"
#include "util/qvmemfile.h"

const char CResourceManager::kBuildString[] = "8.8 Build 26.2 Rel";

namespace {

constexpr uint32_t kHeaderSize = 8;  // u32 type, u32 length

std::string Path8(CQVString path) {
  if (!path.ConvertTochar()) return std::string();
  return std::string(static_cast<char*>(path));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int MatchesDigest(const uint8_t digest[16], const void* data, uint32_t length) {
  CMD5 md5;
  md5.update(static_cast<const uint8_t*>(data), length);
  md5.finalize();
  return memcmp(md5.raw_digest(), digest, 16) == 0;
}

void PutU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out[i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

// ------------------------------------------------------------ CResourceData

CResourceData::CResourceData() : m_type(0), m_pData(nullptr), m_size(0) {}

CResourceData::~CResourceData() {
  Free();
}

void CResourceData::Free() {
  delete[] m_pData;
  m_pData = nullptr;
  m_size = 0;
}

int CResourceData::Alloc(uint32_t n) {
  Free();
  if (n > kMaxSize) return 0;
  // One spare byte so that an empty resource still has a buffer.
  m_pData = new (std::nothrow) uint8_t[n + 1];
  if (!m_pData) return 0;
  m_size = n;
  return 1;
}

// --------------------------------------------------------- CResourceManager

CResourceManager::CResourceManager(const char* folder)
    : m_pDigests(nullptr), m_count(0), m_capacity(0), m_digestCheck(1) {
  m_folder[0] = 0;
  if (folder && strlen(folder) <= (size_t)kMaxFolder) strcpy(m_folder, folder);
}

CResourceManager::~CResourceManager() {
  free(m_pDigests);
}

int CResourceManager::ParseResourceName(const char* name, int exact, uint8_t digest[16]) {
  if (!name || strlen(name) != 36) return 0;
  const char* ext = name + 32;
  if (exact ? strcmp(ext, ".res") != 0 : strcasecmp(ext, ".res") != 0) return 0;
  uint8_t bytes[16];
  for (int i = 0; i < 32; i++) {
    int v = HexValue(name[i]);
    if (v < 0 || (exact && name[i] >= 'a')) return 0;
    if (i % 2 == 0)
      bytes[i / 2] = (uint8_t)(v << 4);
    else
      bytes[i / 2] |= (uint8_t)v;
  }
  if (digest) memcpy(digest, bytes, 16);
  return 1;
}

CQVString CResourceManager::MakeResourcePath(const uint8_t digest[16]) const {
  CQVString path(CQVString::TYPE_CHAR);
  if (!m_folder[0] || !digest) return path;
  char hex[33];
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  path.Format("%s/%s.res", m_folder, hex);
  return path;
}

CQVString CResourceManager::MakeVersionPath() const {
  CQVString path(CQVString::TYPE_CHAR);
  if (m_folder[0]) path.Format("%s/%s", m_folder, "version.info");
  return path;
}

CQVString CResourceManager::ReadVersion() {
  CQVString version(CQVString::TYPE_CHAR);
  if (!m_folder[0]) return version;
  CQVFile file(MakeVersionPath());
  if (!file.Open(CQVFile::MODE_READ) || !file.ReadString(&version)) version.Empty();
  file.Close();
  return version;
}

int CResourceManager::WriteVersion() {
  if (!m_folder[0]) return 0;
  CDelayWriteFile file(MakeVersionPath());
  if (file.Open(CQVFile::MODE_WRITE) && file.WriteString(CQVString(kBuildString)) && file.Commit())
    return 1;
  file.SetDataSize(0);  // nothing half-written is committed on destruction
  return 0;
}

int CResourceManager::Init() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_count = 0;
  if (!m_folder[0]) return 0;
  CQVString version = ReadVersion();
  if (version.Compare(kBuildString) == 0) {
    int written = WriteVersion();
    IndexFolderLocked();
    return written;
  }
  Trace("Version Update, deleting old resource cache!");
  DeleteAllResources();
  return WriteVersion();
}

void CResourceManager::DeleteAllResources() {
  CQVFileFinder finder(CQVString(m_folder), CQVString("*.*"), 0);
  CQVFileEntry entry;
  std::vector<CQVString> doomed;
  while (finder.FindNextFile(&entry)) {
    if (ParseResourceName(entry.name, 0, nullptr)) doomed.push_back(finder.GetFullPath(&entry));
  }
  for (CQVString& path : doomed) DeleteFile(path);
}

void CResourceManager::IndexFolderLocked() {
  struct Found {
    uint8_t digest[16];
    time_t modified;
    CQVString path;
  };
  std::vector<Found> found;
  CQVFileFinder finder(CQVString(m_folder), CQVString("*.*"), CQVFileFinder::OPT_TIME);
  CQVFileEntry entry;
  while (finder.FindNextFile(&entry)) {
    // Anything shorter than the header cannot be loaded.
    if (entry.size < kHeaderSize) continue;
    Found f;
    if (!ParseResourceName(entry.name, 1, f.digest)) continue;
    f.modified = timegm(&entry.modified);
    f.path = finder.GetFullPath(&entry);
    found.push_back(f);
  }
  if (found.size() > kMaxDigests) {
    // Evict the oldest; the newest kMaxDigests stay in folder order.
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return found[a].modified < found[b].modified; });
    std::vector<char> evict(found.size(), 0);
    for (size_t i = 0; i < found.size() - kMaxDigests; i++) evict[order[i]] = 1;
    std::vector<Found> kept;
    kept.reserve(kMaxDigests);
    for (size_t i = 0; i < found.size(); i++) {
      if (evict[i])
        DeleteFile(found[i].path);
      else
        kept.push_back(found[i]);
    }
    found.swap(kept);
  }
  if (!ReserveLocked((uint32_t)found.size())) return;
  for (const Found& f : found) memcpy(m_pDigests + 16 * m_count++, f.digest, 16);
}

int CResourceManager::WriteDigests(CQVMSG* msg) {
  if (!msg) return 0;
  std::lock_guard<std::mutex> hold(m_lock);
  int ok = msg->WriteInt(m_count);
  for (uint32_t i = 0; ok && i < m_count; i++) ok = msg->WriteData(m_pDigests + 16 * i, 16);
  return ok && !msg->HasError();
}

int CResourceManager::SaveResource(const uint8_t digest[16], uint32_t type, const void* data,
                                   uint32_t length) {
  if (!m_folder[0] || !digest || length > CResourceData::kMaxSize || (length && !data)) return 0;
  if (m_digestCheck && !MatchesDigest(digest, data, length)) {
    // A sender could otherwise plant bytes under a digest another system's
    // screens name.
    char hex[33];
    for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    fprintf(stderr, "Resource cache: digest %s does not match the resource's bytes: not stored\n",
            hex);
    return 0;
  }
  uint8_t header[kHeaderSize];
  PutU32(header, type);
  PutU32(header + 4, length);
  return WriteFileAtomic(Path8(MakeResourcePath(digest)), 0600, [&](int fd) {
    return WriteAll(fd, header, sizeof header) && WriteAll(fd, data, length);
  });
}

int CResourceManager::LoadResource(const uint8_t digest[16], CResourceData* out) {
  if (!out) return 0;
  out->Free();
  if (!m_folder[0] || !digest) return 0;
  CQVString path = MakeResourcePath(digest);
  std::string path8 = Path8(path);
  struct stat st;
  uint32_t type = 0, length = 0;
  int ok = 0;
  // Only a regular file is opened: a FIFO of that name would block the
  // reader for good.
  if (stat(path8.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    CQVFile file(path);
    ok = file.Open(CQVFile::MODE_READ) && file.ReadDWord(type) && file.ReadDWord(length) &&
         length <= CResourceData::kMaxSize && out->Alloc(length) &&
         file.Read(out->GetData(), length);
    file.Close();
  }
  if (ok && m_digestCheck) ok = MatchesDigest(digest, out->GetData(), length);
  if (!ok) {
    out->Free();
    Trace("Error Could not load resource: %s", path8.c_str());
    DeleteFile(path);
    return 0;
  }
  out->SetType(type);
  return 1;
}

// ---------------------------------------------------------------- the list

int CResourceManager::ReserveLocked(uint32_t n) {
  if (m_capacity >= n) return 1;
  uint32_t capacity = ((n + 16) & ~15u) + 16;
  uint8_t* grown = static_cast<uint8_t*>(realloc(m_pDigests, (size_t)capacity * 16));
  if (!grown) return 0;
  m_pDigests = grown;
  m_capacity = capacity;
  return 1;
}

int CResourceManager::Reserve(uint32_t n) {
  std::lock_guard<std::mutex> hold(m_lock);
  return ReserveLocked(n);
}

uint8_t* CResourceManager::AddDigest() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_count >= kMaxDigests || !ReserveLocked(m_count + 1)) return nullptr;
  uint8_t* entry = m_pDigests + 16 * m_count++;
  memset(entry, 0, 16);
  return entry;
}

const uint8_t* CResourceManager::FindDigest(const uint8_t digest[16]) {
  if (!digest) return nullptr;
  std::lock_guard<std::mutex> hold(m_lock);
  for (uint32_t i = 0; i < m_count; i++) {
    if (memcmp(m_pDigests + 16 * i, digest, 16) == 0) return m_pDigests + 16 * i;
  }
  return nullptr;
}

uint32_t CResourceManager::GetCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_count;
}

int CResourceManager::GetDigest(uint32_t i, uint8_t digest[16]) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (i >= m_count || !digest) return 0;
  memcpy(digest, m_pDigests + 16 * i, 16);
  return 1;
}
