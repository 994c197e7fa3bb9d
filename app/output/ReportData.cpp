#include "app/output/ReportData.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/common/Wording.h"
#include "app/output/DayChart.h"
#include "app/output/HttpStatus.h"
#include "app/tally/KeptTables.h"

namespace {

const char kHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

// `text` as UTF-8 for people: well-formed sequences as they are, any other
// byte as the text \xHH; `escape` writes each byte below 0x80 as the format
// wants.
template <typename F>
void Utf8(std::ostream& os, const std::string& text, F escape) {
  // Only bytes below 0x80 reach `escape`, one at a time; a well-formed longer sequence is copied
  // whole, as neither format needs it escaped.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80) {
      escape(static_cast<char>(bytes[i++]));
    } else if (const std::size_t n = Utf8Sequence(bytes + i, text.size() - i)) {
      os.write(text.data() + i, static_cast<std::streamsize>(n));
      i += n;
    } else {
      // The backslash goes through `escape` so that each format treats it its own way. A stray
      // byte 0xE9 becomes \\xe9 in JSON, which parses to \xe9, and plain \xe9 in CSV.
      escape('\\');
      os << 'x' << kHex[bytes[i] >> 4] << kHex[bytes[i] & 15];
      ++i;
    }
  }
}

void Percent(std::ostream& os, unsigned char byte) { os << '%' << kUpperHex[byte >> 4] << kUpperHex[byte & 15]; }

// `text`, bytes from a log or a file system, as UTF-8 that gives them back
// exactly: '%', the control bytes and every byte that is not part of
// well-formed UTF-8 as %XX, everything else as it is, so that decoding each
// %XX (and nothing else) restores the bytes, and two texts never look
// alike. `first` is the set of bytes also written as %XX when they begin
// the text; `escape` writes each other byte below 0x80 as the format wants.
template <typename F>
void PercentEncoded(std::ostream& os, const std::string& text, const char* first, F escape) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = bytes[i];
    const bool leading = i == 0 && b != 0 && std::strchr(first, b) != nullptr;
    if (leading || b == '%' || b < 0x20 || b == 0x7f) {
      Percent(os, b);
      ++i;
    } else if (b < 0x80) {
      escape(static_cast<char>(b));
      ++i;
    } else if (const std::size_t n = Utf8Sequence(bytes + i, text.size() - i)) {
      os.write(text.data() + i, static_cast<std::streamsize>(n));
      i += n;
    } else {
      Percent(os, b);
      ++i;
    }
  }
}

void JsonByte(std::ostream& os, char c) {
  switch (c) {
    case '"':
      os << "\\\"";
      return;
    case '\\':
      os << "\\\\";
      return;
    case '\n':
      os << "\\n";
      return;
    case '\r':
      os << "\\r";
      return;
    case '\t':
      os << "\\t";
      return;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    os << "\\u00" << kHex[(c >> 4) & 15] << kHex[c & 15];
  } else {
    os << c;
  }
}

// A text for people (a title, a note).
void JsonString(std::ostream& os, const std::string& text) {
  os << '"';
  Utf8(os, text, [&os](char c) { JsonByte(os, c); });
  os << '"';
}

// Bytes from a log or a file system (a URL, a referrer, a host's name in a
// caption, an input's name), percent-encoded.
void JsonBytes(std::ostream& os, const std::string& bytes) {
  os << '"';
  PercentEncoded(os, bytes, "", [&os](char c) { JsonByte(os, c); });
  os << '"';
}

