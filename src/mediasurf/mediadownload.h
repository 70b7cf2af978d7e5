// Media files the controller sends in pieces, kept in the cache folder's
// "media" folder, which holds nothing else: no media name can reach a file
// of the client's.
//
// A controller's media name becomes a file name only after a check (the
// text after its last "/": 1 to 255 bytes, no NUL, not "." or ".."). The
// pieces go to a fresh temporary file in the same folder, created with
// O_EXCL and O_NOFOLLOW and mode 0600, so nothing another user planted there
// (a link, a file) is followed or written; the file is renamed over the
// target only when exactly the expected bytes arrived. A cached file is
// reused only when it is a regular file of exactly the expected size.
#pragma once

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

class CQVMSG;

// One download piece from the read position of a 20185 message after its
// sub-code 17: {u32 length n, u32 total, n bytes}. False when the message
// is shorter than it says.
bool ReadDownloadPiece(CQVMSG* msg, uint32_t* total, std::vector<uint8_t>* bytes);

class CDownloadSink {
 public:
  virtual ~CDownloadSink() = default;
  virtual void OnDownloadProgress(uint32_t received, uint32_t total) = 0;
};

class CMediaDownload {
 public:
  // What Append made of a piece.
  enum : int { kNoDownload = -2, kRefused = -1, kMore = 0, kComplete = 1 };

  ~CMediaDownload() { Abandon(); }

  // Where downloaded media are kept (cache folder/media, made when missing);
  // "" when it cannot be had.
  static std::string Folder();
  // The media name's file in `folder`; "" when the name is not safe or the
  // folder is empty.
  static std::string LocalPath(const std::string& name, const std::string& folder);
  // A regular file (a link does not count) of exactly `size` bytes.
  static bool IsCached(const std::string& path, uint32_t size);

  // Drops a running download and starts one for `target` of `expected`
  // bytes (0: as the pieces announce). 1 when the temporary file opened.
  int Begin(const std::string& target, uint32_t expected);
  // One piece of `n` bytes of a file of `total` bytes. Bytes past the
  // expected size, a write error or a short file at the end abandon the
  // download (kRefused); the last piece renames the file into place.
  // `received` gets the bytes received so far.
  int Append(const uint8_t* data, uint32_t n, uint32_t total, uint32_t* received);
  // Removes the temporary file of a running download.
  void Abandon();
  bool Active();

 private:
  void AbandonLocked();

  std::mutex m_lock;
  int m_fd = -1;
  std::string m_target;
  std::string m_temp;
  uint32_t m_expected = 0;
  uint32_t m_received = 0;
};
