/*
 * Turns nanosecond timestamps into UTC text and checks whether given text is a well-formed RFC
 * 3339 time. Both formatters break the time down with gmtime_r into a local struct, so the
 * process's time zone has no effect and no static buffer is shared. The checker parses fields
 * through digits_at and only answers yes or no; it yields no time value.
 */
#include "common/time_util.h"

#include <time.h>

#include <cstdio>
#include <ctime>

namespace qv {

std::string to_rfc3339(SystemTime t) {
  using namespace std::chrono;
  auto ns_total = t.time_since_epoch().count();
  int64_t secs = ns_total / 1'000'000'000;
  int64_t nanos = ns_total % 1'000'000'000;
  // Division truncates towards zero, so times before 1970 leave a negative remainder. One
  // nanosecond before the epoch gives 0 and -1, which becomes second -1 with 999,999,999
  // nanoseconds.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  time_t tt = static_cast<time_t>(secs);
  struct tm tm {};
  gmtime_r(&tt, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  if (nanos != 0) {
    // Picks the shortest of 3, 6 or 9 digits that loses nothing: 500,000,000 gives ".500", 250,000
    // gives ".000250" and 1,500 gives ".000001500". A whole second has no fraction.
    if (nanos % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    }
    out += buf;
  }
  out += "+00:00";
  return out;
}

SystemTime now_utc() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return SystemTime(
      std::chrono::nanoseconds(static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
}

std::string now_rfc3339() {
  return to_rfc3339(now_utc());
}

std::string format_utc(SystemTime t, const char* format) {
  // to_time_t takes the system clock's own duration, which may be coarser than nanoseconds, hence
  // the cast.
  time_t tt = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  struct tm tm {};
  gmtime_r(&tt, &tm);
  char buf[64];
  // strftime returns 0 when the result and its terminator do not fit in the buffer, so such a
  // format yields an empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

namespace {

// The number of `width` digits at `at` of `text`, or -1.
int digits_at(std::string_view text, size_t at, size_t width) {
  if (at + width > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool is_rfc3339_time(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  const int year = digits_at(text, 0, 4);
  const int month = digits_at(text, 5, 2);
  const int day = digits_at(text, 8, 2);
  const int hour = digits_at(text, 11, 2);
  const int minute = digits_at(text, 14, 2);
  const int second = digits_at(text, 17, 2);
  // The order protects the indexing: `second` is non-negative only when the text has at least 19
  // characters, so the separators are read after that is known. Second 60 is allowed for leap
  // seconds.
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60 || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is already known to be 1 to 12, so the index is in range. February 29 passes for
  // 2000 but not for 2100.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    size_t digits = 0;
    while (at + 1 + digits < text.size() && text[at + 1 + digits] >= '0' &&
           text[at + 1 + digits] <= '9') {
      ++digits;
    }
    if (digits < 1 || digits > 9) return false;
    at += 1 + digits;
  }
  const std::string_view zone = text.substr(at);
  if (zone == "Z") return true;
  // The offset is mandatory: text that ends after the seconds or fraction leaves an empty zone and
  // fails the size test, which also guards the indexing after it.
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return false;
  const int zone_hour = digits_at(zone, 1, 2);
  const int zone_minute = digits_at(zone, 4, 2);
  return zone_hour >= 0 && zone_hour <= 23 && zone_minute >= 0 && zone_minute <= 59;
}

}  // namespace qv