// A time as RFC 3339 writes it in UTC: "2026-12-31T18:26:07Z".
void JsonTime(std::ostream& os, std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts;
  char text[64] = "";
  if (gmtime_r(&t, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    os << "null";  // outside what the system can write: no time is known
    return;
  }
  os << '"' << text << '"';
}

// The hits of each status that has any, lowest first.
void StatusesJson(std::ostream& os, const RunTotals& t) {
  os << "[";
  bool first = true;
  for (std::size_t s = 0; s < t.statusHits.size(); ++s) {
    if (t.statusHits[s] == 0) continue;
    os << (first ? "" : ", ") << "{\"status\": " << s << ", \"hits\": " << t.statusHits[s] << "}";
    first = false;
  }
  os << "]";
}

void Totals(std::ostream& os, const RunTotals& t, bool withRuns) {
  os << "{";
  if (withRuns) os << "\"runs\": " << t.runs << ", ";
  os << "\"inputs\": " << t.inputs << ", \"lines\": " << t.lines << ", \"requests\": " << t.records
     << ", \"hits_above_200\": " << t.errorHits << ", \"lines_skipped\": " << t.skipped << ", \"period\": ";
  if (t.hasPeriod) {
    os << "{\"first\": ";
    JsonTime(os, t.first);
    os << ", \"last\": ";
    JsonTime(os, t.last);
    os << "}";
  } else {
    os << "null";
  }
  if (!withRuns) {
    os << ", \"requests_outside_window\": " << t.outsideWindow << ", \"crawlers\": ";
    if (t.crawlers.empty()) {
      os << "null";
    } else {
      os << "{\"choice\": \"" << t.crawlers << "\", \"requests\": " << t.crawlerRecords
         << ", \"failures\": " << t.crawlerFailures << ", \"failures_classified\": " << t.classifiedFailures
         << ", \"left_out\": " << t.leftOutByCrawlers << "}";
    }
  }
  os << ", \"failures\": " << t.HitsBetween(400, 599)
     << ", \"classes\": {\"2xx\": " << HitsOf(t, StatusClass::kOtherSuccess)
     << ", \"3xx\": " << HitsOf(t, StatusClass::kRedirect) << ", \"4xx\": " << HitsOf(t, StatusClass::kClientError)
     << ", \"5xx\": " << HitsOf(t, StatusClass::kServerError) << ", \"other\": " << HitsOf(t, StatusClass::kOther)
     << "}, \"statuses\": ";
  StatusesJson(os, t);
  os << ", \"days\": [";
  bool first = true;
  for (const auto& [day, c] : t.days.days()) {
    os << (first ? "" : ", ") << "{\"date\": \"" << DateOf(day) << "\", \"2xx\": " << c[DayFigures::k2xx]
       << ", \"3xx\": " << c[DayFigures::k3xx] << ", \"4xx\": " << c[DayFigures::k4xx]
       << ", \"5xx\": " << c[DayFigures::k5xx] << ", \"other\": " << c[DayFigures::kOther] << "}";
    first = false;
  }
  os << "]}";
}

// The name of a referrer's kind; empty for a table without referrers.
const char* KindName(ReportRow::Referrer kind) {
  switch (kind) {
    case ReportRow::Referrer::kSameSite:
      return "site";
    case ReportRow::Referrer::kElsewhere:
      return "other";
    case ReportRow::Referrer::kNone:
      return "none";
    case ReportRow::Referrer::kRest:
      return "rest";
    case ReportRow::Referrer::kNoColumn:
      break;
  }
  return "";
}

// A row's key as the report gives it: its status as a number, or none.
// A status that is no number (a damaged state's key) goes into the URL
// whole, a TAB after it, as the key held them, so nothing of it is lost.
struct RowKey {
  bool hasStatus = false;
  unsigned long status = 0;
  std::string url;
};

RowKey KeyOf(const ReportRow& row) {
  RowKey key;
  const std::string& s = row.status;
  key.hasStatus = !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
  if (key.hasStatus) key.status = std::stoul(s);
  key.url = key.hasStatus || s.empty() ? row.url : s + '\t' + row.url;
  return key;
}

void EntryJson(std::ostream& os, const ReportRow& row) {
  const RowKey key = KeyOf(row);
  os << "{\"status\": ";
  if (key.hasStatus) {
    os << key.status;
  } else {
    os << "null";
  }
  os << ", \"url\": ";
  JsonBytes(os, key.url);
  os << ", \"hits\": " << row.hits;
  if (row.referrerKind != ReportRow::Referrer::kNoColumn) {
    os << ", \"referrer\": ";
    JsonBytes(os, row.referrer);
    os << ", \"referrer_kind\": \"" << KindName(row.referrerKind) << '"';
  }
  os << "}";
}

// What defines a table, read from its filter's text as a kept table's
// name is; `thisRun` for the table of this run's failures.
struct Definition {
  KeptTable table;
  bool thisRun = false;
};

Definition DefinitionOf(const TableFigures& t) {
  Definition d{KeptTable::OfFilter(t.filter), t.thisRun};
  if (t.referrers) {
    d.table.kind = KeptTable::kReferrers;
  } else if (d.table.kind == KeptTable::kReferrers) {
    d.table.kind = KeptTable::kFilter;  // a --filter pattern spelt as the referrer table's name
    d.table.pattern = "Referrers";
  }
  return d;
}

// The kind's name, in the definition and first in the id.
const char* KindOf(const Definition& d) {
  static const std::pair<KeptTable::Kind, const char*> kKinds[] = {{KeptTable::kAll, "all"},
                                                                   {KeptTable::kFailures, "failures"},
                                                                   {KeptTable::kFilter, "filter"},
                                                                   {KeptTable::kStatus, "status"},
                                                                   {KeptTable::kHost, "host"},
                                                                   {KeptTable::kOtherHosts, "other_hosts"},
                                                                   {KeptTable::kReferrers, "referrers"}};
  if (d.thisRun) return "this_run";
  return NameIn(kKinds, d.table.kind, "referrers");  // every kind is in the list
}

// The table's id: its kind, and what tells it from the others of its
// kind, whatever the options' order, the records' selection or the
// caption say: "all", "status:400-599", "status:400-599:/api/*",
// "filter:/img/*", "host:example.com".
std::string IdOf(const Definition& d) {
  const KeptTable& t = d.table;
  if (d.thisRun) return KindOf(d);
  switch (t.kind) {
    case KeptTable::kFilter:
      return "filter:" + t.pattern;
    case KeptTable::kStatus:
      return "status:" + t.statuses + (t.pattern.empty() ? "" : ":" + t.pattern);
    case KeptTable::kHost:
      return "host:" + t.host;
    default:
      return KindOf(d);
  }
}

// A set of statuses in one spelling ("400-599,404") as ranges of numbers,
// each with both ends in it: [[400, 599], [404, 404]].
void StatusRanges(std::ostream& os, const std::string& canonical) {
  os << "[";
  for (std::size_t at = 0; at < canonical.size();) {
    std::size_t end = canonical.find(',', at);
    if (end == std::string::npos) end = canonical.size();
    const std::string item = canonical.substr(at, end - at);
    const std::size_t dash = item.find('-');
    os << (at == 0 ? "" : ", ") << "[" << std::stoi(item.substr(0, dash)) << ", "
       << std::stoi(dash == std::string::npos ? item : item.substr(dash + 1)) << "]";
    at = end + 1;
  }
  os << "]";
}

void NullOrBytes(std::ostream& os, bool given, const std::string& bytes) {
  if (given) {
    JsonBytes(os, bytes);
  } else {
    os << "null";
  }
}

void TimeOrNull(std::ostream& os, bool given, std::int64_t seconds) {
  if (given) {
    JsonTime(os, seconds);
  } else {
    os << "null";
  }
}

// The records a table counts: its window of times and crawler choice.
void SelectionJson(std::ostream& os, const std::string& text) {
  RecordSelection s;
  if (text.empty() || !RecordSelection::FromText(text, s)) s = RecordSelection();
  os << ", \"window\": ";
  if (s.hasSince || s.hasUntil) {
    os << "{\"since\": ";
    TimeOrNull(os, s.hasSince, s.since);
    os << ", \"until\": ";
    TimeOrNull(os, s.hasUntil, s.until);
    os << "}";
  } else {
    os << "null";
  }
  os << ", \"crawlers\": \""
     << (s.crawlers == CrawlerChoice::kDrop   ? "drop"
         : s.crawlers == CrawlerChoice::kOnly ? "only"
                                              : "keep")
     << '"';
}

void DefinitionJson(std::ostream& os, const Definition& d) {
  const KeptTable& t = d.table;
  os << "{\"kind\": \"" << KindOf(d) << "\", \"statuses\": ";
  if (d.thisRun || t.kind == KeptTable::kFailures) {
    StatusRanges(os, "400-599");
  } else if (t.kind == KeptTable::kStatus) {
    StatusRanges(os, t.statuses);
  } else {
    os << "null";
  }
  const bool pattern = !d.thisRun && (t.kind == KeptTable::kFilter || !t.pattern.empty());
  os << ", \"url_pattern\": ";
  NullOrBytes(os, pattern, t.pattern);
  os << ", \"host\": ";
  NullOrBytes(os, t.kind == KeptTable::kHost, t.host);
  SelectionJson(os, t.selection);
  os << "}";
}

void SinceJson(std::ostream& os, const TableFigures& t) {
  if (!t.hasStart) {
    os << "null";
    return;
  }
  os << "{\"time\": ";
  JsonTime(os, t.start.time);
  os << ", \"run\": " << t.start.run << ", \"exact\": " << (t.start.known ? "true" : "false") << "}";
}

void TableJson(std::ostream& os, const TableFigures& t, const TableRows& table) {
  const Definition d = DefinitionOf(t);
  os << "{\"id\": ";
  JsonBytes(os, IdOf(d));
  os << ", \"caption\": ";
  JsonBytes(os, t.caption);
  os << ", \"definition\": ";
  DefinitionJson(os, d);
  os << ", \"since\": ";
  SinceJson(os, t);
  if (!table.given) {
    os << ", \"rows\": null, \"hits\": null, \"entries\": null}";  // the plug-in gives no row data
    return;
  }
  const std::vector<ReportRow>& rows = table.rows;
  std::uint64_t hits = 0;
  for (const ReportRow& r : rows) hits += r.hits;
  os << ", \"rows\": " << rows.size() << ", \"hits\": " << hits << ", \"entries\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    os << (i == 0 ? "\n      " : ",\n      ");
    EntryJson(os, rows[i]);
  }
  os << (rows.empty() ? "]}" : "\n    ]}");
}

