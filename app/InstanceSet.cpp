/*
 * Makes one plug-in instance per table of a run and carries records, saved states and report
 * output between those instances and the rest of the program. The constructor adds the unfiltered
 * table first, then those of the URL patterns, then those of the status lists, and this order
 * holds for dispatch, saved entries and report sections. Saved states can be registered and
 * restored later: whatever touches an instance's counts has to restore them first. The full name
 * that Add asks for once is the key by which a state finds its instance again.
 */
#include "app/InstanceSet.h"

#include "app/GlobFilter.h"
#include "app/StatusFilter.h"
#include "app/UsageError.h"
#include "app/TallyFigures.h"
#include "host/HostError.h"
#include "host/Serialize.h"

struct InstanceSet::Instance {
  std::unique_ptr<Plugin> plugin;
  std::unique_ptr<ParamTable> params;
  std::vector<std::unique_ptr<VTExp>> values;  // what the table points to
  // Null means that the instance sees every record; DispatchLoaded tests for it before asking the
  // filter.
  const Filter* filter = nullptr;              // held by the plug-in's handle
  std::string fullName;
  std::string caption;

  // The table is given a bare pointer, so the value is kept in `values`. Each one sits in its own
  // allocation, so its address holds when the vector grows.
  void Set(const char* key, const std::string& text) {
    values.push_back(std::make_unique<VTExp>(String(text.data(), static_cast<int>(text.size()))));
    params->Set(CSString(key), values.back().get());
  }
};

namespace {

std::string Std(const String& s) { return std::string(s.chars(), static_cast<std::size_t>(s.length())); }

}  // namespace

InstanceSet::InstanceSet(const PluginDesc& desc, const Settings& settings) {
  // The unfiltered table counts too: two patterns and one status list make 1 + 2 + 1 = 4. A
  // negative maxInstances sets no limit.
  const std::size_t tables = 1 + settings.filters.size() + settings.statusTables.size();
  if (desc.maxInstances >= 0 && tables > static_cast<std::size_t>(desc.maxInstances)) {
    throw HostError("plug-in \"" + Std(desc.name) + "\" allows " + std::to_string(desc.maxInstances) +
                    " instances, and " + std::to_string(tables) + " were asked for");
  }
  std::vector<std::string> texts;  // of the filters, each once
  // `text` is what is compared, `given` is the user's wording for the message. Patterns and status
  // tables share the one list.
  const auto once = [&texts](const std::string& text, const std::string& given) {
    for (const std::string& t : texts) {
      if (t == text) throw UsageError("the table " + given + " is asked for twice");
    }
    texts.push_back(text);
  };
  Add(desc, nullptr, "All requests", settings.top, 0);
  for (const std::string& pattern : settings.filters) {
    once(pattern, "--filter " + pattern);
    Add(desc, new GlobFilter(pattern), "URLs matching " + pattern, settings.top, instances_.size());
  }
  for (const StatusTable& table : settings.statusTables) {
    const StatusSelection selection(table.list);
    const std::string given = table.list + (table.pattern.empty() ? "" : ":" + table.pattern);
    // Compares the text made from the parsed selection, not the list as it was typed.
    once(StatusFilter::Text(selection, table.pattern), "--status " + given);
    Add(desc, new StatusFilter(selection, table.pattern),
        "Status " + table.list + (table.pattern.empty() ? "" : ", URLs matching " + table.pattern), settings.top,
        instances_.size());
  }
}

InstanceSet::~InstanceSet() = default;

