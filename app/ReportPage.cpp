/*
 * Writes the complete report page as HTML, straight to the stream in page order: the head with its
 * styles, the summary of the run, the list of inputs, the section of each instance and the closing
 * line. Titles, input names, notes and figures go through Text, which escapes them. The instances
 * write their own sections through InstanceSet::WriteReports, inside the same main element.
 */
#include "app/ReportPage.h"

#include "app/InstanceSet.h"
#include "host/Html.h"

namespace {

// Put into the page itself, because the page's content policy lets no style sheet be loaded.
// Colours are variables, so that the dark scheme replaces just these. The class names must match
// those in the markup written below and by the instances.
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
  margin: 0 0 1rem; padding: 0; }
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
)css";

// Anything not written as a literal here should pass through this: a title such as a<b would
// otherwise open a tag.
void Text(std::ostream& os, const std::string& text) {
  EscapeHtml(String(text.data(), static_cast<int>(text.size()))).print(os);
}

// The label is written as it stands, so a caller must pass text that needs no escaping; the value
// is escaped.
void Item(std::ostream& os, const char* label, const std::string& value) {
  os << "<div><dt>" << label << "</dt><dd>";
  Text(os, value);
  os << "</dd></div>\n";
}

std::string Period(const RunTotals& t) {
  if (!t.hasPeriod) return "none";
  return FormatTime(t.first) + " to " + FormatTime(t.last);
}

void Summary(std::ostream& os, const PageContent& c) {
  os << "<dl class=\"tw-summary\">\n";
  Item(os, "Inputs", std::to_string(c.run.inputs));
  Item(os, "Lines read", std::to_string(c.run.lines));
  Item(os, "Records", std::to_string(c.run.records));
  Item(os, "Lines skipped", std::to_string(c.run.skipped));
  Item(os, "Period of this run", Period(c.run));
  // RunTotals of all runs differ from this run's only when a state carries them over, so without a
  // state they would repeat the figures above.
  if (c.accumulated) {
    Item(os, "Runs on this state", std::to_string(c.all.runs));
    Item(os, "Records of all runs", std::to_string(c.all.records));
    Item(os, "Period of all runs", Period(c.all));
  }
  os << "</dl>\n<ul class=\"tw-inputs\">\n";
  for (const InputSummary& in : c.inputs) {
    os << "<li>";
    // The line is put together first and escaped as a whole, which covers both name and note, as
    // in "access.log: 120 lines, 2 skipped (new)".
    Text(os, in.name + ": " + std::to_string(in.lines) + " lines, " + std::to_string(in.skipped) +
                 " skipped (" + in.note + ")");
    os << "</li>\n";
  }
  os << "</ul>\n";
}

}  // namespace

// The set is not const because WriteReports may first have to restore the saved states, which can
// throw with the page half written. StagePage therefore writes to a temporary file when a page is
// to be replaced.
void WriteReportPage(std::ostream& os, const PageContent& c, InstanceSet& instances) {
  // The character set stands before the title, since browsers look for it near the start of the
  // page. The policy blocks loading of any kind but allows inline styles, which the style block
  // needs; base-uri and form-action are named because default-src does not cover them.
  os << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
     << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
     << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
     << "<meta name=\"referrer\" content=\"no-referrer\">\n<title>";
  Text(os, c.title);
  os << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<main>\n<h1>";
  Text(os, c.title);
  os << "</h1>\n<p class=\"tw-generated\">Generated ";
  Text(os, c.generated);
  os << " by Tarnwell</p>\n";
  Summary(os, c);
  instances.WriteReports(os);
  // This must stay the last thing written: PageRecord::StillInPlace compares the end of the file
  // with it, and bytes after it would make later runs write the page again. It is not escaped, as
  // it is an HTML comment itself, and it is left unset when no page record is kept.
  os << "</main>\n</body>\n</html>\n" << c.lastLine;
}
