/*
 * Supplies the system clock truncated to microseconds, converts time points to and from one
 * fixed-width UTC text form, and gives whole Unix seconds. parse_time accepts only 27-character
 * text with separators in fixed places and range-checks the date and time of day.
 */
#include "common/clock.hpp"

#include <charconv>
#include <cstdio>

namespace solva {

Clock system_clock() {
  return [] { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); };
}

std::string format_time(TimePoint time) {
  using namespace std::chrono;
  // floor rather than a cast keeps times before 1970 on the right day, because the time of day
  // then stays non-negative.
  auto days = floor<std::chrono::days>(time);
  year_month_day date{days};
  auto since_midnight = time - days;
  auto h = duration_cast<hours>(since_midnight);
  auto m = duration_cast<minutes>(since_midnight - h);
  auto s = duration_cast<seconds>(since_midnight - h - m);
  // The remainder is 0 to 999999 microseconds, so %06lld always prints six digits.
  auto us = since_midnight - h - m - s;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(h.count()),
                static_cast<int>(m.count()), static_cast<int>(s.count()), static_cast<long long>(us.count()));
  return text;
}

std::optional<TimePoint> parse_time(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS.ffffffZ
  if (text.size() != 27 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[26] != 'Z')
    return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length, long long& out) {
    auto first = text.data() + at;
    auto [end, error] = std::from_chars(first, first + length, out);
    // The whole field must parse, so a month written "1a" fails.
    return error == std::errc{} && end == first + length;
  };
  long long y, mo, d, h, mi, s, us;
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
      !number(17, 2, s) || !number(20, 6, us))
    return std::nullopt;
  using namespace std::chrono;
  year_month_day date{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // date.ok rejects days past the month's end, such as 2026-02-30. Seconds stop at 59, so a leap
  // second of 60 is refused.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return TimePoint{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us};
}

std::int64_t unix_seconds(TimePoint time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace solva