// Every field is quoted and percent-encoded as JSON's bytes are; a field
// that a spreadsheet would take for a formula (one that starts with =, +,
// - or @; a tab or a carriage return is encoded anyway) has that byte
// encoded too, so it is shown as text and never run.
void CsvField(std::ostream& os, const std::string& text) {
  os << '"';
  PercentEncoded(os, text, "=+-@", [&os](char c) {
    if (c == '"') os << '"';  // a quote is doubled
    os << c;
  });
  os << '"';
}

// A pair of the history: its status, URL, days and hits; with `window`,
// its hits of the last two weeks, else its days with hits.
void HistoryRowJson(std::ostream& os, const HistoryRow& row, bool window) {
  os << "{\"status\": " << (row.status.empty() ? "null" : row.status) << ", \"url\": ";
  JsonBytes(os, row.url);
  os << ", \"first_seen\": \"" << DateOf(row.firstDay) << "\", \"last_seen\": \"" << DateOf(row.lastDay)
     << "\", \"hits\": " << row.hits;
  if (window) {
    os << ", \"last_7_days\": " << row.lastWeek << ", \"previous_7_days\": " << row.weekBefore << "}";
    return;
  }
  os << ", \"days\": [";
  for (std::size_t i = 0; i < row.days.size(); ++i) {
    os << (i == 0 ? "" : ", ") << "{\"date\": \"" << DateOf(row.days[i].first) << "\", \"hits\": " << row.days[i].second
       << "}";
  }
  os << "]}";
}

