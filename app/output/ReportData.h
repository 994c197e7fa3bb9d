#ifndef TARNWELL_APP_OUTPUT_REPORTDATA_H_
#define TARNWELL_APP_OUTPUT_REPORTDATA_H_

#include <ostream>
#include <string>
#include <vector>

#include "app/output/ReportPage.h"
#include "app/tally/InstanceSet.h"

// The report for programs: the page's content as one JSON document
// (schema 1, in docs/manual.md) or the tables' rows as CSV (RFC 4180).
// `rows` holds each table's rows, in the order of `page.tables`.
//
// Both files are UTF-8 whatever the log held: a byte that is not part of
// well-formed UTF-8 is written as the text \xHH, as nginx and Apache log
// such bytes. In CSV a field that starts with =, +, -, @, a tab or a
// carriage return gets a ' before it, so that a spreadsheet shows a URL
// from a hostile log as text and never runs it as a formula.
void WriteReportJson(std::ostream& os, const PageContent& page, const std::vector<std::vector<InstanceSet::Row>>& rows);
void WriteReportCsv(std::ostream& os, const PageContent& page, const std::vector<std::vector<InstanceSet::Row>>& rows);

// The schema's version, which changes with anything a reader must know.
const int kReportJsonSchema = 1;

#endif  // TARNWELL_APP_OUTPUT_REPORTDATA_H_
