#include "app/run/MergeStates.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "app/parse/ParsePipeline.h"
#include "app/run/MergeVhosts.h"
#include "app/state/RunTotals.h"
#include "app/state/ServerMarks.h"
#include "app/state/TableStarts.h"
#include "app/tally/HistoryMerge.h"
#include "app/tally/OnThreads.h"
#include "app/tally/TableMerge.h"
#include "host/HostError.h"

namespace {

const std::int64_t kDay = 86400;

// One state given to the merge, its tables' streams in their plug-ins'
// current versions.
struct Source {
  std::string path;
  std::vector<StateFile::Entry> entries;
  std::vector<ServerMark> marks;
  std::string label;  // its servers' names, for the table of each failing URL's servers
  std::uint64_t runs = 0;
};

// What the merge asks of the plug-ins, one call at a time, and the
// version each kind of table's plug-in writes, learnt from its first
// stream it saved again.
struct PluginCalls {
  const CurrentStream& current;
  const HistoryMergeMaker& history;
  std::mutex lock;
  std::map<KeptTable::Kind, std::int32_t> versions;
};

// The table's stream in its plug-in's current version: as it is when it
// reads back whole in that version, else read back and saved again by the
// plug-in. A stream as it is may hold a key twice, which the merge counts
// as the plug-in would (its last count).
void TakeCurrent(const KeptTable& table, StateFile::Entry& e, const std::string& path, PluginCalls& calls) {
  std::int32_t version = 0;
  const bool whole = ReadsBackWhole(e.payload, version);
  const std::lock_guard<std::mutex> hold(calls.lock);
  const auto known = calls.versions.find(table.kind);
  if (whole && known != calls.versions.end() && known->second == version) return;
  e.payload = calls.current(table, e, path);
  if (ReadsBackWhole(e.payload, version)) calls.versions[table.kind] = version;
}

// Reads the state at `path` whole and checks every part the merge adds:
// the file, its totals, each table's stream and its history, which its
// plug-in reads back (a merge of it alone). A state of a format before
// marks is its own server, named by its path.
Source LoadSource(const std::string& path, PluginCalls& calls) {
  Source s;
  s.path = path;
  if (!StateFile::Load(path, s.entries)) throw HostError("state file " + path + " is not there");
  s.marks = ServerMark::FromEntries(s.entries, path);
  const RunTotals totals = RunTotals::FromEntries(s.entries, path);
  s.runs = totals.runs;
  static_cast<void>(TableStarts::FromEntries(s.entries, path));
  static_cast<void>(StateVhosts::FromEntries(s.entries, path));
  if (s.marks.empty()) s.marks.push_back({path, 0, totals.hasPeriod, totals.last});
  for (StateFile::Entry& e : s.entries) {
    KeptTable table;
    if (e.kind != StateFile::kInstance) continue;
    if (KeptTable::FromName(e.name, table)) TakeCurrent(table, e, path, calls);
    if (!IsHistoryName(e.name)) continue;
    const std::lock_guard<std::mutex> hold(calls.lock);
    std::unique_ptr<TableMerge> alone = calls.history ? calls.history() : nullptr;
    if (alone == nullptr) continue;
    alone->Add(e.payload, "state file " + path);
    e.payload = alone->Result();
  }
  for (const ServerMark& m : s.marks) s.label += (s.label.empty() ? "" : "+") + m.name;
  return s;
}

const ServerMark& MarkOf(const Source& s, const std::string& name) {
  return *std::find_if(s.marks.begin(), s.marks.end(), [&name](const ServerMark& m) { return m.name == name; });
}

// Whether `a`'s counts of the server `name` are newer than `b`'s: written
// later; written in the same second, those of the merge of more servers
// (which holds that very state), then those of more runs.
bool Newer(const Source& a, const Source& b, const std::string& name) {
  const std::int64_t at = MarkOf(a, name).writtenAt, bt = MarkOf(b, name).writtenAt;
  if (at != bt) return at > bt;
  if (a.marks.size() != b.marks.size()) return a.marks.size() > b.marks.size();
  return a.runs > b.runs;
}

// Which source holds each server's newest counts; of two alike (one state
// given twice), the first.
std::map<std::string, std::size_t> NewestOfEach(const std::vector<Source>& sources) {
  std::map<std::string, std::size_t> newest;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    for (const ServerMark& m : sources[i].marks) {
      const auto found = newest.find(m.name);
      if (found == newest.end() || Newer(sources[i], sources[found->second], m.name)) newest[m.name] = i;
    }
  }
  return newest;
}

