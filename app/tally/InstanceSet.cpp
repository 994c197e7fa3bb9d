#include "app/tally/InstanceSet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/common/UsageError.h"
#include "app/tally/GlobFilter.h"
#include "app/tally/StatusFilter.h"
#include "app/tally/TallyFigures.h"
#include "host/AccessFormatPlugin.h"
#include "host/DataGraph.h"
#include "host/HostError.h"
#include "host/Html.h"
#include "host/LittleEndian.h"
#include "host/Serialize.h"

struct InstanceSet::Instance {
  std::unique_ptr<Plugin> plugin;
  std::unique_ptr<ParamTable> params;
  std::vector<std::unique_ptr<VTExp>> values;  // what the table points to
  const Filter* filter = nullptr;              // held by the plug-in's handle
  std::string fullName;
  std::string caption;
  std::string id;            // on the page, for the links to it
  bool routed = false;       // a host's table: given its host's records only
  bool thisRun = false;      // neither restored nor saved
  bool offPage = false;      // counted and kept, not shown
  bool otherPlugin = false;  // of another plug-in than the error table's: the second lane

  void Set(const char* key, const std::string& text) {
    values.push_back(std::make_unique<VTExp>(String(text.data(), static_cast<int>(text.size()))));
    params->Set(CSString(key), values.back().get());
  }
};

namespace {

std::string ToStdString(const String& s) { return std::string(s.chars(), static_cast<std::size_t>(s.length())); }

// A table's filter within a selection of the records (a window of record
// times, crawlers left out): the selection is in its name; which records
// are in it is told before they are passed on.
class WindowedFilter : public Filter {
 public:
  WindowedFilter(Filter* inner, const std::string& text)
      : Filter(String(text.data(), static_cast<int>(text.size()))), inner_(inner) {}
  bool Accepts(AccessFormatPlugin& record) const override { return inner_ == nullptr || inner_->Accepts(record); }

 protected:
  ~WindowedFilter() override {
    if (inner_ != nullptr) inner_->DeleteRef();
  }

 private:
  Filter* inner_;
};

// The failures (4xx and 5xx), under a name of their own: the table of
// this run's failures, whose name no kept table has.
class ThisRunFilter : public Filter {
 public:
  ThisRunFilter() : Filter(String("this run")) {}
  bool Accepts(AccessFormatPlugin& record) const override {
    const int status = record.GetStatusCode();
    return status >= 400 && status <= 599;
  }
};

}  // namespace

InstanceSet::InstanceSet(const PluginDesc& desc, const Settings& settings)
    : desc_(desc),
      top_(settings.top),
      byVhost_(settings.byVhost),
      maxVhosts_(settings.maxVhosts),
      selection_(settings.selection) {
  const std::size_t tables = 1 + settings.filters.size() + settings.statusTables.size();
  if (desc.maxInstances >= 0 && tables > static_cast<std::size_t>(desc.maxInstances)) {
    throw HostError("plug-in \"" + ToStdString(desc.name) + "\" allows " + std::to_string(desc.maxInstances) +
                    " instances, and " + std::to_string(tables) + " were asked for");
  }
  std::vector<std::string> texts;  // of the filters, each once
  const auto once = [&texts](const std::string& text, const std::string& given) {
    for (const std::string& t : texts) {
      if (t == text) throw UsageError("the table " + given + " is asked for twice");
    }
    texts.push_back(text);
  };
  if (settings.allTable || settings.allTableOffPage) {
    Add(desc, nullptr, "All requests", settings.top, 0);
    instances_.back()->offPage = !settings.allTable;
  }
  if (settings.thisRunTable) {
    Add(desc, new ThisRunFilter(), "Failures (4xx, 5xx) of this run", settings.top, instances_.size());
    instances_.back()->thisRun = true;
  }
  std::vector<int> order = settings.order;
  if (order.empty()) {
    for (std::size_t i = 0; i < settings.filters.size(); ++i) order.push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < settings.statusTables.size(); ++i) order.push_back(~static_cast<int>(i));
  }
  for (const int which : order) {
    if (which >= 0) {
      const std::string& pattern = settings.filters.at(static_cast<std::size_t>(which));
      once(pattern, "--filter " + pattern);
      Add(desc, new GlobFilter(pattern), "URLs matching " + pattern, settings.top, instances_.size());
      continue;
    }
    const StatusTable& table = settings.statusTables.at(static_cast<std::size_t>(~which));
    const StatusSelection selection(table.list);
    const std::string given = table.list + (table.pattern.empty() ? "" : ":" + table.pattern);
    once(StatusFilter::Text(selection, table.pattern), "--status " + given);
    Add(desc, new StatusFilter(selection, table.pattern),
        "Status " + table.list + (table.pattern.empty() ? "" : ", URLs matching " + table.pattern), settings.top,
        instances_.size());
  }
  if (settings.referrers != nullptr) {
    Add(*settings.referrers, nullptr, "Referrers of broken links (4xx)" + settings.referrersNote, settings.top,
        instances_.size(), settings.site);
  }
  if (!byVhost_) return;
  // The hosts seen before keep their tables, whether or not they come again.
  for (const std::string& host : settings.knownVhosts) HostTable(host);
  if (vhosts_.size() >= maxVhosts_) HostTable(std::string(1, '\0'));  // the other hosts' table
}

