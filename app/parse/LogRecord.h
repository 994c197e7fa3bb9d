#ifndef TARNWELL_APP_PARSE_LOGRECORD_H_
#define TARNWELL_APP_PARSE_LOGRECORD_H_

#include <cstdint>

// What the run takes from one log line. It copies nothing: its texts
// point into the line (or, for JSON, into the parser's buffer of the
// batch), valid as long as the batch is.
struct LogRecord {
  int status = 0;
  // The request target of "METHOD TARGET PROTOCOL"; the whole request text,
  // as logged, when it has not that shape (junk that servers answer with 400).
  // Escapes the server wrote (\" and \xHH) are kept as they are.
  const char* url = nullptr;
  int urlLength = 0;
  // A query logged apart from the URL's path (W3C's cs-uri-query): the
  // URL is then `url`, "?" and this. Null and 0 for others.
  const char* query = nullptr;
  int queryLength = 0;
  // Seconds since 1970 (UTC) of the record's time, when it has one.
  std::int64_t time = 0;
  bool hasTime = false;
  std::int32_t zone = 0;  // the time's zone as logged, in seconds east of UTC
  // The referrer of a line that has one ("-" is none); null and 0 for others.
  const char* referrer = nullptr;
  int referrerLength = 0;
  // The user agent of a line that has one ("-" is none); null and 0 for
  // others. `agentPlusBlanks`: its blanks are logged as "+" (W3C logs).
  const char* agent = nullptr;
  int agentLength = 0;
  bool agentPlusBlanks = false;
  // The virtual host of a line that names one; null and 0 for others.
  const char* vhost = nullptr;
  int vhostLength = 0;
};

#endif  // TARNWELL_APP_PARSE_LOGRECORD_H_
