#ifndef TARNWELL_TESTS_REPORTPROBE_H_
#define TARNWELL_TESTS_REPORTPROBE_H_

// Readers of the report for programs, for tests: an RFC 4180 reader of
// the CSV file and the percent-decoding that gives back a field's bytes,
// as a program that reads them would do.

#include <string>
#include <vector>

namespace report_probe {

// The fields of an RFC 4180 file, record by record. `everyFieldQuoted`,
// when given, tells whether each field of the file was in quotes.
inline std::vector<std::vector<std::string>> ReadCsv(const std::string& text, bool* everyFieldQuoted = nullptr) {
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false, wasQuoted = false, allQuoted = true;
  const auto end = [&]() {
    records.back().push_back(field);
    field.clear();
    allQuoted = allQuoted && wasQuoted;
    wasQuoted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = wasQuoted = true;
    } else if (c == ',') {
      end();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      end();
      records.emplace_back();
      ++i;
    } else {
      field += c;
      wasQuoted = false;  // text outside the quotes
    }
  }
  if (records.back().empty()) records.pop_back();
  if (everyFieldQuoted != nullptr) *everyFieldQuoted = allQuoted;
  return records;
}

// `text` with each %XX (either case) made the byte it stands for; any
// other % is kept.
inline std::string PercentDecoded(const std::string& text) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace report_probe

#endif  // TARNWELL_TESTS_REPORTPROBE_H_
