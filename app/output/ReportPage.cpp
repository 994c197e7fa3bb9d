#include "app/output/ReportPage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/common/Wording.h"
#include "app/tally/InstanceSet.h"
#include "host/Html.h"

namespace {

const char kStyle[] = R"css(
:root { color-scheme: light dark; --fg: #1d2330; --muted: #5b6475; --bg: #ffffff; --panel: #f4f6fa;
  --line: #dde2ea; --bar: #d9534f; --link: #1f5fbf; }
@media (prefers-color-scheme: dark) { :root { --fg: #e6e9ef; --muted: #a3abbb; --bg: #151922;
  --panel: #1e2430; --line: #2e3645; --bar: #e06c68; --link: #7fb0ff; } }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg);
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
main { max-width: 72rem; margin: 0 auto; padding: 1.5rem 1.25rem 3rem; }
h1 { font-size: 1.6rem; margin: 0 0 .25rem; }
h2 { font-size: 1.15rem; margin: 2rem 0 .5rem; }
.tw-generated { color: var(--muted); margin: 0 0 1.25rem; }
.tw-summary { display: grid; grid-template-columns: repeat(auto-fit, minmax(10rem, 1fr)); gap: .75rem;
  margin: 0 0 1rem; padding: 0; align-items: start; }
.tw-tables { margin: 0 0 1rem 1.2rem; padding: 0; }
table.tw-statuses { border-collapse: collapse; font-variant-numeric: tabular-nums; margin: 0 0 1rem; }
.tw-statuses th, .tw-statuses td { padding: .25rem .8rem; border-bottom: 1px solid var(--line); text-align: left; }
.tw-statuses th { background: var(--panel); font-weight: 600; }
.tw-statuses .tw-count { text-align: right; }
.tw-note-left { color: var(--muted); font-size: .9rem; margin: 0 0 .5rem; }
.tw-summary div { background: var(--panel); border: 1px solid var(--line); border-radius: .5rem; padding: .6rem .8rem; }
.tw-summary dt { color: var(--muted); font-size: .8rem; text-transform: uppercase; letter-spacing: .04em; }
.tw-summary dd { margin: 0; font-size: 1.2rem; font-variant-numeric: tabular-nums; }
.tw-inputs { color: var(--muted); font-size: .9rem; margin: 0 0 1rem 1.2rem; padding: 0; }
table.tw-table { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
.tw-table caption { text-align: left; font-size: 1.15rem; font-weight: 600; padding: 1.5rem 0 .5rem; }
.tw-table th, .tw-table td { padding: .35rem .6rem; border-bottom: 1px solid var(--line); vertical-align: top; }
.tw-table th { text-align: left; background: var(--panel); font-weight: 600; }
.tw-table td:nth-child(2) { word-break: break-all; font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace;
  font-size: .9rem; }
.tw-table a { color: var(--link); text-decoration: none; }
.tw-table a:hover { text-decoration: underline; }
.tw-num { text-align: right; white-space: nowrap; width: 1%; }
.tw-hits { width: 30%; }
.tw-track { display: inline-block; width: calc(100% - 4.5rem); height: .7rem; vertical-align: middle; }
.tw-bar { display: block; height: 100%; min-width: 1px; background: var(--bar); border-radius: 2px; }
.tw-value { display: inline-block; width: 4.5rem; text-align: right; }
.tw-empty, .tw-more, .tw-note { color: var(--muted); text-align: center; }
@media (max-width: 40rem) {
  main { padding: 1rem .6rem 2rem; }
  .tw-table th, .tw-table td { padding: .3rem .3rem; }
  .tw-hits { width: 38%; }
  .tw-track { width: calc(100% - 2.8rem); }
  .tw-value { width: 2.8rem; }
}
)css";

void Text(std::ostream& os, const std::string& text) {
  EscapeHtml(String(text.data(), static_cast<int>(text.size()))).print(os);
}

void Item(std::ostream& os, const char* label, const std::string& value) {
  os << "<div><dt>" << label << "</dt><dd>";
  Text(os, value);
  os << "</dd></div>\n";
}

std::string Period(const RunTotals& t) {
  if (!t.hasPeriod) return "none";
  return FormatTime(t.first) + " to " + FormatTime(t.last);
}

// "75.0%" of `total`.
std::string Share(std::uint64_t part, std::uint64_t total) {
  if (total == 0) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(total));
  return text;
}

void Cell(std::ostream& os, const char* cls, const std::string& text) {
  os << "<td class=\"" << cls << "\">";
  Text(os, text);
  os << "</td>";
}

// Error hits by status, of this run and, with a state, of all runs.
void StatusTable(std::ostream& os, const PageContent& c) {
  const RunTotals& all = c.all;
  if (c.accumulated && all.statusSince != 0 && all.runs > 0) {
    os << "<p class=\"tw-note-left\">";
    Text(os, "Error hits by status of all runs are counted since " + FormatTime(all.statusSince) + ", run " +
                 Grouped(all.statusFirstRun) +
                 (all.statusFirstRun > 1 ? " on this state (the runs before it did not count them)" : " on this state"));
    os << "</p>\n";
  }
  os << "<table class=\"tw-statuses\">\n<thead><tr><th>Status</th><th class=\"tw-count\">Error hits</th>"
        "<th class=\"tw-count\">Share</th>";
  if (c.accumulated) os << "<th class=\"tw-count\">All runs</th><th class=\"tw-count\">Share</th>";
  os << "</tr></thead>\n<tbody>\n";
  bool any = false;
  for (std::size_t s = 0; s < c.run.statusHits.size(); ++s) {
    const std::uint64_t now = c.run.statusHits[s], total = c.accumulated ? all.statusHits[s] : 0;
    if (now == 0 && total == 0) continue;
    any = true;
    os << "<tr>";
    Cell(os, "tw-status", std::to_string(s));
    Cell(os, "tw-count", Grouped(now));
    Cell(os, "tw-count", Share(now, c.run.errorHits));
    if (c.accumulated) {
      Cell(os, "tw-count", Grouped(total));
      Cell(os, "tw-count", Share(total, all.errorHits));
    }
    os << "</tr>\n";
  }
  if (!any) os << "<tr><td class=\"tw-status tw-empty\" colspan=\"5\">No error hits.</td></tr>\n";
  os << "</tbody>\n</table>\n";
}

void Summary(std::ostream& os, const PageContent& c) {
  os << "<dl class=\"tw-summary\">\n";
  Item(os, "Inputs", Grouped(c.run.inputs));
  Item(os, "Lines read", Grouped(c.run.lines));
  Item(os, "Requests", Grouped(c.run.records));
  Item(os, "Error hits", Grouped(c.run.errorHits));
  Item(os, "Lines skipped", Grouped(c.run.skipped));
  Item(os, "Period of this run", Period(c.run));
  // Shown only when it happened, so that a reader sees them at once.
  std::uint64_t changed = 0, refused = 0;
  for (const InputSummary& in : c.inputs) {
    changed += in.ChangedUnderUs() ? 1 : 0;
    refused += in.outcome == InputSummary::kWrongFormat ? 1 : 0;
  }
  if (changed > 0) Item(os, "Inputs found changed", Grouped(changed));
  if (refused > 0) Item(os, "Inputs refused", Grouped(refused));
  if (c.accumulated) {
    Item(os, "Runs on this state", Grouped(c.all.runs));
    Item(os, "Requests of all runs", Grouped(c.all.records));
    Item(os, "Error hits of all runs", c.all.hasStatuses ? Grouped(c.all.errorHits) : "not counted");
    Item(os, "Period of all runs", Period(c.all));
  }
  os << "</dl>\n<ul class=\"tw-tables\">\n";
  for (const TableFigures& t : c.tables) {
    os << "<li>";
    Text(os, t.caption + ": " +
                 (t.known ? Grouped(t.hits) + (t.hits == 1 ? " error hit in " : " error hits in ") + Grouped(t.rows) +
                                (t.rows == 1 ? " row" : " rows")
                          : std::string("figures unknown")));
    os << "</li>\n";
  }
  os << "</ul>\n";
  StatusTable(os, c);
  os << "<ul class=\"tw-inputs\">\n";
  for (const InputSummary& in : c.inputs) {
    os << "<li>";
    Text(os, in.name + ": " + Counted(in.lines, "line") + ", " + Grouped(in.skipped) +
                 " skipped (" + in.Note() + ")");
    os << "</li>\n";
  }
  os << "</ul>\n";
}

// The site with a slash after its host, as a base and a policy source.
std::string SiteBase(const std::string& site) {
  const std::size_t host = site.find("://") + 3;
  return site.find('/', host) == std::string::npos ? site + "/" : site;
}

}  // namespace

bool IsSiteUrl(const std::string& url) {
  std::size_t at = 0;
  if (url.compare(0, 7, "http://") == 0) {
    at = 7;
  } else if (url.compare(0, 8, "https://") == 0) {
    at = 8;
  } else {
    return false;
  }
  const std::size_t hostStart = at;
  while (at < url.size() && (std::isalnum(static_cast<unsigned char>(url[at])) || url[at] == '.' || url[at] == '-')) ++at;
  if (at == hostStart) return false;
  if (at < url.size() && url[at] == ':') {
    const std::size_t portStart = ++at;
    while (at < url.size() && std::isdigit(static_cast<unsigned char>(url[at]))) ++at;
    if (at == portStart || at - portStart > 5) return false;
  }
  // The links are the log's URLs, paths from the site's root, which
  // resolve against the base's host alone: a path in the base would be
  // dropped from every one of them.
  return at == url.size() || (url[at] == '/' && at + 1 == url.size());
}

namespace {

void Head(std::ostream& os, const PageContent& c) {
  // With a site, links resolve against it, and the policy allows exactly
  // that base and no other.
  const std::string base = c.site.empty() ? std::string() : SiteBase(c.site);
  os << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
     << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; base-uri ";
  if (base.empty()) {
    os << "'none'";
  } else {
    Text(os, base);
  }
  os << "; form-action 'none'\">\n";
  if (!base.empty()) {
    os << "<base href=\"";
    Text(os, base);
    os << "\">\n";
  }
  os
     << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
     << "<meta name=\"referrer\" content=\"no-referrer\">\n<title>";
  Text(os, c.title);
  os << "</title>\n<style>" << kStyle << "</style>\n</head>\n";
}

}  // namespace

void WriteReportPage(std::ostream& os, const PageContent& c, InstanceSet& instances) {
  Head(os, c);
  os << "<body>\n<main>\n<h1>";
  Text(os, c.title);
  os << "</h1>\n<p class=\"tw-generated\">Generated ";
  Text(os, c.generated);
  os << " by Tarnwell. ";
  if (c.site.empty()) {
    os << "Links are relative to the site that logged the requests: they open where the page is served by that "
          "site, or with --site.";
  } else {
    os << "Links open on ";
    Text(os, c.site);
    os << ".";
  }
  os << "</p>\n";
  Summary(os, c);
  instances.WriteReports(os, c.tables);
  os << "</main>\n</body>\n</html>\n" << c.lastLine;
}
