#include "app/output/Metrics.h"

#include <cstdio>
#include <unordered_map>
#include <utility>

#include "app/common/Wording.h"

namespace {

// How many bytes at `p` (of `left`) a label holds as they are: a printable
// ASCII character other than the two the format escapes, or a well-formed
// UTF-8 sequence; 0 for a byte that is written otherwise.
std::size_t KeptAsItIs(const unsigned char* p, std::size_t left) {
  if (*p >= 0x80) return Utf8Sequence(p, left);
  return *p >= 0x20 && *p < 0x7f && *p != '\\' && *p != '"' ? 1 : 0;
}

// A label value as the format wants it, one of its own for each text: a
// double quote and a line end escaped as the format says; a backslash
// written as two, and every control byte and every byte that is not part
// of well-formed UTF-8 as the text "\xHH" (each backslash escaped again
// for the format). A host name of raw bytes from a log never breaks a
// strict reader, and two that differ in any byte never share a label.
std::string LabelValue(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = KeptAsItIs(bytes + i, text.size() - i)) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    const unsigned char c = bytes[i++];
    if (c == '\\') {
      out += "\\\\\\\\";  // the value's two backslashes, each escaped
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void Family(std::string& out, const char* name, const char* type, const std::string& help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void Sample(std::string& out, const char* name, const std::string& labels, double value) {
  char number[32];
  // Fixed notation keeps the end time exact to the second: %g would shorten 1712345678 to
  // 1.71235e+09.
  std::snprintf(number, sizeof number, "%.6f", value);
  out += std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
}

// Counts have their own overload so that they print as whole numbers; a double is exact only up to
// 2^53.
void Sample(std::string& out, const char* name, const std::string& labels, std::uint64_t value) {
  out += std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + std::to_string(value) + "\n";
}

// One sample per status that `seen` or `totals` has hits of: a status of
// an earlier run reads 0 in a run without it, instead of vanishing.
void ByStatus(std::string& out, const char* name, const RunTotals& totals, const RunTotals& seen) {
  for (std::size_t s = 0; s < totals.statusHits.size(); ++s) {
    if (totals.statusHits[s] > 0 || seen.statusHits[s] > 0) {
      Sample(out, name, "status=\"" + std::to_string(s) + "\"", totals.statusHits[s]);
    }
  }
}

// HTTP's classes of statuses above 200 ("2xx" counts 201 to 299), which
// every metrics file has, and the last class a status of three digits
// falls in.
const int kFirstClass = 2;
const int kLastHttpClass = 5;
const int kLastClass = (RunTotals::kStatuses - 1) / 100;

std::uint64_t ClassHits(const RunTotals& totals, int hundreds) {
  return totals.HitsBetween(hundreds * 100, hundreds * 100 + 99);
}

// One sample per class: HTTP's always, so that an alert's series is there
// before the first hit; a class beyond (600 and on) when `seen` or
// `totals` has hits of it.
void ByClass(std::string& out, const char* name, const RunTotals& totals, const RunTotals& seen) {
  for (int c = kFirstClass; c <= kLastClass; ++c) {
    const std::uint64_t hits = ClassHits(totals, c);
    if (c > kLastHttpClass && hits == 0 && ClassHits(seen, c) == 0) continue;
    Sample(out, name, "class=\"" + std::to_string(c) + "xx\"", hits);
  }
}

// The names and help of one set of hit series: this run's or all runs'.
struct HitSeries {
  const char* type;
  const char* failures;
  const char* above200;
  const char* byClass;
  const char* byStatus;
  const char* whose;  // "the last run counted", ...
};

const HitSeries kRunHits = {"gauge",
                            "tarnwell_run_failure_hits",
                            "tarnwell_run_hits_above_200",
                            "tarnwell_run_hits",
                            "tarnwell_run_error_hits",
                            "that the last run counted"};
const HitSeries kAllHits = {"counter",
                            "tarnwell_failure_hits_total",
                            "tarnwell_hits_above_200_total",
                            "tarnwell_hits_total",
                            "tarnwell_error_hits_total",
                            "of all runs on the state, since the run that began to count them"};

// The failures first, then every status above 200 together, by class and
// by status. `seen` has every status and class that a run had.
void Hits(std::string& out, const HitSeries& names, const RunTotals& totals, const RunTotals& seen) {
  const std::string whose = std::string(" ") + names.whose;
  Family(out, names.failures, names.type,
         "Failures (responses with a 4xx or 5xx status)" + whose + "; redirects and 2xx are not failures.");
  Sample(out, names.failures, "", totals.HitsBetween(400, 599));
  Family(out, names.above200, names.type,
         "Responses with a status above 200 (failures, redirects, 304 not modified, 206 partial content, ...)" + whose +
             ".");
  Sample(out, names.above200, "", totals.HitsBetween(201, RunTotals::kStatuses - 1));
  Family(out, names.byClass, names.type,
         "Responses with a status above 200" + whose + ", by class (2xx counts 201 to 299).");
  ByClass(out, names.byClass, totals, seen);
  Family(
      out, names.byStatus, names.type,
      "Responses with a status above 200" + whose + ", by status (most are not failures: see " + names.failures + ").");
  ByStatus(out, names.byStatus, totals, seen);
}

// One sample per label of the tables, in their order. Tables of one
// caption, which the program does not make, would have one label: their
// figures are added under it, as the format allows a series once.
void ByTable(std::string& out, const char* name, const std::vector<TableFigures>& tables,
             std::uint64_t TableFigures::*value) {
  std::vector<std::pair<std::string, std::uint64_t>> series;
  std::unordered_map<std::string, std::size_t> index;  // of a label in `series`
  for (const TableFigures& t : tables) {
    const std::string label = "table=\"" + LabelValue(t.caption) + "\"";
    const auto found = index.emplace(label, series.size());
    if (found.second) series.emplace_back(label, 0);
    series[found.first->second].second += t.*value;
  }
  for (const auto& s : series) Sample(out, name, s.first, s.second);
}

// The series of all runs on a state.
void AllRuns(std::string& out, const RunTotals& all) {
  Hits(out, kAllHits, all, all);
  Family(out, "tarnwell_requests_total", "counter", "Requests of all runs on the state.");
  Sample(out, "tarnwell_requests_total", "", all.records);
  Family(out, "tarnwell_lines_read_total", "counter", "Lines of all runs on the state.");
  Sample(out, "tarnwell_lines_read_total", "", all.lines);
  Family(out, "tarnwell_lines_skipped_total", "counter", "Malformed lines of all runs on the state.");
  Sample(out, "tarnwell_lines_skipped_total", "", all.skipped);
}

void Tables(std::string& out, const std::vector<TableFigures>& tables) {
  const struct {
    const char* name;
    const char* help;
    std::uint64_t TableFigures::*value;
  } perTable[] = {
      {"tarnwell_table_error_hits",
       "Hits in each table of the report: the responses of the statuses it counts (every status above 200, "
       "unless it names others).",
       &TableFigures::hits},
      {"tarnwell_table_rows", "Rows (distinct status and URL) in each table of the report.", &TableFigures::rows},
  };
  for (const auto& family : perTable) {
    Family(out, family.name, "gauge", family.help);
    ByTable(out, family.name, tables, family.value);
  }
}

// One of the history's lists as a family of its own, a sample by class.
void ByClass(std::string& out, const char* name, const char* help, const HistoryList& list) {
  Family(out, name, "gauge", help);
  Sample(out, name, "class=\"4xx\"", list.of4xx);
  Sample(out, name, "class=\"5xx\"", list.of5xx);
}

// The history's lists, each by class: how many failing URLs are new,
// rising or gone quiet (HistoryReport), which an alert on new failures
// reads.
void HistorySeries(std::string& out, const HistoryReport& r) {
  const struct {
    const char* name;
    const char* help;
    const HistoryList& list;
  } lists[] = {
      {"tarnwell_history_new_failures",
       "Failing status and URL pairs first seen since the last record of the run before (a first run: on the "
       "last day), by class.",
       r.fresh},
      {"tarnwell_history_rising_failures",
       "Failing status and URL pairs with at least twice the hits of the 7 days before in the last 7 (and at "
       "least the page's floor), by class.",
       r.rising},
      {"tarnwell_history_quiet_failures",
       "Failing status and URL pairs with no hit in the last 7 days after failing in the 7 before, by class.", r.quiet},
  };
  for (const auto& l : lists) ByClass(out, l.name, l.help, l.list);
  // Only a follow's runs have the list; a batch run writes no family.
  if (r.followFromRun > 0) {
    ByClass(out, "tarnwell_history_new_since_follow_failures",
            "Failing status and URL pairs first seen since the follow began (by its first run or a later one), by "
            "class; only under --follow.",
            r.freshInFollow);
  }
}

}  // namespace

std::string RunMetrics::Text() const {
  std::string out;
  Hits(out, kRunHits, run, all);
  const struct {
    const char* name;
    const char* help;
    std::uint64_t value;
  } counts[] = {
      {"tarnwell_run_lines_read", "Lines of the logs that the last run read.", run.lines},
      {"tarnwell_run_requests", "Requests that the last run counted (those in --since/--until when given).",
       run.records},
      {"tarnwell_run_requests_outside_window", "Requests that the last run read outside --since/--until.",
       run.outsideWindow},
      {"tarnwell_run_lines_skipped", "Lines that the last run skipped as malformed.", run.skipped},
      {"tarnwell_run_inputs_refused", "Inputs that the last run left unread, as of another format.",
       static_cast<std::uint64_t>(refusedInputs)},
      {"tarnwell_run_inputs_changed",
       "Inputs that the last run found changed or cut back before where earlier runs read them to.",
       static_cast<std::uint64_t>(changedInputs)},
      {"tarnwell_run_inputs_missing",
       "Inputs that the last run could not open (not there, or not readable): not counted.",
       static_cast<std::uint64_t>(missingInputs)},
  };
  for (const auto& c : counts) {
    Family(out, c.name, "gauge", c.help);
    Sample(out, c.name, "", c.value);
  }
  Family(out, "tarnwell_run_duration_seconds", "gauge", "How long the last run took.");
  Sample(out, "tarnwell_run_duration_seconds", "", seconds);
  Family(out, "tarnwell_run_end_timestamp_seconds", "gauge", "When the last run ended, in seconds since 1970.");
  Sample(out, "tarnwell_run_end_timestamp_seconds", "", endedAt);
  if (accumulated) AllRuns(out, all);
  Tables(out, tables);
  if (history != nullptr) HistorySeries(out, history->report);
  return out;
}
