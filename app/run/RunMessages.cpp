#include "app/run/RunMessages.h"

#include <fstream>

#include "app/common/Wording.h"
#include "app/files/FileIO.h"

namespace {

// The run's responses above 200, the failures first, each class of them
// apart: "220 failures (208 4xx, 12 5xx) and 654 other responses above
// 200". The rest are redirects and other successes, which no operator
// takes for an error.
std::string Responses(const RunTotals& run) {
  const std::uint64_t clientErrors = run.HitsBetween(400, 499), serverErrors = run.HitsBetween(500, 599);
  const std::uint64_t failures = clientErrors + serverErrors;
  return Counted(failures, "failure") + " (" + Grouped(clientErrors) + " 4xx, " + Grouped(serverErrors) + " 5xx) and " +
         Counted(run.errorHits - failures, "other response above 200", "other responses above 200");
}

}  // namespace

// What the run counted, in words that cannot be misread: "220 failures
// (208 4xx, 12 5xx) and 654 other responses above 200 in 10,000 requests,
// 333 status and URL rows (1 input, 10,000 lines read, 0 lines skipped)",
// the inputs that could not be opened and the requests outside
// --since/--until apart, and with a state what the report holds of all
// runs.
std::string ClosingLine(const PageContent& page) {
  const RunTotals& run = page.run;
  // A row is a status and a URL: one URL failing with two statuses is two.
  // The figures are the first table's: all requests', or, without that
  // table, the first asked for, which the line then names.
  const std::uint64_t rows = page.tables.empty() ? 0 : page.tables[0].rows;
  const bool all = !page.tables.empty() && page.tables[0].caption == "All requests";
  const std::string rowsText =
      Counted(rows, "status and URL row") + (all || page.tables.empty() ? "" : " in " + page.tables[0].caption);
  std::string line = Responses(run) + " in " + Counted(run.records, "request");
  if (!page.accumulated) line += ", " + rowsText;
  std::uint64_t missing = 0;
  for (const InputSummary& in : page.inputs) missing += in.outcome == InputSummary::kMissing;
  line += " (" + Counted(run.inputs, "input") + (missing > 0 ? ", " + Grouped(missing) + " missing" : "") + ", " +
          Counted(run.lines, "line") + " read, " + Counted(run.skipped, "line") + " skipped)";
  // Read, as lines are, but no request of the run's.
  if (run.outsideWindow > 0) line += "; " + Counted(run.outsideWindow, "request") + " outside --since/--until";
  if (!run.crawlers.empty()) {
    line +=
        "; " + Counted(run.crawlerFailures, "failure") + " of " + Grouped(run.classifiedFailures) + " from crawlers";
    if (run.leftOutByCrawlers > 0) {
      line += ", " + Counted(run.leftOutByCrawlers, "request") + " from " +
              (run.crawlers == "drop" ? "crawlers" : "people") + " not counted";
    }
  }
  if (page.accumulated && !page.tables.empty()) {
    line += "; the report holds " + rowsText + " with " + Counted(page.tables[0].hits, "hit") + " of all runs";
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
  err << "tarnwell: timings: " << clock.laps() << "; peak memory " << PeakMemoryMiB() << " MiB; " << inputBytes
      << " bytes of input read, " << BytesReadByTheProcess() << " bytes read in all\n";
}
