#include "app/tally/InstanceSet.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/common/UsageError.h"
#include "app/tally/GlobFilter.h"
#include "app/tally/ShardMerge.h"
#include "app/tally/StatusFilter.h"
#include "host/AccessFormatPlugin.h"
#include "host/HostError.h"
#include "host/Serialize.h"

namespace {

std::string ToStdString(const String& s) { return std::string(s.chars(), static_cast<std::size_t>(s.length())); }

// The version word at the head of a plug-in's state stream; 0 for none.
std::int32_t VersionOf(const std::vector<unsigned char>& stream) {
  std::int32_t version = 0;
  Serialize in = Serialize::Borrowing(stream);
  try {
    in.Read(0, &version, 4);
  } catch (const HostError&) {
    return 0;
  }
  return version;
}

// A table's filter within a selection of the records (a window of record
// times, crawlers left out): the selection is in its name; which records
// are in it is told before they are passed on.
class WindowedFilter : public Filter {
 public:
  // Takes over the reference that `inner` was made with and gives it back in the destructor. A
  // null `inner` stands for a table without a filter, and then every record passes.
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

// The failures (4xx and 5xx), under a name of their own: that of the
// failures' table, or that of this run's failures, which no kept table has.
class FailuresFilter : public Filter {
 public:
  explicit FailuresFilter(const char* name) : Filter(String(name)) {}
  bool Accepts(AccessFormatPlugin& record) const override {
    const int status = record.GetStatusCode();
    return status >= 400 && status <= 599;
  }
};

}  // namespace

InstanceSet::InstanceSet(const PluginDesc& desc, const Settings& settings)
    : desc_(desc), top_(settings.top), selection_(settings.selection) {
  hosts_.byVhost = settings.byVhost;
  hosts_.most = settings.maxVhosts;
  RefuseMoreThanAllowed(desc, settings);
  std::vector<std::string> texts;  // of the filters, each once
  const auto once = [&texts](const std::string& text, const std::string& given) {
    for (const std::string& t : texts) {
      if (t == text) throw UsageError("the table " + given + " is asked for twice");
    }
    texts.push_back(text);
  };
  if (settings.allTable || settings.allTableOffPage) {
    Add(desc, nullptr, "All requests", settings.top, 0);
    hasAllTable_ = true;
    instances_.back()->offPage = !settings.allTable;
  }
  if (settings.thisRunTable) {
    Add(desc, new FailuresFilter("this run"), "Failures (4xx, 5xx) of this run", settings.top, instances_.size());
    instances_.back()->thisRun = true;
  }
  for (const AskedTable& which : settings.Order()) {
    if (which.kind == AskedTable::kFilter) {
      const std::string& pattern = settings.filters.at(which.index);
      once(pattern, "--filter " + pattern);
      Add(desc, new GlobFilter(pattern), "URLs matching " + pattern, settings.top, instances_.size());
      continue;
    }
    const StatusTable& table = settings.statusTables.at(which.index);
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
  if (settings.MakesFailuresTable()) {
    // Made after the tables the options name, so that their anchors stay
    // as they were (the hosts' tables, made after it, move one on); first
    // on the page all the same (TableReports::PageOrder).
    Add(desc, new FailuresFilter(kFailuresName), kFailuresCaption, settings.top, instances_.size());
    instances_.back()->failures = true;
    instances_.back()->offPage = !settings.allTable;
  }
  if (settings.history != nullptr) AddHistory(*settings.history, settings);
  if (!hosts_.byVhost) return;
  // The hosts seen before keep their tables, whether or not they come again.
  for (const std::string& host : settings.knownVhosts) HostTable(host);
  if (hosts_.named.size() >= hosts_.most) HostTable(std::string(1, '\0'));  // the other hosts' table
}

// Defined here because Instance is complete only in this file, and destroying the unique_ptrs
// needs the whole type.
InstanceSet::~InstanceSet() = default;

void InstanceSet::RefuseMoreThanAllowed(const PluginDesc& desc, const Settings& settings) {
  // The hosts' tables are made as their hosts come, up to --max-vhosts of
  // them and one for the others: the most a run may make is known before
  // it counts, and a run that could need more never starts.
  std::size_t tables = (settings.allTable || settings.allTableOffPage ? 1 : 0) + (settings.thisRunTable ? 1 : 0) +
                       (settings.MakesFailuresTable() ? 1 : 0) + settings.filters.size() + settings.statusTables.size();
  if (settings.byVhost) tables += settings.maxVhosts + 1;
  if (desc.maxInstances < 0 || tables <= static_cast<std::size_t>(desc.maxInstances)) return;
  throw HostError("plug-in \"" + ToStdString(desc.name) + "\" allows " + std::to_string(desc.maxInstances) +
                  " instances, and " + std::to_string(tables) + " were asked for" +
                  (settings.byVhost ? " (with --by-vhost, one for each of up to --max-vhosts hosts and one for the "
                                      "others)"
                                    : "") +
                  "; nothing was counted");
}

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
  instance->Set("Empty", "No hits recorded.");
  if (top >= 0) instance->Set("Top", std::to_string(top));
  if (!site.empty()) instance->Set("Site", site);
  instance->plugin->LoadSettings(instance->params.get());
  String full;
  instance->plugin->GetFullName(*instance->params, full, 0);
  instance->fullName = ToStdString(full);
  instances_.push_back(std::move(instance));
}

void InstanceSet::AddHistory(const PluginDesc& desc, const Settings& settings) {
  Add(desc, nullptr, "What changed", top_, instances_.size());
  Instance& history = *instances_.back();
  history.history = true;
  history.id = "history";
  ++unnumbered_;  // the hosts' tables, made after it, keep their numbers
  history.Set("KeepDays", std::to_string(settings.historyKeepDays));
  history.Set("Run", std::to_string(settings.historyRun));
  history.Set("FollowFrom", std::to_string(settings.historyFollowFrom));
  // Its new 4xx link to their rows in the referrer table, when the page has one.
  if (settings.referrers != nullptr) history.Set("ReferrerTable", "1");
  if (settings.historyOfMerge) history.Set("Merged", "1");
  if (settings.historyBegins) history.Set("Begins", "1");
  history.plugin->LoadSettings(history.params.get());
}

TallyInstance* InstanceSet::HistoryInstance() {
  for (const auto& instance : instances_) {
    if (instance->history) return instance.get();
  }
  return nullptr;
}

void InstanceSet::DispatchByFilter(AccessFormatPlugin& record) {
  for (const auto& instance : instances_) {
    if (instance->routed || instance->lane != 0) continue;
    if (instance->filter == nullptr || instance->filter->Accepts(record)) {
      instance->plugin->ProcessAccess(record);
    }
  }
}

int InstanceSet::LaneOf(const Instance& instance) {
  // The history is handed every record; the other lanes failures alone: an
  // instance goes to one only if it counts nothing else (the referrer
  // plug-in counts broken links).
  if (instance.history) return 3;
  if (instance.otherPlugin) return 1;
  if (!instance.routed && (instance.failures || instance.thisRun)) return 2;
  return 0;
}

std::vector<int> InstanceSet::Lanes() const {
  std::vector<int> lanes;
  for (int lane = 1; lane < kLanes; ++lane) {
    for (const auto& instance : instances_) {
      if (instance->sharded || LaneOf(*instance) != lane) continue;
      lanes.push_back(lane);
      break;
    }
  }
  return lanes;
}

void InstanceSet::EnableLanes(bool enabled) {
  secondLane_ = enabled && !Lanes().empty();
  for (int lane = 0; lane < kLanes; ++lane) {
    laneInstances_[lane].clear();
    laneSeesEveryRecord_[lane] = false;
  }
  for (const auto& instance : instances_) {
    instance->lane = instance->sharded ? kShardedLane : secondLane_ ? LaneOf(*instance) : 0;
    if (instance->lane <= 0) continue;
    laneInstances_[instance->lane].push_back(instance.get());
    laneSeesEveryRecord_[instance->lane] = laneSeesEveryRecord_[instance->lane] || instance->history;
  }
}

void InstanceSet::DispatchInLane(int lane, AccessFormatPlugin& record) {
  // Not instances_: the other thread may add a host's table to it meanwhile.
  for (Instance* instance : laneInstances_[lane]) {
    if (instance->filter == nullptr || instance->filter->Accepts(record)) {
      instance->plugin->ProcessAccess(record);
    }
  }
}

std::vector<std::size_t> InstanceSet::ShardableTables() const {
  std::vector<std::size_t> tables;
  // Shards are instances beyond those RefuseMoreThanAllowed counted.
  if (desc_.maxInstances >= 0) return tables;
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    if ((i == 0 && hasAllTable_) || instances_[i]->failures) tables.push_back(i);
  }
  if (tables.empty()) return tables;
  const std::unique_ptr<Plugin> probe = MakeShard(tables[0]);
  if (probe == nullptr || !TalliesLikeTheErrorTable(*probe)) tables.clear();
  return tables;
}

