/*
 * Turns the text of a log time into seconds since 1970 by way of broken-down civil parts. The
 * fixed-shape parsers check length and separators first, then read digits at known offsets; the
 * strftime one walks the format and the text side by side. They fill a Civil, whose Seconds checks
 * the calendar, clock and zone before DaysFromCivil supplies the day count. Epoch times skip
 * Civil, being a count already. StrftimeLength runs the same walk as ParseStrftimeTime, so the two
 * agree on where a time ends. A format should pass SupportedStrftime first, since a conversion the
 * walk does not know fails on every text.
 */
#include "app/parse/LogTime.h"

#include <cstring>

namespace {

// Takes no sign or blank, so -1 can only mean a byte that was not a digit. The caller makes sure
// that `n` bytes are there.
int Digits(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// Counts from 0, so callers add 1 for a calendar month. Case matters, and the step of 3 keeps a
// match from straddling two names.
int MonthIndex(const char* p) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m) {
    if (std::memcmp(p, kMonths + 3 * m, 3) == 0) return m;
  }
  return -1;
}

// The last second a time may name: 9999-12-31 23:59:59 UTC.
const std::int64_t kLastSecond = 253402300799;

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` indexes the table, so it must be 1 to 12; Seconds tests that earlier in the same
// condition.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// A civil time's parts as a log writes them; -1 for a part that was not
// digits. Seconds checks them against the calendar and the clock.
struct Civil {
  // The date starts at -1, so a part that was never read makes the time malformed. The time of day
  // starts at 0, so a format without %S reads as second 0.
  int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0;
  int zoneSign = 1, zoneHours = 0, zoneMinutes = 0;  // east of UTC

  // Writes `out` and `zoneOut` only on kRead; a refused time leaves the caller's values as they
  // were.
  TimeRead Seconds(std::int64_t& out, std::int32_t* zoneOut) const {
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || zoneHours < 0 || zoneMinutes < 0) {
      return TimeRead::kMalformed;
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return TimeRead::kNoSuchDate;
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (hour > 23 || minute > 59 || second > 60) return TimeRead::kNoSuchTime;
    if (zoneHours > 23 || zoneMinutes > 59) return TimeRead::kNoSuchZone;
    const std::int64_t zone = (zoneHours * 60 + zoneMinutes) * 60 * zoneSign;
    // A local time east of UTC is ahead of it, so the zone is subtracted: 13:55:36 -0700 has zone
    // -25200 and becomes 20:55:36 UTC.
    const std::int64_t utc = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zone;
    // Both the logged year and the UTC instant must fit: 1969-12-31 23:00 -0200 is already 1970 in
    // UTC, yet is refused for its year.
    if (year < 1970 || year > 9999 || utc < 0 || utc > kLastSecond) return TimeRead::kOutOfYears;
    out = utc;
    if (zoneOut != nullptr) *zoneOut = static_cast<std::int32_t>(zone);
    return TimeRead::kRead;
  }
};

// "+hh:mm", "+hhmm", "-…" or "Z" at `p`, `n` bytes, into `civil`; false
// for anything else. The digits' ranges are Civil::Seconds's.
bool Zone(const char* p, std::size_t n, Civil& civil) {
  if (n == 1 && *p == 'Z') return true;
  if ((n != 5 && n != 6) || (*p != '+' && *p != '-') || (n == 6 && p[3] != ':')) return false;
  civil.zoneSign = *p == '-' ? -1 : 1;
  civil.zoneHours = Digits(p + 1, 2);
  // Counted from the end, so the minutes are found with or without the colon.
  civil.zoneMinutes = Digits(p + n - 2, 2);
  return civil.zoneHours >= 0 && civil.zoneMinutes >= 0;
}

// Skips ".digits" at `p`, if there; the new position.
std::size_t Fraction(const char* t, std::size_t at, std::size_t n) {
  if (at >= n || t[at] != '.') return at;
  std::size_t end = at + 1;
  while (end < n && t[end] >= '0' && t[end] <= '9') ++end;
  // A dot with no digit after it is not a fraction; the position stays on the dot, and the callers
  // then find text left over and refuse it.
  return end > at + 1 ? end : at;
}

// One strftime conversion of `c` at text[at]; false when the text is not one.
bool Conversion(char c, const char* t, std::size_t n, std::size_t& at, Civil& civil) {
  // Reads exactly `width` digits and moves `at` past them. After a failure `at` and `out` are of
  // no use, as the whole read is given up.
  const auto number = [&](int width, int& out) {
    if (at + static_cast<std::size_t>(width) > n) return false;
    out = Digits(t + at, width);
    at += static_cast<std::size_t>(width);
    return out >= 0;
  };
  switch (c) {
    case 'Y':
      return number(4, civil.year);
    case 'y':
      if (!number(2, civil.year)) return false;
      // The century is split as POSIX does: 68 is 2068 and 69 is 1969, which Seconds then refuses
      // as before 1970.
      civil.year += civil.year < 69 ? 2000 : 1900;
      return true;
    case 'm':
      return number(2, civil.month);
    case 'd':
      return number(2, civil.day);
    case 'e':
      if (at < n && t[at] == ' ') ++at;
      if (at + 1 < n && t[at + 1] >= '0' && t[at + 1] <= '9') return number(2, civil.day);
      return number(1, civil.day);
    case 'H':
      return number(2, civil.hour);
    case 'M':
      return number(2, civil.minute);
    case 'S':
      return number(2, civil.second);
    case 'b':
      if (at + 3 > n || (civil.month = MonthIndex(t + at) + 1) < 1) return false;
      at += 3;
      return true;
    case 'z': {
      // Five bytes are "+hhmm". With fewer left, or at a "Z", one byte is tried, and Zone takes
      // only "Z" at that length.
      const std::size_t width = at + 5 <= n && at < n && t[at] != 'Z' ? 5 : 1;
      if (at + width > n || !Zone(t + at, width, civil)) return false;
      at += width;
      return true;
    }
  }
  return false;
}

// Reads the text at its start as `format` writes, into `civil`; `at` is
// then where the time ends. False when the text is not as it writes.
bool Strftime(const std::string& format, const char* t, std::size_t n, Civil& civil, std::size_t& at) {
  at = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    // A lone "%" at the end of the format stands for itself.
    if (format[f] != '%' || f + 1 == format.size()) {
      if (at >= n || t[at++] != format[f]) return false;
      continue;
    }
    const char c = format[++f];
    if (c == '%') {
      if (at >= n || t[at++] != '%') return false;
    } else if (c == 'T' || c == 'F') {
      const std::string expanded = c == 'T' ? "%H:%M:%S" : "%Y-%m-%d";
      // Each step covers one conversion and the separator after it, "%H:" being three bytes; the
      // last conversion has no separator.
      for (std::size_t e = 0; e < expanded.size(); e += 3) {
        if (!Conversion(expanded[e + 1], t, n, at, civil)) return false;
        if (e + 2 < expanded.size() && (at >= n || t[at++] != expanded[e + 2])) return false;
      }
    } else if (!Conversion(c, t, n, at, civil)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so that a leap day falls at the end of its year: January and
  // February belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The shift by 399 makes the division round down for
  // negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // The day of the March-based year, from 0. For 10 October the month is 7, (153 * 7 + 2) / 5
  // gives 214 days before it, and the day adds 9: 223.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 on this count, so that date gives 0.
  return era * 146097 + doe - 719468;
}

const char* TimeReason(TimeRead read) {
  switch (read) {
    case TimeRead::kNoSuchDate:
      return "the date does not exist";
    case TimeRead::kNoSuchTime:
      return "the time of day does not exist";
    case TimeRead::kNoSuchZone:
      return "the zone offset is not from -23:59 to +23:59";
    case TimeRead::kOutOfYears:
      return "the time is before 1970 or after 9999";
    case TimeRead::kRead:
    case TimeRead::kMalformed:
      break;
  }
  return "the time is not one";
}

TimeRead ParseLogTime(const char* t, std::size_t n, std::int64_t& seconds, std::int32_t* zone) {
  // 10/Oct/2000:13:55:36 -0700
  if (n != 26 || t[2] != '/' || t[6] != '/' || t[11] != ':' || t[14] != ':' || t[17] != ':' || t[20] != ' ') {
    return TimeRead::kMalformed;
  }
  Civil c;
  c.day = Digits(t, 2);
  const int month = MonthIndex(t + 3);
  c.month = month < 0 ? -1 : month + 1;
  c.year = Digits(t + 7, 4);
  c.hour = Digits(t + 12, 2);
  c.minute = Digits(t + 15, 2);
  c.second = Digits(t + 18, 2);
  if (!Zone(t + 21, 5, c)) return TimeRead::kMalformed;
  return c.Seconds(seconds, zone);
}

TimeRead ParseIsoTime(const char* t, std::size_t n, std::int64_t& seconds, std::int32_t* zone) {
  // 2000-10-10T13:55:36[.fff](Z|+hh:mm|+hhmm), or "2000-10-10 13:55:36" in UTC
  if (n < 19 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':') {
    return TimeRead::kMalformed;
  }
  Civil c;
  c.year = Digits(t, 4);
  c.month = Digits(t + 5, 2);
  c.day = Digits(t + 8, 2);
  c.hour = Digits(t + 11, 2);
  c.minute = Digits(t + 14, 2);
  c.second = Digits(t + 17, 2);
  const std::size_t at = Fraction(t, 19, n);
  // With nothing after the seconds or their fraction, the zone stays 0 and the time is taken as
  // UTC.
  if (at != n && !Zone(t + at, n - at, c)) return TimeRead::kMalformed;
  return c.Seconds(seconds, zone);
}

TimeRead ParseEpochTime(const char* t, std::size_t n, std::int64_t scale, std::int64_t& seconds) {
  std::size_t at = 0;
  std::int64_t whole = 0;
  while (at < n && t[at] >= '0' && t[at] <= '9') {
    // Past the last second, more digits only make it later.
    if (whole <= kLastSecond * scale) whole = whole * 10 + (t[at] - '0');
    ++at;
  }
  // Only whole seconds may carry a fraction, which is checked and dropped; at another scale a dot
  // is malformed.
  if (at == 0 || (scale == 1 ? Fraction(t, at, n) : at) != n) return TimeRead::kMalformed;
  if (whole / scale > kLastSecond) return TimeRead::kOutOfYears;
  seconds = whole / scale;
  return TimeRead::kRead;
}

TimeRead ParseStrftimeTime(const std::string& format, const char* t, std::size_t n, std::int64_t& seconds,
                           std::int32_t* zone) {
  Civil civil;
  std::size_t at = 0;
  if (!Strftime(format, t, n, civil, at) || at != n) return TimeRead::kMalformed;
  return civil.Seconds(seconds, zone);
}

std::size_t StrftimeLength(const std::string& format, const char* t, std::size_t n) {
  Civil civil;
  std::size_t at = 0;
  // On a mismatch `at` is merely where the walk stopped, so 0 is given instead.
  return Strftime(format, t, n, civil, at) ? at : 0;
}

bool SupportedStrftime(const std::string& format, std::string& unsupported) {
  std::string seen;
  for (std::size_t f = 0; f + 1 < format.size(); ++f) {
    if (format[f] != '%') continue;
    const char c = format[++f];
    if (std::strchr("YmdeHMSTFbzy%", c) == nullptr) {
      unsupported = std::string("%") + c;
      return false;
    }
    // %F and %T count as the parts they expand to, so that the check below sees single parts only.
    seen += c == 'F' ? "Ymd" : c == 'T' ? "HM" : std::string(1, c);
  }
  const auto has = [&seen](const char* any) { return seen.find_first_of(any) != std::string::npos; };
  // Seconds and the zone are not required; left out, they read as 0.
  if (!has("Yy") || !has("mb") || !has("de") || !has("H") || !has("M")) {
    unsupported.clear();
    return false;
  }
  return true;
}
