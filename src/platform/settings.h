// Settings that users and tests can change without rebuilding.
//
// They come from the key file $XDG_CONFIG_HOME/ovra/ovra.conf (lines
// "key = value", '#' starts a comment line; the client never writes the file)
// and from environment variables OVRA_<KEY>, which override the file. An
// unknown key or a bad value is reported once and ignored.
//
// `CSettings::Get` reads them once, at first use, and is safe on any thread;
// the object it returns is never changed afterwards.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>

class CSettings {
 public:
  // The built-in defaults.
  CSettings();

  // The process's settings: defaults, then the key file, then the
  // environment; problems are reported on standard error.
  static const CSettings& Get();

  // Applies the key file (when it exists), then the environment. Problems
  // are written to `report` as one line each; nullptr reports nothing.
  void Load(FILE* report);
  // Path of the key file; "" when there is no home folder.
  static std::string KeyFilePath();
  // Applies one key file; a missing file is not a problem.
  void LoadFile(const std::string& path, FILE* report);
  // Applies key-file text; `origin` names it in reports.
  void ParseText(const char* text, size_t len, const std::string& origin, FILE* report);
  // Applies every OVRA_<KEY> variable that is set.
  void ApplyEnvironment(FILE* report);

  // Sets one key from its text. 1 when taken; 0 for an unknown key (`known`
  // is set to 0) or a bad value (`known` 1), the setting unchanged.
  int Set(const std::string& key, const std::string& value, int* known = nullptr);

  // relay_host: the relay service's host; "" (the default) means there is no
  // built-in relay entry.
  const std::string& RelayHost() const { return m_relayHost; }
  // discovery_address: local discovery's broadcast address as text, and as an
  // IPv4 address in network byte order.
  const std::string& DiscoveryAddressText() const { return m_discoveryAddressText; }
  uint32_t DiscoveryAddress() const { return m_discoveryAddress; }
  // discovery_port (the programs' discovery) and finder_port (the launcher
  // scan and the finder library), host order.
  uint16_t DiscoveryPort() const { return m_discoveryPort; }
  uint16_t FinderPort() const { return m_finderPort; }
  // discovery_server: the relay service's discovery server, "host" or
  // "host:port" (port 500 by default); "" (the default) means none.
  const std::string& DiscoveryServer() const { return m_discoveryServer; }
  // allow_camera, allow_microphone (1): 0 refuses a controller's request to
  // send this machine's camera or microphone to other viewers.
  int AllowCamera() const { return m_allowCamera; }
  int AllowMicrophone() const { return m_allowMicrophone; }
  // window_size: the programs' window in screen points, "<w>x<h>"
  // (1024x640).
  int WindowWidth() const { return m_windowWidth; }
  int WindowHeight() const { return m_windowHeight; }
  // display_scale: device pixels per point of the drawable the window has
  // (the page in points is the drawable over it); 0 (the default) takes the
  // drawable's size over the window's.
  int DisplayScale() const { return m_displayScale; }
  // controller_port: the TCP port of a controller named by a dotted address
  // (2198).
  uint16_t ControllerPort() const { return m_controllerPort; }
  // trace_frames: 1 prints each swap's time on standard output (0).
  int TraceFrames() const { return m_traceFrames; }
  // allow_core_dumps: 1 leaves the process dumpable for debugging (0: no
  // core dump and no other user's debugger sees the passwords it holds).
  int AllowCoreDumps() const { return m_allowCoreDumps; }
  // network_interface as set; "" means the default route's interface.
  const std::string& NetworkInterfaceSetting() const { return m_networkInterface; }
  // The interface to report: the setting, else the default route's ("" when
  // there is no default route).
  std::string NetworkInterface() const;
  // camera_device: "" (the default) the first /dev/video* that captures,
  // an absolute device path, or "file:<path>" for raw 352x288 NV12 frames.
  const std::string& CameraDevice() const { return m_cameraDevice; }
  // demo_password: the password the launcher saves with its demo account
  // ("vorlu").
  const std::string& DemoPassword() const { return m_demoPassword; }
  // privacy_url: the web address of the start page's privacy-policy link;
  // "" (the default) shows no link.
  const std::string& PrivacyUrl() const { return m_privacyUrl; }

 private:
  // One key file pair; problems are reported at `where`.
  void Apply(const std::string& key, const std::string& value, const std::string& where,
             FILE* report);
  struct Key;
  static const Key s_keys[];

  std::string m_relayHost;
  std::string m_discoveryAddressText;
  uint32_t m_discoveryAddress;
  uint16_t m_discoveryPort;
  uint16_t m_finderPort;
  std::string m_networkInterface;
  std::string m_discoveryServer;
  int m_allowCamera = 1;
  int m_allowMicrophone = 1;
  int m_windowWidth = 1024;
  int m_windowHeight = 640;
  int m_displayScale = 0;
  uint16_t m_controllerPort = 2198;
  int m_traceFrames = 0;
  int m_allowCoreDumps = 0;
  std::string m_cameraDevice;
  std::string m_demoPassword;
  std::string m_privacyUrl;
};

// Key files ("key = value" lines, '#' comment lines, surrounding blanks
// trimmed; at most 64 KiB, lines over 1 KiB skipped): each pair is handed to
// the visitor with "<origin>:<line>" for reports.
using KeyFileVisitor =
    std::function<void(const std::string& key, const std::string& value, const std::string& where)>;
// 1 when the file was read; 0 when it is missing (no report), unreadable or
// too large (one report line each).
int ReadKeyFile(const std::string& path, FILE* report, const KeyFileVisitor& visit);
void ParseKeyFileText(const char* text, size_t len, const std::string& origin, FILE* report,
                      const KeyFileVisitor& visit);
