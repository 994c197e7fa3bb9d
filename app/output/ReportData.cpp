#include "app/output/ReportData.h"

#include <cstdio>
#include <cstring>

#include "app/common/Wording.h"
#include "app/output/DayChart.h"
#include "app/output/HttpStatus.h"

namespace {

const char kHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

// `text` as UTF-8 for people: well-formed sequences as they are, any other
// byte as the text \xHH; `escape` writes each byte below 0x80 as the format
// wants.
template <typename F>
void Utf8(std::ostream& os, const std::string& text, F escape) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80) {
      escape(static_cast<char>(bytes[i++]));
    } else if (const std::size_t n = Utf8Sequence(bytes + i, text.size() - i)) {
      os.write(text.data() + i, static_cast<std::streamsize>(n));
      i += n;
    } else {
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

void Totals(std::ostream& os, const RunTotals& t, bool withRuns) {
  os << "{";
  if (withRuns) os << "\"runs\": " << t.runs << ", ";
  os << "\"inputs\": " << t.inputs << ", \"lines\": " << t.lines << ", \"requests\": " << t.records
     << ", \"error_hits\": " << t.errorHits << ", \"lines_skipped\": " << t.skipped << ", \"period\": ";
  if (t.hasPeriod) {
    os << "{\"first\": ";
    JsonString(os, FormatTime(t.first));
    os << ", \"last\": ";
    JsonString(os, FormatTime(t.last));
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
     << "}, \"statuses\": {";
  bool first = true;
  for (std::size_t s = 0; s < t.statusHits.size(); ++s) {
    if (t.statusHits[s] == 0) continue;
    os << (first ? "" : ", ") << '"' << s << "\": " << t.statusHits[s];
    first = false;
  }
  os << "}, \"days\": [";
  first = true;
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

void EntryJson(std::ostream& os, const ReportRow& row) {
  os << "{\"status\": ";
  JsonString(os, row.status);
  os << ", \"url\": ";
  JsonBytes(os, row.url);
  os << ", \"hits\": " << row.hits;
  if (row.referrerKind != ReportRow::Referrer::kNoColumn) {
    os << ", \"referrer\": ";
    JsonBytes(os, row.referrer);
    os << ", \"referrer_kind\": \"" << KindName(row.referrerKind) << '"';
  }
  os << "}";
}

void TableJson(std::ostream& os, const TableFigures& t, const TableRows& table) {
  os << "{\"caption\": ";
  JsonBytes(os, t.caption);
  os << ", \"since\": ";
  if (t.since.empty()) {
    os << "null";
  } else {
    JsonString(os, t.since);
  }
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

}  // namespace

void WriteReportJson(std::ostream& os, const PageContent& page, const std::vector<TableRows>& rows) {
  os << "{\n  \"schema\": " << kReportJsonSchema << ",\n  \"title\": ";
  JsonString(os, page.title);
  os << ",\n  \"generated\": ";
  JsonString(os, page.generated);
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
  for (std::size_t i = 0; i < page.order.size(); ++i) {
    const std::size_t t = page.order[i];
    os << (i == 0 ? "\n    " : ",\n    ");
    TableJson(os, page.tables[t], t < rows.size() ? rows[t] : TableRows());
  }
  os << (page.order.empty() ? "]" : "\n  ]") << "\n}\n";
}

void WriteReportCsv(std::ostream& os, const PageContent& page, const std::vector<TableRows>& rows) {
  os << "\"table\",\"status\",\"url\",\"hits\",\"referrer\",\"referrer_kind\"\r\n";
  for (const std::size_t t : page.order) {
    if (t >= rows.size()) continue;
    for (const ReportRow& r : rows[t].rows) {
      CsvField(os, page.tables[t].caption);
      os << ',';
      CsvField(os, r.status);
      os << ',';
      CsvField(os, r.url);
      os << ",\"" << r.hits << "\",";
      CsvField(os, r.referrer);
      os << ',';
      CsvField(os, KindName(r.referrerKind));
      os << "\r\n";
    }
  }
}
