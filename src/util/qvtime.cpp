#include "util/qvtime.h"

#include <errno.h>
#include <limits.h>
#include <string.h>

#include "util/qvdiag.h"

uint32_t GetTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
  return (uint32_t)ms;
}

void Sleep(int ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

namespace {

// Fields of a record may hold anything a caller stored; arithmetic on them is
// done in 64 bits and brought back into int range.
int ClampInt(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

// Local broken-down time of an instant; 0 when the platform cannot represent it.
int LocalRecord(int64_t seconds, struct tm* out) {
  time_t t = (time_t)seconds;
  struct tm rec;
  if (!localtime_r(&t, &rec)) return 0;
  *out = rec;
  return 1;
}

// The platform's normalisation of a local record into seconds since the
// epoch. On success the record is normalised in place.
int Normalise(struct tm* rec, int64_t* out) {
  struct tm work = *rec;
  errno = 0;
  time_t t = mktime(&work);
  if (t == (time_t)-1 && errno != 0) return 0;
  *rec = work;
  *out = (int64_t)t;
  return 1;
}

int PresentDaylightFlag() {
  struct tm now;
  if (!LocalRecord((int64_t)time(nullptr), &now)) return 0;
  return now.tm_isdst > 0 ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- CQVTime

CQVTime::CQVTime() : m_msec(0), m_seconds(0), m_flags(0), m_zone(ZONE_UNMARKED) {
  memset(&m_tm, 0, sizeof m_tm);
  GetPresentTime();
}

CQVTime::CQVTime(const struct tm& rec)
    : m_tm(rec), m_msec(0), m_seconds(0), m_flags(0), m_zone(ZONE_UNMARKED) {}

CQVTime::~CQVTime() {}

void CQVTime::GetPresentTime(int) {
  LocalRecord((int64_t)time(nullptr), &m_tm);
  m_msec = 0;
  m_flags = 0;
}

void CQVTime::GetPresentTimeMS() {
  GetPresentTime();
}

int CQVTime::Set(int year, int month, int, int day, int hour, int minute, int second, int msecond,
                 DST_STATE dst) {
  struct tm rec;
  memset(&rec, 0, sizeof rec);
  rec.tm_year = ClampInt((int64_t)year - 1900);
  rec.tm_mon = ClampInt((int64_t)month - 1);
  rec.tm_mday = day;
  rec.tm_hour = hour;
  rec.tm_min = minute;
  // Milliseconds beyond a second roll over like every other field.
  int64_t carry = msecond / 1000, msec = msecond % 1000;
  if (msec < 0) {
    msec += 1000;
    carry -= 1;
  }
  rec.tm_sec = ClampInt(second + carry);
  if (dst == DST_DAYLIGHT)
    rec.tm_isdst = 1;
  else if (dst == DST_STANDARD)
    rec.tm_isdst = 0;
  else
    rec.tm_isdst = PresentDaylightFlag();
  int64_t seconds;
  if (!Normalise(&rec, &seconds)) return 0;
  m_tm = rec;
  m_msec = (int32_t)msec;
  m_seconds = seconds;
  m_flags = SECONDS_VALID;
  return 1;
}

CQVTime& CQVTime::operator=(const long& seconds) {
  if (AssignInstant(seconds)) m_msec = 0;
  return *this;
}

int CQVTime::AssignInstant(int64_t seconds) {
  struct tm rec;
  if (!LocalRecord(seconds, &rec)) {
    QV_ASSERT(0);
    return 0;
  }
  m_tm = rec;
  m_seconds = seconds;
  m_flags = SECONDS_VALID;
  return 1;
}

int CQVTime::SecondsOf(int64_t* out) const {
  CQVTime work(*this);
  if (!work.EnsureSeconds()) return 0;
  *out = work.m_seconds;
  return 1;
}

int CQVTime::EnsureSeconds() {
  if (m_flags & SECONDS_VALID) return 1;
  struct tm rec = m_tm;
  if (m_flags & DST_STALE) rec.tm_isdst = -1;
  int64_t seconds;
  if (!Normalise(&rec, &seconds)) return 0;
  m_tm = rec;
  m_seconds = seconds;
  m_flags = SECONDS_VALID;
  return 1;
}

long CQVTime::GetTimeT() {
  return EnsureSeconds() ? (long)m_seconds : -1;
}

int CQVTime::Year() const {
  return ClampInt((int64_t)m_tm.tm_year + 1900);
}
int CQVTime::Month() const {
  return ClampInt((int64_t)m_tm.tm_mon + 1);
}
int CQVTime::Day() const {
  return m_tm.tm_mday;
}
int CQVTime::Hour() const {
  return m_tm.tm_hour;
}

int CQVTime::Hour12() const {
  int h = ((m_tm.tm_hour % 12) + 12) % 12;
  return h == 0 ? 12 : h;
}

int CQVTime::Minute() const {
  return m_tm.tm_min;
}
int CQVTime::Second() const {
  return m_tm.tm_sec;
}
int CQVTime::MSecond() const {
  return m_msec;
}

int CQVTime::DayOfWeek() const {
  // The record counts from Sunday = 0; the interface from Monday = 0.
  int sundayBased = ((m_tm.tm_wday % 7) + 7) % 7;
  return (sundayBased + 6) % 7;
}

int CQVTime::DaylightSavings() const {
  return m_tm.tm_isdst != 0;
}
long CQVTime::UTCOffsetSeconds() const {
  return m_tm.tm_gmtoff;
}

void CQVTime::FieldWritten(bool dateOrClock) {
  m_flags &= ~(uint32_t)SECONDS_VALID;
  if (dateOrClock) m_flags |= DST_STALE;
}

void CQVTime::Year(int year) {
  m_tm.tm_year = ClampInt((int64_t)year - 1900);
  FieldWritten(true);
}

void CQVTime::Month(int month) {
  m_tm.tm_mon = ClampInt((int64_t)month - 1);
  FieldWritten(true);
}

void CQVTime::Day(int day) {
  m_tm.tm_mday = day;
  FieldWritten(true);
}

void CQVTime::Hour(int hour) {
  m_tm.tm_hour = hour;
  FieldWritten(true);
}

void CQVTime::Minute(int minute) {
  m_tm.tm_min = minute;
  FieldWritten(true);
}

void CQVTime::Second(int second) {
  m_tm.tm_sec = second;
  FieldWritten(true);
}

void CQVTime::MSecond(int msecond) {
  m_msec = msecond;
}

void CQVTime::DayOfWeek(int weekday) {
  if (weekday < 0 || weekday > 6) {
    QV_ASSERT(0);
    return;
  }
  m_tm.tm_wday = (weekday + 1) % 7;
  FieldWritten(false);
}

int CQVTime::DayOfWeek(int weekday, int week) {
  if (weekday < 0 || weekday > 6) {
    QV_ASSERT(0);
    return 0;
  }
  CQVTime first(*this);
  first.Day(1);
  if (!first.EnsureSeconds()) return 0;
  int offset = (weekday - first.DayOfWeek() + 7) % 7;  // day 1 + offset is the first one
  int daysInMonth = MaxDaysPerMonth(first.Month(), first.Year());
  // Weekdays starting with day 1's occur five times when the month is longer
  // than four weeks, the rest four times.
  int occurrences = offset < daysInMonth - 28 ? 5 : 4;
  int nth;
  if (week >= 0)
    nth = week < 2 ? 1 : week;
  else
    nth = occurrences + week + 1;
  if (nth < 1 || nth > occurrences) return 0;
  first.Day(1 + offset + (nth - 1) * 7);
  if (!first.EnsureSeconds()) return 0;
  *this = first;
  return 1;
}

int CQVTime::AddSeconds(long long n) {
  // The seconds may not have been computed yet (a field writer dropped them).
  if (!EnsureSeconds()) return 0;
  int64_t result;
  if (__builtin_add_overflow(m_seconds, (int64_t)n, &result)) return 0;
  return AssignInstant(result);
}

int CQVTime::AddMinutes(int n) {
  return AddSeconds((long long)n * 60);
}
int CQVTime::AddHours(int n) {
  return AddSeconds((long long)n * 3600);
}
int CQVTime::AddDays(int n) {
  return AddSeconds((long long)n * 86400);
}

int CQVTime::AddMSEC(int n) {
  // Whole seconds are carried so that the millisecond stays within 0-999.
  int64_t total = (int64_t)m_msec + n;
  int64_t seconds = total / 1000;
  int64_t msec = total % 1000;
  if (msec < 0) {
    msec += 1000;
    seconds -= 1;
  }
  if (!AddSeconds(seconds)) return 0;
  m_msec = (int32_t)msec;
  return 1;
}

bool CQVTime::operator==(const CQVTime& other) const {
  return m_tm.tm_year == other.m_tm.tm_year && m_tm.tm_mon == other.m_tm.tm_mon &&
         m_tm.tm_mday == other.m_tm.tm_mday && m_tm.tm_hour == other.m_tm.tm_hour &&
         m_tm.tm_min == other.m_tm.tm_min && m_tm.tm_sec == other.m_tm.tm_sec &&
         m_msec == other.m_msec;
}

bool CQVTime::operator<(const CQVTime& other) const {
  int64_t a = -1, b = -1;
  SecondsOf(&a);
  other.SecondsOf(&b);
  if (a != b) return a < b;
  return m_msec < other.m_msec;
}

bool CQVTime::operator<=(const CQVTime& other) const {
  return !(other < *this);
}
bool CQVTime::operator>(const CQVTime& other) const {
  return other < *this;
}
bool CQVTime::operator>=(const CQVTime& other) const {
  return !(*this < other);
}

CQVTime CQVTime::operator+(const CQVTimeSpan& span) const {
  CQVTime sum(*this);
  long long ms = span.TotalMSeconds();
  if (ms < 0) return sum;  // a magnitude beyond 2^63 ms is no time
  long long seconds = ms / 1000;
  int msec = (int)(ms % 1000);
  if (span.Negative()) {
    seconds = -seconds;
    msec = -msec;
  }
  if (sum.AddSeconds(seconds)) sum.AddMSEC(msec);
  return sum;
}

CQVTimeSpan CQVTime::operator-(const CQVTime& other) const {
  int64_t a = -1, b = -1;
  SecondsOf(&a);
  other.SecondsOf(&b);
  // Seconds of representable records differ by far less than 2^63 / 1000;
  // the checks only keep absurd records defined.
  int64_t diff;
  if (__builtin_sub_overflow(a, b, &diff) || __builtin_mul_overflow(diff, (int64_t)1000, &diff) ||
      __builtin_add_overflow(diff, (int64_t)m_msec - other.m_msec, &diff))
    diff = a < b ? INT64_MIN + 1 : INT64_MAX;
  CQVTimeSpan span;
  span = (long long)diff;
  return span;
}

bool CQVTime::IsSameDay(const CQVTime* other) const {
  if (!other) return false;
  return Year() == other->Year() && Month() == other->Month() && Day() == other->Day();
}

long CQVTime::LogicalDay() const {
  return (long)m_tm.tm_mday + (long)m_tm.tm_mon * 31 + (long)m_tm.tm_year * 365 + 693531;
}

void CQVTime::ConvertToUTC() {
  if (m_zone == ZONE_UTC) return;
  if (AddSeconds(-(long long)m_tm.tm_gmtoff)) m_zone = ZONE_UTC;
}

void CQVTime::ConvertFromUTC() {
  if (m_zone == ZONE_LOCAL) return;
  if (AddSeconds((long long)m_tm.tm_gmtoff)) m_zone = ZONE_LOCAL;
}

// 1 January 1970 00:00:00 local time, with the daylight-saving flag the zone
// had then (not the present one, which would move the result by an hour
// depending on the season it is computed in).
int CQVTime::LocalEpochStart(int64_t* out) {
  struct tm rec;
  memset(&rec, 0, sizeof rec);
  rec.tm_year = 70;
  rec.tm_mday = 1;
  rec.tm_isdst = -1;
  return Normalise(&rec, out);
}

long CQVTime::EpochTime() const {
  int64_t start;
  if (!LocalEpochStart(&start)) return 0;
  CQVTime origin;
  origin.AssignInstant(start);
  origin.m_msec = 0;
  CQVTimeSpan span = *this - origin;
  long seconds = (long)(span.TotalMSeconds() / 1000);
  return span.Negative() ? -seconds : seconds;
}

long CQVTime::EpochTimeUTC() const {
  long seconds = EpochTime();
  if (m_zone == ZONE_LOCAL) seconds -= m_tm.tm_gmtoff;
  return seconds;
}

int CQVTime::FromEpochTime(long seconds) {
  int64_t start, instant;
  if (!LocalEpochStart(&start) || __builtin_add_overflow(start, (int64_t)seconds, &instant))
    return 0;
  if (!AssignInstant(instant)) return 0;
  m_msec = 0;
  return 1;
}

int CQVTime::FromEpochTimeUTC(long seconds) {
  if (!FromEpochTime(seconds)) return 0;
  m_zone = ZONE_UTC;
  return 1;
}

int CQVTime::IntToTime(int minutes) {
  struct tm rec;
  memset(&rec, 0, sizeof rec);
  rec.tm_year = 70;
  rec.tm_mday = 1;
  rec.tm_hour = minutes / 60;
  rec.tm_min = minutes % 60;
  rec.tm_isdst = -1;
  int64_t seconds;
  if (!Normalise(&rec, &seconds)) return 0;
  m_tm = rec;
  m_msec = 0;
  m_seconds = seconds;
  m_flags = SECONDS_VALID;
  return 1;
}

int CQVTime::IntFromTime() const {
  return ClampInt((int64_t)m_tm.tm_hour * 60 + m_tm.tm_min);
}

bool CQVTime::IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int CQVTime::MaxDaysPerMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) {
    QV_ASSERT(0);
    return 0;
  }
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// ---------------------------------------------------------------- texts

namespace {

// A fixed text of the "Time" family used as a wide format. Arguments beyond
// what the format uses are ignored by the formatter.
CQVString TimeText(const char* fixed, int a = 0, int b = 0, int c = 0) {
  CQVXString format(fixed, "Time");
  CQVString text(CQVString::TYPE_WCHAR);
  text.Format(static_cast<wchar_t*>(format), a, b, c);
  return text;
}

CQVString Negated(CQVString magnitude) {
  CQVString text(CQVString::TYPE_WCHAR);
  text.Format(L"-%s", static_cast<wchar_t*>(magnitude));
  return text;
}

// Minutes after midnight; values below 0 count back from midnight.
int MinuteOfDay(int minutes) {
  if (minutes >= 0) return minutes;
  return (int)((((int64_t)minutes % 1440) + 1440) % 1440);
}

int Hour12Of(int minutes) {
  int hour = minutes / 60;
  if (minutes >= 720) hour -= 12;
  return hour == 0 ? 12 : hour;
}

CQVString DurationText(int64_t s, int shortForm, int resolution) {
  int h = (int)(s / 3600);
  int rest = (int)(s - (int64_t)h * 3600);
  int m = rest / 60;
  int sec = rest - m * 60;
  bool toSeconds = resolution >= 2;
  if (s >= 3600) {
    if (toSeconds) {
      if (s < 7200) return TimeText("%d Hour, %d Min, %d Sec", 1, m, sec);
      return TimeText("%d Hours, %d Min, %d Sec", h, m, sec);
    }
    if (s < 7200) return TimeText("%d Hour, %d Min", 1, m);
    return TimeText("%d Hours, %d Min", h, m);
  }
  if (toSeconds && rest < 60) {
    if (s == 1) return TimeText("1 Second");
    return TimeText("%d Seconds", sec);
  }
  bool oneMinute = rest >= 60 && rest < 120;
  if (shortForm == 0) {
    if (!toSeconds) return oneMinute ? TimeText("%d Minute", 1) : TimeText("%d Minutes", m);
    if (oneMinute) return TimeText("%d Minute, %d Sec", 1, sec);
    return TimeText("%d Minutes, %d Sec", m, sec);
  }
  if (toSeconds) return TimeText("%d Min, %d Sec", m, sec);
  return TimeText("%d Min", m);
}

}  // namespace

CQVString DayTimeText(int minutes, int format, int showMark) {
  minutes = MinuteOfDay(minutes);
  CQVString text(CQVString::TYPE_WCHAR);
  if (format == TIME_DISPLAY_24HOUR)
    text.Format(L"%d:%02d", minutes / 60, minutes % 60);
  else if (showMark)
    text.Format(L"%d:%02d %s", Hour12Of(minutes), minutes % 60, minutes >= 720 ? L"PM" : L"AM");
  else
    text.Format(L"%d:%02d", Hour12Of(minutes), minutes % 60);
  return text;
}

CQVString DayTimeTextSmall(int minutes, int format) {
  minutes = MinuteOfDay(minutes);
  CQVString text(CQVString::TYPE_WCHAR);
  if (format == TIME_DISPLAY_24HOUR)
    text.Format(L"%d:%02d", minutes / 60, minutes % 60);
  else
    text.Format(L"%d:%02d%s", Hour12Of(minutes), minutes % 60, minutes >= 720 ? L"p" : L"a");
  return text;
}

CQVString CQVTime::FormatDuration(int seconds, int shortForm, int resolution) {
  if (seconds < 0) return Negated(DurationText(-(int64_t)seconds, shortForm, resolution));
  return DurationText(seconds, shortForm, resolution);
}

CQVString CQVTime::FormatDurationMSEC(int mseconds) {
  int64_t ms = mseconds < 0 ? -(int64_t)mseconds : mseconds;
  CQVString seconds = DurationText(ms / 1000, 0, 2);
  CQVString text(CQVString::TYPE_WCHAR);
  text.Format(L"%s, %d msec", static_cast<wchar_t*>(seconds), (int)(ms % 1000));
  return mseconds < 0 ? Negated(text) : text;
}

// ---------------------------------------------------------------- CQVTimeSpan

namespace {

int64_t SpanSum(int days, int hours, int minutes, int seconds, int mseconds) {
  // Each term is at most about 2^57 in magnitude, so the sum fits in 64 bits.
  return (int64_t)days * 86400000 + (int64_t)hours * 3600000 + (int64_t)minutes * 60000 +
         (int64_t)seconds * 1000 + mseconds;
}

}  // namespace

CQVTimeSpan::CQVTimeSpan(int days, int hours, int minutes, int seconds, int mseconds)
    : m_negative(0), m_ms(0) {
  SetSum(SpanSum(days, hours, minutes, seconds, mseconds), false);
}

CQVTimeSpan::~CQVTimeSpan() {}

void CQVTimeSpan::SetSum(int64_t sum, bool keepFlag) {
  // The field holds a magnitude; a negative sum becomes one with the flag set.
  if (sum < 0) {
    m_ms = 0 - (uint64_t)sum;
    m_negative = 1;
  } else {
    m_ms = (uint64_t)sum;
    if (!keepFlag) m_negative = 0;
  }
}

void CQVTimeSpan::Set(int days, int hours, int minutes, int seconds, int mseconds) {
  SetSum(SpanSum(days, hours, minutes, seconds, mseconds), true);
}

CQVTimeSpan& CQVTimeSpan::operator=(const long long& ms) {
  SetSum(ms, false);
  return *this;
}

int CQVTimeSpan::Days() const {
  return (int)((m_ms % 604800000u) / 86400000u);
}
int CQVTimeSpan::Hours() const {
  return (int)((m_ms % 86400000u) / 3600000u);
}
int CQVTimeSpan::Minutes() const {
  return (int)((m_ms % 3600000u) / 60000u);
}
int CQVTimeSpan::Seconds() const {
  return (int)((m_ms % 60000u) / 1000u);
}
int CQVTimeSpan::MSeconds() const {
  return (int)(m_ms % 1000u);
}
long long CQVTimeSpan::TotalDays() const {
  return (long long)(m_ms / 86400000u);
}
long long CQVTimeSpan::TotalHours() const {
  return (long long)(m_ms / 3600000u);
}
long long CQVTimeSpan::TotalMinutes() const {
  return (long long)(m_ms / 60000u);
}
long long CQVTimeSpan::TotalSeconds() const {
  return (long long)(m_ms / 1000u);
}

// Totals can pass 2^31 for spans of thousands of years, hence the 64-bit
// conversion; the texts are those of "%d" for every smaller span.
CQVString CQVTimeSpan::MinSecText() const {
  CQVString text(CQVString::TYPE_WCHAR);
  text.Format(L"%lld:%02d", TotalMinutes(), Seconds());
  return text;
}

CQVString CQVTimeSpan::HourMinText() const {
  CQVString text(CQVString::TYPE_WCHAR);
  text.Format(L"%lld:%02d", TotalHours(), Minutes());
  return text;
}

CQVString CQVTimeSpan::HourMinSecText() const {
  CQVString text(CQVString::TYPE_WCHAR);
  text.Format(L"%lld:%02d:%02d", TotalHours(), Minutes(), Seconds());
  return text;
}