InstanceSet::~InstanceSet() = default;

void InstanceSet::Add(const PluginDesc& desc, Filter* filter, const std::string& caption, int top, std::size_t number,
                      const std::string& site) {
  if (!selection_.empty()) {
    const std::string inner = filter != nullptr ? ToStdString(filter->ToParamStr()) : std::string();
    filter = new WindowedFilter(filter, inner + "[" + selection_ + "]");
  }
  std::unique_ptr<Filter, void (*)(Filter*)> owned(filter, [](Filter* f) {
    if (f != nullptr) f->DeleteRef();
  });
  auto instance = std::make_unique<Instance>();
  instance->plugin.reset(desc.create());
  instance->otherPlugin = &desc != &desc_;
  if (!instance->plugin) throw HostError("plug-in \"" + ToStdString(desc.name) + "\" made no instance");
  PagePlugin* page = dynamic_cast<PagePlugin*>(instance->plugin.get());
  if (page == nullptr) throw HostError("plug-in \"" + ToStdString(desc.name) + "\" is not a page plug-in");
  if (filter != nullptr) {
    page->filter = FilterHandle(filter);  // the handle holds the filter from here on
    instance->filter = filter;
  }
  instance->params.reset(NewParamTable());
  instance->params->SetDefault(nullptr);
  const std::string shown = selection_.empty() ? caption : caption + " (" + selection_ + ")";
  instance->Set("Caption", shown);
  instance->caption = shown;
  instance->id = "errors-" + std::to_string(number);
  instance->Set("Id", instance->id);
  instance->Set("Empty", "No errors recorded.");
  if (top >= 0) instance->Set("Top", std::to_string(top));
  if (!site.empty()) instance->Set("Site", site);
  instance->plugin->LoadSettings(instance->params.get());
  String full;
  instance->plugin->GetFullName(*instance->params, full, 0);
  instance->fullName = ToStdString(full);
  instances_.push_back(std::move(instance));
}

void InstanceSet::DispatchByFilter(AccessFormatPlugin& record) {
  for (const auto& instance : instances_) {
    if (instance->routed || (secondLane_ && instance->otherPlugin)) continue;
    if (instance->filter == nullptr || instance->filter->Accepts(record)) {
      instance->plugin->ProcessAccess(record);
    }
  }
}

bool InstanceSet::HasSecondLane() const {
  for (const auto& instance : instances_) {
    if (instance->otherPlugin) return true;
  }
  return false;
}

void InstanceSet::EnableSecondLane(bool enabled) {
  laneInstances_.clear();
  secondLane_ = enabled && HasSecondLane();
  if (!secondLane_) return;
  for (const auto& instance : instances_) {
    if (instance->otherPlugin) laneInstances_.push_back(instance.get());
  }
}

void InstanceSet::DispatchSecondLane(AccessFormatPlugin& record) {
  // Not instances_: the other thread may add a host's table to it meanwhile.
  for (Instance* instance : laneInstances_) {
    if (instance->filter == nullptr || instance->filter->Accepts(record)) {
      instance->plugin->ProcessAccess(record);
    }
  }
}

void InstanceSet::LoadStates(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  for (const auto& instance : instances_) LoadStateOf(*instance, entries, fileName);
  restoredFrom_ = &entries;
  restoredFile_ = &fileName;
}

void InstanceSet::LoadStateOf(Instance& instance, const std::vector<StateFile::Entry>& entries,
                              const std::string& fileName) {
  if (instance.thisRun) return;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInstance || e.name != instance.fullName) continue;
    Serialize stream = Serialize::Borrowing(e.payload);
    try {
      instance.plugin->LoadState(stream);
    } catch (const HostError& error) {
      throw HostError("state file " + fileName + ": the state of " + instance.fullName +
                      " cannot be read: " + error.what() + "; the file was left unchanged");
    }
    if (!stream.AtEnd()) {
      throw HostError("state file " + fileName + ": the state of " + instance.fullName + " has " +
                      std::to_string(stream.Remaining()) +
                      " bytes more than it reads back; the file was left unchanged");
    }
  }
}

