// The login context the programs take from their command line:
// "-systemid=", "-password=", "-userid=" and "-access=".
//
// Every argument (the program's name included) is split at its first '=';
// the key must match one of the four as a whole, case and all. A value that
// would not fit the link's 255-byte fields is refused: cutting it could
// silently name another system or another password.
//
// The password is a secret that every local user could read in
// /proc/<pid>/cmdline: once copied, its bytes in argv are overwritten in
// place (before the program starts a thread, so no one reads argv then).
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

struct CommandLineLogin {
  static constexpr size_t kMaxValue = 255;
  std::string systemId;
  std::string password;
  std::string userId;
  std::string access;
};

// Splits at the first '=': the characters before it and after it. Without
// one both are empty (the argument is no key at all).
void SplitArgument(const char* arg, std::string* key, std::string* value);

// Reads the four keys from argv (a later argument overwrites an earlier
// one). 0 when taken; -1 when a known key carries a value over kMaxValue
// bytes (one line on `report`, which may be null).
int ParseLoginArguments(int argc, char* const* argv, CommandLineLogin* login, FILE* report);

// The arguments after the program's name that set none of the four keys,
// each as it may be shown: in quotes, but with '=' only its key and "=..."
// (a value under a mistyped key may be a password), and the argument right
// after a bare key ("-password", then perhaps the password) only by its
// position.
std::vector<std::string> IgnoredArguments(int argc, char* const* argv);

// Overwrites with zero bytes the value of every argument whose key is `key`
// (the key and its '=' stay); the number of arguments scrubbed.
int ScrubArgumentValues(int argc, char** argv, const char* key);

// Takes `key`'s values off the command line others can read: scrubs them
// (ScrubArgumentValues) and, when the arguments lie one after another as
// the system passes them, rewrites their block as one line of the
// arguments separated by blanks and ended by a NUL, the block's last byte
// not NUL: /proc/<pid>/cmdline then shows that line alone, so not even the
// value's length is left. argv[0] holds the line afterwards and the other
// arguments are empty; read them before. The number of values scrubbed.
int HideArgumentValues(int argc, char** argv, const char* key);
