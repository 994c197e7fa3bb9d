#ifndef TARNWELL_BENCH_FROZENPARSER_H_
#define TARNWELL_BENCH_FROZENPARSER_H_

#include <cstddef>

#include "app/parse/LogParser.h"

namespace frozen {

// The former hand-written parser of the named formats (kAuto, kCommon,
// kCombined, kVhost), as a speed peer.
const char* ParseLine(const char* line, std::size_t length, FormatKind format, LogRecord& record);

}  // namespace frozen

#endif  // TARNWELL_BENCH_FROZENPARSER_H_
