#include "app/run/RunMessages.h"

#include <fstream>

#include "app/common/Wording.h"
#include "app/files/FileIO.h"

// What the run counted, in words that cannot be misread: "874 error hits
// in 10,000 requests, 333 URLs (1 input, 10,000 lines read, 0 lines
// skipped)", and with a state what the report holds of all runs.
std::string ClosingLine(const PageContent& page) {
  const RunTotals& run = page.run;
  const std::uint64_t urls = page.tables.empty() ? 0 : page.tables[0].rows;
  std::string line = Grouped(run.errorHits) + (run.errorHits == 1 ? " error hit in " : " error hits in ") +
                     Grouped(run.records) + (run.records == 1 ? " request" : " requests");
  if (!page.accumulated) line += ", " + Grouped(urls) + (urls == 1 ? " URL" : " URLs");
  line += " (" + Grouped(run.inputs) + (run.inputs == 1 ? " input, " : " inputs, ") + Grouped(run.lines) +
          " lines read, " + Grouped(run.skipped) + " lines skipped)";
  if (page.accumulated && !page.tables.empty()) {
    const std::uint64_t hits = page.tables[0].hits;
    line += "; the report holds " + Grouped(urls) + (urls == 1 ? " URL" : " URLs") + " with " + Grouped(hits) +
            (hits == 1 ? " error hit" : " error hits") + " of all runs";
  }
  return line;
}

// All that the process read (the kernel's count, /proc/self/io), or
// "unknown".
std::string BytesReadByTheProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return std::to_string(value);
  }
  return "unknown";
}

void PrintTimings(std::ostream& err, const PhaseClock& clock, std::uint64_t inputBytes) {
  err << "tarnwell: timings: " << clock.laps() << "; peak memory " << PeakMemoryMiB() << " MiB; "
      << inputBytes << " bytes of input read, " << BytesReadByTheProcess() << " bytes read in all\n";
}
