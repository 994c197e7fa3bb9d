#ifndef TARNWELL_APP_TALLY_INSTANCESTATES_H_
#define TARNWELL_APP_TALLY_INSTANCESTATES_H_

#include <memory>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "app/tally/TallyInstance.h"
#include "host/PluginDesc.h"
#include "host/RowSource.h"

// The instances' states in the state file: each instance restored from
// the entry its full name keys, now or once it is first needed, and saved
// as such an entry. A table of this run only is neither. Holds no
// instance; the entries it is given are the caller's.
class InstanceStates {
 public:
  typedef std::vector<std::unique_ptr<TallyInstance>> Instances;

  // Restores each of `instances` from its entry in `entries`; an instance
  // with no entry starts empty. Throws HostError naming the state file and
  // the instance when a stream does not read back whole. Tables made later
  // are restored from the same entries (RestoreLate).
  // REQUIRES: `entries` and `fileName` outlive the next Save.
  void Load(const Instances& instances, const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  // The same, left for the first Restore, so that a run that finds
  // nothing new never restores them. REQUIRES: as Load's.
  void LoadWhenNeeded(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  // Restores what LoadWhenNeeded left, if anything.
  void Restore(const Instances& instances) {
    if (pending_ != nullptr) RestorePending(instances);
  }
  // Restores `instance`, made after the others were restored, when they
  // were; left to Restore while theirs wait too.
  void RestoreLate(TallyInstance& instance);
  // Appends each instance's state as an entry (after restoring them). The
  // entries given to Load are not read after it.
  void Save(const Instances& instances, std::vector<StateFile::Entry>& entries);

  // The stream `instance` was restored from, as the state file holds it
  // (its keys in the order the instance added them); null for one restored
  // from none, or not yet. REQUIRES: before Save.
  const std::vector<unsigned char>* RestoredFrom(const TallyInstance& instance) const;

  // What the state `entry` holds, as an instance of `desc` restored from it
  // counts (RowSource): false, with `totals` untouched, when the plug-in
  // gives no figures or the state does not read back whole.
  static bool StoredTotals(const PluginDesc& desc, const StateFile::Entry& entry, ReportTotals& totals);
  // The state `entry` as an instance of `desc` restored from it saves it
  // again: in the plug-in's current version. Throws HostError naming the
  // state file `fileName` and the instance when it does not read back
  // whole.
  static std::vector<unsigned char> CurrentStream(const PluginDesc& desc, const StateFile::Entry& entry,
                                                  const std::string& fileName);

 private:
  void RestorePending(const Instances& instances);
  static void LoadStateOf(TallyInstance& instance, const std::vector<StateFile::Entry>& entries,
                          const std::string& fileName);

  const std::vector<StateFile::Entry>* pending_ = nullptr;  // states not yet restored
  const std::string* pendingFile_ = nullptr;
  const std::vector<StateFile::Entry>* restoredFrom_ = nullptr;  // for tables made later
  const std::string* restoredFile_ = nullptr;
};

#endif  // TARNWELL_APP_TALLY_INSTANCESTATES_H_
