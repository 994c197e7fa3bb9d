// Feeds arbitrary bytes to the log-line parser as one line, in every
// format. A record must point inside the line and hold a three-digit
// status.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/parse/LogParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The parser's contract: a line holds no line end.
  const char* line = reinterpret_cast<const char*>(data);
  if (std::memchr(line, '\n', size) != nullptr) return 0;
  static const LineFormat formats[] = {LineFormat::Named(LogFormat::kAuto), LineFormat::Named(LogFormat::kCommon),
                                       LineFormat::Named(LogFormat::kCombined), LineFormat::Named(LogFormat::kVhost)};
  for (const LineFormat& format : formats) {
    LogRecord record;
    if (ParseLogLine(line, size, format, record) != nullptr) continue;
    if (record.status < 0 || record.status > 999) std::abort();
    if (record.urlLength < 0 || record.url < line || record.url + record.urlLength > line + size) std::abort();
  }
  return 0;
}
