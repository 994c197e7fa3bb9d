// Feeds arbitrary bytes to the JSON line reader as one line, with the
// default paths and with paths of the user's (--field) that lead into
// nested objects. A record must point inside the line and hold a
// three-digit status.

#include <cstdint>
#include <cstring>

#include "app/parse/JsonLine.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (std::memchr(data, '\n', size) != nullptr) return 0;
  const std::string padded = Padded(data, size);
  static const JsonFields defaults;
  static const JsonFields mapped = [] {
    JsonFields f;
    f.Map("url", "a.b.c");
    f.Map("status", "a.s");
    f.Map("host", "h");
    f.Map("time", "a.b.t");
    return f;
  }();
  for (const JsonFields* fields : {&defaults, &mapped}) {
    LogRecord record;
    if (fields->Parse(padded.data(), size, record) == nullptr) CheckRecord(record, padded.data(), size);
  }
  return 0;
}