// The sources whose servers' counts are the newest there are; the others
// are left out and said to be. A merged state cannot give up some of its
// servers, so one whose servers are newer only in part is refused.
std::vector<Source> TakeEachServerOnce(std::vector<Source> sources, std::vector<std::string>& notes) {
  const std::map<std::string, std::size_t> newest = NewestOfEach(sources);
  std::vector<std::string> paths;
  for (const Source& s : sources) paths.push_back(s.path);
  std::vector<Source> kept;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::size_t mine = 0;
    for (const ServerMark& m : sources[i].marks) mine += newest.at(m.name) == i ? 1 : 0;
    const std::string& other = paths[newest.at(sources[i].marks.front().name)];
    if (mine == sources[i].marks.size()) {
      kept.push_back(std::move(sources[i]));
    } else if (mine == 0 && other == sources[i].path) {
      notes.push_back("State " + other + " is given more than once: its counts are taken once");
    } else if (mine == 0) {
      notes.push_back("State " + sources[i].path + " is left out: the counts of " + sources[i].label +
                      " are taken from " + other + ", as new or newer (each server is counted once)");
    } else {
      throw HostError("state file " + sources[i].path + " holds the counts of " + sources[i].label +
                      ", some of which another state given holds newer; merge it without those; nothing was written");
    }
  }
  return kept;
}

// Every table name of the sources, in the order first met, with the
// sources that hold it.
std::vector<std::pair<std::string, std::vector<std::size_t>>> TablesOf(const std::vector<Source>& kept) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> tables;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (const StateFile::Entry& e : kept[i].entries) {
      if (e.kind != StateFile::kInstance) continue;
      auto found = std::find_if(tables.begin(), tables.end(), [&e](const auto& t) { return t.first == e.name; });
      if (found == tables.end()) found = tables.insert(tables.end(), {e.name, {}});
      found->second.push_back(i);
    }
  }
  return tables;
}

StateFile::Entry& TableEntry(Source& s, const std::string& name) {
  return *std::find_if(s.entries.begin(), s.entries.end(),
                       [&name](const StateFile::Entry& e) { return e.kind == StateFile::kInstance && e.name == name; });
}

std::string Labels(const std::vector<Source>& kept, const std::vector<std::size_t>& holders) {
  std::string text;
  for (const std::size_t i : holders) text += (text.empty() ? "" : ", ") + kept[i].label;
  return text;
}

// The history of the failures of the states that hold one, through its
// plug-in; the page says whose it is when some states hold none, and that
// it is left out when the merge leaves it out.
void MergeHistory(std::vector<Source>& kept, const std::string& name, const std::vector<std::size_t>& holders,
                  const HistoryMergeMaker& history, MergedStates& merged) {
  std::unique_ptr<TableMerge> merge = history ? history() : nullptr;
  if (merge == nullptr) {
    merged.content.notes.push_back("The history of the failures of " + Labels(kept, holders) +
                                   " is left out (--no-history)");
    return;
  }
  for (const std::size_t i : holders) merge->Add(TableEntry(kept[i], name).payload, "state file " + kept[i].path);
  merged.entries.push_back({StateFile::kInstance, name, merge->Result()});
  if (holders.size() == kept.size()) return;
  std::vector<std::size_t> lacking;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (std::find(holders.begin(), holders.end(), i) == holders.end()) lacking.push_back(i);
  }
  merged.content.notes.push_back("The history of the failures (What changed) is that of " + Labels(kept, holders) +
                                 " only: the states of " + Labels(kept, lacking) + " hold none");
}

