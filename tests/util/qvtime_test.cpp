#include "util/qvtime.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <wchar.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"

namespace {

// ------------------------------------------------------------ clock and sleep

TEST(TickCount, ElapsedWrapsModulo2To32) {
  struct Case {
    uint32_t start, now, elapsed;
  } cases[] = {
      {0xFFFFFFFFu - 295, 200, 496},  // start 296 below 2^32, counter wrapped
      {0xFFFFFFFFu, 0, 1},           {1000, 1000, 0}, {1000, 1250, 250},
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CQVTimer::ElapsedTicks(c.start, c.now), c.elapsed) << c.start << " -> " << c.now;
}

uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

TEST(TickCount, FollowsTheMonotonicClock) {
  uint64_t before = MonotonicMs();
  uint32_t tick = GetTickCount();
  uint64_t after = MonotonicMs();
  // The tick is the monotonic clock cut to 32 bits, read between the two.
  EXPECT_LE(CQVTimer::ElapsedTicks((uint32_t)before, tick), (uint32_t)(after - before));
}

TEST(TickCount, TimerMeasuresSleep) {
  const int kMs = 30;
  auto start = std::chrono::steady_clock::now();
  CQVTimer timer;
  Sleep(kMs);
  uint32_t measured = timer.QVTickCount();
  auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  EXPECT_GE(real, kMs);
  EXPECT_GE(measured, (uint32_t)kMs);
  EXPECT_LE(measured, (uint32_t)real + 1);
  EXPECT_LT(real, kMs + 1000);

  timer.Restart();
  EXPECT_LT(timer.QVTickCount(), (uint32_t)kMs);
}

TEST(TickCount, SleepWithNothingToWaitReturnsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  Sleep(0);
  Sleep(-1000);
  Sleep(INT_MIN);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// ------------------------------------------------------------ time zones

// Sets TZ for the life of the object, then restores the previous setting.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* zone) {
    const char* old = getenv("TZ");
    m_hadTZ = old != nullptr;
    if (old) m_oldTZ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (m_hadTZ)
      setenv("TZ", m_oldTZ.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

 private:
  bool m_hadTZ = false;
  std::string m_oldTZ;
};

// Runs each test under the zone it is instantiated with.
class ZoneTest : public testing::TestWithParam<const char*> {
 protected:
  // Runs `body` in Python with `z` bound to the zone; returns the printed lines.
  std::vector<std::string> Python(const std::string& body) {
    std::string script =
        "import datetime, zoneinfo, calendar\n"
        "z = zoneinfo.ZoneInfo('" +
        std::string(GetParam()) + "')\n" + body;
    std::istringstream out(testref::RunPython(script));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }

 private:
  ScopedTZ m_tz{GetParam()};
};

// A local wall time whose daylight-saving flag the platform decides.
CQVTime Wall(int y, int mo, int d, int h, int mi, int s) {
  struct tm rec = {};
  rec.tm_year = y - 1900;
  rec.tm_mon = mo - 1;
  rec.tm_mday = d;
  rec.tm_hour = h;
  rec.tm_min = mi;
  rec.tm_sec = s;
  rec.tm_isdst = -1;
  CQVTime t(rec);
  t.GetTimeT();
  return t;
}

// Python text of a tuple of integers: "(1,2,3)".
std::string PyTuple(std::initializer_list<long long> values) {
  std::string s = "(";
  for (long long v : values) s += std::to_string(v) + ",";
  return s + ")";
}

// Instants around the daylight-saving changes of both zones, before the
// epoch, a leap day and beyond 2038.
const long kInstants[] = {0,          -1,         -86400 * 400, 951782400,  1000000000, 1709164800,
                          1710053999, 1710054000, 1711846799,   1711846800, 1721044800, 1729990799,
                          1729990800, 1730613599, 1730613600,   4102444800};

std::string InstantList() {
  std::string s = "(";
  for (long t : kInstants) s += std::to_string(t) + ",";
  return s + ")";
}

// "y m d H M S weekday dst offset" of a CQVTime, the layout the scripts print.
std::string Fields(const CQVTime& t) {
  std::ostringstream o;
  o << t.Year() << ' ' << t.Month() << ' ' << t.Day() << ' ' << t.Hour() << ' ' << t.Minute() << ' '
    << t.Second() << ' ' << t.DayOfWeek() << ' ' << t.DaylightSavings() << ' '
    << t.UTCOffsetSeconds();
  return o.str();
}

const char kPyFields[] =
    "def fields(d):\n"
    "    return '%d %d %d %d %d %d %d %d %d' % (d.year, d.month, d.day, d.hour, d.minute,\n"
    "        d.second, d.weekday(), 1 if d.dst() else 0, d.utcoffset().total_seconds())\n";

TEST_P(ZoneTest, LocalRecordOfEpochSecondsMatchesPython) {
  std::vector<std::string> want =
      Python(std::string(kPyFields) + "for s in " + InstantList() +
             ":\n    print(fields(datetime.datetime.fromtimestamp(s, z)))\n");
  ASSERT_EQ(want.size(), std::size(kInstants));
  for (size_t i = 0; i < want.size(); i++) {
    CQVTime t;
    t = kInstants[i];
    EXPECT_EQ(Fields(t), want[i]) << "instant " << kInstants[i];
    EXPECT_EQ(t.GetTimeT(), kInstants[i]);
    EXPECT_EQ((long)t, kInstants[i]);
    EXPECT_EQ(t.MSecond(), 0);
  }
}

TEST_P(ZoneTest, AddersMoveTheInstantAndRebuildTheLocalRecord) {
  struct Case {
    const char* op;
    int n;
    long seconds;
  } cases[] = {{"days", 1, 86400},    {"days", -1, -86400},  {"hours", 1, 3600},
               {"hours", -3, -10800}, {"minutes", 90, 5400}, {"seconds", 1, 1},
               {"seconds", -1, -1}};
  std::string pairs = "[";
  for (long t : kInstants)
    for (const Case& c : cases) pairs += PyTuple({t, c.seconds}) + ",";
  pairs += "]";
  std::vector<std::string> want =
      Python(std::string(kPyFields) + "for s, d in " + pairs +
             ":\n    print(fields(datetime.datetime.fromtimestamp(s + d, z)))\n");
  ASSERT_EQ(want.size(), std::size(kInstants) * std::size(cases));
  size_t i = 0;
  for (long start : kInstants) {
    for (const Case& c : cases) {
      CQVTime t;
      t = start;
      std::string op = c.op;
      int ok = op == "days"      ? t.AddDays(c.n)
               : op == "hours"   ? t.AddHours(c.n)
               : op == "minutes" ? t.AddMinutes(c.n)
                                 : t.AddSeconds(c.n);
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(Fields(t), want[i]) << start << " " << c.op << " " << c.n;
      EXPECT_EQ(t.GetTimeT(), start + c.seconds);
      i++;
    }
  }
}

TEST_P(ZoneTest, SetNormalisesWallTimesLikePython) {
  // Wall times, with the fold that picks the second of two equal wall times.
  struct Case {
    int y, mo, d, h, mi, s, fold;
  } cases[] = {
      {2024, 1, 15, 12, 0, 0, 0},  {2024, 7, 15, 12, 0, 0, 0}, {2024, 2, 29, 23, 59, 59, 0},
      {1969, 12, 31, 23, 0, 0, 0}, {2100, 6, 1, 0, 0, 0, 0},   {2024, 10, 27, 2, 30, 0, 0},
      {2024, 10, 27, 2, 30, 0, 1}, {2024, 11, 3, 1, 30, 0, 0}, {2024, 11, 3, 1, 30, 0, 1},
      {2024, 3, 31, 3, 0, 0, 0},   {2024, 3, 10, 3, 0, 0, 0},
  };
  std::string list = "[";
  for (const Case& c : cases) list += PyTuple({c.y, c.mo, c.d, c.h, c.mi, c.s, c.fold}) + ",";
  list += "]";
  std::vector<std::string> want =
      Python("for y, mo, d, h, mi, s, f in " + list +
             ":\n    t = datetime.datetime(y, mo, d, h, mi, s, fold=f, tzinfo=z)\n"
             "    print(int(t.timestamp()), 1 if t.dst() else 0)\n");
  ASSERT_EQ(want.size(), std::size(cases));
  for (size_t i = 0; i < want.size(); i++) {
    const Case& c = cases[i];
    long seconds;
    int dst;
    std::istringstream(want[i]) >> seconds >> dst;
    CQVTime t;
    ASSERT_EQ(t.Set(c.y, c.mo, 3, c.d, c.h, c.mi, c.s, 250, dst ? DST_DAYLIGHT : DST_STANDARD), 1);
    EXPECT_EQ(t.GetTimeT(), seconds) << want[i] << " case " << i;
    EXPECT_EQ(t.Year(), c.y);
    EXPECT_EQ(t.Month(), c.mo);
    EXPECT_EQ(t.Day(), c.d);
    EXPECT_EQ(t.Hour(), c.h);
    EXPECT_EQ(t.Minute(), c.mi);
    EXPECT_EQ(t.MSecond(), 250);
    EXPECT_EQ(t.DaylightSavings(), dst);
  }
}

TEST_P(ZoneTest, SetRollsOverOutOfRangeValues) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
    int wy, wmo, wd, wh, wmi, ws, wms;
  } cases[] = {
      {2024, 2, 30, 0, 0, 0, 0, 2024, 3, 1, 0, 0, 0, 0},
      {2023, 1, 32, 12, 0, 0, 0, 2023, 2, 1, 12, 0, 0, 0},
      {2023, 13, 1, 12, 0, 0, 0, 2024, 1, 1, 12, 0, 0, 0},
      {2023, 6, 0, 12, 0, 0, 0, 2023, 5, 31, 12, 0, 0, 0},
      {2023, 6, 1, 25, 0, 0, 0, 2023, 6, 2, 1, 0, 0, 0},
      {2023, 6, 1, 12, 0, 59, 1500, 2023, 6, 1, 12, 1, 0, 500},
      {2023, 6, 1, 12, 0, 0, -1, 2023, 6, 1, 11, 59, 59, 999},
  };
  std::string list = "[";
  for (const Case& c : cases) list += PyTuple({c.wy, c.wmo, c.wd, c.wh}) + ",";
  list += "]";
  // The daylight flag that the resulting date has: with another flag the
  // platform moves the clock by an hour.
  std::vector<std::string> want = Python("for y, mo, d, h in " + list +
                                         ":\n    t = datetime.datetime(y, mo, d, h, tzinfo=z)\n"
                                         "    print(1 if t.dst() else 0)\n");
  ASSERT_EQ(want.size(), std::size(cases));
  for (size_t i = 0; i < want.size(); i++) {
    const Case& c = cases[i];
    CQVTime t;
    ASSERT_EQ(t.Set(c.y, c.mo, 0, c.d, c.h, c.mi, c.s, c.ms,
                    want[i] == "1" ? DST_DAYLIGHT : DST_STANDARD),
              1);
    CQVTime exact = Wall(c.wy, c.wmo, c.wd, c.wh, c.wmi, c.ws);
    exact.MSecond(c.wms);
    EXPECT_TRUE(t == exact) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":"
                            << c.s << "." << c.ms;
    EXPECT_EQ(t.GetTimeT(), exact.GetTimeT());
  }
}

