#include "common/pyref.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace testref {

std::string RunPython(const std::string& script, const std::vector<std::string>& env) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return "";
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]); close(in[1]); close(out[0]); close(out[1]);
    for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
    execl("/usr/bin/python3", "python3", "-", (char*)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // The script is small; write it all, then read the answer.
  size_t off = 0;
  while (off < script.size()) {
    ssize_t n = write(in[1], script.data() + off, script.size() - off);
    if (n <= 0) break;
    off += (size_t)n;
  }
  close(in[1]);
  std::string result;
  char buf[65536];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.append(buf, (size_t)n);
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "python3 failed on:\n" << script;
    return "";
  }
  return result;
}

std::string ToHex(const void* data, size_t len) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> v;
  int hi = -1;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = d;
    } else {
      v.push_back((unsigned char)(hi * 16 + d));
      hi = -1;
    }
  }
  return v;
}

std::vector<unsigned char> RunPythonHex(const std::string& script) {
  return FromHex(RunPython(script));
}

std::string MD5Digest(const std::string& bytes) {
  TempDir dir;
  const std::string path = dir.File("bytes");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return "";
  const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !written) return "";
  std::vector<unsigned char> d = RunPythonHex(
      "import hashlib\nprint(hashlib.md5(open('" + path + "', 'rb').read()).hexdigest())");
  return std::string(d.begin(), d.end());
}

std::string ReadWholeFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ovra-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  m_path = buf.data();
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

}  // namespace testref
