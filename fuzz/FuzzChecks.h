#ifndef TARNWELL_FUZZ_FUZZCHECKS_H_
#define TARNWELL_FUZZ_FUZZCHECKS_H_

#include <cstdlib>
#include <string>

#include "app/parse/LogRecord.h"

// What every parser's record must hold, whatever the line: a status of
// three digits, and texts that lie inside the line. Aborts otherwise.
inline void CheckRecord(const LogRecord& r, const char* line, std::size_t size) {
  const auto inside = [line, size](const char* p, int n) {
    return n >= 0 && (n == 0 || (p != nullptr && p >= line && p + n <= line + size));
  };
  if (r.status < 0 || r.status > 999) std::abort();
  if (!inside(r.url, r.urlLength) || r.url == nullptr) std::abort();
  if (!inside(r.vhost, r.vhostLength) || !inside(r.query, r.queryLength)) std::abort();
}

// The input as a chunk holds a line: with bytes after it that a parser
// may read (JSON lines are parsed where they lie).
inline std::string Padded(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size) + std::string(64, '\0');
}

#endif  // TARNWELL_FUZZ_FUZZCHECKS_H_
