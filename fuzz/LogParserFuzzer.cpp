// Feeds arbitrary bytes to the log-line parser as one line, in every
// named format (auto reads a line that starts with "{" as JSON). A record
// must point inside the line and hold a three-digit status.

#include <cstdint>
#include <cstring>

#include "app/parse/LogParser.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The parser's contract: a line holds no line end.
  if (std::memchr(data, '\n', size) != nullptr) return 0;
  const std::string padded = Padded(data, size);
  static const LineFormat formats[] = {LineFormat::Named(FormatKind::kAuto), LineFormat::Named(FormatKind::kCommon),
                                       LineFormat::Named(FormatKind::kCombined), LineFormat::Named(FormatKind::kVhost),
                                       LineFormat::Named(FormatKind::kJson)};
  for (const LineFormat& format : formats) {
    LogRecord record;
    if (ParseLogLine(padded.data(), size, format, record) == nullptr) CheckRecord(record, padded.data(), size);
  }
  return 0;
}
