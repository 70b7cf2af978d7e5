#include "platform/settings.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/folders.h"
#include "platform/netroute.h"

namespace {

// Lines longer than this are not settings; the whole file is bounded too so
// a wrong path (a device, a huge file) cannot take unbounded memory.
const size_t kMaxLine = 1024;
const size_t kMaxKeyFile = 64 * 1024;

int ParsePort(const std::string& v, uint16_t* port) {
  if (v.empty() || v.size() > 5) return 0;
  unsigned n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (unsigned)(c - '0');
  }
  if (n < 1 || n > 65535) return 0;
  *port = (uint16_t)n;
  return 1;
}

// 0 or 1.
int ParseFlag(const std::string& v, int* flag) {
  if (v != "0" && v != "1") return 0;
  *flag = v == "1";
  return 1;
}

// "<width>x<height>", each 1..16384: a window no desktop could show is a
// typing error rather than a wish.
int ParseSize(const std::string& v, int* width, int* height) {
  size_t x = v.find('x');
  if (x == std::string::npos || x == 0 || x > 5 || v.size() - x - 1 < 1 || v.size() - x - 1 > 5)
    return 0;
  int dims[2] = {0, 0};
  std::string parts[2] = {v.substr(0, x), v.substr(x + 1)};
  for (int i = 0; i < 2; i++) {
    for (char c : parts[i]) {
      if (c < '0' || c > '9') return 0;
      dims[i] = dims[i] * 10 + (c - '0');
    }
    if (dims[i] < 1 || dims[i] > 16384) return 0;
  }
  *width = dims[0];
  *height = dims[1];
  return 1;
}

// 0..8: no screen has more pixels to a point than that.
int ParseScale(const std::string& v, int* scale) {
  if (v.size() != 1 || v[0] < '0' || v[0] > '8') return 0;
  *scale = v[0] - '0';
  return 1;
}

// A host name or address literal; nothing that could be taken for an option
// or carry spaces into a log line.
int IsHostName(const std::string& v) {
  if (v.empty() || v.size() > 253 || v[0] == '-') return 0;
  for (char c : v)
    if (!isalnum((unsigned char)c) && c != '.' && c != '-' && c != '_' && c != ':') return 0;
  return 1;
}

// The kernel's rule for interface names.
int IsInterfaceName(const std::string& v) {
  if (v.size() > 15 || v == "." || v == "..") return 0;
  for (char c : v)
    if (c == '/' || c == ':' || !isgraph((unsigned char)c)) return 0;
  return 1;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Keeps reports to one readable line whatever the file holds.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, 64)) out += isprint((unsigned char)c) ? c : '?';
  if (s.size() > 64) out += "...";
  return out;
}

void Report(FILE* report, const std::string& origin, const std::string& text) {
  if (report) fprintf(report, "ovra: %s: %s (ignored)\n", origin.c_str(), text.c_str());
}

}  // namespace

struct CSettings::Key {
  const char* name;
  int (*set)(CSettings& s, const std::string& value);
};

const CSettings::Key CSettings::s_keys[] = {
    {"relay_host",
     [](CSettings& s, const std::string& v) {
       if (!v.empty() && !IsHostName(v)) return 0;
       s.m_relayHost = v;
       return 1;
     }},
    {"discovery_address",
     [](CSettings& s, const std::string& v) {
       in_addr a;
       if (inet_pton(AF_INET, v.c_str(), &a) != 1) return 0;
       s.m_discoveryAddress = a.s_addr;
       s.m_discoveryAddressText = v;
       return 1;
     }},
    {"discovery_port",
     [](CSettings& s, const std::string& v) { return ParsePort(v, &s.m_discoveryPort); }},
    {"finder_port",
     [](CSettings& s, const std::string& v) { return ParsePort(v, &s.m_finderPort); }},
    {"discovery_server",
     [](CSettings& s, const std::string& v) {
       if (!v.empty() && !IsHostName(v)) return 0;
       s.m_discoveryServer = v;
       return 1;
     }},
    {"allow_camera",
     [](CSettings& s, const std::string& v) { return ParseFlag(v, &s.m_allowCamera); }},
    {"allow_microphone",
     [](CSettings& s, const std::string& v) { return ParseFlag(v, &s.m_allowMicrophone); }},
    {"window_size",
     [](CSettings& s, const std::string& v) {
       return ParseSize(v, &s.m_windowWidth, &s.m_windowHeight);
     }},
    {"controller_port",
     [](CSettings& s, const std::string& v) { return ParsePort(v, &s.m_controllerPort); }},
    {"display_scale",
     [](CSettings& s, const std::string& v) { return ParseScale(v, &s.m_displayScale); }},
    {"trace_frames",
     [](CSettings& s, const std::string& v) { return ParseFlag(v, &s.m_traceFrames); }},
    {"allow_core_dumps",
     [](CSettings& s, const std::string& v) { return ParseFlag(v, &s.m_allowCoreDumps); }},
    {"network_interface",
     [](CSettings& s, const std::string& v) {
       if (!IsInterfaceName(v)) return 0;
       s.m_networkInterface = v;
       return 1;
     }},
    {"camera_device",
     [](CSettings& s, const std::string& v) {
       bool file = v.compare(0, 5, "file:") == 0 && v.size() > 5;
       if (!v.empty() && v[0] != '/' && !file) return 0;
       s.m_cameraDevice = v;
       return 1;
     }},
    {"demo_password",
     [](CSettings& s, const std::string& v) {
       s.m_demoPassword = v;
       return 1;
     }},
    {"privacy_url",
     [](CSettings& s, const std::string& v) {
       // The browser opener takes web addresses only.
       if (!v.empty() && v.compare(0, 7, "http://") != 0 && v.compare(0, 8, "https://") != 0)
         return 0;
       s.m_privacyUrl = v;
       return 1;
     }},
};

