// Time stamps as the host writes them.
#pragma once

#include <chrono>
#include <string>

namespace qv {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// RFC 3339 in UTC with the offset "+00:00": no fraction when the nanoseconds
// are zero, else 3, 6 or 9 digits (the fewest that are exact).
std::string to_rfc3339(SystemTime t);

// The current time, to the clock's resolution.
SystemTime now_utc();

// Shorthand for to_rfc3339(now_utc()).
std::string now_rfc3339();

// `t` as UTC calendar time written with a strftime format ("%Y%m%d-%H%M%S");
// at most 63 bytes of output.
std::string format_utc(SystemTime t, const char* format);

}  // namespace qv
