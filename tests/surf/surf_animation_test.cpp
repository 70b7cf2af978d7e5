// The animation curves against tests/surf/animref.py, an independent
// reference of their formulas (single precision emulated step by step),
// on the scene runner's hand-advanced clock; then the edge cases by name.
#include <limits.h>

#include <sstream>
#include <string>

#include "common/pyref.h"
#include "surftest.h"

namespace {

std::string Triple(int r, int32_t v, uint32_t done) {
  return std::to_string(r) + " " + std::to_string(v) + " " + std::to_string(done);
}

std::string RectLine(int r, const CQVRect& c, int32_t progress, uint32_t done) {
  std::ostringstream s;
  s << r << " " << c.x << " " << c.y << " " << c.width << " " << c.height << " " << progress << " "
    << done;
  return s.str();
}

std::string PyList(const std::vector<int64_t>& v) {
  std::string out = "[";
  for (int64_t x : v) out += std::to_string(x) + ",";
  return out + "]";
}

std::string PyRect(const CQVRect& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
         "," + std::to_string(r.height) + ")";
}

class SurfAnimationTest : public SurfTest {
 protected:
  // Ticks at the given times after now (rising); the lines joined by ';'.
  template <typename Line>
  std::string Replay(CSurfAnimation* a, const std::vector<int64_t>& times, Line line) {
    int64_t t0 = runner.clock.NowMs();
    std::string out;
    for (int64_t t : times) {
      runner.clock.Advance(t0 + t - runner.clock.NowMs());
      SurfWallTime now = runner.clock.WallNow();
      int r = a->Tick(now.seconds, now.microseconds);
      if (!out.empty()) out += ";";
      out += line(r, a);
    }
    return out;
  }
  std::string ReplayScalar(CSurfAnimation* a, const std::vector<int64_t>& times) {
    return Replay(a, times,
                  [](int r, CSurfAnimation* x) { return Triple(r, x->GetValue(), x->IsDone()); });
  }
  std::string ReplayRect(CSurfAnimation* a, const std::vector<int64_t>& times) {
    return Replay(a, times, [](int r, CSurfAnimation* x) {
      return RectLine(r, x->GetCurrentRect(), x->GetProgress(), x->IsDone());
    });
  }
  // Every expression's line from animref.py.
  static std::vector<std::string> Reference(const std::vector<std::string>& exprs) {
    std::string script = "import sys\nsys.path.insert(0, '" + std::string(OVRA_SOURCE_DIR) +
                         "/tests/surf')\nfrom animref import *\n";
    for (const std::string& e : exprs) script += "print(" + e + ")\n";
    std::istringstream lines(testref::RunPython(script));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(lines, line)) out.push_back(line);
    EXPECT_EQ(out.size(), exprs.size());
    out.resize(exprs.size());
    return out;
  }
  static std::vector<int64_t> SampleTimes(int64_t d, int64_t delay) {
    std::vector<int64_t> t = {0,
                              1,
                              delay,
                              delay + 1,
                              delay + d / 3 - 1,
                              delay + d / 3,
                              delay + d / 3 + 1,
                              delay + d / 2,
                              delay + 2 * d / 3,
                              delay + d - 1,
                              delay + d,
                              delay + d + 5};
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    t.erase(std::remove_if(t.begin(), t.end(), [](int64_t x) { return x < 0; }), t.end());
    return t;
  }
};

TEST_F(SurfAnimationTest, ScalarCurvesMatchTheReference) {
  struct Span {
    int32_t from, to;
  };
  const Span spans[] = {{0, 10000},         {10000, 0},      {0, -300000},
                        {-300000, 300000},  {0, 2000000000}, {INT_MIN, INT_MAX},
                        {INT_MAX, INT_MIN}, {5, 5},          {7, 8}};
  const uint32_t durations[] = {1, 2, 3, 7, 100, 900, 1000, 65535, 250000};
  std::vector<std::string> exprs, got;
  for (uint32_t easing = 0; easing <= 4; ++easing) {
    for (uint32_t d : durations) {
      for (uint32_t delay : {0u, 37u}) {
        for (const Span& s : spans) {
          std::vector<int64_t> times = SampleTimes(d, delay);
          CSurfAnimation a(0, 7, s.from, s.to, d, delay, easing);
          got.push_back(ReplayScalar(&a, times));
          exprs.push_back("scalar(" + std::to_string(s.from) + "," + std::to_string(s.to) + "," +
                          std::to_string(d) + "," + std::to_string(delay) + "," +
                          std::to_string(easing == 4 ? 2 : easing) + "," + PyList(times) + ")");
        }
      }
    }
  }
  std::vector<std::string> want = Reference(exprs);
  for (size_t i = 0; i < exprs.size(); ++i) EXPECT_EQ(got[i], want[i]) << exprs[i];
}