CSettings::CSettings()
    : m_discoveryAddressText("255.255.255.255"),
      m_discoveryAddress(0xFFFFFFFFu),
      m_discoveryPort(444),
      m_finderPort(1444),
      m_demoPassword("vorlu") {}

const CSettings& CSettings::Get() {
  static const CSettings settings = [] {
    CSettings s;
    s.Load(stderr);
    return s;
  }();
  return settings;
}

std::string CSettings::KeyFilePath() {
  std::string dir = ConfigFolder();
  return dir.empty() ? "" : JoinPath(dir, "ovra.conf");
}

void CSettings::Load(FILE* report) {
  std::string path = KeyFilePath();
  if (!path.empty()) LoadFile(path, report);
  ApplyEnvironment(report);
}

int CSettings::Set(const std::string& key, const std::string& value, int* known) {
  for (const Key& k : s_keys) {
    if (key != k.name) continue;
    if (known) *known = 1;
    return k.set(*this, value);
  }
  if (known) *known = 0;
  return 0;
}

void CSettings::LoadFile(const std::string& path, FILE* report) {
  ReadKeyFile(path, report,
              [this, report](const std::string& key, const std::string& value,
                             const std::string& where) { Apply(key, value, where, report); });
}

void CSettings::ParseText(const char* text, size_t len, const std::string& origin, FILE* report) {
  ParseKeyFileText(text, len, origin, report,
                   [this, report](const std::string& key, const std::string& value,
                                  const std::string& where) { Apply(key, value, where, report); });
}

void CSettings::Apply(const std::string& key, const std::string& value, const std::string& where,
                      FILE* report) {
  int known = 0;
  if (Set(key, value, &known)) return;
  if (known)
    Report(report, where, "bad value \"" + Printable(value) + "\" for " + key);
  else
    Report(report, where, "unknown key \"" + Printable(key) + "\"");
}

int ReadKeyFile(const std::string& path, FILE* report, const KeyFileVisitor& visit) {
  FILE* f = fopen(path.c_str(), "re");
  if (!f) {
    if (errno != ENOENT) Report(report, path, std::string("cannot read: ") + strerror(errno));
    return 0;
  }
  std::vector<char> text(kMaxKeyFile + 1);
  size_t len = fread(text.data(), 1, text.size(), f);
  int failed = ferror(f);
  fclose(f);
  if (failed) {
    Report(report, path, "cannot read");
    return 0;
  }
  if (len > kMaxKeyFile) {
    Report(report, path, "larger than 64 KiB");
    return 0;
  }
  ParseKeyFileText(text.data(), len, path, report, visit);
  return 1;
}

void ParseKeyFileText(const char* text, size_t len, const std::string& origin, FILE* report,
                      const KeyFileVisitor& visit) {
  size_t pos = 0;
  for (int lineNo = 1; pos < len; lineNo++) {
    const char* nl = static_cast<const char*>(memchr(text + pos, '\n', len - pos));
    size_t end = nl ? (size_t)(nl - text) : len;
    std::string where = origin + ":" + std::to_string(lineNo);
    std::string raw(text + pos, end - pos);
    pos = end + 1;
    if (raw.size() > kMaxLine) {
      Report(report, where, "line too long");
      continue;
    }
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || line.find('\0') != std::string::npos) {
      Report(report, where, "not a \"key = value\" line");
      continue;
    }
    visit(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), where);
  }
}

void CSettings::ApplyEnvironment(FILE* report) {
  for (const Key& k : s_keys) {
    std::string name = "OVRA_";
    for (const char* p = k.name; *p; p++) name += (char)toupper((unsigned char)*p);
    const char* value = getenv(name.c_str());
    if (!value) continue;
    if (!k.set(*this, value)) Report(report, name, "bad value \"" + Printable(value) + "\"");
  }
}

std::string CSettings::NetworkInterface() const {
  return m_networkInterface.empty() ? DefaultRouteInterface() : m_networkInterface;
}
