// Dates and times. A date-time value is a real number of days since 30 December 1899,
// 00:00 local time; the fraction is the time of day. For a negative value the whole part
// counts days before that date and the fraction's absolute value is still the time of day.
//
// The calendar functions work on the years 1 to 9999 (the years a date can be created
// for); a value outside them has no calendar date, and the functions that split a value
// into its parts give 0 (the strings "") for it.
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/outside.h"
#include "script/function_table.h"
#include "script/functions_internal.h"

namespace kv {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// The day values of 1 January 0001 and 31 December 9999.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;

// ---- the calendar (proleptic Gregorian) ----

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 30 December 1899 to y-m-d (days-from-civil counting from 1 March).
int64_t DayValue(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // 25569: 1899-12-30 to 1970-01-01
}

struct Civil {
  int64_t year;
  int month, day;
};

Civil CivilOfDay(int64_t day) {
  int64_t z = day - 25569 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = int(doy - (153 * mp + 2) / 5 + 1);
  int m = int(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

bool ValidDate(int64_t y, int64_t m, int64_t d) {
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, int(m));
}

bool ValidTime(int64_t h, int64_t mi, int64_t s) {
  if (h == 24 && mi == 0 && s == 0) return true;
  return h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

// A day value plus a time of day, following the sign convention.
double Combine(int64_t day, double time) { return day >= 0 ? double(day) + time : double(day) - time; }

// ---- splitting a value ----

struct Parts {
  int64_t day = 0;  // day value
  Civil date{};
  int hour = 0, minute = 0, second = 0, ms = 0;
  int weekday = 0;  // 1 Sunday .. 7 Saturday
  int day_of_year = 0;
};

// Splits d into its calendar parts. The time of day is rounded to the nearest
// millisecond first; a time that rounds up to midnight belongs to the next day (the one
// further from 1899 for negative values). False when d has no date in the years 1..9999.
bool Split(double d, Parts& p) {
  if (!(d > double(kFirstDay - 1) && d < double(kLastDay + 1))) return false;
  double whole = std::trunc(d);
  int64_t ms = RoundHalfEven(std::fabs(d - whole) * double(kMsPerDay));
  p.day = int64_t(whole);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    p.day += d < 0 ? -1 : 1;
  }
  if (p.day < kFirstDay || p.day > kLastDay) return false;
  p.date = CivilOfDay(p.day);
  p.hour = int(ms / 3600000);
  p.minute = int(ms / 60000 % 60);
  p.second = int(ms / 1000 % 60);
  p.ms = int(ms % 1000);
  int64_t w = (p.day + 6) % 7;  // day 0 was a Saturday
  p.weekday = int(w < 0 ? w + 7 : w) + 1;
  p.day_of_year = int(p.day - DayValue(p.date.year, 1, 1)) + 1;
  return true;
}

// ---- now ----

struct Now {
  int64_t day;
  int64_t ms;
};

Now LocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t t = ts.tv_sec;
  tm lt{};
  localtime_r(&t, &lt);
  // Read as one value, local milliseconds counted as if UTC, so that a replay gives back
  // the same moment wherever it runs.
  const double local_ms = outside::Read('w', double(timegm(&lt)) * 1000.0 + double(ts.tv_nsec / 1000000));
  const time_t local = time_t(std::floor(local_ms / 1000.0));
  gmtime_r(&local, &lt);
  int64_t ms = (int64_t(lt.tm_hour) * 3600 + lt.tm_min * 60 + lt.tm_sec) * 1000 +
               int64_t(local_ms - double(local) * 1000.0);
  return {DayValue(int64_t(lt.tm_year) + 1900, lt.tm_mon + 1, lt.tm_mday), ms};
}

// ---- the user's formats ----

struct Formats {
  locale_t locale = nullptr;
  std::string date = "%m/%d/%Y";
  std::string time = "%H:%M:%S";
  Formats() {
    locale = newlocale(LC_TIME_MASK, "", locale_t(0));
    if (!locale) locale = newlocale(LC_TIME_MASK, "C", locale_t(0));
    if (!locale) return;
    if (const char* f = nl_langinfo_l(D_FMT, locale); f && *f) date = f;
    if (const char* f = nl_langinfo_l(T_FMT, locale); f && *f) time = f;
    // A two-digit year would make 1905 and 2005 read alike: write the whole year.
    for (size_t i = 0; i + 1 < date.size(); ++i) {
      if (date[i] == '%') {
        if (date[i + 1] == 'y') date[i + 1] = 'Y';
        ++i;
      }
    }
  }
};

const Formats& UserFormats() {
  static Formats f;
  return f;
}

std::string Format(const Parts& p, const std::string& format) {
  if (format.empty()) return {};
  tm t{};
  t.tm_year = int(p.date.year - 1900);
  t.tm_mon = p.date.month - 1;
  t.tm_mday = p.date.day;
  t.tm_hour = p.hour;
  t.tm_min = p.minute;
  t.tm_sec = p.second;
  t.tm_wday = p.weekday - 1;
  t.tm_yday = p.day_of_year - 1;
  t.tm_isdst = 0;
  char buf[256];
  const Formats& f = UserFormats();
  size_t n = f.locale ? strftime_l(buf, sizeof buf, format.c_str(), &t, f.locale)
                      : strftime(buf, sizeof buf, format.c_str(), &t);
  return std::string(buf, n);
}

// ---- functions ----

KV_FUNCTION(FnCurrentDatetime) {
  Now n = LocalNow();
  result.SetReal(double(n.day) + double(n.ms) / double(kMsPerDay));
}

KV_FUNCTION(FnCurrentDate) { result.SetReal(double(LocalNow().day)); }

KV_FUNCTION(FnCurrentTime) { result.SetReal(double(LocalNow().ms) / double(kMsPerDay)); }

double TimeValue(int64_t h, int64_t mi, int64_t s) { return double(h * 3600 + mi * 60 + s) / 86400.0; }

KV_FUNCTION(FnCreateDatetime) {
  int64_t y = WholeArg(args[0]), m = WholeArg(args[1]), d = WholeArg(args[2]);
  int64_t h = WholeArg(args[3]), mi = WholeArg(args[4]), s = WholeArg(args[5]);
  if (!ValidDate(y, m, d) || !ValidTime(h, mi, s)) return;
  result.SetReal(Combine(DayValue(y, int(m), int(d)), TimeValue(h, mi, s)));
}

KV_FUNCTION(FnCreateDate) {
  int64_t y = WholeArg(args[0]), m = WholeArg(args[1]), d = WholeArg(args[2]);
  if (ValidDate(y, m, d)) result.SetReal(double(DayValue(y, int(m), int(d))));
}

KV_FUNCTION(FnCreateTime) {
  int64_t h = WholeArg(args[0]), mi = WholeArg(args[1]), s = WholeArg(args[2]);
  if (ValidTime(h, mi, s)) result.SetReal(TimeValue(h, mi, s));
}

KV_FUNCTION(FnValidDatetime) {
  bool ok = ValidDate(WholeArg(args[0]), WholeArg(args[1]), WholeArg(args[2])) &&
            ValidTime(WholeArg(args[3]), WholeArg(args[4]), WholeArg(args[5]));
  result.SetReal(ok ? 1.0 : 0.0);
}

KV_FUNCTION(FnValidDate) {
  result.SetReal(ValidDate(WholeArg(args[0]), WholeArg(args[1]), WholeArg(args[2])) ? 1.0 : 0.0);
}

KV_FUNCTION(FnValidTime) {
  result.SetReal(ValidTime(WholeArg(args[0]), WholeArg(args[1]), WholeArg(args[2])) ? 1.0 : 0.0);
}

// d moved by n calendar months, the day kept or cut to the month's last day, the time of
// day kept. 0 when either end lies outside the years 1..9999.
double IncMonth(double d, int64_t n) {
  if (!(d > double(kFirstDay - 1) && d < double(kLastDay + 1))) return 0;
  double whole = std::trunc(d);
  double time = std::fabs(d - whole);
  Civil c = CivilOfDay(int64_t(whole));
  // Months counted from January of year 0; far-off amounts stay far off without overflow.
  if (n > 200000 || n < -200000) return 0;
  int64_t months = c.year * 12 + (c.month - 1) + n;
  int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
  int m = int(months - y * 12) + 1;
  if (y < 1 || y > 9999) return 0;
  int day = std::min(c.day, DaysInMonth(y, m));
  return Combine(DayValue(y, m, day), time);
}

KV_FUNCTION(FnIncYear) {
  int64_t n = WholeArg(args[1]);
  result.SetReal(n > 20000 || n < -20000 ? 0.0 : IncMonth(args[0].Real(), 12 * n));
}
KV_FUNCTION(FnIncMonth) { result.SetReal(IncMonth(args[0].Real(), WholeArg(args[1]))); }
KV_FUNCTION(FnIncWeek) { result.SetReal(args[0].Real() + 7.0 * double(WholeArg(args[1]))); }
KV_FUNCTION(FnIncDay) { result.SetReal(args[0].Real() + double(WholeArg(args[1]))); }
KV_FUNCTION(FnIncHour) { result.SetReal((args[0].Real() * 24.0 + double(WholeArg(args[1]))) / 24.0); }
KV_FUNCTION(FnIncMinute) {
  result.SetReal((args[0].Real() * 1440.0 + double(WholeArg(args[1]))) / 1440.0);
}
KV_FUNCTION(FnIncSecond) {
  result.SetReal((args[0].Real() * 86400.0 + double(WholeArg(args[1]))) / 86400.0);
}

// A function of the parts of its one argument; 0 when the value has no date.
template <double (*Get)(const Parts&)>
KV_FUNCTION(FnPart) {
  Parts p;
  if (Split(args[0].Real(), p)) result.SetReal(Get(p));
}

double GetYear(const Parts& p) { return double(p.date.year); }
double GetMonth(const Parts& p) { return p.date.month; }
double GetDay(const Parts& p) { return p.date.day; }
double GetHour(const Parts& p) { return p.hour; }
double GetMinute(const Parts& p) { return p.minute; }
double GetSecond(const Parts& p) { return p.second; }
double GetWeekday(const Parts& p) { return p.weekday; }
double GetDayOfYear(const Parts& p) { return p.day_of_year; }
double GetHourOfYear(const Parts& p) { return (p.day_of_year - 1) * 24.0 + p.hour; }
double GetMinuteOfYear(const Parts& p) { return GetHourOfYear(p) * 60.0 + p.minute; }
double GetSecondOfYear(const Parts& p) { return GetMinuteOfYear(p) * 60.0 + p.second; }
double GetDaysInMonth(const Parts& p) { return DaysInMonth(p.date.year, p.date.month); }
double GetDaysInYear(const Parts& p) { return IsLeap(p.date.year) ? 366.0 : 365.0; }
double GetLeapYear(const Parts& p) { return IsLeap(p.date.year) ? 1.0 : 0.0; }

// ISO 8601: weeks begin on Monday; week 1 holds the year's first Thursday.
double GetWeek(const Parts& p) {
  int iso_weekday = p.weekday == 1 ? 7 : p.weekday - 1;  // Monday 1 .. Sunday 7
  int64_t thursday = p.day + (4 - iso_weekday);
  Civil c = CivilOfDay(thursday);
  return double((thursday - DayValue(c.year, 1, 1)) / 7 + 1);
}

// The units of the spans, as objects that templates can name (not every compiler takes a
// real as a template argument).
constexpr double kYearDays = 365.25, kMonthDays = 30.4375, kWeekDays = 7.0, kOneDay = 1.0;
constexpr double kHoursPerDay = 24.0, kMinutesPerDay = 1440.0, kSecondsPerDay = 86400.0;

template <const double& Divisor>
KV_FUNCTION(FnSpan) {
  result.SetReal(std::fabs(args[0].Real() - args[1].Real()) / Divisor);
}
template <const double& Factor>
KV_FUNCTION(FnSpanTimes) {
  result.SetReal(std::fabs(args[0].Real() - args[1].Real()) * Factor);
}

// Values less than one millisecond apart are equal.
double CompareWithin(double a, double b) {
  if (std::fabs(a - b) < 1.0 / double(kMsPerDay)) return 0;
  return a < b ? -1.0 : 1.0;
}

KV_FUNCTION(FnCompareDatetime) { result.SetReal(CompareWithin(args[0].Real(), args[1].Real())); }

KV_FUNCTION(FnCompareDate) {
  double a = args[0].Real(), b = args[1].Real();
  if (std::trunc(a) == std::trunc(b)) return;
  result.SetReal(a < b ? -1.0 : 1.0);
}

// The time of day of a value before 1899 is the fraction's absolute value, so the times
// compare by that (a plain signed fraction would order them backwards).
KV_FUNCTION(FnCompareTime) {
  double a = args[0].Real(), b = args[1].Real();
  result.SetReal(CompareWithin(std::fabs(a - std::trunc(a)), std::fabs(b - std::trunc(b))));
}

KV_FUNCTION(FnDateOf) {
  double d = args[0].Real();
  result.SetReal(std::isfinite(d) ? std::trunc(d) + 0.0 : 0.0);
}

KV_FUNCTION(FnTimeOf) {
  double d = args[0].Real();
  result.SetReal(std::isfinite(d) ? d - std::trunc(d) : 0.0);
}

KV_FUNCTION(FnDatetimeString) {
  Parts p;
  if (!Split(args[0].Real(), p)) {
    result.SetString("");
    return;
  }
  std::string s = Format(p, UserFormats().date);
  if (p.hour || p.minute || p.second) {
    s.push_back(' ');
    s += Format(p, UserFormats().time);
  }
  result.SetString(s);
}

KV_FUNCTION(FnDateString) {
  Parts p;
  result.SetString(Split(args[0].Real(), p) ? Format(p, UserFormats().date) : std::string());
}

KV_FUNCTION(FnTimeString) {
  Parts p;
  result.SetString(Split(args[0].Real(), p) ? Format(p, UserFormats().time) : std::string());
}

KV_FUNCTION(FnIsToday) {
  double d = args[0].Real();
  double today = double(LocalNow().day);
  result.SetReal(d >= today && d < today + 1.0 ? 1.0 : 0.0);
}

}  // namespace

