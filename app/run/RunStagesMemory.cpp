#include "app/run/RunStages.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/run/RunMemory.h"

// The stages' part in what a follow keeps from one of its runs for the
// next (RunMemory): taking it in place of the state file, deciding whether
// a run's instances go on, and giving them on.

bool RunStages::Recall(Loaded& loaded) {
  if (memory_ == nullptr) return false;
  std::unique_ptr<RunMemory::Kept> kept = memory_->Take(loaded.paths.state);
  if (kept == nullptr) return false;
  loaded.recalled = std::make_unique<RunMemory::Stamp>(kept->stamp);
  loaded.instances = std::move(kept->instances);
  loaded.earlier.entries = std::move(kept->entries);
  return true;
}

bool RunStages::KeepsInstances(Loaded& loaded) const {
  // Its own state's runs only, each over the same options, which make the
  // same instances (a follow's): not a merge's, a --reprocess, a state
  // written elsewhere than its file, nor a page that is not replaced.
  if (memory_ == nullptr || !options_.useState || StateToStandardOutput() || options_.merge || options_.reprocess ||
      loaded.paths.pageKind != RunPaths::kReplaced) {
    return false;
  }
  // A table taken out with its figures must be read from its state; a
  // host's table, made as its host first comes, is restored from the
  // state the instances were made with.
  InstanceSet& instances = *loaded.instances;
  if (!options_.removeTables.empty() || options_.instances.byVhost || !instances.vhosts().empty()) return false;
  // The history is made with the run's number, and a table of this run
  // only starts empty in each.
  if (instances.HistoryInstance() != nullptr) return false;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    if (instances.ThisRunOnly(i)) return false;
  }
  return true;
}

void RunStages::KeepForNext(Loaded& loaded, const RunMemory::Stamp& stamp, std::vector<StateFile::Entry> entries) {
  auto kept = std::make_unique<RunMemory::Kept>();
  kept->stamp = stamp;
  kept->instances = std::move(loaded.instances);
  kept->entries = std::move(entries);
  memory_->Keep(std::move(kept));
}
