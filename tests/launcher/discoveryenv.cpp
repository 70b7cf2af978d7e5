#include "discoveryenv.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

CDiscoveryResponder* s_discovery = nullptr;

class CDiscoveryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    s_discovery = new CDiscoveryResponder();
    setenv("OVRA_DISCOVERY_ADDRESS", "127.255.255.255", 1);
    setenv("OVRA_FINDER_PORT", std::to_string(s_discovery->Port()).c_str(), 1);
  }
  void TearDown() override {
    delete s_discovery;
    s_discovery = nullptr;
  }
};

::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new CDiscoveryEnvironment);

}  // namespace

namespace launchertest {

CDiscoveryResponder* Discovery() {
  return s_discovery;
}

}  // namespace launchertest