std::unique_ptr<Plugin> InstanceSet::MakeShard(std::size_t i) const {
  std::unique_ptr<Plugin> shard(desc_.create());
  if (shard != nullptr) shard->LoadSettings(instances_[i]->params.get());
  return shard;
}

void InstanceSet::ShardTable(std::size_t i, bool sharded) {
  Instance& table = *instances_[i];
  table.sharded = sharded;
  // Put together again, it is passed its records by the thread that calls
  // Dispatch: a lane of its own may have no thread.
  table.lane = sharded ? kShardedLane : 0;
}

std::vector<unsigned char> InstanceSet::TableState(std::size_t i) {
  RestoreNow();
  Serialize stream;
  instances_[i]->plugin->SaveState(stream);
  std::vector<unsigned char> saved = stream.TakeBytes();
  // A tally saved lists its keys in the order of its buckets, not in the
  // order they were added: restored from that, the table would add the
  // same keys in another order, and its rows of equal hits would swap.
  // The stream it was restored from has that order, when the plug-in read
  // it as it is (of its own version).
  const std::vector<unsigned char>* from = instances_[i]->fromShards ? nullptr : states_.RestoredFrom(*instances_[i]);
  if (from != nullptr && VersionOf(*from) == VersionOf(saved)) return *from;
  return saved;
}

