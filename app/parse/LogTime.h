#ifndef TARNWELL_APP_PARSE_LOGTIME_H_
#define TARNWELL_APP_PARSE_LOGTIME_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The ways access logs write a request's time, each read into seconds
// since 1970 (UTC). Each takes the field's bytes, exactly, and is false
// for anything else: a log time is never guessed.

// "10/Oct/2000:13:55:36 -0700", as Apache's %t and nginx's $time_local
// write it (without the brackets).
// Each also gives, where `zone` is set, the zone the time was written in,
// in seconds east of UTC (0 for a time without one).
bool ParseLogTime(const char* text, std::size_t length, std::int64_t& seconds, std::int32_t* zone = nullptr);

// ISO 8601 as nginx's $time_iso8601 and JSON logs write it:
// "2000-10-10T13:55:36-07:00", with "Z" or "+0000" for the zone, an
// optional fraction of a second, and, for W3C logs, "2000-10-10 13:55:36"
// in UTC.
bool ParseIsoTime(const char* text, std::size_t length, std::int64_t& seconds, std::int32_t* zone = nullptr);

// Seconds since 1970 with an optional fraction ("1703239200.123", nginx's
// $msec), or, with `scale` 1000 or 1000000, whole milli- or microseconds.
bool ParseEpochTime(const char* text, std::size_t length, std::int64_t scale, std::int64_t& seconds);

// A time written by strftime with `format` (Apache's %{FORMAT}t), for the
// conversions %Y %m %d %e %H %M %S %T %F %b %z %y %% and literal bytes.
// SupportedStrftime tells whether a format uses only those, and names the
// first one it does not otherwise.
bool ParseStrftimeTime(const std::string& format, const char* text, std::size_t length, std::int64_t& seconds,
                       std::int32_t* zone = nullptr);
bool SupportedStrftime(const std::string& format, std::string& unsupported);

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

#endif  // TARNWELL_APP_PARSE_LOGTIME_H_
