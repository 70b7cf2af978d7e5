// Clock, timer and sleep for time-outs, and local calendar time with spans.
//
// Time-outs and intervals use one monotonic millisecond counter
// (`GetTickCount`), usually through `CQVTimer`. Calendar time is `CQVTime`, a
// local broken-down time with milliseconds and cached epoch seconds, and
// `CQVTimeSpan`, a signed span in milliseconds.
//
// Locking: `GetTickCount` and `Sleep` may be called on any thread. `CQVTime`
// and `CQVTimeSpan` hold no lock; an object belongs to one thread at a time.
#pragma once

#include <stdint.h>
#include <time.h>

#include "util/qvstring.h"

// Monotonic clock in milliseconds, cut to 32 bits: it wraps after about 49.7
// days, so ticks are only ever compared by unsigned difference.
uint32_t GetTickCount();

// Suspends the calling thread for ms milliseconds (nothing for ms <= 0). A
// signal ends the sleep early.
void Sleep(int ms);

class CQVTimer {
 public:
  CQVTimer() : m_start(GetTickCount()) {}
  void Restart() { m_start = GetTickCount(); }
  // Milliseconds since the start; one wrap of the counter is harmless.
  uint32_t QVTickCount() const { return ElapsedTicks(m_start, GetTickCount()); }
  // (now - start) modulo 2^32.
  static uint32_t ElapsedTicks(uint32_t start, uint32_t now) { return now - start; }

 private:
  uint32_t m_start;
};

// Daylight-saving choice for `CQVTime::Set`.
enum DST_STATE { DST_DAYLIGHT = 0, DST_STANDARD = 1, DST_AS_NOW = 2 };
// 1 is the 24-hour clock; any other value the 12-hour clock.
enum TIME_DISPLAY_FORMAT { TIME_DISPLAY_12HOUR = 0, TIME_DISPLAY_24HOUR = 1 };
// Below 2 a duration text goes down to minutes, from 2 on down to seconds.
enum FORMAT_DURATION_RESOLUTION { FORMAT_DURATION_MINUTES = 1, FORMAT_DURATION_SECONDS = 2 };

// Texts of a time of day given in minutes after midnight (a negative value
// counts back from midnight): "12:30 PM", "12:30", "1:00p". Always wide.
CQVString DayTimeText(int minutes, int format, int showMark);
CQVString DayTimeTextSmall(int minutes, int format);

class CQVTimeSpan;

class CQVTime {
 public:
  // Zone state: what the record holds.
  enum { ZONE_UTC = 0, ZONE_LOCAL = 1, ZONE_UNMARKED = 2 };

  CQVTime();  // the present local time, millisecond 0
  explicit CQVTime(const struct tm& rec);
  CQVTime(const CQVTime& other) = default;
  CQVTime& operator=(const CQVTime& other) = default;
  virtual ~CQVTime();

  void GetPresentTime(int unused = 0);
  void GetPresentTimeMS();
  // Month 1-12; the weekday is ignored; out-of-range values roll over. Returns
  // 0 (object unchanged) when the result cannot be represented.
  int Set(int year, int month, int weekday, int day, int hour, int minute, int second, int msecond,
          DST_STATE dst);
  // Seconds since the epoch; an instant the platform cannot break down leaves
  // the object unchanged.
  CQVTime& operator=(const long& seconds);

  // Seconds since the epoch, normalising the record first when a field was
  // written; -1 when the record cannot be represented.
  long GetTimeT();
  operator long() { return GetTimeT(); }
  operator struct tm() const { return m_tm; }

  int Year() const;
  int Month() const;  // 1-12
  int Day() const;
  int Hour() const;
  int Hour12() const;  // 1-12
  int Minute() const;
  int Second() const;
  int MSecond() const;
  int DayOfWeek() const;  // 0 = Monday ... 6 = Sunday
  int DaylightSavings() const;
  long UTCOffsetSeconds() const;