TEST_P(ZoneTest, FieldWritersAreNormalisedWhenTheSecondsAreNeeded) {
  std::vector<std::string> want = Python(
      "for mo, d in [(7, 16), (1, 15), (3, 31)]:\n"
      "    print(int(datetime.datetime(2024, mo, d, 12, 0, 1, tzinfo=z).timestamp()))\n");
  ASSERT_EQ(want.size(), 3u);

  CQVTime t = Wall(2024, 7, 15, 12, 0, 0);
  long july15 = t.GetTimeT();

  // AddSeconds after a writer works from the written date, not the old seconds.
  t.Day(16);
  EXPECT_EQ(t.AddSeconds(1), 1);
  EXPECT_EQ(t.GetTimeT(), std::stol(want[0]));
  EXPECT_EQ(t.Hour(), 12);

  // Moving a summer date into winter keeps the wall-clock hour.
  t.Day(15);
  t.Month(1);
  EXPECT_EQ(t.GetTimeT(), std::stol(want[1]));
  EXPECT_EQ(t.Hour(), 12);
  EXPECT_EQ(t.Second(), 1);
  t.Month(3);
  t.Day(31);
  EXPECT_EQ(t.GetTimeT(), std::stol(want[2]));
  EXPECT_EQ(t.Hour(), 12);

  // The millisecond writer keeps the seconds; the weekday writer keeps the date.
  t = july15;
  t.MSecond(7);
  EXPECT_EQ(t.GetTimeT(), july15);
  t.DayOfWeek(4);
  EXPECT_EQ(t.DayOfWeek(), 4);
  EXPECT_EQ(t.GetTimeT(), july15);
  EXPECT_EQ(t.Day(), 15);
  EXPECT_EQ(t.DayOfWeek(), 0);  // normalisation puts the real weekday back
}

