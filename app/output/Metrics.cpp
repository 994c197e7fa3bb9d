#include "app/output/Metrics.h"

#include <cstdio>

#include "app/common/Wording.h"

namespace {

// A label value as the format wants it: backslash, double quote and line
// end escaped; every other control byte written as the text "\xHH" (its
// backslash escaped), and every byte that is not part of well-formed UTF-8
// as U+FFFD, so that a host name of raw bytes from a log never breaks a
// strict reader.
std::string LabelValue(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = bytes[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::size_t n = Utf8Sequence(bytes + i, text.size() - i)) {
      out.append(text, i, n);
      i += n;
      continue;
    } else {
      out += "\xef\xbf\xbd";  // U+FFFD, the replacement character
    }
    ++i;
  }
  return out;
}

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void Sample(std::string& out, const char* name, const std::string& labels, double value) {
  char number[32];
  std::snprintf(number, sizeof number, "%.6f", value);
  out += std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
}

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

}  // namespace

std::string RunMetrics::Text() const {
  std::string out;
  Family(out, "tarnwell_run_error_hits", "gauge",
         "Error hits (requests with a status above 200) that the last run counted, by status.");
  ByStatus(out, "tarnwell_run_error_hits", run, all);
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
  if (accumulated) {
    Family(out, "tarnwell_error_hits_total", "counter",
           "Error hits of all runs on the state, by status, since the run that began to count them.");
    ByStatus(out, "tarnwell_error_hits_total", all, all);
    Family(out, "tarnwell_requests_total", "counter", "Requests of all runs on the state.");
    Sample(out, "tarnwell_requests_total", "", all.records);
    Family(out, "tarnwell_lines_read_total", "counter", "Lines of all runs on the state.");
    Sample(out, "tarnwell_lines_read_total", "", all.lines);
    Family(out, "tarnwell_lines_skipped_total", "counter", "Malformed lines of all runs on the state.");
    Sample(out, "tarnwell_lines_skipped_total", "", all.skipped);
  }
  const struct {
    const char* name;
    const char* help;
    std::uint64_t TableFigures::*value;
  } perTable[] = {
      {"tarnwell_table_error_hits", "Error hits in each table of the report.", &TableFigures::hits},
      {"tarnwell_table_rows", "Rows (distinct status and URL) in each table of the report.", &TableFigures::rows},
  };
  for (const auto& family : perTable) {
    Family(out, family.name, "gauge", family.help);
    for (const TableFigures& t : tables) {
      Sample(out, family.name, "table=\"" + LabelValue(t.caption) + "\"", t.*family.value);
    }
  }
  return out;
}
