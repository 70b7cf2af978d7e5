// The resource cache: images and sounds that the controller names by 16-byte
// digests, kept one file per digest in the cache folder so that each session
// start can tell the controller what need not be sent again.
//
// Folder contents:
//   "version.info"  one string record, the build string; another build string
//                   (or none) empties the cache at the next Init.
//   "<32 upper-case hex digits>.res"  u32 type, u32 length n (at most
//                   CResourceData::kMaxSize), n bytes; little-endian.
// Only names of exactly that form count as resources: other files in the
// folder are never listed or deleted.
//
// Locking: m_lock guards the digest list (m_pDigests, m_count, m_capacity).
// Resource and version files need no lock: every save replaces its file
// atomically and every load reads one whole file, so saves and loads may run
// on any thread. AddDigest's pointer is valid only while the caller holds
// off other users of the list.
#pragma once

#include <stdint.h>

#include <mutex>

#include "util/qvstring.h"

class CQVMSG;

// One loaded resource: its type and bytes (owned).
class CResourceData {
 public:
  static constexpr uint32_t kMaxSize = 1000000;

  CResourceData();
  CResourceData(const CResourceData&) = delete;
  CResourceData& operator=(const CResourceData&) = delete;
  virtual ~CResourceData();

  // Frees the old bytes; then n bytes (0 when n is above kMaxSize or memory
  // runs out, the data left empty).
  int Alloc(uint32_t n);
  void Free();

  uint32_t GetType() const { return m_type; }
  void SetType(uint32_t type) { m_type = type; }
  uint8_t* GetData() const { return m_pData; }
  uint32_t GetSize() const { return m_size; }

 private:
  uint32_t m_type;
  uint8_t* m_pData;
  uint32_t m_size;
};

class CResourceManager {
 public:
  static constexpr int kDigestSize = 16;
  // Longest folder path kept; a longer one leaves the cache without a folder,
  // and every operation then fails without touching any file.
  static constexpr int kMaxFolder = 510;
  // The digest list goes whole into the session-start message, whose payload
  // is bounded (CQVMSG::kMaxLength) and carries other fields too: at most
  // this many resources are listed, and Init evicts the oldest files beyond.
  static constexpr uint32_t kMaxDigests = 32768;
  static const char kBuildString[];

  explicit CResourceManager(const char* folder);
  CResourceManager(const CResourceManager&) = delete;
  CResourceManager& operator=(const CResourceManager&) = delete;
  virtual ~CResourceManager();

  // Called at every session start: with the current "version.info" it lists
  // the resource files (evicting the oldest beyond kMaxDigests), otherwise it
  // deletes them; then writes "version.info". 1 when that was written.
  int Init();
  // A u32 count and each listed digest as a 16-byte data block. 1 when all
  // of it was written.
  int WriteDigests(CQVMSG* msg);
  // Replaces the digest's file with (type, length, bytes). The list is not
  // changed: the resource is listed from the next Init on. 0 for a length
  // above CResourceData::kMaxSize, or with the digest check on, for bytes
  // that do not hash to the digest.
  int SaveResource(const uint8_t digest[16], uint32_t type, const void* data, uint32_t length);
  // Reads the digest's file into `out`. A missing, short or damaged file (or,
  // with the digest check on, bytes that do not hash to the digest) fails:
  // the file is deleted, `out` emptied and 0 returned.
  int LoadResource(const uint8_t digest[16], CResourceData* out);

  // With the check on (the default), the digests are taken to be MD5
  // digests of the bytes: a resource whose bytes do not hash to its digest
  // is not stored (said on standard error) and a file that does not is not
  // loaded, so no sender can plant content under another resource's digest.
  void SetDigestCheck(int on) { m_digestCheck = on; }

  // "<folder>/<32 hex digits>.res"; "<folder>/version.info". Empty without a
  // folder.
  CQVString MakeResourcePath(const uint8_t digest[16]) const;
  CQVString MakeVersionPath() const;
  // The string in "version.info"; empty when it cannot be read.
  CQVString ReadVersion();
  // Replaces "version.info" with the build string. 1 on success.
  int WriteVersion();

  // Appends a zeroed entry to the list and returns it (null when the list is
  // full or memory runs out).
  uint8_t* AddDigest();
  // The listed entry equal to `digest`, or null.
  const uint8_t* FindDigest(const uint8_t digest[16]);
  // Room for n entries. 0 when memory runs out.
  int Reserve(uint32_t n);
  uint32_t GetCount();
  // Copies entry i; 0 when i is not below the count.
  int GetDigest(uint32_t i, uint8_t digest[16]);
  const char* GetFolder() const { return m_folder; }

  // 1 when `name` is a resource file name: 32 hexadecimal digits and ".res"
  // (36 characters). With `exact`, only the form that SaveResource writes
  // (upper-case digits, lower-case ".res"). The digest is stored when
  // `digest` is not null.
  static int ParseResourceName(const char* name, int exact, uint8_t digest[16]);

 private:
  // The list's storage, m_lock held.
  int ReserveLocked(uint32_t n);
  // Deletes every resource file (any case of the name).
  void DeleteAllResources();
  // Lists the resource files, evicting the oldest beyond kMaxDigests; m_lock
  // held.
  void IndexFolderLocked();

  char m_folder[512];
  std::mutex m_lock;
  uint8_t* m_pDigests;
  uint32_t m_count;
  uint32_t m_capacity;  // entries
  int m_digestCheck;
};