TEST_F(SurfAnimationTest, VelocityMatchesTheReference) {
  std::vector<std::string> exprs, got;
  for (uint32_t easing : {0u, 1u, 2u}) {
    for (int64_t t : {0, 50, 299, 300, 450, 700, 899, 900}) {
      for (auto span : {std::pair<int32_t, int32_t>{0, 10000}, {10000, -5000}}) {
        int64_t t0 = runner.clock.NowMs();
        CSurfAnimation a(0, 7, span.first, span.second, 900, 0, easing);
        runner.clock.Advance(t);
        got.push_back(std::to_string(a.GetVelocity()));
        exprs.push_back("velocity(" + std::to_string(span.first) + "," +
                        std::to_string(span.second) + ",900,0," + std::to_string(easing) + "," +
                        std::to_string(runner.clock.NowMs() - t0) + ")");
      }
    }
  }
  std::vector<std::string> want = Reference(exprs);
  for (size_t i = 0; i < exprs.size(); ++i) EXPECT_EQ(got[i], want[i]) << exprs[i];
}

TEST_F(SurfAnimationTest, FlingsJogsAndRectanglesMatchTheReference) {
  std::vector<std::string> exprs, got;
  const std::vector<int64_t> times = {0, 1, 100, 250, 499, 500, 501, 600, 1500, 4000};
  struct Fling {
    int32_t start, velocity, deceleration, minimum, maximum;
  };
  const Fling flings[] = {{0, 1000, 2000, -1000000, 1000000},
                          {0, 1000, 2000, -1000000, 100},
                          {100, -5000, 3000, 0, 1000000},
                          {0, 3000000, 1, INT_MIN, INT_MAX},
                          {7, 500, 0, 0, 1000},
                          {-20, -70000, 90000, -400, 400}};
  for (const Fling& f : flings) {
    CSurfDecelAnimation a(0, 3, f.start, f.velocity, f.deceleration, f.minimum, f.maximum);
    got.push_back(ReplayScalar(&a, times));
    exprs.push_back("fling(" + std::to_string(f.start) + "," + std::to_string(f.velocity) + "," +
                    std::to_string(f.deceleration) + "," + std::to_string(f.minimum) + "," +
                    std::to_string(f.maximum) + "," + PyList(times) + ")");
  }
  struct Jog {
    uint32_t type;
    int32_t start, bound, rate;
  };
  const Jog jogs[] = {{24, 0, 50, 100},
                      {23, 100, -50, 200},
                      {52, 10, 0, -300},
                      {86, 0, 100, 1000},
                      {87, 100, 0, 1000},
                      {24, 0, INT_MAX, 2000000000},
                      {23, 0, INT_MIN, 2000000000},
                      {5, 3, 9, 100}};
  for (const Jog& j : jogs) {
    CSurfJogAnimation a(0, j.type, j.start, j.bound, j.rate, 0);
    got.push_back(ReplayScalar(&a, times));
    exprs.push_back("jog(" + std::to_string(j.type) + "," + std::to_string(j.start) + "," +
                    std::to_string(j.bound) + "," + std::to_string(j.rate) + "," + PyList(times) +
                    ")");
  }
  const std::pair<CQVRect, CQVRect> rects[] = {
      {CQVRect(0, 0, 10, 10), CQVRect(1000, 0, 10, 10)},
      {CQVRect(5, 6, 100, 200), CQVRect(-300, 400, 50, 20)},
      {CQVRect(0, 0, 10, 10), CQVRect(3000000, -3000000, 10, 10)},
  };
  for (uint32_t type : {6u, 30u}) {
    for (uint32_t easing : {0u, 1u, 2u}) {
      for (uint32_t d : {1u, 3u, 10u, 1000u, 65535u}) {
        for (uint32_t delay : {0u, 20u}) {
          for (const auto& r : rects) {
            std::vector<int64_t> t = SampleTimes(d, delay);
            CSurfAnimationPosition a(0, type, 1, r.first, r.second, d, delay, easing, 0);
            got.push_back(ReplayRect(&a, t));
            exprs.push_back("rect(" + std::to_string(type) + "," + PyRect(r.first) + "," +
                            PyRect(r.second) + "," + std::to_string(d) + "," +
                            std::to_string(delay) + "," + std::to_string(easing) + "," + PyList(t) +
                            ")");
          }
        }
      }
    }
  }
  std::vector<std::string> want = Reference(exprs);
  for (size_t i = 0; i < exprs.size(); ++i) EXPECT_EQ(got[i], want[i]) << exprs[i];
}

