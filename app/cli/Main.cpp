// tarnwell: counts the failing requests of web-server access logs, keeps the
// counts across runs and writes them as an HTML report page.

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/cli/Allocator.h"
#include "app/cli/Help.h"
#include "app/common/UsageError.h"
#include "app/common/Wording.h"
#include "app/input/LogSource.h"
#include "app/output/ReportPage.h"
#include "app/parse/LogTime.h"
#include "app/run/Run.h"
#include "app/run/RunTables.h"
#include "app/tally/KeptTables.h"
#include "app/tally/StatusFilter.h"
#include "host/HostError.h"

namespace {

[[noreturn]] void BadUsage(const std::string& message) {
  std::cerr << "tarnwell: " << message << "\nTry 'tarnwell --help' for more information.\n";
  std::exit(2);
}

// A state knows each table by its name, in which a filter's pattern
// follows the plug-in's: a pattern spelt as another kind of table's name
// ("Referrers", "[status 404]", "[vhost h]", or ending in a window in
// brackets) would be read back as that table by every later run.
void RefuseTableNameAsPattern(const std::string& pattern) {
  KeptTable read;
  if (KeptTable::FromName("0Tarnwell" + pattern, read) && read.kind == KeptTable::kFilter && read.pattern == pattern &&
      read.selection.empty()) {
    return;
  }
  BadUsage("--filter '" + pattern +
           "' is spelt as the name a state gives another kind of table, and could "
           "not be told from it; write it another way that matches the same URLs (a bracket around one letter: "
           "'[R]eferrers')");
}

enum LongOnly {
  kNoState = 256,
  kReprocess,
  kFormat,
  kLogFormat,
  kField,
  kNoAllTable,
  kThisRun,
  kReferrers,
  kCrawlers,
  kUapRegexes,
  kSince,
  kUntil,
  kJson,
  kCsv,
  kTitle,
  kPlugin,
  kMaxLine,
  kTimings,
  kReadAhead,
  kStatus,
  kSite,
  kByVhost,
  kMaxVhosts,
  kMetrics,
  kRemoveTable
};

long long Number(const char* text, const char* option, long long low, long long high) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) {
    BadUsage(std::string(option) + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", not '" + text + "'");
  }
  return v;
}

// "4xx,5xx" or "4xx,5xx:/api/*": a table of those statuses, of every URL
// or of those matching the pattern after the first colon.
InstanceSet::StatusTable StatusTable(const std::string& given) {
  InstanceSet::StatusTable table;
  const std::size_t colon = given.find(':');
  table.list = given.substr(0, colon);
  if (colon != std::string::npos) table.pattern = given.substr(colon + 1);
  if (colon != std::string::npos && table.pattern.empty())
    BadUsage("--status " + given + " has no pattern after the colon");
  try {
    StatusSelection check(table.list);
  } catch (const std::invalid_argument& e) {
    BadUsage(e.what());
  }
  return table;
}

LineFormat Format(const std::string& name) {
  if (name == "auto") return LineFormat::Named(LogFormat::kAuto);
  if (name == "common") return LineFormat::Named(LogFormat::kCommon);
  if (name == "combined") return LineFormat::Named(LogFormat::kCombined);
  if (name == "vhost") return LineFormat::Named(LogFormat::kVhost);
  if (name == "json") return LineFormat::Named(LogFormat::kJson);
  if (name == "w3c") return LineFormat::Named(LogFormat::kW3c);
  BadUsage("--format wants auto, common, combined, vhost, json or w3c, not '" + name + "'");
}

// A --since or --until time: a date ("2026-05-20", the whole day: its
// start for --since, its last second for --until) or a date and time
// ("2026-05-20T10:00", seconds and a zone optional, UTC without one). A
// time that names no instant (2026-02-30) is refused, not moved.
std::int64_t WindowTime(const std::string& text, const char* option, bool end) {
  std::string iso = text;
  if (iso.size() == 10) iso += end ? "T23:59:59" : "T00:00:00";
  if (iso.size() == 16 || (iso.size() > 16 && (iso[16] == 'Z' || iso[16] == '+' || iso[16] == '-'))) {
    iso.insert(16, ":00");
  }
  std::int64_t seconds = 0;
  const TimeRead read =
      iso.size() < 19 || iso[10] != 'T' ? TimeRead::kMalformed : ParseIsoTime(iso.data(), iso.size(), seconds);
  if (read == TimeRead::kMalformed) {
    BadUsage(std::string(option) +
             " wants a date or a date and time, ISO 8601 (2026-05-20, 2026-05-20T10:00, "
             "2026-05-20T10:00:00+02:00), not '" +
             text + "'");
  }
  if (read != TimeRead::kRead) BadUsage(std::string(option) + " '" + text + "': " + TimeReason(read));
  return seconds;
}