void HistoryListJson(std::ostream& os, const char* name, const HistoryList& list) {
  os << ",\n    \"" << name << "\": {\"count\": " << list.Total() << ", \"4xx\": " << list.of4xx
     << ", \"5xx\": " << list.of5xx << ", \"more\": " << list.more << ", \"rows\": [";
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    os << (i == 0 ? "\n      " : ",\n      ");
    HistoryRowJson(os, list.rows[i], true);
  }
  os << (list.rows.empty() ? "]}" : "\n    ]}");
}

void HistoryJson(std::ostream& os, const HistoryData& h) {
  const HistoryReport& r = h.report;
  os << "{\"now\": ";
  if (r.hasNow) {
    os << '"' << DateOf(r.now) << '"';
  } else {
    os << "null";
  }
  os << ", \"new_since\": \""
     << (r.beginsOverEarlierRuns ? "history_began"
         : r.sinceEarlierRun     ? "previous_run"
                                 : "last_day")
     << "\", \"floor\": " << r.floor << ", \"pairs\": " << r.keys << ", \"dropped\": " << r.dropped
     << ", \"keep_days\": " << r.keepDays << ", \"day_window\": " << r.dayWindow;
  HistoryListJson(os, "new", r.fresh);
  HistoryListJson(os, "rising", r.rising);
  HistoryListJson(os, "quiet", r.quiet);
  if (r.followFromRun > 0) {
    os << ",\n    \"follow_from_run\": " << r.followFromRun;
    HistoryListJson(os, "new_since_follow", r.freshInFollow);
  } else {
    os << ",\n    \"follow_from_run\": null,\n    \"new_since_follow\": null";
  }
  os << ",\n    \"entries\": [";
  for (std::size_t i = 0; i < h.keys.size(); ++i) {
    os << (i == 0 ? "\n      " : ",\n      ");
    HistoryRowJson(os, h.keys[i], false);
  }
  os << (h.keys.empty() ? "]}" : "\n    ]}");
}

