#include "app/cli/CommandLine.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/Allocator.h"
#include "app/cli/Help.h"
#include "app/common/UsageError.h"
#include "app/common/Wording.h"
#include "app/input/LogSource.h"
#include "app/output/ChangeSummary.h"
#include "app/output/ReportPage.h"
#include "app/parse/LogTime.h"
#include "app/run/RunTables.h"
#include "app/tally/KeptTables.h"
#include "app/tally/StatusFilter.h"

namespace {

[[noreturn]] void BadUsage(const std::string& message) {
  std::cerr << "tarnwell: " << message << "\nTry 'tarnwell --help' for more information.\n";
  std::exit(2);
}

// What the options read so far gave: the run's options, and what only a
// later option or the end of them completes.
struct Given {
  RunOptions options;
  bool formatGiven = false;
  bool stateGiven = false, outputGiven = false;
  std::string mapped;  // the --field options, as the format's identity keeps them
  JsonFields fields;
};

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
  std::string never;
  try {
    never = StatusSelection::WhyItCannotMatch(table.list);
  } catch (const std::invalid_argument& e) {
    BadUsage(e.what());
  }
  // An empty table, run after run, would read as none of them failing.
  if (!never.empty()) BadUsage("--status " + given + ": " + never);
  return table;
}

LineFormat NamedFormat(const std::string& name) {
  if (name == "auto") return LineFormat::Named(FormatKind::kAuto);
  if (name == "common") return LineFormat::Named(FormatKind::kCommon);
  if (name == "combined") return LineFormat::Named(FormatKind::kCombined);
  if (name == "vhost") return LineFormat::Named(FormatKind::kVhost);
  if (name == "json") return LineFormat::Named(FormatKind::kJson);
  if (name == "w3c") return LineFormat::Named(FormatKind::kW3c);
  BadUsage("--format wants auto, common, combined, vhost, json or w3c, not '" + name + "'");
}

LineFormat CustomFormat(const std::string& formatString) {
  try {
    return LineFormat::Custom(formatString);
  } catch (const UsageError& e) {
    BadUsage(e.what());
  }
}

// --format and --log-format each name the format; only one may.
void SetFormat(const LineFormat& format, Given& given) {
  if (given.formatGiven) BadUsage("--format and --log-format name the format twice; give one");
  given.options.format = format;
  given.formatGiven = true;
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

// The handlers, one per option of docs/options.txt (OptionTable.inc names
// them), in its order; `value` is null for an option that takes none.

void OnOutput(const char* value, Given& given) {
  given.options.outputPath = value;
  given.outputGiven = true;
}

void OnState(const char* value, Given& given) {
  given.options.statePath = value;
  given.stateGiven = true;
}

void OnNoState(const char*, Given& given) { given.options.useState = false; }
void OnReprocess(const char*, Given& given) { given.options.reprocess = true; }

void OnFilter(const char* value, Given& given) {
  if (*value == '\0') BadUsage("--filter wants a pattern");
  RefuseTableNameAsPattern(value);
  InstanceSet::Settings& instances = given.options.instances;
  instances.order.push_back({InstanceSet::AskedTable::kFilter, instances.filters.size()});
  instances.filters.push_back(value);
}

void OnStatus(const char* value, Given& given) {
  InstanceSet::Settings& instances = given.options.instances;
  instances.order.push_back({InstanceSet::AskedTable::kStatus, instances.statusTables.size()});
  instances.statusTables.push_back(StatusTable(value));
}

void OnNoAllTable(const char*, Given& given) { given.options.instances.allTable = false; }

void OnRemoveTable(const char* value, Given& given) {
  if (*value == '\0') BadUsage("--remove-table wants a table's caption, as the page shows it");
  given.options.removeTables.push_back(value);
}

void OnThisRun(const char*, Given& given) { given.options.instances.thisRunTable = true; }

void OnSince(const char* value, Given& given) {
  given.options.since = WindowTime(value, "--since", false);
  given.options.hasSince = true;
}

void OnUntil(const char* value, Given& given) {
  given.options.until = WindowTime(value, "--until", true);
  given.options.hasUntil = true;
}

void OnReferrers(const char*, Given& given) { given.options.referrers = true; }
void OnCrawlers(const char* value, Given& given) { given.options.crawlers = Crawlers(value); }

void OnUapRegexes(const char* value, Given& given) {
  if (*value == '\0') BadUsage("--uap-regexes wants the path of uap-core's regexes.yaml");
  given.options.uapRegexes = value;
}

void OnByVhost(const char*, Given& given) { given.options.instances.byVhost = true; }

void OnMaxVhosts(const char* value, Given& given) {
  given.options.instances.maxVhosts = static_cast<std::size_t>(Number(value, "--max-vhosts", 1, 10000));
}

void OnTop(const char* value, Given& given) {
  given.options.instances.top = std::string(value) == "all" ? -1 : static_cast<int>(Number(value, "--top", 0, INT_MAX));
}

void OnFormat(const char* value, Given& given) { SetFormat(NamedFormat(value), given); }

void OnField(const char* value, Given& given) {
  const char* equals = std::strchr(value, '=');
  if (equals == nullptr ||
      !given.fields.Map(std::string(value, static_cast<std::size_t>(equals - value)), equals + 1)) {
    BadUsage(
        std::string("--field wants NAME=PATH, NAME one of status, url, host, time, referrer and agent and PATH the "
                    "field's dotted path in a JSON line (request.uri), not '") +
        value + "'");
  }
  given.mapped += std::string(" --field ") + value;
}

void OnLogFormat(const char* value, Given& given) { SetFormat(CustomFormat(value), given); }
void OnTitle(const char* value, Given& given) { given.options.title = value; }

void OnSite(const char* value, Given& given) {
  if (!IsSiteUrl(value)) {
    BadUsage(std::string("--site wants the site's address, such as https://example.com or http://host:8080, "
                         "with no path (the log's URLs are paths from the site's root), not '") +
             value + "'");
  }
  // The first opens the links; the others are the same site's other names.
  if (given.options.site.empty()) {
    given.options.site = value;
  } else {
    given.options.siteAliases.push_back(value);
  }
}

void OnChartAll(const char*, Given& given) { given.options.chartAll = true; }

void OnHistory(const char*, Given& given) { given.options.history = true; }
void OnNoHistory(const char*, Given& given) { given.options.noHistory = true; }

void OnAlert(const char* value, Given& given) {
  const std::string list = value;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, comma - at);
    if (!IsAlertName(name)) {
      BadUsage("--alert wants a list of new, new-4xx, new-5xx, rising, rising-4xx and rising-5xx, not '" + name + "'");
    }
    given.options.alerts.push_back(name);
    at = comma + 1;
  }
}

