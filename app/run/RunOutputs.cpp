#include "app/run/RunOutputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "app/files/Env.h"
#include "app/output/ChangeSummary.h"
#include "app/output/Metrics.h"
#include "app/output/ReportData.h"
#include "host/HostError.h"

// The tables' figures as the page record and the metrics keep them.
std::vector<TableFigures> TablesOf(const PageContent& page) {
  std::vector<TableFigures> tables;
  for (const TableFigures& f : page.tables) {
    if (f.known && f.onPage) tables.push_back(f);
  }
  return tables;
}

// Replaces the metrics file, as a textfile collector wants it: whole or
// not at all.
void WriteMetrics(const std::string& path, const RunTotals& run, const RunTotals& all, bool accumulated,
                  const std::vector<TableFigures>& tables, const std::vector<InputSummary>& inputs,
                  std::chrono::steady_clock::time_point started, const std::shared_ptr<const HistoryData>& history) {
  RunMetrics metrics;
  metrics.run = run;
  metrics.all = all;
  metrics.accumulated = accumulated;
  metrics.tables = tables;
  metrics.history = history;
  for (const InputSummary& in : inputs) {
    if (in.outcome == InputSummary::kWrongFormat) ++metrics.refusedInputs;
    if (in.ChangedUnderUs()) ++metrics.changedInputs;
    if (in.outcome == InputSummary::kMissing) ++metrics.missingInputs;
  }
  metrics.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  metrics.endedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string text = metrics.Text();
  ReplaceFileAtomically(path, std::vector<unsigned char>(text.begin(), text.end()), "metrics file");
}

void WriteSummaryFile(const RunPaths& paths, const std::string& text) {
  ReplaceFileAtomically(paths.summary, std::vector<unsigned char>(text.begin(), text.end()), "summary file");
}

void WriteReportData(const RunPaths& paths, const PageContent& page, const std::vector<TableRows>& rows) {
  if (!paths.json.empty()) {
    ReplaceFileAtomically(
        paths.json, [&](std::ostream& os) { WriteReportJson(os, page, rows); }, "JSON file", Durability::kRenamedOnly);
  }
  if (!paths.csv.empty()) {
    ReplaceFileAtomically(
        paths.csv, [&](std::ostream& os) { WriteReportCsv(os, page, rows); }, "CSV file", Durability::kRenamedOnly);
  }
}

// Writes the page to a temporary file beside `path`. A failure is handed
// back, not thrown, so that it is told once the state's outcome is known.
// The page is not waited for on the disk: everything on it comes from the
// state, and any later run writes it again.
std::exception_ptr StagePage(const std::string& path, const PageContent& page, TableReports& tables,
                             std::unique_ptr<StagedFile>& file) {
  try {
    file = std::make_unique<StagedFile>(path, "report", Durability::kRenamedOnly);
    file->Write([&page, &tables](std::ostream& os) { WriteReportPage(os, page, tables); });
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Writes the page to standard output, a FIFO or a character device as it
// is made. A reader that goes away is a failed write, told as such, not the
// end of the process.
void WritePageDirectly(const RunPaths& paths, const PageContent& page, TableReports& tables) {
  std::signal(SIGPIPE, SIG_IGN);
  const auto write = [&page, &tables](std::ostream& os) { WriteReportPage(os, page, tables); };
  if (paths.pageKind == RunPaths::kStandardOutput) {
    WriteToDescriptor(1, "standard output", write, "report");
    return;
  }
  Env& env = Env::Get();
  const int fd = env.Open(paths.page, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot write report to " + paths.page + ": " + std::strerror(errno));
  try {
    WriteToDescriptor(fd, paths.page, write, "report");
  } catch (...) {
    env.Close(fd);
    throw;
  }
  if (env.Close(fd) != 0) throw HostError("cannot write report to " + paths.page + ": " + std::strerror(errno));
}
