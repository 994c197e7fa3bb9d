/*
 * Moves plug-in states between state file entries and live instances, matched by full name.
 * Entries are remembered by pointer only: one pair of pointers for states still waiting, another
 * for those already restored, which also serves instances made later. Load and RestorePending go
 * through LoadStateOf for each instance, and Save ends the cycle by forgetting the restored
 * entries. The two static functions work on a throwaway plug-in and touch none of this.
 */
#include "app/tally/InstanceStates.h"

#include "host/HostError.h"
#include "host/Serialize.h"

void InstanceStates::Load(const Instances& instances, const std::vector<StateFile::Entry>& entries,
                          const std::string& fileName) {
  for (const auto& instance : instances) LoadStateOf(*instance, entries, fileName);
  // Reached only once every instance has loaded, as LoadStateOf throws otherwise; a failed load is
  // not remembered as restored.
  restoredFrom_ = &entries;
  restoredFile_ = &fileName;
}

void InstanceStates::LoadWhenNeeded(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  pending_ = &entries;
  pendingFile_ = &fileName;
}

void InstanceStates::RestorePending(const Instances& instances) {
  // Bound before the pointer is cleared, as Load still needs the entries.
  const std::vector<StateFile::Entry>& entries = *pending_;
  pending_ = nullptr;
  Load(instances, entries, *pendingFile_);
}

void InstanceStates::RestoreLate(TallyInstance& instance) {
  if (pending_ == nullptr && restoredFrom_ != nullptr) LoadStateOf(instance, *restoredFrom_, *restoredFile_);
}

void InstanceStates::LoadStateOf(TallyInstance& instance, const std::vector<StateFile::Entry>& entries,
                                 const std::string& fileName) {
  if (instance.thisRun) return;
  // The loop does not stop at a match: entries that share the name are loaded one after another,
  // which is why RestoredFrom answers with the last.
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
    // Asked after the load, as the totals are those of the state just read; a plug-in that is no
    // RowSource skips this check.
    RowSource* rows = dynamic_cast<RowSource*>(instance.plugin.get());
    if (rows != nullptr && rows->Totals().negativeRows > 0) {
      throw HostError("state file " + fileName + ": the state of " + instance.fullName +
                      " holds a negative count; the file was left unchanged");
    }
  }
}

void InstanceStates::Save(const Instances& instances, std::vector<StateFile::Entry>& entries) {
  // States still waiting are loaded first; otherwise their instances would be saved without what
  // their entries hold.
  Restore(instances);
  restoredFrom_ = nullptr;  // the caller may drop the entries from here on
  for (const auto& instance : instances) {
    if (instance->thisRun) continue;
    Serialize stream;
    instance->plugin->SaveState(stream);
    entries.push_back({StateFile::kInstance, instance->fullName, stream.TakeBytes()});
  }
}

const std::vector<unsigned char>* InstanceStates::RestoredFrom(const TallyInstance& instance) const {
  if (restoredFrom_ == nullptr || instance.thisRun) return nullptr;
  const std::vector<unsigned char>* found = nullptr;
  for (const StateFile::Entry& e : *restoredFrom_) {
    if (e.kind == StateFile::kInstance && e.name == instance.fullName) found = &e.payload;  // the last, as restored
  }
  return found;
}

bool InstanceStates::StoredTotals(const PluginDesc& desc, const StateFile::Entry& entry, ReportTotals& totals) {
  std::unique_ptr<Plugin> plugin(desc.create());
  RowSource* rows = dynamic_cast<RowSource*>(plugin.get());
  if (rows == nullptr) return false;
  Serialize stream = Serialize::Borrowing(entry.payload);
  try {
    plugin->LoadState(stream);
  } catch (const HostError&) {
    return false;
  }
  if (!stream.AtEnd()) return false;
  // Assigned only past the last failure return, which keeps `totals` untouched on false.
  totals = rows->Totals();
  return true;
}

std::vector<unsigned char> InstanceStates::CurrentStream(const PluginDesc& desc, const StateFile::Entry& entry,
                                                         const std::string& fileName) {
  TallyInstance instance;
  instance.plugin.reset(desc.create());
  // Taken from the entry itself, so that LoadStateOf finds its match in the one-entry list.
  instance.fullName = entry.name;
  LoadStateOf(instance, {entry}, fileName);
  Serialize stream;
  instance.plugin->SaveState(stream);
  return stream.TakeBytes();
}
