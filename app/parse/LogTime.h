#ifndef TARNWELL_APP_PARSE_LOGTIME_H_
#define TARNWELL_APP_PARSE_LOGTIME_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The ways access logs write a request's time, each read into seconds
// since 1970 (UTC). Each takes the field's bytes, exactly: a log time is
// never guessed, and a time of the right shape that names no instant (30
// February, a zone +2400) is not moved to a nearby one.
//
// Every time read lies from 1970-01-01 00:00:00 to 9999-12-31 23:59:59,
// both as logged and in UTC, so that each day of it is written with four
// digits of a year. The parsers are pure functions: any thread may call
// them.

// What reading a time's text found.
enum class TimeRead : std::uint8_t {
  kRead,        // a time, in `seconds`
  kMalformed,   // not a time of this shape at all
  kNoSuchDate,  // no such month, or no such day in its month
  kNoSuchTime,  // an hour past 23, a minute past 59, a second past 60
  kNoSuchZone,  // an offset of 24 hours or more, or 60 minutes or more
  kOutOfYears,  // before 1970 or after 9999
};

// Why a time read as `read` names no instant, as a skipped line's reason
// or an option's refusal says it: a constant text. REQUIRES: `read` is
// neither kRead nor kMalformed.
const char* TimeReason(TimeRead read);

// "10/Oct/2000:13:55:36 -0700", as Apache's %t and nginx's $time_local
// write it (without the brackets).
// Each also gives, where `zone` is set, the zone the time was written in,
// in seconds east of UTC (0 for a time without one).
TimeRead ParseLogTime(const char* text, std::size_t length, std::int64_t& seconds, std::int32_t* zone = nullptr);

// ISO 8601 as nginx's $time_iso8601 and JSON logs write it:
// "2000-10-10T13:55:36-07:00", with "Z" or "+0000" for the zone, an
// optional fraction of a second, and, for W3C logs, "2000-10-10 13:55:36"
// in UTC.
TimeRead ParseIsoTime(const char* text, std::size_t length, std::int64_t& seconds, std::int32_t* zone = nullptr);

// Seconds since 1970 with an optional fraction ("1703239200.123", nginx's
// $msec), or, with `scale` 1000 or 1000000, whole milli- or microseconds.
TimeRead ParseEpochTime(const char* text, std::size_t length, std::int64_t scale, std::int64_t& seconds);

// A time written by strftime with `format` (Apache's %{FORMAT}t), for the
// conversions %Y %m %d %e %H %M %S %T %F %b %z %y %% and literal bytes,
// each of which writes a known number of bytes.
// SupportedStrftime tells whether a format uses only those and gives a
// whole date and time of day; otherwise `unsupported` names the first
// conversion it does not read, or is empty for a format that reads them
// all but lacks a part of the date or the time.
TimeRead ParseStrftimeTime(const std::string& format, const char* text, std::size_t length, std::int64_t& seconds,
                           std::int32_t* zone = nullptr);
bool SupportedStrftime(const std::string& format, std::string& unsupported);

// How many bytes of `text` a time written with `format` takes, where the
// text goes on after it (a time with blanks in it, as "%F %T" writes it,
// before the rest of a line); 0 when the text does not start as the format
// writes. The digits are not checked against the calendar: that is
// ParseStrftimeTime's.
std::size_t StrftimeLength(const std::string& format, const char* text, std::size_t length);

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

#endif  // TARNWELL_APP_PARSE_LOGTIME_H_
