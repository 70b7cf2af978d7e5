// BlendColor32 against a byte-by-byte Python mix over random colours and
// every weight, plus the ends of the range.
#include "surf/blendcolor.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/pyref.h"

namespace {

TEST(BlendColor32, MatchesBytewiseReferenceForEveryWeight) {
  // Weights -3..35: the ones outside 0..32 must behave as the nearer end.
  std::istringstream in(testref::RunPython(R"PY(
import random
random.seed(25)
def blend(a, b, w):
    w = max(0, min(32, w))
    return sum((((b >> s) & 255) * w + ((a >> s) & 255) * (32 - w)) // 32 << s for s in (0, 8, 16, 24))
edge = [0, 0xFFFFFFFF, 0xFF00FF00, 0x00FF00FF, 0x80808080]
pairs = [(a, b) for a in edge for b in edge] + [(random.getrandbits(32), random.getrandbits(32)) for _ in range(40)]
for a, b in pairs:
    for w in range(-3, 36):
        print(a, b, w, blend(a, b, w))
)PY"));
  int count = 0;
  uint64_t from, to, want;
  int32_t weight;
  while (in >> from >> to >> weight >> want) {
    ASSERT_EQ(BlendColor32((uint32_t)from, (uint32_t)to, weight), (uint32_t)want)
        << std::hex << from << " -> " << to << std::dec << " at " << weight;
    ++count;
  }
  EXPECT_EQ(count, 65 * 39);
}

}  // namespace
