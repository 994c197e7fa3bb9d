/*
 * Reads each table's figures and rows from its plug-in and has the plug-ins write their parts of
 * the page. Figures gives the hits that PageOrder sorts by, and WriteReports walks that order, so
 * its figures must have the same indexes as the instances. A plug-in's data is read only after its
 * instance is restored. Rows keeps what it has listed, and AllRows and WriteReports both go
 * through it, so a table is listed again only when more rows are wanted than before.
 */
#include "app/output/TableReports.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "host/DataGraph.h"
#include "host/Html.h"

namespace {

const std::size_t kEveryRow = std::numeric_limits<std::size_t>::max();

// Null when the plug-in gives no row data; the callers then leave the table's figures or rows
// unset.
RowSource* RowsOf(TallyInstance& instance) { return dynamic_cast<RowSource*>(instance.plugin.get()); }

}  // namespace

std::vector<TableFigures> TableReports::Figures() {
  std::vector<TableFigures> figures;
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    TallyInstance& instance = instances_.Restored(i);
    TableFigures f;
    f.caption = instance.caption;
    f.anchor = instance.id;
    f.onPage = !instance.offPage;
    if (instance.filter != nullptr) {
      const String text = instance.filter->ToParamStr();
      f.filter.assign(text.chars(), static_cast<std::size_t>(text.length()));
    }
    f.referrers = instance.otherPlugin;
    f.thisRun = instance.thisRun;
    f.history = instance.history;
    if (RowSource* source = RowsOf(instance)) {
      const ReportTotals totals = source->Totals();
      f.known = true;
      f.rows = totals.rows;
      f.hits = totals.hits;
    }
    figures.push_back(f);
  }
  return figures;
}

// Needs only the instances' flags, so it restores nothing; the hits come from the caller's
// figures.
std::vector<std::size_t> TableReports::PageOrder(const std::vector<TableFigures>& figures) const {
  std::vector<std::pair<std::uint64_t, std::size_t>> order;  // (hits, index)
  std::vector<bool> routed, failures, history;
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    const TallyInstance& instance = instances_.At(i);
    routed.push_back(instance.routed);
    failures.push_back(instance.failures);
    history.push_back(instance.history);
    if (instance.offPage) continue;
    // Only a routed table carries its hits into the sort; the others get 0 because they keep the
    // order they were made in.
    order.emplace_back(instance.routed && i < figures.size() ? figures[i].hits : 0, i);
  }
  // The history comes first, then the failures, then the tables that are not routed, then the
  // routed ones by falling hits. The sort must be stable: two unrouted tables compare equal and
  // keep their instance order.
  std::stable_sort(order.begin(), order.end(), [&routed, &failures, &history](const auto& a, const auto& b) {
    const bool ha = history[a.second], hb = history[b.second];
    if (ha != hb) return ha;
    const bool fa = failures[a.second], fb = failures[b.second];
    if (fa != fb) return fa;
    const bool ra = routed[a.second], rb = routed[b.second];
    if (ra != rb) return rb;
    return ra && a.first > b.first;
  });
  std::vector<std::size_t> indexes;
  for (const auto& entry : order) indexes.push_back(entry.second);
  return indexes;
}

std::shared_ptr<const HistoryData> TableReports::History(bool keys) {
  TallyInstance* instance = instances_.HistoryInstance();
  if (instance == nullptr) return nullptr;
  instances_.RestoreNow();
  HistorySource* source = dynamic_cast<HistorySource*>(instance->plugin.get());
  if (source == nullptr) return nullptr;
  auto data = std::make_shared<HistoryData>();
  data->report = source->Report(kHistoryRows);
  if (keys) {
    source->ListKeys(data->keys);
    std::sort(data->keys.begin(), data->keys.end(), [](const HistoryRow& a, const HistoryRow& b) {
      return a.status != b.status ? a.status < b.status : a.url < b.url;
    });
  }
  return data;
}

const TableRows& TableReports::Rows(std::size_t i, std::size_t most) {
  // TakeRows empties both vectors, so the first call after it sizes them again and lists afresh.
  if (rows_.size() < instances_.size()) {
    rows_.resize(instances_.size());
    listed_.resize(instances_.size());
  }
  TableRows& table = rows_[i];
  // After a listing of 20 rows, a request for 10 is answered from what is kept, while AllRows
  // lists the table again. The result may therefore hold more rows than `most`.
  if (listed_[i].first && listed_[i].second >= most) return table;
  table = TableRows();
  if (RowSource* source = RowsOf(instances_.Restored(i))) {
    table.given = true;
    source->ListRows(table.rows, most);
  }
  listed_[i] = {true, most};
  return table;
}

const std::vector<TableRows>& TableReports::AllRows() {
  for (std::size_t i = 0; i < instances_.size(); ++i) Rows(i, kEveryRow);
  return rows_;
}

void TableReports::WriteReports(std::ostream& os, const std::vector<TableFigures>& figures) {
  // A negative top means no limit.
  const std::size_t shown = instances_.top() < 0 ? kEveryRow : static_cast<std::size_t>(instances_.top());
  for (const std::size_t i : PageOrder(figures)) {
    const TableRows& rows = Rows(i, shown);
    TallyInstance& instance = instances_.Restored(i);
    os << "<section class=\"tw-instance\">\n";
    // The graph colours the rows by their data.
    DataGraph::rowData = rows.given ? &rows.rows : nullptr;
    try {
      instance.plugin->OutputHTML(os, *instance.params);
    } catch (...) {
      // The pointer is shared by the whole program and leads into rows_, so it must not outlive
      // this table's output, even when the plug-in throws.
      DataGraph::rowData = nullptr;
      throw;
    }
    DataGraph::rowData = nullptr;
    // Since when it counts: a table asked for later holds only the runs
    // from then on, which an empty one must not hide.
    if (i < figures.size() && !figures[i].since.empty()) {
      const std::string& since = figures[i].since;
      os << "<p class=\"tw-since\">";
      EscapeHtml(String(since.data(), static_cast<int>(since.size()))).print(os);
      os << "</p>\n";
    }
    os << "</section>\n";
  }
}
