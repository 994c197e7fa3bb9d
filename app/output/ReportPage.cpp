/*
 * Writes the whole report as one HTML page, straight to a stream and in page order.
 * WriteReportPage drives it: Head writes the policy, base and style, then come the opening
 * paragraph, the merge section, Summary with its tiles, contents, chart and small tables, and last
 * the full tables through TableReports. What varies is read from PageContent, and nothing is kept
 * here between calls. Its accumulated flag decides throughout whether figures of all runs stand
 * beside this run's. Values from logs, options or file names pass through Text to be escaped,
 * while labels, class names and headings are written as they are and must already be valid markup.
 */
#include "app/output/ReportPage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/common/Wording.h"
#include "app/output/DayChart.h"
#include "app/output/HttpStatus.h"
#include "app/output/TableReports.h"
#include "host/Html.h"

namespace {

// The sheet is part of the page because the policy in Head allows inline style and no outside
// source. The tw- names are a contract with the markup written below and by the other writers of
// the page: tw-c2 to tw-c5 on a row colour its bars and, through ::after on the first cell, add
// the "4xx" badge. Colours are variables, so the dark scheme replaces them in one place.
const char kStyle[] = R"css(
:root { color-scheme: light dark; --fg: #1d2330; --muted: #5b6475; --bg: #ffffff; --panel: #f4f6fa;
  --line: #dde2ea; --bar: #8a94a6; --link: #1f5fbf;
  --c2: #3d8b6d; --c3: #7a869a; --c4: #d97a00; --c5: #c62828; }
@media (prefers-color-scheme: dark) { :root { --fg: #e6e9ef; --muted: #a3abbb; --bg: #151922;
  --panel: #1e2430; --line: #2e3645; --bar: #8f9ab0; --link: #7fb0ff;
  --c2: #5fbf98; --c3: #9aa6ba; --c4: #ffa94d; --c5: #ff6b6b; } }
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
.tw-table td { overflow-wrap: anywhere; }
.tw-table a { color: var(--link); text-decoration: none; }
.tw-table a:hover { text-decoration: underline; }
.tw-num { text-align: right; white-space: nowrap; width: 1%; }
.tw-hits { width: 30%; }
.tw-track { display: inline-block; width: calc(100% - 4.5rem); height: .7rem; vertical-align: middle; }
.tw-bar { display: block; height: 100%; min-width: 1px; background: var(--bar); border-radius: 2px; }
.tw-value { display: inline-block; width: 4.5rem; text-align: right; }
.tw-empty, .tw-more, .tw-note { color: var(--muted); text-align: center; }
tr.tw-c2 > td:first-child::after, tr.tw-c3 > td:first-child::after, tr.tw-c4 > td:first-child::after,
tr.tw-c5 > td:first-child::after { display: inline-block; width: 2.2rem; margin-left: .4rem; border-radius: 3px;
  font-size: .7rem; font-weight: 700; line-height: 1.4; text-align: center; vertical-align: .1rem; color: var(--bg); }
.tw-tables a { color: var(--link); }
.tw-scroll, .tw-instance { overflow-x: auto; max-width: 100%; }
.tw-continued { color: var(--muted); }
.tw-since { color: var(--muted); font-size: .85rem; margin: .4rem 0 0; }
.tw-days { margin: 0 0 1rem; max-width: 40rem; }
.tw-days figcaption { font-weight: 600; margin: 0 0 .3rem; }
.tw-days svg { width: 100%; height: auto; display: block; }
.tw-days text { fill: var(--muted); font-size: 16px; }
.tw-days rect.tw-c2 { fill: var(--c2); } .tw-days rect.tw-c3 { fill: var(--c3); }
.tw-days rect.tw-c4 { fill: var(--c4); } .tw-days rect.tw-c5 { fill: var(--c5); }
.tw-days rect.tw-axis { fill: var(--line); }
.tw-days summary { color: var(--muted); font-size: .9rem; cursor: pointer; }
.tw-history td { vertical-align: middle; } .tw-history .tw-url { overflow-wrap: anywhere; min-width: 11rem; }
.tw-class { color: var(--muted); font-size: .8rem; } .tw-window, .tw-none { color: var(--muted); font-size: .9rem; }
.tw-history .tw-date { white-space: nowrap; } .tw-spark { display: block; } .tw-spark rect { fill: var(--c4); }
.tw-spark-5xx rect { fill: var(--c5); } .tw-spark rect.tw-spark-none { fill: var(--line); }
tr.tw-c2 > td:first-child::after { content: "2xx"; background: var(--c2); }
tr.tw-c3 > td:first-child::after { content: "3xx"; background: var(--c3); }
tr.tw-c4 > td:first-child::after { content: "4xx"; background: var(--c4); }
tr.tw-c5 > td:first-child::after { content: "5xx"; background: var(--c5); }
.tw-c2 .tw-bar { background: var(--c2); }
.tw-c3 .tw-bar { background: var(--c3); }
.tw-c4 .tw-bar { background: var(--c4); }
.tw-c5 .tw-bar { background: var(--c5); }
.tw-failures { border-left: 4px solid var(--c5) !important; }
.tw-failures dd { font-weight: 600; }
@media (max-width: 40rem) {
  main { padding: 1rem .6rem 2rem; }
  .tw-table th, .tw-table td { padding: .3rem .3rem; }
  .tw-hits { width: 38%; }
  .tw-track { width: calc(100% - 2.8rem); }
  .tw-value { width: 2.8rem; }
}
)css";

// Escapes text for use in content and inside double-quoted attributes. The size is handed over as
// an int, so one text must be short enough to fit it.
void Text(std::ostream& os, const std::string& text) {
  EscapeHtml(String(text.data(), static_cast<int>(text.size()))).print(os);
}

// The label goes out unescaped, so pass only literals without markup characters; the value may
// hold anything. The div pairs each dt with its dd as one tile of the grid, and the caller must
// have opened the dl.
void Item(std::ostream& os, const char* label, const std::string& value) {
  os << "<div><dt>" << label << "</dt><dd>";
  Text(os, value);
  os << "</dd></div>\n";
}

// The first and last times mean something only with hasPeriod, so a run without dated requests
// gives "none" instead of two meaningless times.
std::string Period(const RunTotals& t) {
  if (!t.hasPeriod) return "none";
  return FormatTime(t.first) + " to " + FormatTime(t.last);
}

// "75.0%" of `total`.
std::string Share(std::uint64_t part, std::uint64_t total) {
  // Without a total there is no share: the cell stays empty and the division by zero is avoided.
  if (total == 0) return "";
  char text[16];
  // One decimal, rounded: 1 of 3 gives "33.3%", and 1 of 10000 gives "0.0%" although it is not
  // zero. The longest result for a part within its total, "100.0%", fits the buffer easily.
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(total));
  return text;
}

// The class is written as it is into the attribute, so it must be a literal; the text is escaped.
void Cell(std::ostream& os, const char* cls, const std::string& text) {
  os << "<td class=\"" << cls << "\">";
  Text(os, text);
  os << "</td>";
}

// One row of a table of responses above 200: what it counts, in its class's
// colour, with its hits of this run and of all runs.
struct HitsRow {
  // A status with its reason phrase, or the name of a class.
  std::string label;
  // Picks the row's style, and with it the colour and badge.
  StatusClass cls;
  // Hits of this run and of all runs; total is 0 without a state, and HitsTable then doesn't show
  // it.
  std::uint64_t now, total;
};

// A table of responses above 200 of this run and, with a state, of all runs, with
// their shares; `empty` is its one row when it has none (null: no row).
void HitsTable(std::ostream& os, const PageContent& c, const char* tableClass, const char* heading,
               const std::vector<HitsRow>& rows, const char* empty) {
  os << "<div class=\"tw-scroll\"><table class=\"" << tableClass << "\">\n<thead><tr><th>" << heading
     << "</th><th class=\"tw-count\">Hits</th><th class=\"tw-count\">Share</th>";
  // These two headings and the two cells written for each row below hang on the same flag; change
  // them together or the columns shift.
  if (c.accumulated) os << "<th class=\"tw-count\">All runs</th><th class=\"tw-count\">Share</th>";
  os << "</tr></thead>\n<tbody>\n";
  for (const HitsRow& row : rows) {
    os << "<tr class=\"" << ClassStyle(row.cls) << "\"><td class=\"tw-status\">";
    Text(os, row.label);
    os << "</td>";
    Cell(os, "tw-count", Grouped(row.now));
    // The share is of all this run's responses above 200, not of the failures or of the rows
    // shown: 12 hits of 200 such responses give "6.0%".
    Cell(os, "tw-count", Share(row.now, c.run.errorHits));
    if (c.accumulated) {
      Cell(os, "tw-count", Grouped(row.total));
      // All runs have their own total as the divisor, so the two shares of a row can differ
      // widely.
      Cell(os, "tw-count", Share(row.total, c.all.errorHits));
    }
    os << "</tr>\n";
  }
  if (rows.empty() && empty != nullptr) {
    os << "<tr><td class=\"tw-status tw-empty\" colspan=\"5\">" << empty << "</td></tr>\n";
  }
  os << "</tbody>\n</table></div>\n";
}

// Responses above 200 by status, of this run and, with a state, of all runs.
void StatusTable(std::ostream& os, const PageContent& c) {
  const RunTotals& all = c.all;
  // The note needs both a known start of the counting and at least one run on the state; otherwise
  // there is no date or run to name.
  if (c.accumulated && all.statusSince != 0 && all.runs > 0) {
    os << "<p class=\"tw-note-left\">";
    // The count may have begun later than the state did. With statusFirstRun 4, the text says that
    // the three runs before it are not in the column for all runs; with 1 nothing is left out and
    // the bracket is dropped.
    Text(os,
         "Responses above 200 by status of all runs are counted since " + FormatTime(all.statusSince) + ", run " +
             Grouped(all.statusFirstRun) +
             (all.statusFirstRun > 1 ? " on this state (the runs before it did not count them)" : " on this state"));
    os << "</p>\n";
  }
  std::vector<HitsRow> rows;
  // The index is the status itself, which makes the rows come out lowest status first without
  // sorting.
  for (std::size_t s = 0; s < c.run.statusHits.size(); ++s) {
    const std::uint64_t now = c.run.statusHits[s], total = c.accumulated ? all.statusHits[s] : 0;
    // A row needs hits in either column: a 404 with 0 hits now and 12 in earlier runs stays, so
    // that a failure which has stopped is still seen.
    if (now == 0 && total == 0) continue;
    const std::string reason = ReasonPhrase(static_cast<int>(s));
    // A status with no known reason phrase is labelled with its number alone, without a trailing
    // space.
    rows.push_back(
        {std::to_string(s) + (reason.empty() ? "" : " " + reason), ClassOf(static_cast<int>(s)), now, total});
  }
  HitsTable(os, c, "tw-statuses", "Status", rows, "No responses above 200.");
}

// Responses above 200 by class, of this run and, with a state, of all
// runs, the failures first: most responses above 200 are not failures.
void ClassTable(std::ostream& os, const PageContent& c) {
  std::vector<HitsRow> rows;
  for (const StatusClass cls : {StatusClass::kServerError, StatusClass::kClientError, StatusClass::kRedirect,
                                StatusClass::kOtherSuccess, StatusClass::kOther}) {
    // As in StatusTable, a class that only earlier runs had keeps its row, with 0 for this run.
    const std::uint64_t now = HitsOf(c.run, cls), total = c.accumulated ? HitsOf(c.all, cls) : 0;
    if (now != 0 || total != 0) rows.push_back({ClassName(cls), cls, now, total});
  }
  // No row for an empty table: StatusTable, further down the same page, already says that there
  // were no responses above 200.
  HitsTable(os, c, "tw-statuses tw-classes", "Class", rows, nullptr);
}

// "220 (208 4xx, 12 5xx)": the failures of `t`, each class apart.
std::string Failures(const RunTotals& t) {
  // The ranges meet at 499 and 500 without a gap or overlap, so the two parts always add up to the
  // figure in front: 208 and 12 make 220.
  return Grouped(t.HitsBetween(400, 599)) + " (" + Grouped(t.HitsBetween(400, 499)) + " 4xx, " +
         Grouped(t.HitsBetween(500, 599)) + " 5xx)";
}

// What --crawlers found in this run, and what it left out of the tables.
void CrawlerItems(std::ostream& os, const RunTotals& run) {
  // The share is of classifiedFailures, a count of its own, and not of the failures tile's figure,
  // so the two need not agree.
  Item(os, "Failures from crawlers",
       Grouped(run.crawlerFailures) + " of " + Grouped(run.classifiedFailures) + " (" +
           Share(run.crawlerFailures, run.classifiedFailures) + ")");
  Item(os, "Requests from crawlers", Grouped(run.crawlerRecords));
  // leftOutByCrawlers is one counter whose meaning depends on the choice: crawlers under "drop",
  // people under "only". At most one of these two tiles appears, and any other choice shows
  // neither.
  if (run.crawlers == "drop")
    Item(os, "Requests from crawlers, not counted (--crawlers drop)", Grouped(run.leftOutByCrawlers));
  if (run.crawlers == "only")
    Item(os, "Requests from people, not counted (--crawlers only)", Grouped(run.leftOutByCrawlers));
}

// The failures, each class of them, then the run's figures, and those of
// all runs.
void SummaryItems(std::ostream& os, const PageContent& c) {
  os << "<dl class=\"tw-summary\">\n";
  // What an operator asks first: the failures.
  os << "<div class=\"tw-failures\"><dt>Failures (4xx, 5xx)</dt><dd>";
  // The failures' tiles are written by hand because Item cannot give its div the tw-failures class
  // that makes them stand out.
  Text(os, Failures(c.run));
  os << "</dd></div>\n";
  // The failures of all runs are summed from the counts by status. A state without those counts
  // gets no tile, since a zero here would read as good news.
  if (c.accumulated && c.all.hasStatuses) {
    os << "<div class=\"tw-failures\"><dt>Failures of all runs</dt><dd>";
    Text(os, Failures(c.all));
    os << "</dd></div>\n";
  }
  Item(os, "Inputs", Grouped(c.run.inputs));
  Item(os, "Lines read", Grouped(c.run.lines));
  Item(os, "Requests", Grouped(c.run.records));
  Item(os, "Responses above 200", Grouped(c.run.errorHits));
  Item(os, "Lines skipped", Grouped(c.run.skipped));
  // A merge has no run of its own over the logs, so the same totals are labelled as the servers'.
  Item(os, c.merge.merged ? "Period of the servers' counts" : "Period of this run", Period(c.run));
  // Shown only when it happened, so that a reader sees them at once.
  std::uint64_t changed = 0, refused = 0, missing = 0;
  for (const InputSummary& in : c.inputs) {
    changed += in.ChangedUnderUs() ? 1 : 0;
    refused += in.outcome == InputSummary::kWrongFormat ? 1 : 0;
    missing += in.outcome == InputSummary::kMissing ? 1 : 0;
  }
  if (missing > 0) Item(os, "Inputs missing", Grouped(missing));
  if (changed > 0) Item(os, "Inputs found changed", Grouped(changed));
  if (c.run.outsideWindow > 0) Item(os, "Requests outside --since/--until", Grouped(c.run.outsideWindow));
  if (!c.run.crawlers.empty()) CrawlerItems(os, c.run);
  if (refused > 0) Item(os, "Inputs refused", Grouped(refused));
  if (c.accumulated) {
    Item(os, "Runs on this state", Grouped(c.all.runs));
    Item(os, "Requests of all runs", Grouped(c.all.records));
    // "not counted" keeps a state without status counts from looking like one without such
    // responses.
    Item(os, "Responses above 200 of all runs", c.all.hasStatuses ? Grouped(c.all.errorHits) : "not counted");
    Item(os, "Period of all runs", Period(c.all));
  }
  os << "</dl>\n";
}

// The tables' contents: a link to each, in the page's order.
void Contents(std::ostream& os, const PageContent& c) {
  os << "<nav aria-label=\"Tables\"><ul class=\"tw-tables\">\n";
  // A copy, because an empty order is filled in below: it means the tables' own order, 0, 1, 2 and
  // so on.
  std::vector<std::size_t> order = c.order;
  if (order.empty()) {
    for (std::size_t i = 0; i < c.tables.size(); ++i) order.push_back(i);
  }
  for (const std::size_t i : order) {
    // An index past the last table is passed over and never used to read one.
    if (i >= c.tables.size()) continue;
    const TableFigures& t = c.tables[i];
    // The history is an entry in the tables' list but not a table of rows and hits, so it gets a
    // fixed link. The section must carry the id "history" for the link to work.
    if (t.history) {
      os << "<li><a href=\"#history\">What changed</a></li>\n";
      continue;
    }
    os << "<li>";
    // A table without an anchor is listed as plain text. The same test guards the closing tag
    // below, so the two must change together.
    if (!t.anchor.empty()) {
      os << "<a href=\"#";
      Text(os, t.anchor);
      os << "\">";
    }
    Text(os, t.caption);
    if (!t.anchor.empty()) os << "</a>";
    // Unknown figures are said to be unknown, and not shown as 0 hits in 0 rows.
    Text(os,
         ": " + (t.known ? Counted(t.hits, "hit") + " in " + Counted(t.rows, "row") : std::string("figures unknown")));
    os << "</li>\n";
  }
  os << "</ul></nav>\n";
}

// Sets the order from the general to the detailed: tiles, links to the tables, classes, days,
// single statuses, inputs.
void Summary(std::ostream& os, const PageContent& c) {
  SummaryItems(os, c);
  Contents(os, c);
  ClassTable(os, c);
  // The days drawn and the caption both follow the accumulated flag, and chartAll chooses both the
  // caption and what the chart draws. All of these must agree, or the caption would describe other
  // figures than the bars show.
  WriteDayChart(os, c.accumulated ? c.all.days : c.run.days,
                c.chartAll ? (c.accumulated ? "Responses 201 to 599 by day, all runs (days as logged)"
                                            : "Responses 201 to 599 by day (days as logged)")
                           : (c.accumulated ? "Failures (4xx, 5xx) by day, all runs (days as logged)"
                                            : "Failures (4xx, 5xx) by day (days as logged)"),
                c.chartAll);
  // Only a count that began after the first run needs the note; with sinceRun 1 the chart covers
  // every run on the state.
  if (c.accumulated && c.all.days.sinceRun > 1) {
    os << "<p class=\"tw-note-left\">";
    Text(os, "Responses above 200 by day are counted since " + FormatTime(c.all.days.sinceTime) + ", run " +
                 Grouped(c.all.days.sinceRun) + " on this state (the runs before it did not count them)");
    os << "</p>\n";
  }
  StatusTable(os, c);
  os << "<ul class=\"tw-inputs\">\n";
  for (const InputSummary& in : c.inputs) {
    os << "<li>";
    Text(os, in.name + ": " + Counted(in.lines, "line") + ", " + Grouped(in.skipped) + " skipped (" + in.Note() + ")");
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

// Accepts http or https in lower case, a host, an optional port and at most one closing slash;
// anything left over, such as a path, a query or a user name before "@", makes it false. The
// narrow set of characters matters to Head, which puts the site in the policy: a space or
// semicolon there would split the directive, and HTML escaping changes neither.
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
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold for bytes above 0x7f.
  while (at < url.size() && (std::isalnum(static_cast<unsigned char>(url[at])) || url[at] == '.' || url[at] == '-'))
    ++at;
  if (at == hostStart) return false;
  if (at < url.size() && url[at] == ':') {
    // Steps over the colon first, so that the port's length can be taken from its first digit.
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

// The order matters: a policy in a meta element governs only what comes after it, so it must stay
// ahead of the base and the style.
void Head(std::ostream& os, const PageContent& c) {
  // With a site, links resolve against it, and the policy allows exactly
  // that base and no other.
  const std::string base = c.site.empty() ? std::string() : SiteBase(c.site);
  os << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
     << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; base-uri ";
  // Without a site no base element is written, and the policy forbids one altogether.
  if (base.empty()) {
    os << "'none'";
  } else {
    Text(os, base);
  }
  os << "; form-action 'none'\">\n";
  if (!base.empty()) {
    // Must be the very text given to base-uri above, or the browser would ignore the element and
    // the links would resolve against the page's own address.
    os << "<base href=\"";
    Text(os, base);
    os << "\">\n";
  }
  // A follow's page reloads itself without script, which the policy
  // does not allow.
  if (c.liveSeconds > 0) os << "<meta http-equiv=\"refresh\" content=\"" << c.liveSeconds << "\">\n";
  // With no-referrer, following a link from the report does not tell the site where the report is
  // kept.
  os << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
     << "<meta name=\"referrer\" content=\"no-referrer\">\n<title>";
  Text(os, c.title);
  // The style goes out unescaped, because a browser does not decode character references inside a
  // style element.
  os << "</title>\n<style>" << kStyle << "</style>\n</head>\n";
}

}  // namespace

// Writes everything in one pass and checks no write, so a caller who must know whether the page is
// complete has to look at the stream's state afterwards.
void WriteReportPage(std::ostream& os, const PageContent& c, TableReports& tables) {
  Head(os, c);
  os << "<body>\n<main>\n<h1>";
  Text(os, c.title);
  os << "</h1>\n<p class=\"tw-generated\">Generated ";
  Text(os, c.generated);
  os << " by Tarnwell. ";
  // The same test as for the refresh in Head, so the page says that it reloads exactly when it
  // does.
  if (c.liveSeconds > 0) {
    os << "<strong class=\"tw-live\">Live:</strong> Tarnwell follows the logs and writes this page again every "
       << Counted(static_cast<std::uint64_t>(c.liveSeconds), "second")
       << " while they grow; it reloads itself as often";
    // The start of the follow is optional; without it the sentence simply ends.
    if (!c.liveSince.empty()) {
      os << ", following since ";
      Text(os, c.liveSince);
    }
    os << ". ";
  }
  if (c.site.empty()) {
    os << "Links are relative to the site that logged the requests: they open where the page is served by that "
          "site, or with --site.";
  } else {
    os << "Links open on ";
    Text(os, c.site);
    os << ".";
  }
  os << "</p>\n";
  WriteMergeSection(os, c.merge);
  Summary(os, c);
  // The tables come after Summary, whose contents list links down to their anchors. They are given
  // the figures as WithMergeNotes returns them for this merge, not c.tables directly.
  tables.WriteReports(os, WithMergeNotes(c.merge, c.tables));
  // lastLine follows the closing html tag unescaped, so the caller must supply text that may stand
  // there as markup.
  os << "</main>\n</body>\n</html>\n" << c.lastLine;
}