CrawlerChoice Crawlers(const std::string& choice) {
  if (choice == "keep") return CrawlerChoice::kKeep;
  if (choice == "drop") return CrawlerChoice::kDrop;
  if (choice == "only") return CrawlerChoice::kOnly;
  BadUsage("--crawlers wants keep, drop or only, not '" + choice + "'");
}

LineFormat CustomFormat(const std::string& formatString) {
  try {
    return LineFormat::Custom(formatString);
  } catch (const UsageError& e) {
    BadUsage(e.what());
  }
}

RunOptions Parse(int argc, char** argv) {
  static const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                    {"state", required_argument, nullptr, 's'},
                                    {"no-state", no_argument, nullptr, kNoState},
                                    {"reprocess", no_argument, nullptr, kReprocess},
                                    {"filter", required_argument, nullptr, 'f'},
                                    {"top", required_argument, nullptr, 'n'},
                                    {"format", required_argument, nullptr, kFormat},
                                    {"log-format", required_argument, nullptr, kLogFormat},
                                    {"field", required_argument, nullptr, kField},
                                    {"no-all-table", no_argument, nullptr, kNoAllTable},
                                    {"this-run", no_argument, nullptr, kThisRun},
                                    {"referrers", no_argument, nullptr, kReferrers},
                                    {"crawlers", required_argument, nullptr, kCrawlers},
                                    {"uap-regexes", required_argument, nullptr, kUapRegexes},
                                    {"since", required_argument, nullptr, kSince},
                                    {"until", required_argument, nullptr, kUntil},
                                    {"json", required_argument, nullptr, kJson},
                                    {"csv", required_argument, nullptr, kCsv},
                                    {"title", required_argument, nullptr, kTitle},
                                    {"site", required_argument, nullptr, kSite},
                                    {"by-vhost", no_argument, nullptr, kByVhost},
                                    {"max-vhosts", required_argument, nullptr, kMaxVhosts},
                                    {"metrics", required_argument, nullptr, kMetrics},
                                    {"remove-table", required_argument, nullptr, kRemoveTable},
                                    {"plugin", required_argument, nullptr, kPlugin},
                                    {"max-line", required_argument, nullptr, kMaxLine},
                                    {"threads", required_argument, nullptr, 'j'},
                                    {"read-ahead", required_argument, nullptr, kReadAhead},
                                    {"status", required_argument, nullptr, kStatus},
                                    {"timings", no_argument, nullptr, kTimings},
                                    {"quiet", no_argument, nullptr, 'q'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  RunOptions options;
  bool formatGiven = false;
  std::string mapped;  // the --field options, as the format's identity keeps them
  JsonFields fields;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":o:s:f:n:j:qhV", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'o':
        options.outputPath = optarg;
        break;
      case 's':
        options.statePath = optarg;
        break;
      case kNoState:
        options.useState = false;
        break;
      case kReprocess:
        options.reprocess = true;
        break;
      case 'f':
        if (*optarg == '\0') BadUsage("--filter wants a pattern");
        RefuseTableNameAsPattern(optarg);
        options.instances.order.push_back(static_cast<int>(options.instances.filters.size()));
        options.instances.filters.push_back(optarg);
        break;
      case kByVhost:
        options.instances.byVhost = true;
        break;
      case kRemoveTable:
        if (*optarg == '\0') BadUsage("--remove-table wants a table's caption, as the page shows it");
        options.removeTables.push_back(optarg);
        break;
      case kMetrics:
        options.metricsPath = optarg;
        break;
      case kJson:
        options.jsonPath = optarg;
        break;
      case kCsv:
        options.csvPath = optarg;
        break;
      case kMaxVhosts:
        options.instances.maxVhosts = static_cast<std::size_t>(Number(optarg, "--max-vhosts", 1, 10000));
        break;
      case kStatus:
        options.instances.order.push_back(~static_cast<int>(options.instances.statusTables.size()));
        options.instances.statusTables.push_back(StatusTable(optarg));
        break;
      case kNoAllTable:
        options.instances.allTable = false;
        break;
      case kThisRun:
        options.instances.thisRunTable = true;
        break;
      case kReferrers:
        options.referrers = true;
        break;
      case kCrawlers:
        options.crawlers = Crawlers(optarg);
        break;
      case kUapRegexes:
        if (*optarg == '\0') BadUsage("--uap-regexes wants the path of uap-core's regexes.yaml");
        options.uapRegexes = optarg;
        break;
      case kSince:
        options.since = WindowTime(optarg, "--since", false);
        options.hasSince = true;
        break;
      case kUntil:
        options.until = WindowTime(optarg, "--until", true);
        options.hasUntil = true;
        break;
      case 'n':
        options.instances.top =
            std::string(optarg) == "all" ? -1 : static_cast<int>(Number(optarg, "--top", 0, INT_MAX));
        break;
      case kFormat:
        if (formatGiven) BadUsage("--format and --log-format name the format twice; give one");
        options.format = Format(optarg);
        formatGiven = true;
        break;
      case kField: {
        const char* equals = std::strchr(optarg, '=');
        if (equals == nullptr ||
            !fields.Map(std::string(optarg, static_cast<std::size_t>(equals - optarg)), equals + 1)) {
          BadUsage(std::string(
                       "--field wants NAME=PATH, NAME one of status, url, host, time, referrer and agent and PATH the "
                       "field's dotted path in a JSON line (request.uri), not '") +
                   optarg + "'");
        }
        mapped += std::string(" --field ") + optarg;
        break;
      }
      case kLogFormat:
        if (formatGiven) BadUsage("--format and --log-format name the format twice; give one");
        options.format = CustomFormat(optarg);
        formatGiven = true;
        break;
      case kTitle:
        options.title = optarg;
        break;
      case kSite:
        if (!IsSiteUrl(optarg)) {
          BadUsage(std::string("--site wants the site's address, such as https://example.com or http://host:8080, "
                               "with no path (the log's URLs are paths from the site's root), not '") +
                   optarg + "'");
        }
        options.site = optarg;
        break;
      case kPlugin:
        options.modulePath = optarg;
        break;
      case kMaxLine:
        options.maxLine = static_cast<std::size_t>(Number(optarg, "--max-line", 64, 1 << 30));
        break;
      case 'j':
        options.threads = static_cast<int>(Number(optarg, "--threads", 1, 64));
        break;
      case kReadAhead:
        options.readAheadMiB = static_cast<std::size_t>(Number(optarg, "--read-ahead", 0, 1 << 16));
        options.readAheadGiven = true;
        break;
      case kTimings:
        options.timings = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'h':
        std::cout << HelpText();
        std::exit(0);
      case 'V':
        std::cout << "tarnwell " << TARNWELL_VERSION << "\nmemory allocator: " << AllocatorLibrary()
                  << "\ngzip inflater: " << GzipInflaterName() << "\n";
        std::exit(0);
      case ':':
        BadUsage(std::string("option ") + argv[optind - 1] + " wants a value");
      default:
        BadUsage(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  if (!mapped.empty()) {
    if (options.format.kind() != LogFormat::kJson && options.format.kind() != LogFormat::kAuto) {
      BadUsage("--field maps the fields of JSON lines: it goes with --format json or auto");
    }
    options.format.SetJsonFields(fields, mapped);
  }
  options.instances.site = options.site;
  if (options.crawlers != CrawlerChoice::kNotAsked && !options.format.MayHaveAgents()) {
    BadUsage("--crawlers tells crawlers by their user agent, which " + options.format.name() +
             " does not log; it needs the Combined format, JSON or W3C lines, or a --log-format with the user agent");
  }
  if (options.uapRegexes != UapRegexes::kDefaultPath && options.crawlers == CrawlerChoice::kNotAsked) {
    BadUsage("--uap-regexes names the rules --crawlers uses: give --crawlers too");
  }
  if (options.referrers || options.crawlers != CrawlerChoice::kNotAsked) options.format.ReadCombinedFields();
  // With a state, the run knows only once it is read whether it keeps tables to show.
  if ((!options.useState || options.reprocess) && !ShowsATable(options)) {
    BadUsage("--no-all-table leaves no table to show; add one with --status, --filter or --by-vhost");
  }
  if (options.hasSince && options.hasUntil && options.since > options.until) {
    BadUsage("--since is after --until: no record could be counted");
  }
  RecordSelection selection;
  selection.hasSince = options.hasSince;
  selection.hasUntil = options.hasUntil;
  selection.since = options.since;
  selection.until = options.until;
  selection.crawlers = options.crawlers;
  options.instances.selection = selection.Text();
  if (options.reprocess && !options.useState) BadUsage("--reprocess and --no-state do not go together");
  if (!options.removeTables.empty() && (options.reprocess || !options.useState)) {
    BadUsage(std::string("--remove-table removes a table from the state, which ") +
             (options.useState ? "--reprocess forgets whole" : "--no-state does not use"));
  }
  for (int i = optind; i < argc; ++i) options.inputs.push_back(argv[i]);
  if (options.inputs.empty()) BadUsage("no input given; name one or more log files, or - for standard input");
  options.progress = ::isatty(2) == 1;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareAllocator();
  RunOptions options = Parse(argc, argv);
  options.leaveInstancesAtExit = LeaveMemoryAtExit();
  try {
    return RunTarnwell(options, std::cout, std::cerr);
  } catch (const UsageError& e) {
    std::cerr << "tarnwell: " << e.what() << "\n";
    return 2;
  } catch (const HostError& e) {
    std::cerr << "tarnwell: " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << "tarnwell: out of memory; nothing was written\n";
  } catch (const std::exception& e) {
    std::cerr << "tarnwell: " << e.what() << "\n";
  }
  return 1;
}
