// The client's list of relay servers and the text files that hold it.
//
// A pool has at most 32 entries, each a host, a UDP port, a display name, an
// optional key and the resolved address. It is filled from a list file (one
// "name,host,port" line per entry, or "key,name,host,port" when keyed), from
// the built-in default (the relay_host setting; none when it is unset) or
// from a relay server's list answers, and picks the server responsible for a
// controller by a hash of the controller's name.
//
// Locking: the link's pool is shared by the link's connection object and the
// launcher's status thread, which refreshes it while the link looks entries
// up. m_lock guards the entries, the count, the checksum and the flags; it is
// never held across a network exchange or a host lookup (a refresh fetches
// into a list of its own and swaps it in, a lookup resolves a copy and stores
// the address back). Entries leave the pool only as copies, so a reader never
// sees an entry that a refresh is rewriting. The reference count is atomic.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>

#include "comm/relaypackets.h"

class CConnectionListener;

// One server (368 bytes in its stored form; the list checksum sums the first
// 364 of them).
struct CServerEntry {
  char host[128];             // name or dotted IPv4 address, terminated
  uint32_t port;              // UDP port of the relay server
  char name[64];              // display name, terminated
  CServerAddrRecord address;  // length 0 = not resolved
  char key[32];               // empty when the pool is not keyed
  uint32_t metric;            // 0 not measured, 500000 unusable, else smaller is better
};
constexpr size_t kServerEntrySize = 368;
constexpr size_t kServerEntryChecksumBytes = 364;
void PutServerEntry(uint8_t* out, const CServerEntry& entry);
// Reads a stored entry; every text field ends terminated within its field.
void GetServerEntry(const uint8_t* in, CServerEntry* entry);

class CServerPool {
 public:
  static constexpr int kMaxServers = 32;
  static constexpr uint32_t kDefaultPort = 8500;
  static constexpr uint32_t kUnusableMetric = 500000;
  // Refreshes started because a relay reported another list checksum, per
  // pool: a relay whose list never matches must not trigger one per query.
  static constexpr int kMaxChecksumRefreshes = 3;
  // Largest list file read; the rest is ignored.
  static constexpr size_t kMaxFileBytes = 1 << 20;

  // Keeps the path (cut to 255 characters) and applies the defaults; the
  // file is not read.
  CServerPool(const char* path, uint32_t productId);
  // Exactly the one stored entry given (not keyed, empty path, checksum 0).
  CServerPool(const uint8_t* entry, uint32_t productId);
  virtual ~CServerPool();
  CServerPool(const CServerPool&) = delete;
  CServerPool& operator=(const CServerPool&) = delete;

  // A pool read from the list file at path, with the built-in defaults when
  // the file holds no entry; its checksum is computed and printed (Dump).
  static CServerPool* LoadList(const char* path, uint32_t productId);
  // "<cache folder>/<name>": where the client keeps its list files.
  static std::string CacheFilePath(const char* name);

  int AddRef();
  // Deletes the pool when the count reaches 0; returns the new count.
  int Release();

  // The built-in entries of the product id: for every product but 3 and 4 one
  // entry "ZelConnect" at the relay_host setting, port 8500; none when the
  // setting is unset (products 3 and 4 have no host configured here).
  void SetDefaults();
  // The same with the relay host given.
  void ApplyDefaults(const char* relayHost);

  // Reads the list file: 1 when at least one entry was read. A file that
  // cannot be opened for reading and writing leaves the pool unchanged.
  int Load();
  // Entries from list-file text (the count starts from 0); returns the count.
  int ParseList(const char* text, size_t length);
  // Replaces the list file (atomically, 0600) with one line per entry; an
  // entry whose fields hold ',', CR or LF is left out. 0 when the file
  // cannot be written.
  int Save();
  // The file's text as Save writes it.
  std::string FormatList() const;

  int GetCount() const;
  uint32_t GetProductId() const { return m_productId; }
  // Copies the entry at index; 0 outside 0..count-1.
  int GetEntry(int index, CServerEntry* out) const;
  // Replaces the entry at index (0..count-1); 0 outside.
  int SetEntry(int index, const CServerEntry& entry);
  const char* GetPath() const { return m_path; }
  uint32_t GetChecksum() const;
  uint32_t ComputeChecksum();
  // "Server Pool CS:0x%08X\r\n" on standard output.
  void Dump();
  int IsKeyed() const;
  void SetKeyed(int keyed);
  int IsNATTested() const { return m_natTested; }
  void SetNATTested(int tested) { m_natTested = tested; }

  // Fetches the whole list from the relay at `server` (list query 17, or 25
  // when keyed), saves it and recomputes the checksum. 1 when fetched (also
  // an empty list); 0 otherwise: without a first answer the pool is kept,
  // when it breaks off later the defaults are applied and the file is kept.
  int Refresh(int sock, const sockaddr* server, socklen_t serverLength, uint32_t productId,
              CConnectionListener* listener);
  // Refresh when `reportedChecksum` differs from ours, at most
  // kMaxChecksumRefreshes times per pool. 1 when a refresh ran and succeeded.
  int RefreshForChecksum(uint32_t reportedChecksum, int sock, const sockaddr* server,
                         socklen_t serverLength, CConnectionListener* listener);

  // The lookups copy the chosen entry into *out and return 1, or return 0.
  // The entry responsible for the name (sum of its bytes as signed values,
  // modulo the count), resolved; 0 for an empty pool, a null name or an
  // entry that does not resolve.
  int FindServerForName(const char* name, CServerEntry* out);
  // Entry (sum of the 16 bytes) modulo the count, resolved.
  int FindServerForID(const uint8_t* id, CServerEntry* out);
  // Among entries with this key, the one the name's sum picks, resolved.
  int FindServerByKey(const char* name, const char* key, CServerEntry* out);
  // Among entries whose key starts with the prefix and that are usable: the
  // preferred name at once (unresolved), else the smallest non-zero metric,
  // resolved.
  int FindBestServer(const char* keyPrefix, const char* preferredName, CServerEntry* out);
  // The entry at index, resolved (the address is kept in the pool).
  int GetResolvedEntry(int index, CServerEntry* out);
  // Fills a free-standing entry's address from its host and port; 1 when it
  // has one.
  static int Resolve(CServerEntry* entry);
  void ResetAddresses();
  // A TCP connection to the resolved entry within timeoutMs: the socket
  // (blocking) or -1. Writability ends the wait, also for a refused
  // connection; the first send then fails. Linux has no per-socket
  // SO_NOSIGPIPE: every send on it passes MSG_NOSIGNAL.
  static int ConnectTCP(const CServerEntry* entry, unsigned int timeoutMs);

 private:
  struct List;
  int FetchEntries(int sock, const sockaddr* server, socklen_t serverLength, uint32_t productId,
                   int keyed, CConnectionListener* listener, List* out);
  // Callers hold m_lock.
  void ApplyDefaultsLocked(const char* relayHost);
  uint32_t ComputeChecksumLocked();
  std::string FormatListLocked() const;
  // Resolves a copy of the entry at index outside the lock and keeps the
  // address when the entry is still the same.
  int ResolveAt(int index, CServerEntry* out);

  const uint32_t m_productId;
  char m_path[256];
  mutable std::mutex m_lock;
  uint32_t m_checksum;
  CServerEntry m_entries[kMaxServers];
  int m_count;
  int m_keyed;
  std::atomic<int> m_refCount;
  std::atomic<int> m_natTested;
  int m_checksumRefreshes;
};
