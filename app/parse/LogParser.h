#ifndef TARNWELL_APP_PARSE_LOGPARSER_H_
#define TARNWELL_APP_PARSE_LOGPARSER_H_

#include <cstddef>
#include <cstdint>

// Parses one access-log line of the Common or Combined Log Format (the
// Apache and nginx defaults), optionally with a leading virtual-host field:
//
//   [vhost] host ident user [10/Oct/2000:13:55:36 -0700] "GET /a HTTP/1.1" 404 123 ["referer" "agent"]
//
// The parser copies nothing: the URL it gives points into the line.
// Thread-safe: it keeps no state between lines.
enum class LogFormat {
  kAuto,      // any of the below, told apart line by line
  kCommon,    // ends after the byte count
  kCombined,  // referer and user agent follow, each quoted
  kVhost,     // a virtual-host field first, then Combined or Common
};

struct LogRecord {
  int status = 0;
  // The request target of "METHOD TARGET PROTOCOL"; the whole request text,
  // as logged, when it has not that shape (junk that servers answer with 400).
  // Escapes the server wrote (\" and \xHH) are kept as they are.
  const char* url = nullptr;
  int urlLength = 0;
  // Seconds since 1970 (UTC) of the record's time.
  std::int64_t time = 0;
  // The virtual host of a line that has one (the first of four fields
  // before the time), pointing into the line; null and 0 for others.
  const char* vhost = nullptr;
  int vhostLength = 0;
};

// Returns null when the line is a record, with `record` filled; otherwise the
// reason it is malformed (a constant text), and `record` is unspecified.
// REQUIRES: the line holds no line end.
const char* ParseLogLine(const char* line, std::size_t length, LogFormat format, LogRecord& record);

// Parses "10/Oct/2000:13:55:36 -0700" into seconds since 1970 (UTC).
bool ParseLogTime(const char* text, std::size_t length, std::int64_t& seconds);

#endif  // TARNWELL_APP_PARSE_LOGPARSER_H_