// A merged state keeps its table of all requests added up, no server's
// apart: in the table of each failing URL's servers its hits are its
// servers' together.
void NoteServersTogether(const Source& s, MergedStates& merged) {
  merged.content.notes.push_back("In \"Failing URLs by server\", " + s.label +
                                 " is the hits of those servers together: the merged state " + s.path +
                                 " keeps no server's hits apart");
}

// Each table added up per key on `threads` threads, and the history; with
// `byServer`, the hits of the table of all requests by server, for the
// table of each failing URL's servers. The tables' streams are handed to
// their merges.
void MergeTables(std::vector<Source>& kept, const HistoryMergeMaker& history, unsigned threads, MergedStates& merged,
                 std::map<std::string, HitsByKey>* byServer) {
  bool allTaken = false;
  for (const auto& [name, holders] : TablesOf(kept)) {
    if (IsHistoryName(name)) {
      MergeHistory(kept, name, holders, history, merged);
      continue;
    }
    KeptTable table;
    if (!KeptTable::FromName(name, table)) {
      merged.content.notes.push_back("The state entry " + name + " of " + Labels(kept, holders) +
                                     " is no table of this program and is left out");
      continue;
    }
    std::unique_ptr<TableMerge> merge = MergeOf(table.kind, KeyOrder::kByBytes, threads);
    const bool perServer = byServer != nullptr && table.kind == KeptTable::kAll && !allTaken;
    std::vector<TableMerge::Part> parts;
    for (const std::size_t i : holders) {
      StateFile::Entry& e = TableEntry(kept[i], name);
      std::int32_t version = 0;
      if (perServer) (*byServer)[kept[i].label] = ReadHitsTally(e.payload, kept[i].path, version);
      if (perServer && kept[i].marks.size() > 1) NoteServersTogether(kept[i], merged);
      parts.push_back({std::move(e.payload), "state file " + kept[i].path});
    }
    merge->AddAll(std::move(parts));
    allTaken = allTaken || perServer;
    merged.entries.push_back({StateFile::kInstance, name, merge->Result()});
    if (holders.size() < kept.size()) {
      merged.content.notes.push_back("The table \"" + table.Caption() + "\" is in the states of " +
                                     Labels(kept, holders) + " only: its counts are theirs");
    }
  }
}

// The hosts with tables of their own, each once, and what the page says
// of each one whose table may lack hits: under its table, and with the
// notes.
void MergeHosts(const std::vector<Source>& kept, MergedStates& merged) {
  std::vector<StateVhosts> states;
  for (const Source& s : kept) states.push_back(StateVhosts::FromEntries(s.entries, s.path));
  const MergedVhosts hosts = MergeVhosts(states);
  hosts.AppendEntries(merged.entries);
  for (const auto& [host, elsewhere] : hosts.partial) {
    const std::string note = "The table \"Host " + host +
                             "\" may lack some of its hits: those counted in the states of " + Labels(kept, elsewhere) +
                             " are in \"Other hosts\", where no host's hits are told apart";
    merged.content.notes.push_back(note);
    merged.content.hostNotes[host] = note;
  }
}

// The totals, responses by status and by day added; each table's
// earliest start; the hosts' lists.
void MergeTotals(const std::vector<Source>& kept, MergedStates& merged) {
  RunTotals all;
  TableStarts starts;
  for (const Source& s : kept) {
    all.Add(RunTotals::FromEntries(s.entries, s.path), s.path);
    starts.Merge(TableStarts::FromEntries(s.entries, s.path));
  }
  all.AppendEntries(merged.entries);
  merged.entries.push_back(starts.ToEntry());
  MergeHosts(kept, merged);
}

