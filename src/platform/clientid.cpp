#include "platform/clientid.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path);
  if (!in) return "";
  std::string text;
  std::getline(in, text);
  return text;
}

}  // namespace

std::string FormatMachineId(const std::string& text) {
  size_t n = 0;
  while (n < text.size() && isxdigit(static_cast<unsigned char>(text[n]))) n++;
  if (n != 32) return "";
  for (size_t i = n; i < text.size(); i++) {
    if (!isspace(static_cast<unsigned char>(text[i]))) return "";
  }
  std::string out;
  for (size_t i = 0; i < 32; i++) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
  }
  return out;
}

std::string FormatOSRelease(const char* release) {
  long parts[3] = {0, 0, 0};
  const char* p = release ? release : "";
  for (int i = 0; i < 3 && isdigit(static_cast<unsigned char>(*p)); i++) {
    char* end;
    parts[i] = strtol(p, &end, 10);
    if (parts[i] < 0 || parts[i] > 99999) parts[i] = 0;
    p = end;
    if (*p != '.') break;
    p++;
  }
  char out[48];
  snprintf(out, sizeof out, "%ld.%ld.%ld", parts[0], parts[1], parts[2]);
  return out;
}

std::string GetPlatformUUID() {
  std::string id = FormatMachineId(ReadSmallFile("/etc/machine-id"));
  if (id.empty()) id = FormatMachineId(ReadSmallFile("/var/lib/dbus/machine-id"));
  return id;
}

std::string GetMachineName() {
  char name[256];
  if (gethostname(name, sizeof name) != 0) return "";
  name[sizeof name - 1] = 0;
  return name;
}

std::string GetOSVersion() {
  utsname u;
  if (uname(&u) != 0) return "0.0.0";
  return FormatOSRelease(u.release);
}
