#include "platform/settings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "common/pyref.h"
#include "platform/netroute.h"
#include "scoped_env.h"

namespace {

// Collects what the settings report, one string per load.
class ReportSink {
 public:
  ReportSink() { m_file = open_memstream(&m_buf, &m_len); }
  ~ReportSink() {
    if (m_file) fclose(m_file);
    free(m_buf);
  }
  FILE* File() { return m_file; }
  std::string Text() {
    fflush(m_file);
    return std::string(m_buf, m_len);
  }
  int Lines() {
    std::string t = Text();
    return (int)std::count(t.begin(), t.end(), '\n');
  }

 private:
  FILE* m_file = nullptr;
  char* m_buf = nullptr;
  size_t m_len = 0;
};

const char* const kKeys[] = {"OVRA_RELAY_HOST", "OVRA_DISCOVERY_ADDRESS", "OVRA_DISCOVERY_PORT",
                             "OVRA_FINDER_PORT", "OVRA_NETWORK_INTERFACE"};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* k : kKeys) m_env.Unset(k);
    m_env.Set("XDG_CONFIG_HOME", m_tmp.File("config"));
  }
  void WriteKeyFile(const std::string& text) {
    ASSERT_EQ(mkdir(m_tmp.File("config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(m_tmp.File("config/ovra").c_str(), 0700), 0);
    FILE* f = fopen(m_tmp.File("config/ovra/ovra.conf").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  testref::TempDir m_tmp;
  ScopedEnv m_env;
};

TEST_F(SettingsTest, DefaultsWithoutFileOrEnvironment) {
  ReportSink report;
  CSettings s;
  s.Load(report.File());
  EXPECT_EQ(report.Text(), "");
  EXPECT_EQ(s.RelayHost(), "");
  EXPECT_EQ(s.DiscoveryAddressText(), "255.255.255.255");
  EXPECT_EQ(s.DiscoveryAddress(), 0xFFFFFFFFu);
  EXPECT_EQ(s.DiscoveryPort(), 444);
  EXPECT_EQ(s.FinderPort(), 1444);
  EXPECT_EQ(s.NetworkInterfaceSetting(), "");
  EXPECT_EQ(s.NetworkInterface(), DefaultRouteInterface());
  EXPECT_EQ(s.AllowCamera(), 1);
  EXPECT_EQ(s.AllowMicrophone(), 1);
  EXPECT_EQ(s.CameraDevice(), "");
  EXPECT_EQ(s.DemoPassword(), "vorlu");
  EXPECT_EQ(s.PrivacyUrl(), "");
  EXPECT_EQ(CSettings::KeyFilePath(), m_tmp.File("config/ovra/ovra.conf"));
}

TEST_F(SettingsTest, KeyFileParsed) {
  WriteKeyFile(
      "# relay for the test lab\n"
      "\n"
      "relay_host = relay.example.test\n"
      "  discovery_address=127.255.255.255  \r\n"
      "\tdiscovery_port =\t5444\n"
      "finder_port = 1000\n"
      "finder_port = 6444\n"  // the last line wins
      "network_interface = lo\n"
      "discovery_server = 127.0.0.1:5500\n"
      "allow_camera = 0\n"
      "camera_device = file:/tmp/frames.nv12\n"
      "demo_password = other demo\n"
      "privacy_url = https://privacy.example.test/policy\n"
      "   # indented comment = not a key");
  ReportSink report;
  CSettings s;
  s.Load(report.File());
  EXPECT_EQ(report.Text(), "");
  EXPECT_EQ(s.RelayHost(), "relay.example.test");
  EXPECT_EQ(s.DiscoveryAddressText(), "127.255.255.255");
  EXPECT_EQ(s.DiscoveryAddress(), inet_addr("127.255.255.255"));
  EXPECT_EQ(s.DiscoveryPort(), 5444);
  EXPECT_EQ(s.FinderPort(), 6444);
  EXPECT_EQ(s.NetworkInterface(), "lo");
  EXPECT_EQ(s.DiscoveryServer(), "127.0.0.1:5500");
  EXPECT_EQ(s.AllowCamera(), 0);
  EXPECT_EQ(s.AllowMicrophone(), 1);
  EXPECT_EQ(s.CameraDevice(), "file:/tmp/frames.nv12");
  EXPECT_EQ(s.DemoPassword(), "other demo");
  EXPECT_EQ(s.PrivacyUrl(), "https://privacy.example.test/policy");
}

TEST_F(SettingsTest, EnvironmentOverridesFile) {
  WriteKeyFile("relay_host = relay.example.test\ndiscovery_port = 5444\nnetwork_interface = lo\n");
  m_env.Set("OVRA_DISCOVERY_PORT", "7444");
  m_env.Set("OVRA_RELAY_HOST", "");         // empty: no built-in relay
  m_env.Set("OVRA_NETWORK_INTERFACE", "");  // empty: the default route's
  m_env.Set("OVRA_FINDER_PORT", "65535");
  m_env.Set("OVRA_ALLOW_MICROPHONE", "0");
  // Variables of other tools that share the prefix are not settings.
  m_env.Set("OVRA_SOURCE_DIR", "/somewhere");
  ReportSink report;
  CSettings s;
  s.Load(report.File());
  EXPECT_EQ(report.Text(), "");
  EXPECT_EQ(s.DiscoveryPort(), 7444);
  EXPECT_EQ(s.FinderPort(), 65535);
  EXPECT_EQ(s.AllowMicrophone(), 0);
  EXPECT_EQ(s.RelayHost(), "");
  EXPECT_EQ(s.NetworkInterfaceSetting(), "");
}

TEST_F(SettingsTest, BadValuesReportedOnceAndIgnored) {
  struct {
    const char* key;
    const char* value;
  } bad[] = {
      {"discovery_port", "0"},
      {"discovery_port", "65536"},
      {"discovery_port", "44x"},
      {"discovery_port", ""},
      {"finder_port", "-1"},
      {"finder_port", "0x50"},
      {"discovery_address", "1.2.3"},
      {"discovery_address", "256.1.1.1"},
      {"discovery_address", "a.b.c.d"},
      {"relay_host", "two words"},
      {"relay_host", "-oProxy"},
      {"relay_host", "a\x1b[2Jb"},
      {"discovery_server", "-x"},
      {"discovery_server", "a b"},
      {"network_interface", "../etc"},
      {"network_interface", "averyveryverylongname"},
      {"network_interface", "eth0:1"},
      {"network_interface", "."},
      {"allow_camera", "yes"},
      {"allow_microphone", "2"},
      {"window_size", "1024"},
      {"window_size", "x640"},
      {"window_size", "0x640"},
      {"window_size", "1024x16385"},
      {"window_size", "10 24x640"},
      {"window_size", "-1x5"},
      {"controller_port", "0"},
      {"trace_frames", "on"},
      {"display_scale", "9"},
      {"display_scale", "-1"},
      {"display_scale", "12"},
      {"display_scale", "x"},
      {"camera_device", "video0"},
      {"camera_device", "file:"},
      {"privacy_url", "file:///etc/passwd"},
      {"privacy_url", "privacy.example.test"},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(std::string(b.key) + " = " + b.value);
    CSettings s;
    ReportSink report;
    s.ParseText("", 0, "t", report.File());  // nothing to report
    std::string line = std::string(b.key) + " = " + b.value + "\n";
    s.ParseText(line.data(), line.size(), "ovra.conf", report.File());
    EXPECT_EQ(report.Lines(), 1) << report.Text();
    EXPECT_NE(report.Text().find("ovra.conf:1: bad value"), std::string::npos) << report.Text();
    EXPECT_EQ(report.Text().find('\x1b'), std::string::npos) << "control bytes reach the terminal";
    CSettings defaults;
    EXPECT_EQ(s.DiscoveryPort(), defaults.DiscoveryPort());
    EXPECT_EQ(s.FinderPort(), defaults.FinderPort());
    EXPECT_EQ(s.DiscoveryAddress(), defaults.DiscoveryAddress());
    EXPECT_EQ(s.RelayHost(), defaults.RelayHost());
    EXPECT_EQ(s.NetworkInterfaceSetting(), defaults.NetworkInterfaceSetting());
    EXPECT_EQ(s.AllowCamera(), 1);
    EXPECT_EQ(s.AllowMicrophone(), 1);
    EXPECT_EQ(s.WindowWidth(), 1024);
    EXPECT_EQ(s.WindowHeight(), 640);
    EXPECT_EQ(s.ControllerPort(), 2198);
    EXPECT_EQ(s.TraceFrames(), 0);
    EXPECT_EQ(s.DisplayScale(), 0);
    EXPECT_EQ(s.CameraDevice(), "");
  }
}

TEST_F(SettingsTest, WindowPortAndFrameTraceTaken) {
  CSettings s;
  EXPECT_EQ(s.WindowWidth(), 1024);
  EXPECT_EQ(s.WindowHeight(), 640);
  EXPECT_EQ(s.ControllerPort(), 2198);
  EXPECT_EQ(s.TraceFrames(), 0);
  EXPECT_EQ(s.DisplayScale(), 0);
  const char text[] =
      "window_size = 640x16384\ncontroller_port = 40123\ntrace_frames = 1\ndisplay_scale = 2\n";
  ReportSink report;
  s.ParseText(text, sizeof text - 1, "ovra.conf", report.File());
  EXPECT_EQ(report.Text(), "");
  EXPECT_EQ(s.WindowWidth(), 640);
  EXPECT_EQ(s.WindowHeight(), 16384);
  EXPECT_EQ(s.ControllerPort(), 40123);
  EXPECT_EQ(s.TraceFrames(), 1);
  EXPECT_EQ(s.DisplayScale(), 2);
}

TEST_F(SettingsTest, UnknownKeysAndBrokenLinesInFileAndEnvironment) {
  WriteKeyFile(
      "discovery_port = 5444\n"
      "relay_hots = typo.example\n"
      "just some words\n" +
      std::string(2000, 'k') + " = 1\n" + "finder_port = 6444\n");
  m_env.Set("OVRA_DISCOVERY_PORT", "not a port");
  ReportSink report;
  CSettings s;
  s.Load(report.File());
  std::string t = report.Text();
  EXPECT_EQ(report.Lines(), 4) << t;
  EXPECT_NE(t.find("ovra.conf:2: unknown key \"relay_hots\""), std::string::npos) << t;
  EXPECT_NE(t.find("ovra.conf:3: not a \"key = value\" line"), std::string::npos) << t;
  EXPECT_NE(t.find("ovra.conf:4: line too long"), std::string::npos) << t;
  EXPECT_NE(t.find("OVRA_DISCOVERY_PORT: bad value"), std::string::npos) << t;
  // The good lines around them still count; the bad override keeps the file's value.
  EXPECT_EQ(s.DiscoveryPort(), 5444);
  EXPECT_EQ(s.FinderPort(), 6444);
  EXPECT_EQ(s.RelayHost(), "");
}

TEST(DefaultRouteTest, LowestMetricUpDefaultRoute) {
  testref::TempDir tmp;
  std::string path = tmp.File("route");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"  // not default
      "down0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"  // not up
      "eth1\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "garbage line\n",
      f);
  fclose(f);
  EXPECT_EQ(DefaultRouteInterface(path.c_str()), "wlan0");
  EXPECT_EQ(DefaultRouteInterface(tmp.File("missing").c_str()), "");
}

}  // namespace