// Takes over `filter`, which is null for the table of all requests. The instance joins the list as
// the last step, so a throw on the way leaves the set as it was.
void InstanceSet::Add(const PluginDesc& desc, Filter* filter, const std::string& caption, int top,
                      std::size_t number) {
  // Gives up the reference passed in on each way out, a throw included. It uses DeleteRef and not
  // delete because the plug-in's handle may hold the filter by then.
  std::unique_ptr<Filter, void (*)(Filter*)> owned(filter, [](Filter* f) {
    if (f != nullptr) f->DeleteRef();
  });
  auto instance = std::make_unique<Instance>();
  instance->plugin.reset(desc.create());
  if (!instance->plugin) throw HostError("plug-in \"" + Std(desc.name) + "\" made no instance");
  PagePlugin* page = dynamic_cast<PagePlugin*>(instance->plugin.get());
  if (page == nullptr) throw HostError("plug-in \"" + Std(desc.name) + "\" is not a page plug-in");
  if (filter != nullptr) {
    page->filter = FilterHandle(filter);  // the handle holds the filter from here on
    instance->filter = filter;
  }
  instance->params.reset(NewParamTable());
  instance->params->SetDefault(nullptr);
  instance->Set("Caption", caption);
  instance->caption = caption;
  // The constructor passes the list's size before the addition, so one pattern and one status list
  // give errors-0, errors-1 and errors-2.
  instance->Set("Id", "errors-" + std::to_string(number));
  instance->Set("Empty", "No errors recorded.");
  // A negative `top` leaves the parameter unset instead of passing the number on.
  if (top >= 0) instance->Set("Top", std::to_string(top));
  instance->plugin->LoadSettings(instance->params.get());
  String full;
  // Asked for after the filter and the settings are in place, so that the name can depend on them.
  instance->plugin->GetFullName(*instance->params, full, 0);
  instance->fullName = Std(full);
  instances_.push_back(std::move(instance));
}

void InstanceSet::DispatchLoaded(AccessFormatPlugin& record) {
  for (const auto& instance : instances_) {
    if (instance->filter == nullptr || instance->filter->Accepts(record)) {
      instance->plugin->ProcessAccess(record);
    }
  }
}

// Goes through all entries for each instance and does not stop at a match. Entries that no
// instance claims are passed over without an error.
void InstanceSet::LoadStates(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  for (const auto& instance : instances_) {
    for (const StateFile::Entry& e : entries) {
      if (e.kind != StateFile::kInstance || e.name != instance->fullName) continue;
      Serialize stream(e.payload);
      try {
        instance->plugin->LoadState(stream);
      } catch (const HostError& error) {
        throw HostError("state file " + fileName + ": the state of " + instance->fullName +
                        " cannot be read: " + error.what() + "; the file was left unchanged");
      }
      // Bytes left over mean that the plug-in read another layout than the one saved: 40 bytes of
      // which it takes 32 are refused with "8 bytes more".
      if (!stream.AtEnd()) {
        throw HostError("state file " + fileName + ": the state of " + instance->fullName + " has " +
                        std::to_string(stream.Remaining()) +
                        " bytes more than it reads back; the file was left unchanged");
      }
    }
  }
}

// Keeps the addresses and copies nothing. Once SaveStates has returned they are not followed
// again, which is why RunTarnwell can free the entries then.
void InstanceSet::LoadStatesWhenNeeded(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  pending_ = &entries;
  pendingFile_ = &fileName;
}

void InstanceSet::LoadPending() {
  const std::vector<StateFile::Entry>& entries = *pending_;
  // Cleared before the load, so a load that throws is not tried again: its error has to end the
  // use of this set.
  pending_ = nullptr;
  LoadStates(entries, *pendingFile_);
}

void InstanceSet::SaveStates(std::vector<StateFile::Entry>& entries) {
  // Without this, a run that dispatched no record would save empty states in place of the earlier
  // counts.
  if (pending_ != nullptr) LoadPending();
  for (const auto& instance : instances_) {
    Serialize stream;
    instance->plugin->SaveState(stream);
    entries.push_back({StateFile::kInstance, instance->fullName, stream.Bytes()});
  }
}

void InstanceSet::WriteReports(std::ostream& os) {
  if (pending_ != nullptr) LoadPending();
  for (const auto& instance : instances_) {
    os << "<section class=\"tw-instance\">\n";
    instance->plugin->OutputHTML(os, *instance->params);
    os << "</section>\n";
  }
}

const std::string& InstanceSet::FullName(std::size_t i) const { return instances_[i]->fullName; }

std::vector<InstanceSet::Figures> InstanceSet::TableFigures() {
  if (pending_ != nullptr) LoadPending();
  std::vector<Figures> figures;
  for (const auto& instance : instances_) {
    Serialize stream;
    // The figures are read out of the serialized state, so this costs a full save of each table.
    instance->plugin->SaveState(stream);
    Figures f;
    f.caption = instance->caption;
    TallyFigures tally;
    f.known = TallyFigures::Read(stream.Bytes(), tally);
    f.rows = tally.rows;
    f.hits = tally.hits;
    figures.push_back(f);
  }
  return figures;
}