void OnSummary(const char* value, Given& given) {
  if (*value == '\0') BadUsage("--summary wants a file, or - for standard output");
  given.options.summaryPath = value;
}
void OnHistoryDays(const char* value, Given& given) {
  given.options.historyKeepDays = static_cast<long>(Number(value, "--history-days", 1, 100000));
}

void OnMerge(const char*, Given& given) { given.options.merge = true; }
void OnByServer(const char*, Given& given) { given.options.byServer = true; }
void OnSkipDamaged(const char*, Given& given) { given.options.skipDamaged = true; }

void OnHostName(const char* value, Given& given) {
  if (*value == '\0') BadUsage("--host-name wants the name the state gives its server");
  given.options.hostName = value;
}

void OnJson(const char* value, Given& given) { given.options.jsonPath = value; }
void OnCsv(const char* value, Given& given) { given.options.csvPath = value; }
void OnMetrics(const char* value, Given& given) { given.options.metricsPath = value; }
void OnPlugin(const char* value, Given& given) { given.options.modulePath = value; }

void OnFollow(const char* value, Given& given) {
  given.options.followSeconds = value == nullptr ? 10 : static_cast<int>(Number(value, "--follow", 1, 86400));
}

void OnMaxLine(const char* value, Given& given) {
  given.options.maxLine = static_cast<std::size_t>(Number(value, "--max-line", 64, 1 << 30));
}

void OnThreads(const char* value, Given& given) {
  given.options.threads = static_cast<int>(Number(value, "--threads", 1, 64));
}

void OnShards(const char* value, Given& given) {
  given.options.shards = static_cast<int>(Number(value, "--shards", 0, 64));
}

void OnReadAhead(const char* value, Given& given) {
  given.options.readAheadMiB = static_cast<std::size_t>(Number(value, "--read-ahead", 0, 1 << 16));
  given.options.readAheadGiven = true;
}

void OnTimings(const char*, Given& given) { given.options.timings = true; }
void OnQuiet(const char*, Given& given) { given.options.quiet = true; }

[[noreturn]] void OnHelp(const char*, Given&) {
  std::cout << HelpText();
  std::exit(0);
}

[[noreturn]] void OnVersion(const char*, Given&) {
  std::cout << "tarnwell " << TARNWELL_VERSION << "\nmemory allocator: " << AllocatorLibrary()
            << "\ngzip inflater: " << GzipInflaterName() << "\n";
  std::exit(0);
}

struct Option {
  const char* name;  // the long form, without its dashes
  char letter;       // the short form; 0: none
  int takesValue;    // 0: none; 1: one; 2: one that may be left out
  void (*handle)(const char* value, Given& given);
};