TEST_P(ZoneTest, AddSecondsOnARecordWhoseSecondsWereNeverComputed) {
  struct tm rec = {};
  rec.tm_year = 124;
  rec.tm_mon = 6;
  rec.tm_mday = 15;
  rec.tm_hour = 12;
  rec.tm_isdst = -1;
  CQVTime t(rec);
  EXPECT_EQ(t.AddSeconds(60), 1);
  EXPECT_EQ(t.Year(), 2024);
  EXPECT_EQ(t.Month(), 7);
  EXPECT_EQ(t.Day(), 15);
  EXPECT_EQ(t.Hour(), 12);
  EXPECT_EQ(t.Minute(), 1);
}

TEST_P(ZoneTest, UtcConversionsShiftByTheOffsetOnce) {
  std::vector<std::string> want = Python(
      "t = datetime.datetime(2024, 7, 15, 12, 0, tzinfo=z)\n"
      "u = t.astimezone(datetime.timezone.utc)\n"
      "print(u.hour, u.day, int(t.utcoffset().total_seconds()))\n");
  ASSERT_EQ(want.size(), 1u);
  int utcHour, utcDay;
  long offset;
  std::istringstream(want[0]) >> utcHour >> utcDay >> offset;

  CQVTime t = Wall(2024, 7, 15, 12, 0, 0);
  EXPECT_EQ(t.UTCOffsetSeconds(), offset);
  EXPECT_EQ(t.ZoneState(), CQVTime::ZONE_UNMARKED);
  t.ConvertToUTC();
  EXPECT_EQ(t.ZoneState(), CQVTime::ZONE_UTC);
  EXPECT_EQ(t.Hour(), utcHour);
  EXPECT_EQ(t.Day(), utcDay);
  t.ConvertToUTC();  // already UTC: no second shift
  EXPECT_EQ(t.Hour(), utcHour);
  t.ConvertFromUTC();
  EXPECT_EQ(t.ZoneState(), CQVTime::ZONE_LOCAL);
  EXPECT_EQ(t.Hour(), 12);
  t.ConvertFromUTC();
  EXPECT_EQ(t.Hour(), 12);
}

