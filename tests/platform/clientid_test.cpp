#include "platform/clientid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

TEST(ClientId, MachineIdBecomesUpperCaseUuid) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"3d1219c7c4c5404aaa1f6d2a48adfda4", "3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4"},
      {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", "3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4"},
      {"3d1219c7c4c5404aaa1f6d2a48adfda", ""},    // 31 digits
      {"3d1219c7c4c5404aaa1f6d2a48adfda44", ""},  // 33 digits
      {"3d1219c7c4c5404aaa1f6d2a48adfdz4", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMachineId(c.in), c.out) << c.in;
}

TEST(ClientId, ReleaseBecomesThreeNumbers) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"6.1.0-18-amd64", "6.1.0"},
      {"6.18.44-fc-v2771", "6.18.44"},
      {"5.10", "5.10.0"},
      {"4", "4.0.0"},
      {"", "0.0.0"},
      {"x1.2.3", "0.0.0"},
      {"99999999999999999999.1.2", "0.1.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatOSRelease(c.in), c.out) << c.in;
  EXPECT_EQ(FormatOSRelease(nullptr), "0.0.0");
}

TEST(ClientId, ThisMachine) {
  std::string uuid = GetPlatformUUID();
  if (access("/etc/machine-id", R_OK) == 0 && !uuid.empty()) {
    EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
  }
  char host[256];
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  EXPECT_EQ(GetMachineName(), host);
  EXPECT_TRUE(std::regex_match(GetOSVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}
