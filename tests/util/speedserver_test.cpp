#include "util/speedserver.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "common/pyref.h"

namespace {

// The tables as defined: floor(sqrt(i)), floor(sqrt(256 i)), and the sine
// sample evaluated step by step in single precision.
const char kTablesScript[] = R"(
import math, struct
f = lambda x: struct.unpack('f', struct.pack('f', x))[0]
print(' '.join(str(int(math.sqrt(i))) for i in range(32000)))
print(' '.join(str(int(math.sqrt(256 * i))) for i in range(32000)))
pi = f(3.14159)
sine = []
for k in range(100):
    angle = f(f(k * pi) / 50)
    sine.append(int(f(f(f(math.sin(angle)) + 1) * 50)))
print(' '.join(map(str, sine)))
)";

std::vector<int> Row(std::istringstream& in) {
  std::string line;
  std::getline(in, line);
  std::istringstream row(line);
  std::vector<int> v;
  for (int x; row >> x;) v.push_back(x);
  return v;
}

TEST(CSpeedServer, TablesMatchTheirDefinitions) {
  std::istringstream out(testref::RunPython(kTablesScript));
  std::vector<int> root = Row(out), scaled = Row(out), sine = Row(out);
  ASSERT_EQ(root.size(), (size_t)CSpeedServer::kRootCount);
  ASSERT_EQ(scaled.size(), (size_t)CSpeedServer::kRootCount);
  ASSERT_EQ(sine.size(), (size_t)CSpeedServer::kSineCount);

  CSpeedServer speed;
  int bad = 0;
  for (int i = 0; i < CSpeedServer::kRootCount && bad < 10; i++) {
    if (speed.Root(i) != root[(size_t)i] || speed.ScaledRoot(i) != scaled[(size_t)i]) {
      ADD_FAILURE() << "i=" << i << " root " << speed.Root(i) << " want " << root[(size_t)i]
                    << ", scaled " << speed.ScaledRoot(i) << " want " << scaled[(size_t)i];
      bad++;
    }
  }
  for (int k = 0; k < CSpeedServer::kSineCount; k++) {
    EXPECT_EQ(speed.Sine(k), sine[(size_t)k]) << "k=" << k;
    EXPECT_LE(speed.Sine(k), 100);
  }
  // The landmarks of the curve and of the largest roots.
  EXPECT_EQ(speed.Root(31999), 178);
  EXPECT_EQ(speed.ScaledRoot(31999), 2862);
  EXPECT_EQ(speed.ScaledRoot(2), 22);
  EXPECT_EQ(speed.Sine(0), 50);
  EXPECT_EQ(speed.Sine(25), 100);
  EXPECT_EQ(speed.Sine(50), 50);
  EXPECT_EQ(speed.Sine(75), 0);
}

TEST(CSpeedServer, LookupsOutsideTheTablesGiveZero) {
  CSpeedServer speed;
  const int outside[] = {-1, CSpeedServer::kRootCount, 1 << 30};
  for (int i : outside) {
    EXPECT_EQ(speed.Root(i), 0) << i;
    EXPECT_EQ(speed.ScaledRoot(i), 0) << i;
  }
  EXPECT_EQ(speed.Sine(-1), 0);
  EXPECT_EQ(speed.Sine(CSpeedServer::kSineCount), 0);
}

TEST(CSpeedServer, InstanceSlotNamesALiveServer) {
  {
    CSpeedServer first;
    EXPECT_EQ(CSpeedServer::Instance(), &first);
    {
      CSpeedServer second;
      EXPECT_EQ(CSpeedServer::Instance(), &second);
    }
    EXPECT_EQ(CSpeedServer::Instance(), nullptr);
  }
  auto* a = new CSpeedServer;
  auto* b = new CSpeedServer;
  delete a;  // not the current one: the slot keeps naming b
  EXPECT_EQ(CSpeedServer::Instance(), b);
  delete b;
  EXPECT_EQ(CSpeedServer::Instance(), nullptr);
}

}  // namespace
