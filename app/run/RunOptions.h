#ifndef TARNWELL_APP_RUN_RUNOPTIONS_H_
#define TARNWELL_APP_RUN_RUNOPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/crawlers/AgentCache.h"
#include "app/crawlers/UapRegexes.h"
#include "app/parse/LogParser.h"
#include "app/tally/InstanceSet.h"

// What one run of the host program is asked to do, as the command line
// gave it: load the plug-in, restore the state, read the inputs, dispatch
// each record to the instances, save the state and write the report page.
// The exit status of a run that matched an alert and had nothing else to
// tell (0 otherwise): apart from a failure's 1 and a usage error's 2.
const int kAlertStatus = 3;

struct RunOptions {
  std::vector<std::string> inputs;  // "-" is standard input
  LineFormat format = LineFormat::Named(FormatKind::kAuto);
  InstanceSet::Settings instances;
  // The window of record times counted (--since, --until), in seconds
  // since 1970 (UTC), both ends in it; instances.window names it.
  bool hasSince = false, hasUntil = false;
  std::int64_t since = 0, until = 0;
  std::string statePath = "tarnwell.state";  // "-": the counts go to standard output, with no ledger
  // The server's name in its state (--host-name); empty: the one the state
  // has, or at a first run this machine's host name.
  std::string hostName;
  bool useState = true;
  bool reprocess = false;  // forget what earlier runs counted
  // Tables to take out of the state, with their counts, by their captions
  // (--remove-table).
  std::vector<std::string> removeTables;
  std::string outputPath = "tarnwell-report.html";
  std::string metricsPath;  // empty: no metrics file
  std::string jsonPath;     // the report as JSON; empty: none
  std::string csvPath;      // the tables' rows as CSV; empty: none
  std::string modulePath;   // empty: installed beside the program
  bool referrers = false;   // the referrer plug-in's table too (tarnwell-referrers.so, beside the module)
  // The history of the failures (tarnwell-history.so, beside the module),
  // kept in the state: asked for (--history, --alert, --summary), or
  // already in the state, which keeps it in every run; `noHistory`
  // (--no-history) leaves it out of the run. A pair not seen for
  // `historyKeepDays` days is dropped from it.
  bool history = false;
  bool noHistory = false;
  long historyKeepDays = 400;
  // Alerts on the history's lists (--alert: new, new-4xx, rising, ...):
  // a run that matches one ends with kAlertStatus once everything is
  // written. The summary of what changed (--summary), "-" for standard
  // output; empty: none.
  std::vector<std::string> alerts;
  std::string summaryPath;
  // Crawlers told from people by their user agents (--crawlers), by
  // uap-core's rules in `uapRegexes`; instances.selection names a choice
  // that leaves records out.
  CrawlerChoice crawlers = CrawlerChoice::kNotAsked;
  std::string uapRegexes = UapRegexes::kDefaultPath;
  std::string title = "Tarnwell report";
  std::string site;               // where links open; empty: relative to the site
  bool quiet = false;             // no progress and no summary
  bool progress = false;          // a progress line on `err`
  std::size_t maxLine = 1 << 20;  // longer lines are skipped
  int reportedSkips = 10;         // malformed lines shown on `err`
  bool timings = false;           // the phases' wall time on `err`
  int threads = 0;                // parsing threads; 0: one per core, up to 4
  int shards = 0;                 // of the table of every request (TallyShards); 0: none
  // The site's other names (--site after the first), for the referrers'
  // table.
  std::vector<std::string> siteAliases;
  // The chart by day shows 3xx and 2xx beside the failures.
  bool chartAll = false;
  // Memory for reading the next input ahead while one is counted, in MiB;
  // 0: one input at a time. Unless it was given, a run under a limit on
  // its memory reads one input at a time.
  std::size_t readAheadMiB = 128;
  bool readAheadGiven = false;
  // The caller ends the process once the run returns: the instances, and
  // the tallies they hold, are then left to the system instead of being
  // freed node by node.
  bool leaveInstancesAtExit = false;
  // The inputs are servers' states, merged into one report (--merge); the
  // merged state is written only to a --state given.
  bool merge = false;
  bool byServer = false;     // each failing URL's servers, on a merge's page
  bool skipDamaged = false;  // a merge goes on without the states it cannot read, saying so
  // --follow: the program keeps running and reads what the logs get,
  // every `followSeconds` seconds; 0: one run.
  int followSeconds = 0;
  // A follow holds the state's lock for all its runs, which then take none
  // of their own.
  bool lockHeld = false;
  // The page of a follow's run says that it is live and reloads itself
  // after this many seconds; 0: the page of a run that ends.
  int liveSeconds = 0;
  // A follow's start: when it began, and the number on the state of its
  // first run (0: not a follow), from which the history lists the
  // failures new since the start beside those new since the previous page.
  std::int64_t followSince = 0;
  std::uint64_t followFromRun = 0;
  // The names inputs are told by where their paths are not theirs: a
  // follow's file renamed or deleted, read through the descriptor it keeps
  // (/proc/self/fd/N), is known by the name it was followed under.
  std::map<std::string, std::string> inputNames;
};

// Has --format auto read the referrer and the user agent where the run's
// tables use them: of every record for --crawlers, of the failures for the
// referrer table alone, of none otherwise.
inline void ReadCombinedFieldsAsNeeded(RunOptions& options) {
  if (options.crawlers != CrawlerChoice::kNotAsked) {
    options.format.ReadCombinedFields(LineFormat::CombinedFieldsFor::kEveryRecord);
  } else if (options.referrers) {
    options.format.ReadCombinedFields(LineFormat::CombinedFieldsFor::kFailures);
  }
}

#endif  // TARNWELL_APP_RUN_RUNOPTIONS_H_