void InstanceSet::DispatchToHost(AccessFormatPlugin& record, const char* vhost, std::size_t length) {
  // Records of one host tend to come together.
  if (lastTable_ == nullptr || length != lastHost_.size() || std::memcmp(vhost, lastHost_.data(), length) != 0) {
    std::string host(vhost, length);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lastTable_ = &HostTable(host);
    lastHost_.assign(vhost, length);
  }
  lastTable_->plugin->ProcessAccess(record);
}

InstanceSet::Instance& InstanceSet::HostTable(const std::string& host) {
  // No host name is this long; such a field is counted with the others.
  const std::size_t kLongestHost = 255;
  const std::string other(1, '\0');
  auto found = hostTables_.find(host);
  if (found != hostTables_.end()) return *found->second;
  const bool own = host != other && host.size() <= kLongestHost && vhosts_.size() < maxVhosts_;
  if (!own && host != other) return HostTable(other);
  const std::string text = own ? "[vhost " + host + "]" : "[vhost *]";
  Add(desc_, new Filter(String(text.data(), static_cast<int>(text.size()))),
      own ? "Host " + host : "Other hosts (after the first " + std::to_string(maxVhosts_) + ")", top_,
      instances_.size());
  Instance& table = *instances_.back();
  table.routed = true;
  if (own) vhosts_.push_back(host);
  hostTables_[own ? host : other] = &table;
  // Made after the others' states were restored: its own is restored now.
  if (pending_ == nullptr && restoredFrom_ != nullptr) LoadStateOf(table, *restoredFrom_, *restoredFile_);
  return table;
}

StateFile::Entry InstanceSet::VhostsEntry(const std::vector<std::string>& vhosts) {
  StateFile::Entry e{StateFile::kVhosts, "vhosts", {}};
  for (const std::string& host : vhosts) {
    little_endian::Append32(e.payload, static_cast<std::uint32_t>(host.size()));
    e.payload.insert(e.payload.end(), host.begin(), host.end());
  }
  return e;
}

std::vector<std::string> InstanceSet::VhostsFromEntries(const std::vector<StateFile::Entry>& entries,
                                                        const std::string& fileName) {
  std::vector<std::string> hosts;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kVhosts) continue;
    std::size_t at = 0;
    while (at < e.payload.size()) {
      if (e.payload.size() - at < 4)
        throw HostError("state file " + fileName + " holds a damaged list of hosts; it was left unchanged");
      const std::uint32_t n = little_endian::Load32(e.payload, at);
      at += 4;
      if (n == 0 || n > e.payload.size() - at) {
        throw HostError("state file " + fileName + " holds a damaged list of hosts; it was left unchanged");
      }
      hosts.emplace_back(reinterpret_cast<const char*>(e.payload.data() + at), n);
      at += n;
    }
  }
  return hosts;
}

void InstanceSet::LoadStatesWhenNeeded(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  pending_ = &entries;
  pendingFile_ = &fileName;
}

void InstanceSet::LoadPending() {
  const std::vector<StateFile::Entry>& entries = *pending_;
  pending_ = nullptr;
  LoadStates(entries, *pendingFile_);
}

void InstanceSet::SaveStates(std::vector<StateFile::Entry>& entries) {
  if (pending_ != nullptr) LoadPending();
  restoredFrom_ = nullptr;  // the caller may drop the entries from here on
  for (const auto& instance : instances_) {
    if (instance->thisRun) continue;
    Serialize stream;
    instance->plugin->SaveState(stream);
    entries.push_back({StateFile::kInstance, instance->fullName, stream.TakeBytes()});
  }
}