TEST_P(ZoneTest, EpochTimeCountsFromLocalMidnight1970) {
  // Seconds from 1 January 1970 00:00 local wall time.
  const long instants[] = {0, 1721044800, 1729990800, -86400 * 400 + 3723};
  std::string list = "[";
  for (long s : instants) list += std::to_string(s) + ",";
  list += "]";
  std::vector<std::string> want = Python(
      "origin = datetime.datetime(1970, 1, 1, tzinfo=z).timestamp()\n"
      "for s in " +
      list + ":\n    print(int(s - origin))\n");
  ASSERT_EQ(want.size(), std::size(instants));
  for (size_t i = 0; i < want.size(); i++) {
    long expect = std::stol(want[i]);
    CQVTime t;
    t = instants[i];
    EXPECT_EQ(t.EpochTime(), expect) << instants[i];
    EXPECT_EQ(t.EpochTimeUTC(), expect);  // zone state unmarked: no offset applied

    CQVTime back;
    ASSERT_EQ(back.FromEpochTime(expect), 1);
    EXPECT_EQ(back.GetTimeT(), instants[i]);
    EXPECT_EQ(back.ZoneState(), CQVTime::ZONE_UNMARKED);
    ASSERT_EQ(back.FromEpochTimeUTC(expect), 1);
    EXPECT_EQ(back.ZoneState(), CQVTime::ZONE_UTC);
    EXPECT_EQ(back.GetTimeT(), instants[i]);
  }
  CQVTime local;
  local = 1721044800L;
  local.ConvertFromUTC();
  EXPECT_EQ(local.EpochTimeUTC(), local.EpochTime() - local.UTCOffsetSeconds());
}

TEST_P(ZoneTest, IntToTimeAndBack) {
  for (int minutes : {0, 1, 754, 1439}) {
    CQVTime t;
    ASSERT_EQ(t.IntToTime(minutes), 1);
    EXPECT_EQ(t.Year(), 1970);
    EXPECT_EQ(t.Month(), 1);
    EXPECT_EQ(t.Day(), 1);
    EXPECT_EQ(t.Hour(), minutes / 60);
    EXPECT_EQ(t.Minute(), minutes % 60);
    EXPECT_EQ(t.Second(), 0);
    EXPECT_EQ(t.IntFromTime(), minutes);
  }
}

TEST_P(ZoneTest, DayOfWeekMovesWithinTheMonth) {
  struct Case {
    int y, mo, weekday, week;
  } cases[] = {
      {2024, 7, 0, 0},  {2024, 7, 0, 1},  {2024, 7, 0, -1},  {2024, 7, 2, -1}, {2024, 7, 3, -1},
      {2024, 7, 6, 2},  {2024, 7, 3, 5},  {2024, 7, 0, 5},   {2024, 7, 0, -5}, {2024, 7, 0, -6},
      {2024, 2, 3, -1}, {2024, 2, 4, -1}, {2023, 2, 2, -1},  {2023, 2, 2, 5},  {2024, 9, 6, -1},
      {2024, 9, 0, -1}, {2024, 3, 6, -1}, {2024, 10, 6, -1}, {2024, 11, 6, 1}, {2024, 7, 4, 3},
  };
  std::string list = "[";
  for (const Case& c : cases) list += PyTuple({c.y, c.mo, c.weekday, c.week}) + ",";
  list += "]";
  // The day of the month, or 0 when the month has no such occurrence.
  std::vector<std::string> want =
      Python("for y, m, wd, wk in " + list +
             ":\n    n = calendar.monthrange(y, m)[1]\n"
             "    days = [d for d in range(1, n + 1) if datetime.date(y, m, d).weekday() == wd]\n"
             "    i = max(wk, 1) - 1 if wk >= 0 else len(days) + wk\n"
             "    print(days[i] if 0 <= i < len(days) else 0)\n");
  ASSERT_EQ(want.size(), std::size(cases));
  for (size_t i = 0; i < want.size(); i++) {
    const Case& c = cases[i];
    int expect = std::stoi(want[i]);
    CQVTime t = Wall(c.y, c.mo, 10, 12, 34, 56);
    t.MSecond(789);
    CQVTime before(t);
    EXPECT_EQ(t.DayOfWeek(c.weekday, c.week), expect ? 1 : 0)
        << c.y << "-" << c.mo << " weekday " << c.weekday << " week " << c.week;
    if (!expect) {
      EXPECT_TRUE(t == before);
      continue;
    }
    EXPECT_EQ(t.Day(), expect) << c.y << "-" << c.mo << " weekday " << c.weekday << " week "
                               << c.week;
    EXPECT_EQ(t.Month(), c.mo);
    EXPECT_EQ(t.DayOfWeek(), c.weekday);
    EXPECT_EQ(t.Hour(), 12);
    EXPECT_EQ(t.Minute(), 34);
    EXPECT_EQ(t.MSecond(), 789);
  }
  CQVTime t = Wall(2024, 7, 10, 12, 0, 0);
  EXPECT_EQ(t.DayOfWeek(7, 1), 0);
  EXPECT_EQ(t.DayOfWeek(-1, 1), 0);
  EXPECT_EQ(t.Day(), 10);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTest,
                         testing::Values("UTC", "Europe/Berlin", "America/New_York",
                                         "Australia/Sydney"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '/') ch = '_';
                           return name;
                         });

