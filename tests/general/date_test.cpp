// Date-time values: creation, validity, parts, increments, spans and comparisons. The
// strings and the clock-dependent functions are also run through kvrun (command_test).
#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "general_cases.h"
#include "script_harness.h"

namespace kv::test {
namespace {

// Day 0 is 30 December 1899, and an invalid date also yields 0, so validity is tested through
// date_valid_* rather than through the created value. Worked: 2000-01-01 is 2 days to 1900-01-01,
// plus 100 × 365, plus 24 leap days (1904 to 1996; 1900 is not leap), which gives 36526. A time of
// 24:00:00 is valid and equals 1, but one second later is not.
TEST(Dates, CreateAndValidate) {
  // CheckCases runs each entry from a reset script state, so no case sees another's variables.
  CheckCases({
      Show("date_create_date(2023, 2, 29)", "0"),
      Show("date_valid_date(2023, 2, 29)", "0"),
      Show("date_valid_date(2024, 2, 29)", "1"),
      Show("date_valid_date(1900, 2, 29)", "0"),
      Show("date_valid_date(2000, 2, 29)", "1"),
      Show("date_create_date(1899, 12, 30)", "0"),
      Show("date_valid_date(1899, 12, 30)", "1"),
      Show("date_create_date(2000, 1, 1)", "36526"),
      Show("date_create_date(1, 1, 1)", "-693593"),
      Show("date_create_date(9999, 12, 31)", "2958465"),
      Show("date_valid_date(10000, 1, 1)", "0"),
      Show("date_valid_date(0, 12, 31)", "0"),
      Show("date_valid_date(2024, 13, 1)", "0"),
      Show("date_valid_date(2024, 4, 31)", "0"),
      Show("date_valid_date(2024, 4, 0)", "0"),
      Show("date_valid_date(2024.4, 2, 29.4)", "1"),  // arguments are rounded
      Show("date_valid_time(24, 0, 0)", "1"),
      Show("date_valid_time(24, 0, 1)", "0"),
      Show("date_valid_time(23, 59, 59)", "1"),
      Show("date_valid_time(0, 60, 0)", "0"),
      Show("date_valid_time(-1, 0, 0)", "0"),
      Show("date_valid_time(23.5, 0, 0)", "1"),  // 24:00:00
      Show("date_create_time(12, 0, 0)", "0.50"),
      Show("date_create_time(6, 0, 0)", "0.25"),
      Show("date_create_time(24, 0, 0)", "1"),
      Show("date_create_time(12, 60, 0)", "0"),
      Show("date_create_datetime(2000, 1, 1, 12, 0, 0)", "36526.50"),
      // Before 1899-12-30 the time of day is subtracted: 29 December 1899, 06:00.
      Show("date_create_datetime(1899, 12, 29, 6, 0, 0)", "-1.25"),
      Show("date_create_datetime(2023, 2, 29, 0, 0, 0)", "0"),
      Show("date_create_datetime(2023, 2, 28, 25, 0, 0)", "0"),
      Show("date_valid_datetime(2024, 2, 29, 24, 0, 0)", "1"),
      Show("date_valid_datetime(2024, 2, 30, 0, 0, 0)", "0"),
  });
}

// For −0.75 the whole part is 0, so the day is 30 December and the 0.75 fraction gives 18:00.
// Rounding to the millisecond turns 59 s + 0.9996 s into 60.000 s, which carries to minute 1 and
// second 0, while 0.9994 s stays at 59.999 s.
TEST(Dates, Parts) {
  // Worked: the day of year is 31 + 29 + 15 = 75. The hour of year is (75 − 1) × 24 + 13 = 1789.
  // The minutes are 1789 × 60 + 45 = 107385, and the seconds are 107385 × 60 + 30 = 6443130.
  const std::string d = "date_create_datetime(2024, 3, 15, 13, 45, 30)";  // a Friday
  // Weekdays run from Sunday = 1 to Saturday = 7. Week 1 is the week that holds the year's first
  // Thursday, so Friday 1 January 2021 still belongs to week 53, Sunday 1 January 2023 to week 52,
  // and Monday 30 December 2024 already to week 1. 5000000 lies past 9999-12-31 (2958465) and
  // −700000 before 0001-01-01 (−693593), so both have no parts. Half a day beyond either end keeps
  // its year, because the whole part stays in range.
  CheckCases({
      Show("date_get_year(" + d + ")", "2024"),
      Show("date_get_month(" + d + ")", "3"),
      Show("date_get_day(" + d + ")", "15"),
      Show("date_get_hour(" + d + ")", "13"),
      Show("date_get_minute(" + d + ")", "45"),
      Show("date_get_second(" + d + ")", "30"),
      Show("date_get_weekday(" + d + ")", "6"),
      Show("date_get_week(" + d + ")", "11"),
      Show("date_get_day_of_year(" + d + ")", "75"),
      Show("date_get_hour_of_year(" + d + ")", "1789"),
      Show("date_get_minute_of_year(" + d + ")", "107385"),
      Show("date_get_second_of_year(" + d + ")", "6443130"),
      Show("date_get_weekday(0)", "7"),  // 30 December 1899 was a Saturday
      Show("date_get_weekday(1)", "1"),
      Show("date_get_week(date_create_date(2021, 1, 1))", "53"),
      Show("date_get_week(date_create_date(2020, 12, 31))", "53"),
      Show("date_get_week(date_create_date(2023, 1, 1))", "52"),
      Show("date_get_week(date_create_date(2024, 12, 30))", "1"),
      Show("date_get_week(date_create_date(2024, 1, 1))", "1"),
      // A value before 1899: the whole part is the day, the fraction's size the time.
      Show("date_get_day(-1.25)", "29"),
      Show("date_get_month(-1.25)", "12"),
      Show("date_get_year(-1.25)", "1899"),
      Show("date_get_hour(-1.25)", "6"),
      Show("date_get_hour(-0.75)", "18"),
      Show("date_get_day(-0.75)", "30"),
      // The time is rounded to the millisecond first, carrying into the next minute or day.
      Show("date_get_minute(date_create_datetime(2024, 1, 1, 10, 0, 59) + 0.9996 / 86400)", "1"),
      Show("date_get_second(date_create_datetime(2024, 1, 1, 10, 0, 59) + 0.9996 / 86400)", "0"),
      Show("date_get_second(date_create_datetime(2024, 1, 1, 10, 0, 59) + 0.9994 / 86400)", "59"),
      Show("date_get_day(date_create_date(2024, 1, 31) + 0.99999999999)", "1"),
      Show("date_get_month(date_create_date(2024, 1, 31) + 0.99999999999)", "2"),
      Show("date_get_hour(date_create_date(2024, 1, 31) + 0.99999999999)", "0"),
      Show("date_days_in_month(date_create_date(2024, 2, 10))", "29"),
      Show("date_days_in_month(date_create_date(2023, 2, 10))", "28"),
      Show("date_days_in_month(date_create_date(2023, 4, 10))", "30"),
      Show("date_days_in_year(date_create_date(2024, 5, 5))", "366"),
      Show("date_days_in_year(date_create_date(1900, 5, 5))", "365"),
      Show("date_leap_year(date_create_date(2000, 1, 1))", "1"),
      Show("date_leap_year(date_create_date(1900, 1, 1))", "0"),
      // Outside the years 1 to 9999 a value has no calendar parts.
      Show("date_get_year(5000000)", "0"),
      Show("date_get_weekday(-700000)", "0"),
      Show("date_get_year(date_create_date(9999, 12, 31) + 0.5)", "9999"),
      Show("date_get_year(date_create_date(1, 1, 1) - 0.5)", "1"),
  });
}

TEST(Dates, IncrementsSpansComparisons) {
  // Spans use 365.25-day years and 30.4375-day months (365.25 / 12). date_compare_datetime treats
  // 1/172800000 of a day (half a millisecond) as equal, but 1/43200000 (two milliseconds) as
  // earlier. date_time_of keeps the sign of a negative value, giving −0.25 for −1.25.
  CheckCases({
      Show("date_inc_month(date_create_date(2024, 1, 31), 1) == date_create_date(2024, 2, 29)", "1"),
      Show("date_inc_month(date_create_datetime(2024, 1, 31, 6, 0, 0), 1) - date_create_date(2024, 2, 29)",
           "0.25"),
      Show("date_inc_month(date_create_date(2023, 3, 31), -1) == date_create_date(2023, 2, 28)", "1"),
      Show("date_inc_month(date_create_date(2023, 12, 15), 1) == date_create_date(2024, 1, 15)", "1"),
      Show("date_inc_month(date_create_date(2024, 1, 15), -13) == date_create_date(2022, 12, 15)", "1"),
      Show("date_inc_month(date_create_date(2024, 1, 15), 0.5) == date_create_date(2024, 1, 15)", "1"),
      Show("date_inc_year(date_create_date(2024, 2, 29), 1) == date_create_date(2025, 2, 28)", "1"),
      Show("date_inc_year(date_create_date(2024, 2, 29), -4) == date_create_date(2020, 2, 29)", "1"),
      // 29 December 1899 06:00 plus a month is 29 January 1900 06:00.
      Show("date_inc_month(-1.25, 1)", "30.25"),
      Show("date_inc_month(date_create_date(1900, 1, 29) + 0.25, -1)", "-1.25"),
      // Beyond the years 1 to 9999 there is no date.
      Show("date_inc_year(date_create_date(9999, 1, 1), 1)", "0"),
      Show("date_inc_month(date_create_date(2000, 1, 1), 100000000000)", "0"),
      Show("date_inc_week(10, 2)", "24"),
      Show("date_inc_day(10, -3)", "7"),
      Show("date_inc_day(10, 1.5)", "12"),
      Show("date_inc_hour(0, 6)", "0.25"),
      Show("date_inc_minute(0, 720)", "0.50"),
      Show("date_inc_second(0, 43200)", "0.50"),
      Show("date_year_span(0, 365.25)", "1"),
      Show("date_month_span(30.4375, 0)", "1"),
      Show("date_week_span(14, 0)", "2"),
      Show("date_day_span(1, 3.5)", "2.50"),
      Show("date_hour_span(0, 0.5)", "12"),
      Show("date_minute_span(0, 0.5)", "720"),
      Show("date_second_span(0, 0.5)", "43200"),
      Show("date_compare_datetime(10, 10 + 1 / 172800000)", "0"),
      Show("date_compare_datetime(10, 10 + 1 / 43200000)", "-1"),
      Show("date_compare_datetime(11, 10)", "1"),
      Show("date_compare_date(10.2, 10.9)", "0"),
      Show("date_compare_date(10.9, 11.1)", "-1"),
      Show("date_compare_date(12, 11.1)", "1"),
      Show("date_compare_time(10.25, 11.25)", "0"),
      Show("date_compare_time(10.5, 3.25)", "1"),
      Show("date_compare_time(3.25, 10.5)", "-1"),
      // Before 1899 the time of day is the fraction's size: 06:00 comes before 12:00.
      Show("date_compare_time(-1.25, -1.5)", "-1"),
      Show("date_date_of(10.75)", "10"),
      Show("date_time_of(10.75)", "0.75"),
      Show("date_date_of(-1.25)", "-1"),
      Show("date_time_of(-1.25)", "-0.25"),
  });
}

// The current date is a whole number, so subtracting 0.0001 lands on the previous day and adding 1
// lands on the next day, and neither counts as today.
TEST(Dates, NowIsLocalTime) {
  CheckCases({
      Show("date_is_today(date_current_datetime())", "1"),
      Show("date_is_today(date_current_date())", "1"),
      Show("date_is_today(date_current_date() - 0.0001)", "0"),
      Show("date_is_today(date_current_date() + 1)", "0"),
      Show("date_current_date() == floor(date_current_date())", "1"),
      Show("date_current_time() >= 0 && date_current_time() < 1", "1"),
      Show("abs(date_current_datetime() - date_current_date() - date_current_time()) < 0.0001", "1"),
  });
  // RunProgram is called directly here rather than through CheckCases, so the script state is
  // reset by hand first.
  ResetScriptState();
  // The C library reads the local time before the program runs; this gives the calendar parts that
  // the script's date_current_datetime is compared against.
  time_t t = time(nullptr);
  tm lt{};
  localtime_r(&t, &lt);
  Outcome o = RunProgram(
      "d = date_current_datetime();"
      "show_debug_message(string(date_get_year(d)) + ' ' + string(date_get_month(d)) + ' ' +"
      "string(date_get_day(d)) + ' ' + string(date_get_hour(d)))");
  // tm counts years from 1900 and months from 0, hence the + 1900 and + 1 to line up with the
  // script's calendar parts.
  EXPECT_EQ(o.output, std::to_string(lt.tm_year + 1900) + " " + std::to_string(lt.tm_mon + 1) + " " +
                          std::to_string(lt.tm_mday) + " " + std::to_string(lt.tm_hour) + "\n");
}

}  // namespace
}  // namespace kv::test