// The history's lists as rows of the CSV's columns: the list's name as
// the table, its id (history-new, history-rising, history-quiet, and in a
// follow's run history-new-follow, as the page's), no referrer; their
// first and last days are the JSON's.
void HistoryCsv(std::ostream& os, const HistoryReport& r) {
  const struct {
    const char* caption;
    const char* id;
    const HistoryList& list;
  } lists[] = {{"New failures", "history-new", r.fresh},
               {"Rising", "history-rising", r.rising},
               {"Gone quiet", "history-quiet", r.quiet},
               {"New since the follow began", "history-new-follow", r.freshInFollow}};
  for (const auto& l : lists) {
    for (const HistoryRow& row : l.list.rows) {
      CsvField(os, l.caption);
      os << ',';
      CsvField(os, row.status);
      os << ',';
      CsvField(os, row.url);
      os << ",\"" << row.hits << "\",\"\",\"\",\"" << l.id << "\"\r\n";
    }
  }
}

// The table of each failing URL's servers (--by-server) as rows of the
// CSV's columns: one for each URL and server it fails on, the server's
// name as the table, its hits, the id "by-server".
void ByServerCsv(std::ostream& os, const std::vector<MergeContent::FailingUrl>& failing) {
  for (const MergeContent::FailingUrl& url : failing) {
    for (const auto& [server, hits] : url.servers) {
      CsvField(os, server);
      os << ',';
      CsvField(os, url.status);
      os << ',';
      CsvField(os, url.url);
      os << ",\"" << hits << "\",\"\",\"\",\"by-server\"\r\n";
    }
  }
}

}  // namespace

// Each server a merge took, and up to when it counted.
void ServersJson(std::ostream& os, const std::vector<MergeContent::Server>& servers) {
  os << "[";
  for (std::size_t i = 0; i < servers.size(); ++i) {
    os << (i == 0 ? "" : ", ") << "{\"name\": ";
    JsonBytes(os, servers[i].name);
    os << ", \"state\": ";
    JsonBytes(os, servers[i].state);
    os << ", \"written\": ";
    TimeOrNull(os, servers[i].writtenAt != 0, servers[i].writtenAt);
    os << ", \"latest_request\": ";
    TimeOrNull(os, servers[i].hasLast, servers[i].last);
    os << ", \"stale\": " << (servers[i].stale ? "true" : "false") << "}";
  }
  os << "]";
}

