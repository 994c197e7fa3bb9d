/*
 * Writes the part of the page that tells of a merge of servers: the table of servers, the notes,
 * and on request the failing URLs by server. Both tables build their rows as plain strings and
 * pass them to Cells, which escapes each one, so the row builders must not add markup.
 * WithMergeNotes works apart from this, adding the merge's notes on hosts to the figures of the
 * report's tables.
 */
#include <string>

#include "app/common/Wording.h"
#include "app/output/ReportPage.h"
#include "app/tally/KeptTables.h"
#include "host/Html.h"

namespace {

void Escaped(std::ostream& os, const std::string& text) {
  EscapeHtml(String(text.data(), static_cast<int>(text.size()))).print(os);
}

// Writes as many cells as it is given, so each caller has to match its own table's header: five
// for servers, four for failing URLs.
void Cells(std::ostream& os, const std::vector<std::string>& cells) {
  os << "<tr>";
  for (const std::string& cell : cells) {
    os << "<td>";
    Escaped(os, cell);
    os << "</td>";
  }
  os << "</tr>\n";
}

// Each server, its state and how recent its counts are; a state written
// more than a day before the newest is flagged, since its counts stop
// earlier than the others'.
void ServerTable(std::ostream& os, const MergeContent& merge) {
  os << "<h2 id=\"servers\">Servers merged</h2>\n<table class=\"tw-statuses tw-servers\">\n"
        "<thead><tr><th>Server</th><th>State</th><th>Written</th><th>Latest request</th><th></th></tr></thead>\n"
        "<tbody>\n";
  for (const MergeContent::Server& s : merge.servers) {
    Cells(os,
          {s.name, s.state, s.writtenAt != 0 ? FormatTime(s.writtenAt) : "not known (an older state format)",
           s.hasLast ? FormatTime(s.last) : "none", s.stale ? "older than the newest state by more than a day" : ""});
  }
  os << "</tbody>\n</table>\n";
}

// Gives text such as "web1 12, web2 3", in the order the URL's servers are held.
std::string ServersOf(const MergeContent::FailingUrl& url) {
  std::string text;
  for (const auto& [name, hits] : url.servers) text += (text.empty() ? "" : ", ") + name + " " + Grouped(hits);
  return text;
}

void FailingTable(std::ostream& os, const MergeContent& merge) {
  os << "<h2 id=\"by-server\">Failing URLs by server</h2>\n<table class=\"tw-statuses tw-by-server\">\n"
        "<thead><tr><th>Status</th><th>URL</th><th>Hits</th><th>Servers (hits)</th></tr></thead>\n<tbody>\n";
  for (const MergeContent::FailingUrl& url : merge.failing) {
    Cells(os, {url.status, url.url, Grouped(url.hits), ServersOf(url)});
  }
  os << "</tbody>\n</table>\n";
}

}  // namespace

void WriteMergeSection(std::ostream& os, const MergeContent& merge) {
  if (!merge.merged) return;
  ServerTable(os, merge);
  for (const std::string& note : merge.notes) {
    os << "<p class=\"tw-note-left\">";
    Escaped(os, note);
    os << "</p>\n";
  }
  if (merge.byServer) FailingTable(os, merge);
}

// The tables come by value, so the notes go into this function's own copy, which is returned.
std::vector<TableFigures> WithMergeNotes(const MergeContent& merge, std::vector<TableFigures> tables) {
  for (TableFigures& t : tables) {
    const KeptTable table = KeptTable::OfFilter(t.filter);
    const auto note = merge.hostNotes.find(table.host);
    if (table.kind != KeptTable::kHost || note == merge.hostNotes.end()) continue;
    // Text already in since is kept and the note follows it after a full stop: "A" and "B" become
    // "A. B".
    t.since += (t.since.empty() ? "" : ". ") + note->second;
  }
  return tables;
}