void InstanceSet::LoadTable(std::size_t i, const std::vector<unsigned char>& stream) {
  // A fresh instance: one that restores a state into the buckets it had
  // grown to would lay out its keys, and so list its rows of equal hits,
  // unlike an instance that counted them all.
  std::unique_ptr<Plugin> fresh = MakeShard(i);
  if (fresh == nullptr) throw HostError("plug-in \"" + ToStdString(desc_.name) + "\" made no instance");
  PagePlugin* page = dynamic_cast<PagePlugin*>(fresh.get());
  const PagePlugin* old = dynamic_cast<const PagePlugin*>(instances_[i]->plugin.get());
  if (page != nullptr && old != nullptr) page->filter = old->filter;
  Serialize in = Serialize::Borrowing(stream);
  fresh->LoadState(in);
  if (!in.AtEnd())
    throw HostError("the table " + instances_[i]->fullName + ", counted in shards, does not read back whole");
  instances_[i]->plugin = std::move(fresh);
  instances_[i]->fromShards = true;
}

void InstanceSet::DispatchToHost(AccessFormatPlugin& record, const char* vhost, std::size_t length) {
  // Records of one host tend to come together.
  if (hosts_.lastTable == nullptr || length != hosts_.last.size() ||
      std::memcmp(vhost, hosts_.last.data(), length) != 0) {
    std::string host(vhost, length);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    hosts_.lastTable = &HostTable(host);
    hosts_.last.assign(vhost, length);
  }
  hosts_.lastTable->plugin->ProcessAccess(record);
}

InstanceSet::Instance& InstanceSet::HostTable(const std::string& host) {
  // No host name is this long; such a field is counted with the others.
  const std::size_t kLongestHost = 255;
  const std::string other(1, '\0');
  auto found = hosts_.tables.find(host);
  if (found != hosts_.tables.end()) return *found->second;
  const bool own = host != other && host.size() <= kLongestHost && hosts_.named.size() < hosts_.most;
  if (!own && host != other) return HostTable(other);
  const std::string text = own ? "[vhost " + host + "]" : "[vhost *]";
  Add(desc_, new Filter(String(text.data(), static_cast<int>(text.size()))),
      own ? "Host " + host : "Other hosts (after the first " + std::to_string(hosts_.most) + ")", top_,
      instances_.size() - unnumbered_);
  Instance& table = *instances_.back();
  table.routed = true;
  if (own) hosts_.named.push_back(host);
  hosts_.tables[own ? host : other] = &table;
  // Made after the others' states were restored: its own is restored now.
  states_.RestoreLate(table);
  return table;
}

std::vector<InstanceSet::AskedTable> InstanceSet::Settings::Order() const {
  if (!order.empty()) return order;
  std::vector<AskedTable> tables;
  for (std::size_t i = 0; i < filters.size(); ++i) tables.push_back({AskedTable::kFilter, i});
  for (std::size_t i = 0; i < statusTables.size(); ++i) tables.push_back({AskedTable::kStatus, i});
  return tables;
}