// Each server's line, flagged when its state is more than a day older
// than the newest, and its mark in the merged state.
void MergeMarks(const std::vector<Source>& kept, MergedStates& merged) {
  std::int64_t newest = 0;
  for (const Source& s : kept) {
    for (const ServerMark& m : s.marks) newest = std::max(newest, m.writtenAt);
  }
  for (const Source& s : kept) {
    for (const ServerMark& m : s.marks) {
      merged.content.servers.push_back(
          {m.name, s.path, m.writtenAt, m.hasLast, m.last, m.writtenAt != 0 && newest - m.writtenAt > kDay});
      merged.entries.push_back(m.ToEntry());
    }
  }
}

// The failing (4xx, 5xx) keys of the table of all requests, most hits
// first, with the hits of each server they fail on.
std::vector<MergeContent::FailingUrl> FailingByServer(const std::map<std::string, HitsByKey>& byServer, int top) {
  std::map<std::string, MergeContent::FailingUrl> urls;
  for (const auto& [server, hits] : byServer) {
    for (const auto& [key, n] : hits) {
      const std::size_t tab = key.find('\t');
      if (tab == std::string::npos || n == 0 || key.compare(0, tab, "400") < 0 || key.compare(0, tab, "600") >= 0 ||
          tab != 3) {
        continue;
      }
      MergeContent::FailingUrl& url = urls[key];
      url.status = key.substr(0, tab);
      url.url = key.substr(tab + 1);
      url.hits += n;
      url.servers.emplace_back(server, n);
    }
  }
  std::vector<MergeContent::FailingUrl> rows;
  for (auto& [key, url] : urls) {
    std::stable_sort(url.servers.begin(), url.servers.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    rows.push_back(std::move(url));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.hits > y.hits; });
  if (top >= 0 && rows.size() > static_cast<std::size_t>(top)) rows.resize(static_cast<std::size_t>(top));
  return rows;
}

// The states read on `request.threads` threads; those that cannot be
// read are named in the order given.
std::vector<Source> LoadSources(const MergeRequest& request, const CurrentStream& current,
                                const HistoryMergeMaker& history, MergedStates& merged) {
  PluginCalls calls{current, history, {}, {}};
  std::vector<std::optional<Source>> loaded(request.states.size());
  std::vector<std::string> why(request.states.size());
  const auto load = [&](std::size_t i) {
    try {
      loaded[i] = LoadSource(request.states[i], calls);
    } catch (const HostError& e) {
      why[i] = e.what();
    }
  };
  // The first state alone, which tells the plug-ins' versions (its tables
  // are saved again by their plug-ins), then the others at once: the same
  // streams are saved again whatever the number of threads.
  if (!request.states.empty()) load(0);
  OnThreads(request.states.size() - std::min<std::size_t>(1, request.states.size()), request.threads,
            [&](std::size_t i) { load(i + 1); });
  std::vector<Source> sources;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (loaded[i]) sources.push_back(std::move(*loaded[i]));
    if (!loaded[i]) merged.refused.push_back(why[i]);
  }
  std::string told;
  for (const std::string& w : merged.refused) told += (told.empty() ? "" : "; ") + w;
  if (!merged.refused.empty() && !request.skipDamaged) {
    throw HostError(told + "; nothing was written (--skip-damaged merges the others)");
  }
  if (sources.empty()) throw HostError("no state given can be read (" + told + "); nothing was written");
  for (const std::string& w : merged.refused) merged.content.notes.push_back("Not merged: " + w);
  return sources;
}

}  // namespace

MergedStates MergeStates(const MergeRequest& asked, const CurrentStream& current, const HistoryMergeMaker& history) {
  MergeRequest request = asked;
  if (request.threads == 0) request.threads = static_cast<unsigned>(DefaultParseThreads());
  MergedStates merged;
  merged.content.merged = true;
  merged.content.byServer = request.byServer;
  std::vector<Source> kept = TakeEachServerOnce(LoadSources(request, current, history, merged), merged.content.notes);
  std::map<std::string, HitsByKey> byServer;
  MergeTables(kept, history, request.threads, merged, request.byServer ? &byServer : nullptr);
  MergeTotals(kept, merged);
  MergeMarks(kept, merged);
  if (request.byServer) merged.content.failing = FailingByServer(byServer, request.top);
  return merged;
}
