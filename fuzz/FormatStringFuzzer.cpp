// Feeds arbitrary bytes to the format-string compiler: the input's first
// line is an nginx or Apache format string, its other lines log lines read
// with it. A string is refused with a UsageError or compiles; every record
// a compiled layout gives lies inside its line.

#include <cstdint>
#include <string>

#include "app/common/UsageError.h"
#include "app/parse/LogParser.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t firstEnd = input.find('\n');
  LineFormat format = LineFormat::Named(FormatKind::kAuto);
  try {
    format = LineFormat::Custom(input.substr(0, firstEnd));
  } catch (const UsageError&) {
    return 0;
  }
  for (std::size_t at = firstEnd; at != std::string::npos && at < input.size();) {
    const std::size_t start = at + 1;
    at = input.find('\n', start);
    const std::string line = input.substr(start, at == std::string::npos ? std::string::npos : at - start);
    LogRecord record;
    if (format.Parse(line.data(), line.size(), record) == nullptr) CheckRecord(record, line.data(), line.size());
  }
  return 0;
}
