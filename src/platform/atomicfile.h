// The one way the client replaces a file's contents.
//
// The new contents go to a temporary file in the target's folder, which is
// written whole, synced, and renamed over the target; the folder is synced
// last. A failed or interrupted save leaves the previous file as it was, and
// success is reported only once the new contents are on disk.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <functional>
#include <string>

// Fills the temporary file through `fd` (opened for writing, positioned at 0).
// Returns 1 when every byte was written, 0 to abandon the save.
using FileFiller = std::function<int(int fd)>;

// Replaces `path` with what `fill` writes; the new file has exactly `mode`
// (e.g. 0600). 1 on success; 0 with the old file (if any) untouched.
int WriteFileAtomic(const std::string& path, mode_t mode, const FileFiller& fill);

// Replaces `path` with `len` bytes from `data`.
int WriteFileAtomic(const std::string& path, const void* data, size_t len, mode_t mode);

// Writes all `len` bytes to `fd`, resuming after short writes and EINTR.
// 1 when all were written.
int WriteAll(int fd, const void* data, size_t len);

// Moves what stands at `path` (a file that could not be read, or a folder
// in its place) aside in the same folder, as "<name>.unreadable-<date>"
// (date and time of day, then "-2", "-3", ... when taken), so that no save
// replaces it. Its mode and contents stay as they were. Says so once on
// standard error with the reason and the kept name. An empty regular file
// holds nothing and is left alone. 1 when it was kept aside.
int KeepUnreadable(const std::string& path, const std::string& why);