// ------------------------------------------------------------ zone-free rules

// Fixes UTC for the tests that only need some zone.
class UtcTest : public testing::Test {
 protected:
  static CQVTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    CQVTime t;
    t.Set(y, mo, 0, d, h, mi, s, ms, DST_STANDARD);
    return t;
  }

 private:
  ScopedTZ m_tz{"UTC"};
};

TEST_F(UtcTest, PresentTimeAndRollOver) {
  long before = (long)time(nullptr);
  CQVTime now;
  long after = (long)time(nullptr);
  EXPECT_GE(now.GetTimeT(), before);
  EXPECT_LE(now.GetTimeT(), after);
  EXPECT_EQ(now.MSecond(), 0);
  EXPECT_EQ(now.ZoneState(), CQVTime::ZONE_UNMARKED);

  CQVTime t = At(2001, 1, 1, 0, 0, 0, 300);
  t.GetPresentTime(7);
  EXPECT_GE(t.GetTimeT(), before);
  EXPECT_EQ(t.MSecond(), 0);
  t = At(2001, 1, 1, 0, 0, 0, 300);
  t.GetPresentTimeMS();
  EXPECT_GE(t.Year(), 2024);
  EXPECT_EQ(t.MSecond(), 0);

  // Day 30 of February 2024 is 1 March, whatever weekday is passed.
  for (int weekday : {0, 4, 99}) {
    ASSERT_EQ(t.Set(2024, 2, weekday, 30, 0, 0, 0, 0, DST_AS_NOW), 1);
    EXPECT_TRUE(t == At(2024, 3, 1, 0, 0, 0, 0));
    EXPECT_EQ(t.DayOfWeek(), 4);
  }
}

TEST_F(UtcTest, ReadersOfAKnownWeek) {
  struct Case {
    int d, h, weekday, hour12;
  } cases[] = {{15, 0, 0, 12}, {16, 1, 1, 1},   {17, 11, 2, 11}, {18, 12, 3, 12},
               {19, 13, 4, 1}, {20, 22, 5, 10}, {21, 23, 6, 11}};
  for (const Case& c : cases) {
    CQVTime t = At(2024, 7, c.d, c.h, 5, 6, 7);
    EXPECT_EQ(t.DayOfWeek(), c.weekday) << "2024-07-" << c.d;
    EXPECT_EQ(t.Hour(), c.h);
    EXPECT_EQ(t.Hour12(), c.hour12);
    EXPECT_EQ(t.Minute(), 5);
    EXPECT_EQ(t.Second(), 6);
    EXPECT_EQ(t.MSecond(), 7);
    EXPECT_FALSE(t.DaylightSavings());
    EXPECT_EQ(t.UTCOffsetSeconds(), 0);
    struct tm rec = t;
    EXPECT_EQ(rec.tm_mday, c.d);
    EXPECT_EQ(rec.tm_wday, (c.weekday + 1) % 7);
  }
}

TEST_F(UtcTest, DifferencesAndComparisons) {
  struct Case {
    CQVTime a, b;
    long long ms;
    bool negative, sameDay;
  } cases[] = {
      {At(2024, 7, 15, 12, 0, 0, 500), At(2024, 7, 15, 12, 0, 0, 200), 300, false, true},
      {At(2024, 7, 15, 12, 0, 0, 200), At(2024, 7, 15, 12, 0, 0, 500), 300, true, true},
      {At(2024, 7, 15, 12, 0, 0, 200), At(2024, 7, 15, 12, 0, 0, 200), 0, false, true},
      {At(2024, 7, 15, 12, 0, 1, 100), At(2024, 7, 15, 12, 0, 0, 900), 200, false, true},
      {At(2024, 7, 14, 12, 0, 0, 0), At(2024, 7, 15, 13, 0, 0, 1), 90000001, true, false},
      {At(2024, 6, 15, 0, 0, 0, 0), At(2024, 7, 15, 0, 0, 0, 0), 2592000000LL, true, false},
      {At(1969, 12, 31, 0, 0, 0, 0), At(2024, 1, 1, 0, 0, 0, 0), 1704153600000LL, true, false},
  };
  for (const Case& c : cases) {
    CQVTimeSpan span = c.a - c.b;
    EXPECT_EQ(span.TotalMSeconds(), c.ms);
    EXPECT_EQ(span.Negative(), c.negative);
    bool earlier = c.negative, same = c.ms == 0;
    EXPECT_EQ(c.a < c.b, earlier);
    EXPECT_EQ(c.a <= c.b, earlier || same);
    EXPECT_EQ(c.a > c.b, !earlier && !same);
    EXPECT_EQ(c.a >= c.b, !earlier);
    EXPECT_EQ(c.a == c.b, same);
    EXPECT_EQ(c.a.IsSameDay(&c.b), c.sameDay);
  }
  CQVTime t = At(2024, 7, 15, 12, 0, 0, 0);
  EXPECT_FALSE(t.IsSameDay(nullptr));
}