TEST_F(SurfAnimationTest, SCurveThirds) {
  CSurfAnimation a(0, 7, 0, 10000, 900, 0, 0);
  EXPECT_EQ(ReplayScalar(&a, {300, 600, 900}), "1 3333 0;1 6666 0;1 10000 1");
}

TEST_F(SurfAnimationTest, EqualEndsFinishAtTheFirstTick) {
  CSurfAnimation a(0, 7, 40, 40, 500, 0, 0);
  EXPECT_EQ(a.GetDuration(), 0u);
  EXPECT_EQ(ReplayScalar(&a, {0}), "1 40 1");
}

TEST_F(SurfAnimationTest, EaseOutFinishesEarlyOnceTheRestRoundsAway) {
  CSurfAnimation a(0, 7, 0, 10, 1000, 0, 1);
  std::string line = ReplayScalar(&a, {500, 700, 800});
  // At 700 ms the rest is 10 x 0.09 = 0.9, which rounds to 0: done early.
  EXPECT_EQ(line, "1 8 0;1 10 1;0 10 1");
}

TEST_F(SurfAnimationTest, EaseOutOfTenThousandPixelsKeepsItsValues) {
  // 10000 x 1000 x 1000 does not fit 32 bits.
  CSurfAnimation a(0, 6, 0, 10000, 1000, 0, 1);
  EXPECT_EQ(ReplayScalar(&a, {100, 500, 900}), "1 1900 0;1 7500 0;1 9900 0");
}

TEST_F(SurfAnimationTest, RetargetToTheShownValueFinishesAtTheNextTick) {
  CSurfAnimation a(0, 7, 0, 100, 1000, 0, 2);
  ReplayScalar(&a, {500});
  EXPECT_EQ(a.GetValue(), 50);
  EXPECT_EQ(a.Retarget(50, 800), 1);
  EXPECT_EQ(a.GetDuration(), 0u);
  EXPECT_EQ(ReplayScalar(&a, {1}), "1 50 1");
  // A fling is never retargeted.
  CSurfDecelAnimation f(0, 3, 0, 100, 10, 0, 100);
  EXPECT_EQ(f.Retarget(5, 100), 0);
}

TEST_F(SurfAnimationTest, FlingStopsAfterHalfASecondAtPlus250) {
  CSurfDecelAnimation a(0, 3, 0, 1000, 2000, -100000, 100000);
  EXPECT_EQ(a.GetDuration(), 500u);
  EXPECT_EQ(ReplayScalar(&a, {500, 520}), "1 250 0;0 250 1");
  CSurfDecelAnimation hit(0, 3, 0, 1000, 2000, -100000, 100);
  EXPECT_EQ(ReplayScalar(&hit, {200}), "1 100 1");
}

TEST_F(SurfAnimationTest, JogReachesItsBound) {
  CSurfJogAnimation a(0, 24, 0, 50, 100, 7);
  EXPECT_TRUE(a.IsNonBlocking());
  EXPECT_EQ(ReplayScalar(&a, {250, 500}), "1 25 0;1 50 1");
}

TEST_F(SurfAnimationTest, MoveCoversAFifthAfterThirtyPercentOfItsTime) {
  CSurfAnimationPosition a(0, 6, 1, CQVRect(0, 0, 10, 10), CQVRect(1000, 0, 10, 10), 1000, 0, 0, 0);
  ReplayRect(&a, {300});
  EXPECT_NEAR(a.GetCurrentRect().x, 210, 5);
  ReplayRect(&a, {400});  // 700 ms after the start
  EXPECT_NEAR(a.GetCurrentRect().x, 790, 5);
}

