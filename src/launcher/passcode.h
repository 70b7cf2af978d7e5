// The launcher's pass code in "passcode.dat" (data folder), little-endian:
//   u32 version, then one string record (u32 header: bit 31 set = 16-bit
//   units and bits 0-30 the byte count; clear = count of 8-bit characters;
//   then the characters).
// Version 1 holds the four digits themselves (UTF-16LE, or an empty 8-bit
// record for no lock). Version 2, the only form written, holds a 48-byte
// 8-bit record: a 16-byte random salt, then SHA-256 of the salt followed
// by the four digits; no lock is an empty record. It is a lock on the
// launcher's screens, not a secret store: the hash only keeps the digits
// from being read off the disk.
//
// Any thread; no state of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "util/qvstring.h"

class CStoredPasscode {
 public:
  static constexpr size_t kSaltSize = 16;
  static constexpr size_t kHashSize = 32;
  static constexpr uint32_t kWrittenVersion = 2;

  // 0: no lock; 1: digits kept in `digits`; 2: salt and hash.
  uint32_t version = 0;
  std::u16string digits;
  uint8_t salt[kSaltSize] = {};
  uint8_t hash[kHashSize] = {};

  bool IsSet() const { return version != 0; }
  // Whether typed is the stored code; never for no lock.
  bool Matches(const CQVString& typed) const;
};

// The stored code from a file's bytes: no lock for anything but a version 1
// or 2 file whose record reads (a length of 0 or above 25000 bytes does
// not), for a version 1 code that is not four digits (the keypad could
// never type it) and for a version 2 record that is not 48 bytes.
CStoredPasscode ParsePasscode(const uint8_t* data, size_t len);
// Whether the bytes are a version 1 or 2 file with an empty record: the
// lock was turned off (a readable file, unlike one ParsePasscode refuses).
bool IsNoLock(const uint8_t* data, size_t len);
// "<data folder>/passcode.dat"; empty without a data folder.
CQVString PasscodeFilePath();
// The file's code; no lock when it is missing or unreadable. A file that
// is neither a code nor an empty record (nor empty) is kept aside under a
// dated name (KeepUnreadable), so the next save does not replace it.
CStoredPasscode ReadPasscode();
// The version 2 file's bytes for a code (empty: no lock) with a salt.
std::string PasscodeFileBytes(const CQVString& code,
                              const uint8_t salt[CStoredPasscode::kSaltSize]);
// Replaces the file (beside it, then renamed) with the code under a fresh
// salt; an empty code turns the lock off. 1 on success; on failure the
// file keeps what it held.
int WritePasscode(const CQVString& code);
