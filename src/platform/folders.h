// The client's own folders under the XDG base directories.
//
// Every folder the client creates is 0700 and every file 0600: the folders
// hold saved controller logins and cached controller data.
#pragma once

#include <sys/types.h>

#include <string>

// Joins a folder and a name with exactly one '/' between them. An empty
// folder gives the name alone, never "/name".
std::string JoinPath(const std::string& dir, const std::string& name);

// Creates `path` and each missing parent with `mode` (the mode is applied
// whatever the umask). 1 when `path` is a folder afterwards that only this
// user can add to; 0 otherwise. An existing `path` that (or whose link)
// belongs to another user is refused; one of this user's that group or
// others may write is given `mode` without its group and other write bits.
// Either is said on standard error.
int MakeFolders(const std::string& path, mode_t mode);

// The user's home folder: $HOME when it is an absolute path, else the
// password database's entry. "" when neither is known.
std::string HomeFolder();

// An XDG base folder: the variable's value when it is an absolute path
// (relative values are ignored, as the XDG rules say), else
// HomeFolder() + "/" + fallback. "" when there is no home folder.
std::string XdgBaseFolder(const char* variable, const char* fallback);

// $XDG_CACHE_HOME/ovra (default ~/.cache/ovra), created 0700 when missing.
// Holds the server lists, font files, the resource cache and downloads.
// "" when it cannot be created.
std::string CacheFolder();

// A folder of the cache folder's own, created 0700 when missing: files named
// by a controller ("fonts", "media") live there, apart from every file of
// the client's. "" when it cannot be had.
std::string CacheSubfolder(const char* name);

// $XDG_DATA_HOME/ovra (default ~/.local/share/ovra), created 0700 when
// missing; the cache folder when that fails. Holds the saved controller list
// and the pass-code file. "" when neither can be created.
std::string DataFolder();

// $XDG_CONFIG_HOME/ovra (default ~/.config/ovra). Not created: the client
// only reads its key files.
std::string ConfigFolder();

// The user's download folder: XDG_DOWNLOAD_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs when it names an existing folder, else the
// home folder. "" when neither is known.
std::string DownloadFolder();