TEST_F(SurfAnimationTest, BounceEndsOnItsStart) {
  CQVRect from(10, 20, 30, 40);
  CSurfAnimationPosition a(0, 30, 1, from, CQVRect(110, 20, 30, 40), 400, 0, 2, 0);
  ReplayRect(&a, {200});
  EXPECT_EQ(a.GetCurrentRect().x, 10 + 99);  // sin of nearly pi / 2
  ReplayRect(&a, {200});
  EXPECT_EQ(a.GetCurrentRect(), from);
  EXPECT_TRUE(a.IsDone());
}

TEST_F(SurfAnimationTest, FollowKeepsItsPositionWhenRetargeted) {
  CSurfAnimationPosition a(0, 6, 1, CQVRect(0, 0, 10, 10), CQVRect(400, 300, 10, 10), 1000, 0, 4,
                           0);
  std::vector<std::string> got;
  auto step = [&](int64_t dt) {
    runner.clock.Advance(dt);
    SurfWallTime now = runner.clock.WallNow();
    int r = a.Tick(now.seconds, now.microseconds);
    CQVRect c = a.GetCurrentRect();
    got.push_back(std::to_string(r) + " " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                  std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                  std::to_string(a.IsDone()));
  };
  step(5);
  step(20);
  step(40);
  CQVRect before = a.GetCurrentRect();
  a.RetargetRect(CQVRect(-100, 50, 10, 10), 1000);
  EXPECT_EQ(a.GetCurrentRect(), before);
  EXPECT_EQ(a.GetEasing(), (uint32_t)SURF_EASE_FOLLOW);
  step(30);
  for (int i = 0; i < 40; ++i) step(200);
  std::string joined;
  for (const std::string& g : got) joined += (joined.empty() ? "" : ";") + g;
  std::string steps =
      "[(5, None), (25, None), (40, None), (30, (-100, 50, 10, 10))] + [(200, None)] * 40";
  EXPECT_EQ(joined, Reference({"follow((0, 0, 10, 10), (400, 300, 10, 10), " + steps + ")"})[0]);
  EXPECT_EQ(a.GetCurrentRect(), CQVRect(-100, 50, 10, 10));
  EXPECT_TRUE(a.IsDone());
}

TEST_F(SurfAnimationTest, SCurveRetargetBecomesLinearAndKeepsTheDuration) {
  CSurfAnimationPosition a(0, 6, 1, CQVRect(0, 0, 10, 10), CQVRect(100, 0, 10, 10), 1000, 0, 0, 0);
  ReplayRect(&a, {500});
  CQVRect mid = a.GetCurrentRect();
  a.RetargetRect(CQVRect(0, 200, 10, 10), 50);
  EXPECT_EQ(a.GetEasing(), (uint32_t)SURF_EASE_LINEAR);
  EXPECT_EQ(a.GetDuration(), 1000u);
  ReplayRect(&a, {500});
  CQVRect half = a.GetCurrentRect();
  EXPECT_EQ(half.x, (mid.x * 512 + 0 * 512) >> 10);
  EXPECT_EQ(half.y, (0 * 512 + 200 * 512) >> 10);
}

TEST_F(SurfAnimationTest, ColourBlendsTheLowBytes) {
  CSurfAnimationColor a(39, 0xFF0000FFu, 0x0000FF00u, 100, 9);
  EXPECT_EQ(a.GetKey(), 9u);
  ReplayScalar(&a, {25});
  EXPECT_EQ(a.GetValue(), 25);
  EXPECT_EQ(a.GetColor(), (uint32_t)((0xFF * 75 / 100) | ((0xFF * 25 / 100) << 8)));
}

TEST_F(SurfAnimationTest, IntegerSquareRoot) {
  const uint64_t values[] = {0, 1, 2, 3, 4, 99, 100, 40000, 0xFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
  for (uint64_t v : values) {
    uint64_t r = SurfIsqrt(v);
    EXPECT_LE((unsigned __int128)r * r, v) << v;
    EXPECT_GT((unsigned __int128)(r + 1) * (r + 1), v) << v;
  }
  EXPECT_EQ(SurfIsqrt((unsigned __int128)1 << 100), 1ull << 50);
}

}  // namespace