KV_REGISTRATION void RegisterDateFunctions() {
  AddFunction("date_current_datetime", FnCurrentDatetime, 0);
  AddFunction("date_current_date", FnCurrentDate, 0);
  AddFunction("date_current_time", FnCurrentTime, 0);
  AddFunction("date_create_datetime", FnCreateDatetime, 6);
  AddFunction("date_create_date", FnCreateDate, 3);
  AddFunction("date_create_time", FnCreateTime, 3);
  AddFunction("date_valid_datetime", FnValidDatetime, 6);
  AddFunction("date_valid_date", FnValidDate, 3);
  AddFunction("date_valid_time", FnValidTime, 3);
  AddFunction("date_inc_year", FnIncYear, 2);
  AddFunction("date_inc_month", FnIncMonth, 2);
  AddFunction("date_inc_week", FnIncWeek, 2);
  AddFunction("date_inc_day", FnIncDay, 2);
  AddFunction("date_inc_hour", FnIncHour, 2);
  AddFunction("date_inc_minute", FnIncMinute, 2);
  AddFunction("date_inc_second", FnIncSecond, 2);
  AddFunction("date_get_year", FnPart<GetYear>, 1);
  AddFunction("date_get_month", FnPart<GetMonth>, 1);
  AddFunction("date_get_week", FnPart<GetWeek>, 1);
  AddFunction("date_get_day", FnPart<GetDay>, 1);
  AddFunction("date_get_hour", FnPart<GetHour>, 1);
  AddFunction("date_get_minute", FnPart<GetMinute>, 1);
  AddFunction("date_get_second", FnPart<GetSecond>, 1);
  AddFunction("date_get_weekday", FnPart<GetWeekday>, 1);
  AddFunction("date_get_day_of_year", FnPart<GetDayOfYear>, 1);
  AddFunction("date_get_hour_of_year", FnPart<GetHourOfYear>, 1);
  AddFunction("date_get_minute_of_year", FnPart<GetMinuteOfYear>, 1);
  AddFunction("date_get_second_of_year", FnPart<GetSecondOfYear>, 1);
  AddFunction("date_year_span", FnSpan<kYearDays>, 2);
  AddFunction("date_month_span", FnSpan<kMonthDays>, 2);
  AddFunction("date_week_span", FnSpan<kWeekDays>, 2);
  AddFunction("date_day_span", FnSpan<kOneDay>, 2);
  AddFunction("date_hour_span", FnSpanTimes<kHoursPerDay>, 2);
  AddFunction("date_minute_span", FnSpanTimes<kMinutesPerDay>, 2);
  AddFunction("date_second_span", FnSpanTimes<kSecondsPerDay>, 2);
  AddFunction("date_compare_datetime", FnCompareDatetime, 2);
  AddFunction("date_compare_date", FnCompareDate, 2);
  AddFunction("date_compare_time", FnCompareTime, 2);
  AddFunction("date_date_of", FnDateOf, 1);
  AddFunction("date_time_of", FnTimeOf, 1);
  AddFunction("date_datetime_string", FnDatetimeString, 1);
  AddFunction("date_date_string", FnDateString, 1);
  AddFunction("date_time_string", FnTimeString, 1);
  AddFunction("date_days_in_month", FnPart<GetDaysInMonth>, 1);
  AddFunction("date_days_in_year", FnPart<GetDaysInYear>, 1);
  AddFunction("date_leap_year", FnPart<GetLeapYear>, 1);
  AddFunction("date_is_today", FnIsToday, 1);
}

}  // namespace kv
