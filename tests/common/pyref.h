// Reference values from real peers: Debian's /usr/bin/python3 (zlib, hashlib,
// datetime, cryptography...) run as a child process.
#pragma once

#include <string>
#include <vector>

namespace testref {

// Runs `script` with /usr/bin/python3 and returns what it wrote on standard
// output. Fails the current test (and returns "") when python exits non-zero.
std::string RunPython(const std::string& script, const std::vector<std::string>& env = {});

// Same, but the script prints hex; the decoded bytes are returned.
std::vector<unsigned char> RunPythonHex(const std::string& script);

// The MD5 digest of `bytes` (16 raw bytes) as Python's hashlib makes it.
std::string MD5Digest(const std::string& bytes);

std::string ToHex(const void* data, size_t len);
std::vector<unsigned char> FromHex(const std::string& hex);

// The whole contents of a file; "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// A fresh 0700 folder under $TMPDIR (or /tmp), removed with its contents on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace testref