  // Field writers: the record is normalised when the seconds are next needed.
  void Year(int year);
  void Month(int month);  // 1-12
  void Day(int day);
  void Hour(int hour);
  void Minute(int minute);
  void Second(int second);
  void MSecond(int msecond);
  void DayOfWeek(int weekday);  // Monday-based 0-6; the date does not move
  void UpdateDayOfWeek() {}
  // Moves to a weekday (Monday-based) of the current month: week 0 or 1 the
  // first, 2 the second...; -1 the last, -2 the one before. Returns 0 and
  // leaves the time unchanged when the month has no such occurrence.
  int DayOfWeek(int weekday, int week);

  // The adders return 0 (object unchanged) when the result cannot be
  // represented.
  int AddSeconds(long long n);
  int AddMinutes(int n);
  int AddHours(int n);
  int AddDays(int n);  // n * 86400 s: the wall clock moves across a DST change
  int AddMSEC(int n);

  bool operator==(const CQVTime& other) const;
  bool operator<(const CQVTime& other) const;
  bool operator<=(const CQVTime& other) const;
  bool operator>(const CQVTime& other) const;
  bool operator>=(const CQVTime& other) const;
  // This time moved by the span, its sign included (a sum that ignored the
  // span would be no sum at all).
  CQVTime operator+(const CQVTimeSpan& span) const;
  // The span from other to this, negative when this is earlier.
  CQVTimeSpan operator-(const CQVTime& other) const;

  bool IsSameDay(const CQVTime* other) const;
  long LogicalDay() const;

  void ConvertToUTC();
  void ConvertFromUTC();
  int ZoneState() const { return m_zone; }

  // Seconds from 1 January 1970 00:00:00 local time; negative before it.
  long EpochTime() const;
  long EpochTimeUTC() const;
  int FromEpochTime(long seconds);
  int FromEpochTimeUTC(long seconds);

  int IntToTime(int minutes);  // 1 January 1970 at that time of day
  int IntFromTime() const;

  // Wide duration texts ("1 Hour, 2 Min, 5 Sec", "59 Seconds"...); a
  // negative duration is the text of its magnitude after a "-".
  static CQVString FormatDuration(int seconds, int shortForm, int resolution);
  static CQVString FormatDurationMSEC(int mseconds);

  static bool IsLeapYear(int year);
  static int MaxDaysPerMonth(int month, int year);

 private:
  enum : uint32_t {
    SECONDS_VALID = 1,
    // A date or clock field was written: the record's daylight-saving flag
    // may belong to the old date, so normalisation decides it afresh.
    DST_STALE = 2,
  };

  void FieldWritten(bool dateOrClock);
  int EnsureSeconds();
  int SecondsOf(int64_t* out) const;
  int AssignInstant(int64_t seconds);
  static int LocalEpochStart(int64_t* out);

  struct tm m_tm;
  int32_t m_msec;
  int64_t m_seconds;
  uint32_t m_flags;
  int32_t m_zone;
};

class CQVTimeSpan {
 public:
  CQVTimeSpan() : m_negative(0), m_ms(0) {}
  CQVTimeSpan(int days, int hours, int minutes, int seconds, int mseconds);
  CQVTimeSpan(const CQVTimeSpan& other) = default;
  CQVTimeSpan& operator=(const CQVTimeSpan& other) = default;
  virtual ~CQVTimeSpan();

  // A negative sum sets the negative flag; otherwise the flag is kept.
  void Set(int days, int hours, int minutes, int seconds, int mseconds);
  bool Negative() const { return m_negative != 0 && m_ms != 0; }
  void Negative(int negative) { m_negative = negative; }

  // The magnitude in milliseconds.
  operator long long() const { return TotalMSeconds(); }
  long long TotalMSeconds() const { return (long long)m_ms; }
  // A negative value gives its magnitude with the negative flag.
  CQVTimeSpan& operator=(const long long& ms);

  int Days() const;  // days within the current week, 0-6
  int Hours() const;
  int Minutes() const;
  int Seconds() const;
  int MSeconds() const;
  long long TotalDays() const;
  long long TotalHours() const;
  long long TotalMinutes() const;
  long long TotalSeconds() const;

  // Wide texts of the magnitude: "m:ss", "h:mm", "h:mm:ss".
  CQVString MinSecText() const;
  CQVString HourMinText() const;
  CQVString HourMinSecText() const;

 private:
  void SetSum(int64_t sum, bool keepFlag);

  int32_t m_negative;
  uint64_t m_ms;  // magnitude
};