namespace {

// The text of a cell's escaped HTML: the five references the host's
// escaping writes, undone.
std::string Unescaped(const std::string& html) {
  static const struct {
    const char* reference;
    char byte;
  } kReferences[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string text;
  for (std::size_t i = 0; i < html.size();) {
    bool replaced = false;
    for (const auto& r : kReferences) {
      const std::size_t n = std::strlen(r.reference);
      if (html.compare(i, n, r.reference) == 0) {
        text += r.byte;
        i += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) text += html[i++];
  }
  return text;
}

// The referrer cell of a referrer table: a link, "(this site's own link)"
// after it for the site's own, "no referrer" or "N more referrers".
void ReferrerOf(const std::string& cell, InstanceSet::Row& row) {
  const std::size_t text = cell.compare(0, 9, "<a href='") == 0 ? cell.find("'>") : std::string::npos;
  const std::size_t close = cell.rfind("</a>");
  if (text != std::string::npos && close != std::string::npos && close >= text + 2) {
    row.referrer = Unescaped(cell.substr(text + 2, close - text - 2));
    row.referrerKind = cell.find("(this site&#39;s own link)", close) != std::string::npos ? "site" : "other";
  } else {
    row.referrerKind = cell == "no referrer" ? "none" : "rest";
  }
}

// A row from the plug-in's cells: "CODE -  <a href='...'>URL</a>" (or the
// escaped key alone) and the hits; in a referrer table, the referrer
// between them. `previous`: the row before, whose URL a referrer table's
// row goes on with when its own URL cell is empty.
InstanceSet::Row RowOf(const std::vector<std::string>& cells, const InstanceSet::Row* previous) {
  InstanceSet::Row row;
  if (cells.size() >= 3) {
    ReferrerOf(cells[1], row);
    row.hits = std::strtoull(cells.back().c_str(), nullptr, 10);
    if (cells[0].empty() && previous != nullptr) {
      row.status = previous->status;
      row.url = previous->url;
      return row;
    }
  }
  const std::string key = cells.empty() ? std::string() : cells[0];
  const std::size_t open = key.find(" -  <a href='");
  const std::size_t text = open == std::string::npos ? open : key.find("'>", open);
  const std::size_t close = key.rfind("</a>");
  if (text != std::string::npos && close != std::string::npos && close >= text + 2) {
    row.status = Unescaped(key.substr(0, open));
    row.url = Unescaped(key.substr(text + 2, close - text - 2));
  } else {
    row.url = Unescaped(key);
  }
  if (cells.size() == 2) row.hits = std::strtoull(cells[1].c_str(), nullptr, 10);
  return row;
}

}  // namespace

bool InstanceSet::ThisRunOnly(std::size_t i) const { return instances_[i]->thisRun; }

bool InstanceSet::OffPage(std::size_t i) const { return instances_[i]->offPage; }

std::vector<InstanceSet::Row> InstanceSet::Rows(std::size_t i) {
  if (pending_ != nullptr) LoadPending();
  DataGraph::Capture capture;
  DataGraph::capture = &capture;
  std::ostringstream nothing;
  try {
    instances_[i]->plugin->OutputHTML(nothing, *instances_[i]->params);
  } catch (...) {
    DataGraph::capture = nullptr;
    throw;
  }
  DataGraph::capture = nullptr;
  std::vector<Row> rows;
  rows.reserve(capture.rows.size());
  for (const auto& cells : capture.rows) rows.push_back(RowOf(cells, rows.empty() ? nullptr : &rows.back()));
  return rows;
}

std::vector<std::size_t> InstanceSet::PageOrder(const std::vector<TableFigures>& figures) const {
  std::vector<std::pair<std::uint64_t, std::size_t>> order;  // (hits, index)
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    if (instances_[i]->offPage) continue;
    order.emplace_back(instances_[i]->routed && i < figures.size() ? figures[i].hits : 0, i);
  }
  std::stable_sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
    const bool ra = instances_[a.second]->routed, rb = instances_[b.second]->routed;
    if (ra != rb) return rb;
    return ra && a.first > b.first;
  });
  std::vector<std::size_t> indexes;
  for (const auto& entry : order) indexes.push_back(entry.second);
  return indexes;
}

void InstanceSet::WriteReports(std::ostream& os, const std::vector<TableFigures>& figures) {
  if (pending_ != nullptr) LoadPending();
  for (const std::size_t i : PageOrder(figures)) {
    const Instance& instance = *instances_[i];
    os << "<section class=\"tw-instance\">\n";
    instance.plugin->OutputHTML(os, *instance.params);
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

const std::string& InstanceSet::FullName(std::size_t i) const { return instances_[i]->fullName; }

std::vector<TableFigures> InstanceSet::Figures(const std::vector<StateFile::Entry>& saved) {
  if (pending_ != nullptr) LoadPending();
  std::vector<TableFigures> figures;
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    const Instance& instance = *instances_[i];
    // SaveStates puts the instances first, in their order.
    const bool fromSaved =
        i < saved.size() && saved[i].kind == StateFile::kInstance && saved[i].name == instance.fullName;
    Serialize stream;
    if (!fromSaved) instance.plugin->SaveState(stream);
    TableFigures f;
    f.caption = instance.caption;
    f.anchor = instance.id;
    f.onPage = !instance.offPage;
    ReadTallyFigures(fromSaved ? saved[i].payload : stream.Bytes(), f);
    figures.push_back(f);
  }
  return figures;
}
