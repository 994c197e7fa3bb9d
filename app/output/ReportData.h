#ifndef TARNWELL_APP_OUTPUT_REPORTDATA_H_
#define TARNWELL_APP_OUTPUT_REPORTDATA_H_

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "app/output/ReportPage.h"
#include "app/output/TableReports.h"

// The report for programs: the page's content as one JSON document
// (kReportJsonSchema, in docs/manual.md) or the tables' rows as CSV (RFC 4180).
// `rows` holds each table's rows, in the order of `page.tables`. A table
// whose plug-in gives no row data has null for its rows, hits and entries
// in the JSON, and no line in the CSV. A merge's failing URLs by server
// follow the tables' rows (and the history's) in the CSV, each URL and
// server a record, table id "by-server".
//
// Both files are UTF-8 whatever the log held. The fields that hold bytes
// from a log or the file system (URLs, referrers, captions, which may name
// a host, and inputs' names) give them back exactly: '%', the control
// bytes and every byte that is not part of well-formed UTF-8 are written
// as %XX, so that no two of them look alike. The texts for people (the
// title, notes) write such a byte as the text \xHH, as nginx and Apache
// log it. In CSV every field is quoted, and one that starts with =, +, -
// or @ has that byte written as %XX too, so that a spreadsheet shows a
// URL from a hostile log as text and never runs it as a formula.
void WriteReportJson(std::ostream& os, const PageContent& page, const std::vector<TableRows>& rows);
void WriteReportCsv(std::ostream& os, const PageContent& page, const std::vector<TableRows>& rows);

// The schema's version, which changes with anything a reader must know.
const int kReportJsonSchema = 3;

// The CSV's columns, in their order (its header).
const std::array<const char*, 7> kCsvColumns = {"table",    "status",        "url",     "hits",
                                                "referrer", "referrer_kind", "table_id"};

#endif  // TARNWELL_APP_OUTPUT_REPORTDATA_H_