TEST_F(UtcTest, AddingSpansAndMilliseconds) {
  struct Case {
    int ms, add;
    int wd, wh, wmi, ws, wms;
  } cases[] = {
      {900, 200, 15, 12, 0, 1, 100}, {0, -1, 15, 11, 59, 59, 999}, {500, -1500, 15, 11, 59, 59, 0},
      {0, 3600000, 15, 13, 0, 0, 0}, {999, 1, 15, 12, 0, 1, 0},    {0, -86400000, 14, 12, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CQVTime t = At(2024, 7, 15, 12, 0, 0, c.ms);
    EXPECT_EQ(t.AddMSEC(c.add), 1);
    EXPECT_TRUE(t == At(2024, 7, c.wd, c.wh, c.wmi, c.ws, c.wms)) << c.ms << " + " << c.add;
  }
  CQVTime t = At(2024, 7, 15, 12, 0, 0, 0);
  CQVTimeSpan later(1, 2, 3, 4, 500);
  EXPECT_TRUE(t + later == At(2024, 7, 16, 14, 3, 4, 500));
  CQVTimeSpan earlier = later;
  earlier.Negative(1);
  EXPECT_TRUE(t + earlier == At(2024, 7, 14, 9, 56, 55, 500));
  CQVTimeSpan back = (t + earlier) - t;
  EXPECT_TRUE(back.Negative());
  EXPECT_EQ(back.TotalMSeconds(), earlier.TotalMSeconds());
}

TEST_F(UtcTest, LogicalDayOrdersDays) {
  CQVTime a = At(2024, 1, 31, 23, 0, 0, 0), b = At(2024, 2, 1, 0, 0, 0, 0);
  CQVTime c = At(2023, 12, 31, 0, 0, 0, 0);
  EXPECT_LT(a.LogicalDay(), b.LogicalDay());
  EXPECT_LT(c.LogicalDay(), a.LogicalDay());
  EXPECT_EQ(At(2024, 3, 1, 0, 0, 0, 0).LogicalDay(), 1 + 2 * 31 + 124 * 365 + 693531);
}

TEST(Calendar, LeapYearsAndMonthLengths) {
  struct Case {
    int month, year, days;
  } cases[] = {{1, 2023, 31},  {2, 2023, 28}, {2, 2024, 29}, {2, 1900, 28},  {2, 2000, 29},
               {2, 2100, 28},  {3, 2023, 31}, {4, 2023, 30}, {5, 2023, 31},  {6, 2023, 30},
               {7, 2023, 31},  {8, 2023, 31}, {9, 2023, 30}, {10, 2023, 31}, {11, 2023, 30},
               {12, 2023, 31}, {0, 2023, 0},  {13, 2023, 0}, {-1, 2023, 0},  {INT_MIN, 2024, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(CQVTime::MaxDaysPerMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
  EXPECT_TRUE(CQVTime::IsLeapYear(2024));
  EXPECT_TRUE(CQVTime::IsLeapYear(2000));
  EXPECT_FALSE(CQVTime::IsLeapYear(1900));
  EXPECT_FALSE(CQVTime::IsLeapYear(2023));
}

TEST_F(UtcTest, ExtremeFieldsStayDefined) {
  struct tm rec = {};
  rec.tm_year = INT_MAX;
  rec.tm_mon = INT_MAX;
  rec.tm_mday = INT_MAX;
  rec.tm_hour = INT_MAX;
  rec.tm_min = INT_MAX;
  rec.tm_wday = INT_MIN;
  CQVTime t(rec);
  EXPECT_EQ(t.Year(), INT_MAX);
  EXPECT_EQ(t.Month(), INT_MAX);
  EXPECT_GE(t.DayOfWeek(), 0);
  EXPECT_LE(t.DayOfWeek(), 6);
  EXPECT_GE(t.Hour12(), 1);
  EXPECT_LE(t.Hour12(), 12);
  EXPECT_EQ(t.IntFromTime(), INT_MAX);
  EXPECT_GT(t.LogicalDay(), 0);
  EXPECT_EQ(t.GetTimeT(), -1);  // cannot be represented
  EXPECT_EQ(t.AddSeconds(1), 0);
  EXPECT_EQ(t.Year(), INT_MAX);
  EXPECT_EQ(t.DayOfWeek(0, 1), 0);

  CQVTime u = At(2024, 7, 15, 12, 0, 0, 0);
  u = LONG_MAX;  // no local record for this instant: unchanged
  EXPECT_EQ(u.Year(), 2024);
  EXPECT_EQ(u.AddSeconds(LLONG_MAX), 0);      // overflows the seconds
  EXPECT_EQ(u.AddSeconds(LLONG_MAX / 2), 0);  // a year beyond int
  EXPECT_EQ(u.Day(), 15);
  EXPECT_EQ(u.Set(INT_MAX, 12 * 2000, 0, 1, 0, 0, 0, 0, DST_STANDARD), 0);  // rolls past int years
  EXPECT_EQ(u.Set(INT_MIN, INT_MIN, 0, 1, 0, 0, 0, INT_MIN, DST_STANDARD), 0);
  EXPECT_EQ(u.Year(), 2024);
  u.Year(INT_MIN);
  u.Month(INT_MIN);
  EXPECT_EQ(u.Year(), INT_MIN + 1900);
  EXPECT_EQ(u.Month(), INT_MIN + 1);
  EXPECT_EQ(u.AddMSEC(INT_MIN), 0);
  CQVTime v = At(2024, 7, 15, 12, 0, 0, 0);
  v.MSecond(INT_MAX);
  CQVTime w = At(2024, 7, 15, 12, 0, 0, 0);
  w.MSecond(INT_MIN);
  EXPECT_EQ((v - w).TotalMSeconds(), (long long)INT_MAX - INT_MIN);
  EXPECT_EQ(v.AddMSEC(INT_MAX), 1);
  EXPECT_GE(v.MSecond(), 0);
  EXPECT_LT(v.MSecond(), 1000);
}

// ------------------------------------------------------------ spans

TEST(TimeSpan, PartsAndTotals) {
  struct Case {
    int d, h, mi, s, ms;
    int days, hours, minutes, seconds, mseconds;
    long long totalDays, totalHours, totalMinutes, totalSeconds, totalMs;
  } cases[] = {
      {8, 3, 0, 0, 0, 1, 3, 0, 0, 0, 8, 195, 11700, 702000, 702000000},
      {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 62, 3723, 3723004},
      {6, 23, 59, 59, 999, 6, 23, 59, 59, 999, 6, 167, 10079, 604799, 604799999},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 25, 61, 61, 1001, 1, 2, 2, 2, 1, 1, 26, 1562, 93722, 93722001},
      {INT_MAX, 0, 0, 0, 0, 1, 0, 0, 0, 0, INT_MAX, 51539607528LL, 3092376451680LL,
       185542587100800LL, 185542587100800000LL},
  };
  for (const Case& c : cases) {
    CQVTimeSpan span(c.d, c.h, c.mi, c.s, c.ms);
    EXPECT_FALSE(span.Negative());
    EXPECT_EQ(span.Days(), c.days);
    EXPECT_EQ(span.Hours(), c.hours);
    EXPECT_EQ(span.Minutes(), c.minutes);
    EXPECT_EQ(span.Seconds(), c.seconds);
    EXPECT_EQ(span.MSeconds(), c.mseconds);
    EXPECT_EQ(span.TotalDays(), c.totalDays);
    EXPECT_EQ(span.TotalHours(), c.totalHours);
    EXPECT_EQ(span.TotalMinutes(), c.totalMinutes);
    EXPECT_EQ(span.TotalSeconds(), c.totalSeconds);
    EXPECT_EQ(span.TotalMSeconds(), c.totalMs);
    EXPECT_EQ((long long)span, c.totalMs);
  }
}

TEST(TimeSpan, SignIsAFlagBesideTheMagnitude) {
  CQVTimeSpan zero;
  EXPECT_EQ(zero.TotalMSeconds(), 0);
  zero.Negative(1);
  EXPECT_FALSE(zero.Negative());  // a zero span is never negative

  CQVTimeSpan span(0, 0, 0, 5, 0);
  span.Negative(1);
  span.Set(0, 0, 1, 0, 0);  // Set keeps the flag
  EXPECT_TRUE(span.Negative());
  EXPECT_EQ(span.TotalMSeconds(), 60000);

  span = 7000LL;  // assigning a value clears it
  EXPECT_FALSE(span.Negative());
  EXPECT_EQ(span.TotalSeconds(), 7);

  // A negative amount is a negative span of that magnitude.
  struct Case {
    CQVTimeSpan span;
    long long ms;
  } negatives[] = {
      {CQVTimeSpan(0, 0, 0, -5, 0), 5000},
      {CQVTimeSpan(-1, 0, 0, 0, 1), 86399999},
      {CQVTimeSpan(INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN),
       -((long long)INT_MIN * (86400000LL + 3600000 + 60000 + 1000 + 1))},
  };
  for (const Case& c : negatives) {
    EXPECT_TRUE(c.span.Negative());
    EXPECT_EQ(c.span.TotalMSeconds(), c.ms);
  }
  CQVTimeSpan assigned;
  assigned = -1500LL;
  EXPECT_TRUE(assigned.Negative());
  EXPECT_EQ(assigned.Seconds(), 1);
  EXPECT_EQ(assigned.MSeconds(), 500);
  CQVTimeSpan set;
  set.Set(0, 0, 0, -2, 0);
  EXPECT_TRUE(set.Negative());
  EXPECT_EQ(set.TotalMSeconds(), 2000);

  CQVTimeSpan copy;
  copy = assigned;
  const CQVTimeSpan& alias = copy;
  copy = alias;
  EXPECT_TRUE(copy.Negative());
  EXPECT_EQ(copy.TotalMSeconds(), 1500);
}

// ------------------------------------------------------------ texts

// The text of a result that must be a wide string in both configurations.
std::wstring WideText(CQVString text) {
  EXPECT_EQ(text.Type(), CQVString::TYPE_WCHAR);
  return static_cast<wchar_t*>(text);
}

TEST(TimeTexts, DayTimeText) {
  struct Case {
    int minutes, format, mark;
    const wchar_t* text;
  } cases[] = {
      {0, TIME_DISPLAY_12HOUR, 1, L"12:00 AM"},    {750, TIME_DISPLAY_12HOUR, 1, L"12:30 PM"},
      {750, TIME_DISPLAY_24HOUR, 1, L"12:30"},     {1439, TIME_DISPLAY_12HOUR, 0, L"11:59"},
      {719, TIME_DISPLAY_12HOUR, 1, L"11:59 AM"},  {720, 5, 1, L"12:00 PM"},
      {60, TIME_DISPLAY_12HOUR, 1, L"1:00 AM"},    {59, TIME_DISPLAY_24HOUR, 0, L"0:59"},
      {1439, TIME_DISPLAY_24HOUR, 0, L"23:59"},    {-30, TIME_DISPLAY_24HOUR, 0, L"23:30"},
      {-30, TIME_DISPLAY_12HOUR, 1, L"11:30 PM"},  {-1440, TIME_DISPLAY_12HOUR, 1, L"12:00 AM"},
      {INT_MIN, TIME_DISPLAY_24HOUR, 0, L"21:52"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WideText(DayTimeText(c.minutes, c.format, c.mark)), c.text) << c.minutes;

  struct Small {
    int minutes, format;
    const wchar_t* text;
  } small[] = {
      {780, TIME_DISPLAY_12HOUR, L"1:00p"},
      {0, TIME_DISPLAY_12HOUR, L"12:00a"},
      {719, 0, L"11:59a"},
      {720, 0, L"12:00p"},
      {780, TIME_DISPLAY_24HOUR, L"13:00"},
      {-1, TIME_DISPLAY_12HOUR, L"11:59p"},
  };
  for (const Small& c : small)
    EXPECT_EQ(WideText(DayTimeTextSmall(c.minutes, c.format)), c.text) << c.minutes;
}

TEST(TimeTexts, FormatDuration) {
  struct Case {
    int seconds, shortForm, resolution;
    const wchar_t* text;
  } cases[] = {
      {3725, 0, 2, L"1 Hour, 2 Min, 5 Sec"},
      {7325, 0, 2, L"2 Hours, 2 Min, 5 Sec"},
      {3725, 1, 1, L"1 Hour, 2 Min"},
      {7325, 0, 0, L"2 Hours, 2 Min"},
      {59, 0, 2, L"59 Seconds"},
      {1, 0, 2, L"1 Second"},
      {0, 1, 2, L"0 Seconds"},
      {90, 0, 1, L"1 Minute"},
      {30, 0, 1, L"0 Minutes"},
      {150, 0, 1, L"2 Minutes"},
      {90, 0, 2, L"1 Minute, 30 Sec"},
      {150, 0, 2, L"2 Minutes, 30 Sec"},
      {90, 1, 2, L"1 Min, 30 Sec"},
      {150, 1, 1, L"2 Min"},
      {30, 1, 1, L"0 Min"},
      {3599, 1, 2, L"59 Min, 59 Sec"},
      {-3725, 0, 2, L"-1 Hour, 2 Min, 5 Sec"},
      {-1, 0, 2, L"-1 Second"},
      {INT_MIN, 0, 2, L"-596523 Hours, 14 Min, 8 Sec"},
      {INT_MAX, 0, 2, L"596523 Hours, 14 Min, 7 Sec"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WideText(CQVTime::FormatDuration(c.seconds, c.shortForm, c.resolution)), c.text)
        << c.seconds << " " << c.shortForm << " " << c.resolution;

  struct Ms {
    int ms;
    const wchar_t* text;
  } ms[] = {
      {3725123, L"1 Hour, 2 Min, 5 Sec, 123 msec"},
      {999, L"0 Seconds, 999 msec"},
      {1000, L"1 Second, 0 msec"},
      {61001, L"1 Minute, 1 Sec, 1 msec"},
      {-1500, L"-1 Second, 500 msec"},
  };
  for (const Ms& c : ms) EXPECT_EQ(WideText(CQVTime::FormatDurationMSEC(c.ms)), c.text) << c.ms;
}

TEST(TimeTexts, SpanTexts) {
  struct Case {
    CQVTimeSpan span;
    const wchar_t *minSec, *hourMin, *hourMinSec;
  } cases[] = {
      {CQVTimeSpan(0, 1, 2, 3, 4), L"62:03", L"1:02", L"1:02:03"},
      {CQVTimeSpan(8, 3, 0, 0, 0), L"11700:00", L"195:00", L"195:00:00"},
      {CQVTimeSpan(), L"0:00", L"0:00", L"0:00:00"},
      {CQVTimeSpan(0, 0, 0, -65, 0), L"1:05", L"0:01", L"0:01:05"},
      {CQVTimeSpan(INT_MAX, 0, 0, 0, 0), L"3092376451680:00", L"51539607528:00",
       L"51539607528:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideText(c.span.MinSecText()), c.minSec);
    EXPECT_EQ(WideText(c.span.HourMinText()), c.hourMin);
    EXPECT_EQ(WideText(c.span.HourMinSecText()), c.hourMinSec);
  }
}

}  // namespace