const Option kOptions[] = {
#include "OptionTable.inc"
};
const int kCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

// What getopt_long returns for a long option without a short form: past
// every character.
const int kLongOnly = 256;

// The table getopt_long reads: each option returns its letter, or
// kLongOnly and its place in kOptions.
std::vector<option> GetoptTable() {
  std::vector<option> table;
  for (int i = 0; i < kCount; ++i) {
    const Option& o = kOptions[i];
    table.push_back({o.name,
                     o.takesValue == 2 ? optional_argument
                     : o.takesValue    ? required_argument
                                       : no_argument,
                     nullptr, o.letter != 0 ? o.letter : kLongOnly + i});
  }
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// The short options as getopt's string: ":" first, so that a missing
// value is told apart from an unknown option.
std::string ShortOptions() {
  std::string letters = ":";
  for (const Option& o : kOptions) {
    if (o.letter != 0) letters += std::string(1, o.letter) + (o.takesValue ? ":" : "");
  }
  return letters;
}

// The option that getopt_long returned `c` for; null for none.
const Option* OptionFor(int c) {
  if (c >= kLongOnly && c < kLongOnly + kCount) return &kOptions[c - kLongOnly];
  for (const Option& o : kOptions) {
    if (o.letter != 0 && o.letter == c) return &o;
  }
  return nullptr;
}

// Why getopt_long refused `word`: an option it does not know, the start
// of several long ones ("--fo": --format, --follow), or a value given to
// one that takes none ("--history=5", though --history-days starts so too).
std::string Unknown(const char* word) {
  std::string starts;
  const Option* named = nullptr;
  const std::string given = std::strncmp(word, "--", 2) == 0 ? std::string(word + 2, std::strcspn(word + 2, "=")) : "";
  if (!given.empty()) {
    for (const Option& o : kOptions) {
      if (std::strncmp(o.name, given.c_str(), given.size()) != 0) continue;
      starts += std::string(", --") + o.name;
      if (named == nullptr || given == o.name) named = &o;
    }
  }
  const bool many = std::count(starts.begin(), starts.end(), ',') >= 2;
  if (named != nullptr && (!many || given == named->name) && std::strchr(word, '=') != nullptr) {
    return std::string("option --") + named->name + " takes no value";
  }
  if (!many) return std::string("unknown option ") + word;
  return std::string("option ") + word + " is ambiguous: it starts " + starts.substr(2) + "; write more of it";
}

// --field goes with a format of JSON lines, and --crawlers and
// --uap-regexes with one that has user agents.
void CheckFormat(Given& given) {
  RunOptions& options = given.options;
  if (!given.mapped.empty()) {
    if (options.format.kind() != FormatKind::kJson && options.format.kind() != FormatKind::kAuto) {
      BadUsage("--field maps the fields of JSON lines: it goes with --format json or auto");
    }
    options.format.SetJsonFields(given.fields, given.mapped);
  }
  options.instances.site = options.site;
  for (const std::string& alias : options.siteAliases) options.instances.site += " " + alias;
  if (options.crawlers != CrawlerChoice::kNotAsked && !options.format.MayHaveAgents()) {
    BadUsage("--crawlers tells crawlers by their user agent, which " + options.format.name() +
             " does not log; it needs the Combined format, JSON or W3C lines, or a --log-format with the user agent");
  }
  if (options.uapRegexes != UapRegexes::kDefaultPath && options.crawlers == CrawlerChoice::kNotAsked) {
    BadUsage("--uap-regexes names the rules --crawlers uses: give --crawlers too");
  }
  ReadCombinedFieldsAsNeeded(options);
}

// The tables, the window and the state: what options given together
// could not do.
void CheckTablesAndState(RunOptions& options) {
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
  const bool tellsChanges = !options.alerts.empty() || !options.summaryPath.empty();
  if ((tellsChanges || options.history) && (!options.useState || options.noHistory)) {
    BadUsage(std::string(!options.alerts.empty()        ? "--alert"
                         : !options.summaryPath.empty() ? "--summary"
                                                        : "--history") +
             " keeps the history of the failures in the state, which " +
             (options.useState ? "--no-history" : "--no-state") + " leaves out");
  }
  options.history = options.history || tellsChanges;
  if (!options.removeTables.empty() && (options.reprocess || !options.useState)) {
    BadUsage(std::string("--remove-table removes a table from the state, which ") +
             (options.useState ? "--reprocess forgets whole" : "--no-state does not use"));
  }
}

// A merge's inputs are states: it counts no log, and its tables are
// theirs. The merged state goes only where --state names it; counts on
// standard output need no page.
void CheckMergeAndStandardOutput(Given& given) {
  RunOptions& o = given.options;
  if (o.merge) {
    if (o.reprocess || !o.removeTables.empty() || o.hasSince || o.hasUntil || !o.instances.filters.empty() ||
        !o.instances.statusTables.empty() || o.instances.thisRunTable || o.crawlers != CrawlerChoice::kNotAsked ||
        !o.hostName.empty()) {
      BadUsage(
          "--merge adds up the tables the states hold, and counts no log: --reprocess, --remove-table, --since, "
          "--until, --filter, --status, --this-run, --crawlers and --host-name do not go with it");
    }
    if (o.followSeconds != 0) BadUsage("--follow follows logs; a merge reads states once: they do not go together");
    if (!given.stateGiven) o.useState = false;
  } else if (o.byServer || o.skipDamaged) {
    BadUsage(std::string(o.byServer ? "--by-server" : "--skip-damaged") + " goes with --merge");
  }
  if (o.useState && o.statePath == "-") {
    if (o.outputPath == "-") BadUsage("--state - and --output - would both write to standard output; name a file");
    if (o.summaryPath == "-") BadUsage("--state - and --summary - would both write to standard output; name a file");
    if (o.followSeconds != 0) BadUsage("--follow keeps its read points in a state file: it does not go with --state -");
    if (!given.outputGiven) o.outputPath = "/dev/null";
  }
}

// A word spelt as a number, whole or not, signed or not, with a unit or
// in another base ("5", "-1", "1.5", "5s", "1e3", "0x10"): what a user
// means as --follow's SECONDS, and not the name of a log.
bool SpeltAsANumber(const char* word) {
  const char* at = word + (*word == '-' || *word == '+');
  const char* digits = at;
  while (*at >= '0' && *at <= '9') ++at;
  if (at == digits) return false;
  if (*at == '.' || *at == ',') {
    const char* fraction = ++at;
    while (*at >= '0' && *at <= '9') ++at;
    if (at == fraction) return false;
  }
  while ((*at >= 'a' && *at <= 'z') || (*at >= 'A' && *at <= 'Z') || (*at >= '0' && *at <= '9')) ++at;
  return *at == '\0';
}

// An optional value may be the next word ("--follow 5", as "--follow=5"),
// also after a shortened option ("--foll 5"), where that word is spelt as
// a number; it is then the option's value, refused there if it is none.
const char* OptionalValue(int argc, char** argv) {
  if (optarg != nullptr) return optarg;
  if (optind < argc && SpeltAsANumber(argv[optind])) return argv[optind++];
  return nullptr;
}

// A follow reads on from its read points, which only a state keeps, and
// replaces its page, which standard output cannot take again.
void CheckFollow(const RunOptions& options) {
  if (options.followSeconds == 0) return;
  if (!options.useState) BadUsage("--follow keeps its read points in the state: it does not go with --no-state");
  if (options.reprocess) BadUsage("--follow and --reprocess do not go together: run --reprocess alone first");
  if (options.outputPath == "-") BadUsage("--follow replaces its page every interval: give it a file with -o");
  for (const std::string& input : options.inputs) {
    if (input == "-") BadUsage("--follow follows log files by their names; standard input has none");
    // A follow waits for a log that is not there yet: one spelt as
    // SECONDS would be waited for, for ever, as a mistyped option's value.
    struct stat there;
    if (SpeltAsANumber(input.c_str()) && ::lstat(input.c_str(), &there) != 0) {
      BadUsage("--follow: the log '" + input + "' is not there, and is spelt as SECONDS: give them right after " +
               "--follow (--follow 5 or --follow=5), or name the log ./" + input + " to wait for it");
    }
  }
}

}  // namespace

RunOptions ParseCommandLine(int argc, char** argv) {
  static const std::vector<option> table = GetoptTable();
  static const std::string letters = ShortOptions();
  Given given;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr)) != -1) {
    if (c == ':') BadUsage(std::string("option ") + argv[optind - 1] + " wants a value");
    const Option* o = OptionFor(c);
    if (o == nullptr) BadUsage(Unknown(argv[optind - 1]));
    o->handle(o->takesValue == 2 ? OptionalValue(argc, argv) : o->takesValue != 0 ? optarg : nullptr, given);
  }
  CheckFormat(given);
  RunOptions& options = given.options;
  CheckTablesAndState(options);
  CheckMergeAndStandardOutput(given);
  for (int i = optind; i < argc; ++i) options.inputs.push_back(argv[i]);
  if (options.inputs.empty()) {
    BadUsage(options.merge ? "--merge wants the state files to merge"
                           : "no input given; name one or more log files, or - for standard input");
  }
  CheckFollow(options);
  options.progress = ::isatty(2) == 1;
  return options;
}
