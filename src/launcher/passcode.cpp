#include "launcher/passcode.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/atomicfile.h"
#include "platform/credentials/digest.h"
#include "platform/folders.h"
#include "platform/randombytes.h"
#include "util/qvfile.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void AppendU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((char)((v >> (8 * i)) & 0xFF));
}

// The typed digits as 8-bit characters.
std::string Narrow(const CQVString& text) {
  CQVString copy(text);
  copy.ConvertTo8Bit();
  const char* p = static_cast<char*>(copy);
  return p ? std::string(p, (size_t)copy.GetLength()) : std::string();
}

void Digest(const uint8_t* salt, const std::string& code, uint8_t out[CStoredPasscode::kHashSize]) {
  std::string input(reinterpret_cast<const char*>(salt), CStoredPasscode::kSaltSize);
  input += code;
  Sha256(input.data(), input.size(), out);
}

}  // namespace

bool CStoredPasscode::Matches(const CQVString& typed) const {
  if (version == 1) {
    const std::string code = Narrow(typed);
    if (code.size() != digits.size()) return false;
    for (size_t i = 0; i < code.size(); ++i)
      if ((char16_t)(uint8_t)code[i] != digits[i]) return false;
    return true;
  }
  if (version == 2) {
    uint8_t got[kHashSize];
    Digest(salt, Narrow(typed), got);
    uint8_t diff = 0;  // every byte compared
    for (size_t i = 0; i < kHashSize; ++i) diff |= (uint8_t)(got[i] ^ hash[i]);
    return diff == 0;
  }
  return false;
}

CStoredPasscode ParsePasscode(const uint8_t* data, size_t len) {
  CStoredPasscode none, out;
  if (!data || len < 8) return none;
  const uint32_t version = ReadU32(data);
  if (version != 1 && version != 2) return none;
  const uint32_t header = ReadU32(data + 4);
  const bool wide = (header & 0x80000000u) != 0;
  const uint32_t count = header & 0x7FFFFFFFu;
  if (count == 0 || count > CQVFile::kMaxStringRecord || len - 8 < count) return none;
  const uint8_t* body = data + 8;
  if (version == 1) {
    if (wide) {
      if (count % 2) return none;
      for (uint32_t i = 0; i < count; i += 2)
        out.digits.push_back((char16_t)(body[i] | body[i + 1] << 8));
    } else {
      for (uint32_t i = 0; i < count; ++i) out.digits.push_back((char16_t)body[i]);
    }
    // The keypad types four digits: any other code could never be typed
    // and would lock the launcher for good.
    if (out.digits.size() != 4) return none;
    for (char16_t c : out.digits)
      if (c < u'0' || c > u'9') return none;
  } else {
    if (wide || count != CStoredPasscode::kSaltSize + CStoredPasscode::kHashSize) return none;
    memcpy(out.salt, body, CStoredPasscode::kSaltSize);
    memcpy(out.hash, body + CStoredPasscode::kSaltSize, CStoredPasscode::kHashSize);
  }
  out.version = version;
  return out;
}

bool IsNoLock(const uint8_t* data, size_t len) {
  if (!data || len < 8) return false;
  const uint32_t version = ReadU32(data);
  return (version == 1 || version == 2) && (ReadU32(data + 4) & 0x7FFFFFFFu) == 0;
}

CQVString PasscodeFilePath() {
  CQVString path(CQVString::TYPE_CHAR);
  const std::string folder = DataFolder();
  if (!folder.empty()) path.Format("%s/passcode.dat", folder.c_str());
  return path;
}

CStoredPasscode ReadPasscode() {
  const std::string path = Narrow(PasscodeFilePath());
  if (path.empty()) return CStoredPasscode();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    // Something stands there that cannot be read: kept, not replaced.
    if (errno != ENOENT) KeepUnreadable(path, "cannot be read; the launcher is not locked");
    return CStoredPasscode();
  }
  // Nothing readable is longer than the version, the header and the
  // longest record.
  std::string bytes(8 + CQVFile::kMaxStringRecord, '\0');
  const size_t got = fread(&bytes[0], 1, bytes.size(), f);
  fclose(f);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  CStoredPasscode code = ParsePasscode(data, got);
  if (!code.IsSet() && !IsNoLock(data, got)) {
    // An empty file (or folder) is left alone by KeepUnreadable.
    KeepUnreadable(path, "not a pass code file; the launcher is not locked");
  }
  return code;
}

std::string PasscodeFileBytes(const CQVString& code,
                              const uint8_t salt[CStoredPasscode::kSaltSize]) {
  std::string out;
  AppendU32(out, CStoredPasscode::kWrittenVersion);
  const std::string digits = Narrow(code);
  if (digits.empty()) {
    AppendU32(out, 0);
    return out;
  }
  uint8_t hash[CStoredPasscode::kHashSize];
  Digest(salt, digits, hash);
  AppendU32(out, (uint32_t)(CStoredPasscode::kSaltSize + CStoredPasscode::kHashSize));
  out.append(reinterpret_cast<const char*>(salt), CStoredPasscode::kSaltSize);
  out.append(reinterpret_cast<const char*>(hash), CStoredPasscode::kHashSize);
  return out;
}

int WritePasscode(const CQVString& code) {
  const std::string path = Narrow(PasscodeFilePath());
  if (path.empty()) return 0;
  uint8_t salt[CStoredPasscode::kSaltSize] = {};
  if (!RandomBytes(salt, sizeof salt)) return 0;
  const std::string bytes = PasscodeFileBytes(code, salt);
  return WriteFileAtomic(path, bytes.data(), bytes.size(), 0600);
}
