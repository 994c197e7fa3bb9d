#ifndef TARNWELL_APP_RUN_RUNMESSAGES_H_
#define TARNWELL_APP_RUN_RUNMESSAGES_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "app/output/ReportPage.h"
#include "app/run/PhaseClock.h"

// What a run tells on the terminal when it ends.

// What the run counted, in words that cannot be misread, the failures
// first: "220 failures (208 4xx, 12 5xx) and 654 other responses above 200
// in 10,000 requests, 333 status and URL rows (1 input, 10,000 lines read,
// 0 lines skipped)", with the inputs that could not be opened ("1 input, 1
// missing") and the requests outside --since/--until apart, and with a
// state what the report holds of all runs.
std::string ClosingLine(const PageContent& page);

// All that the process read (the kernel's count, /proc/self/io), or
// "unknown".
std::string BytesReadByTheProcess();

// The phases' wall times, the peak memory and the bytes read, for --timings.
void PrintTimings(std::ostream& err, const PhaseClock& clock, std::uint64_t inputBytes);

#endif  // TARNWELL_APP_RUN_RUNMESSAGES_H_
