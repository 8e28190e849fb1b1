// Time stamps as the host writes them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qv {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// RFC 3339 in UTC with the offset "+00:00": no fraction when the nanoseconds
// are zero, else 3, 6 or 9 digits (the fewest that are exact).
std::string to_rfc3339(SystemTime t);

// The current time, to the clock's resolution.
SystemTime now_utc();

// Shorthand for to_rfc3339(now_utc()).
std::string now_rfc3339();

// True for a time written in RFC 3339's date-time form, as the host and the
// interface write times: "2026-03-12T09:30:00Z", with an optional fraction
// of 1 to 9 digits and "Z" or an offset such as "+08:00"; the date and the
// time of day must exist (a leap second is allowed).
bool is_rfc3339_time(std::string_view text);

// `t` as UTC calendar time written with a strftime format ("%Y%m%d-%H%M%S");
// at most 63 bytes of output.
std::string format_utc(SystemTime t, const char* format);

}  // namespace qv
