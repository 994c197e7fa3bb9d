#ifndef TARNWELL_APP_RUN_RUNOUTPUTS_H_
#define TARNWELL_APP_RUN_RUNOUTPUTS_H_

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/files/FileIO.h"
#include "app/input/InputSummary.h"
#include "app/output/ReportPage.h"
#include "app/output/TableReports.h"
#include "app/run/RunPaths.h"
#include "app/state/RunTotals.h"
#include "app/state/TableFigures.h"

// The files a run writes besides its state: the report page, staged or
// written straight to a pipe or device, and the metrics file.

// The tables' figures as the page record and the metrics keep them: those
// known and on the page.
std::vector<TableFigures> TablesOf(const PageContent& page);

// Replaces the metrics file, as a textfile collector wants it: whole or
// not at all.
void WriteMetrics(const std::string& path, const RunTotals& run, const RunTotals& all, bool accumulated,
                  const std::vector<TableFigures>& tables, const std::vector<InputSummary>& inputs,
                  std::chrono::steady_clock::time_point started,
                  const std::shared_ptr<const HistoryData>& history = nullptr);

// Replaces the summary file of `paths` with the summary of what changed,
// whole or not at all. REQUIRES: `history` is not null.
void WriteSummaryFile(const RunPaths& paths, const std::string& text);

// Replaces the JSON and CSV files of `paths` (those named) with `page`'s
// content and `rows`, each whole or not at all.
void WriteReportData(const RunPaths& paths, const PageContent& page, const std::vector<TableRows>& rows);

// Writes the page to a temporary file beside `path`. A failure is handed
// back, not thrown, so that it is told once the state's outcome is known.
// The page is not waited for on the disk: everything on it comes from the
// state, and any later run writes it again.
std::exception_ptr StagePage(const std::string& path, const PageContent& page, TableReports& tables,
                             std::unique_ptr<StagedFile>& file);

// Writes the page to standard output, a FIFO or a character device as it
// is made. A reader that goes away is a failed write, told as such, not the
// end of the process.
void WritePageDirectly(const RunPaths& paths, const PageContent& page, TableReports& tables);

#endif  // TARNWELL_APP_RUN_RUNOUTPUTS_H_
