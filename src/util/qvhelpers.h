// Directory listing and file-system helpers.
//
// Paths are CQVStrings used as 8-bit text; a path that cannot be made 8-bit
// names nothing, so the operation fails. Every helper returns 1 on success
// and 0 when the system refuses.
//
// Nothing here is locked: a finder belongs to one thread, and its name
// buffer is overwritten by each call.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <time.h>

#include "util/qvstring.h"

// One directory entry as the finder reports it.
struct CQVFileEntry {
  enum { FLAG_ORDINARY = 1, FLAG_DIRECTORY = 2 };

  // Points into the finder's name buffer; valid until its next call.
  const char* name;
  // FLAG_ORDINARY: not "." or ".."; FLAG_DIRECTORY: a directory.
  uint32_t flags;
  // Bytes; 0 unless the finder's options asked for it.
  uint32_t size;
  // Modification time in UTC; filled only with CQVFileFinder::OPT_TIME.
  struct tm modified;

  int IsFile() const { return (flags & FLAG_ORDINARY) != 0; }
  int IsDirectory() const { return (flags & FLAG_DIRECTORY) != 0; }
};

// Lists the entries of one directory whose names match a name.ext pattern.
// A part that is empty or "*" matches anything; otherwise the name part must
// occur (ignoring case) at or before the name's last '.', and the extension
// part after it. So "*.res" matches "A.RES" and "a.resx", and "cache.*"
// matches "mycache.dat". A pattern without a name.ext form matches every
// entry.
class CQVFileFinder {
 public:
  enum {
    OPT_TIME = 1,  // fill size and modification time
    OPT_SIZE = 2,  // fill size
  };

  // A directory that cannot be opened gives a finder that finds nothing.
  CQVFileFinder(CQVString directory, CQVString pattern, uint32_t options);
  virtual ~CQVFileFinder();
  CQVFileFinder(const CQVFileFinder&) = delete;
  CQVFileFinder& operator=(const CQVFileFinder&) = delete;

  // The next matching entry of any kind; 0 at the end (the directory is then
  // closed).
  int FindNext(CQVFileEntry* entry);
  // The next matching entry that is neither a directory nor "." or "..".
  int FindNextFile(CQVFileEntry* entry);
  // "directory/name"; empty for no entry.
  CQVString GetFullPath(const CQVFileEntry* entry);

 private:
  enum { MATCH_NAME = 1, MATCH_EXT = 2 };
  int Matches(const char* name);

  CQVString m_directory;  // 8-bit, without trailing separators
  CQVString m_pattern;
  uint32_t m_options;
  DIR* m_dir;
  uint32_t m_matchFlags;
  CQVString m_namePart;  // 8-bit
  CQVString m_extPart;   // 8-bit
  char m_name[1024];
};

// Makes the path 8-bit, turns every '\' into '/' and collapses runs of '/'.
// 0 (path unchanged) when it holds a character that has no 8-bit form.
int FixPath(CQVString& path);
// The normalised path exists.
int FileExists(CQVString path);
int DirectoryExists(CQVString path);
int DeleteFile(CQVString path);
int RenameFile(CQVString oldPath, CQVString newPath);
// Copies a regular file's data and extended attributes. The destination is
// replaced whole or not at all; it gets the source's permission bits.
int CopyFile(CQVString source, CQVString destination);
// Adds the owner's write permission.
int MakeWritable(CQVString path);
// Prints "Creating Dir: <path>" and creates one directory, private to the
// user (it may hold saved logins).
int CreateDirectory(CQVString path);
// Removes the directory and everything below it. Symbolic links are removed,
// never followed; a path that is itself a link is refused. 0 when anything
// could not be removed.
int RemoveDirectoryTree(CQVString path);
// The decimal value at the start of the text (0 when there is none), held to
// the int range.
int StringToInt(CQVString text);
// No error code is recorded; always 0.
int GetLastError();