// Each failing URL, with the servers it fails on (--by-server).
void FailingJson(std::ostream& os, const std::vector<MergeContent::FailingUrl>& failing) {
  os << "[";
  for (std::size_t i = 0; i < failing.size(); ++i) {
    os << (i == 0 ? "\n      " : ",\n      ") << "{\"status\": " << failing[i].status << ", \"url\": ";
    JsonBytes(os, failing[i].url);
    os << ", \"hits\": " << failing[i].hits << ", \"servers\": [";
    for (std::size_t k = 0; k < failing[i].servers.size(); ++k) {
      os << (k == 0 ? "" : ", ") << "{\"name\": ";
      JsonBytes(os, failing[i].servers[k].first);
      os << ", \"hits\": " << failing[i].servers[k].second << "}";
    }
    os << "]}";
  }
  os << "]";
}

// What a merge merged.
void MergeJson(std::ostream& os, const MergeContent& merge) {
  os << "{\"servers\": ";
  ServersJson(os, merge.servers);
  os << ", \"notes\": [";
  for (std::size_t i = 0; i < merge.notes.size(); ++i) {
    os << (i == 0 ? "" : ", ");
    JsonString(os, merge.notes[i]);
  }
  os << "], \"by_server\": ";
  if (merge.byServer) {
    FailingJson(os, merge.failing);
  } else {
    os << "null";
  }
  os << "}";
}

void WriteReportJson(std::ostream& os, const PageContent& page, const std::vector<TableRows>& rows) {
  os << "{\n  \"schema\": " << kReportJsonSchema << ",\n  \"title\": ";
  JsonString(os, page.title);
  os << ",\n  \"generated\": ";
  JsonTime(os, page.generatedAt);
  os << ",\n  \"run\": ";
  Totals(os, page.run, false);
  os << ",\n  \"all_runs\": ";
  if (page.accumulated) {
    Totals(os, page.all, true);
  } else {
    os << "null";
  }
  os << ",\n  \"inputs\": [";
  for (std::size_t i = 0; i < page.inputs.size(); ++i) {
    const InputSummary& in = page.inputs[i];
    os << (i == 0 ? "\n    " : ",\n    ") << "{\"name\": ";
    JsonBytes(os, in.name);
    os << ", \"lines\": " << in.lines << ", \"lines_skipped\": " << in.skipped
       << ", \"missing\": " << (in.outcome == InputSummary::kMissing ? "true" : "false") << ", \"note\": ";
    JsonString(os, in.Note());
    os << "}";
  }
  os << (page.inputs.empty() ? "]" : "\n  ]") << ",\n  \"tables\": [";
  bool first = true;
  for (const std::size_t t : page.order) {
    if (page.tables[t].history) continue;  // not a table: "history" has it
    os << (first ? "\n    " : ",\n    ");
    first = false;
    TableJson(os, page.tables[t], t < rows.size() ? rows[t] : TableRows());
  }
  os << (first ? "]" : "\n  ]");
  os << ",\n  \"history\": ";
  if (page.history != nullptr) {
    HistoryJson(os, *page.history);
  } else {
    os << "null";
  }
  os << ",\n  \"merge\": ";
  if (page.merge.merged) {
    MergeJson(os, page.merge);
  } else {
    os << "null";  // a run's
  }
  os << "\n}\n";
}

void WriteReportCsv(std::ostream& os, const PageContent& page, const std::vector<TableRows>& rows) {
  for (std::size_t i = 0; i < kCsvColumns.size(); ++i) os << (i == 0 ? "\"" : ",\"") << kCsvColumns[i] << '"';
  os << "\r\n";
  for (const std::size_t t : page.order) {
    if (t >= rows.size() || page.tables[t].history) continue;
    const std::string id = IdOf(DefinitionOf(page.tables[t]));
    for (const ReportRow& r : rows[t].rows) {
      const RowKey key = KeyOf(r);
      CsvField(os, page.tables[t].caption);
      os << ',';
      CsvField(os, key.hasStatus ? std::to_string(key.status) : std::string());
      os << ',';
      CsvField(os, key.url);
      os << ",\"" << r.hits << "\",";
      CsvField(os, r.referrer);
      os << ',';
      CsvField(os, KindName(r.referrerKind));
      os << ',';
      CsvField(os, id);
      os << "\r\n";
    }
  }
  if (page.history != nullptr) HistoryCsv(os, page.history->report);
  if (page.merge.byServer) ByServerCsv(os, page.merge.failing);
}
