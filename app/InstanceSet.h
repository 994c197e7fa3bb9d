#ifndef TARNWELL_APP_INSTANCESET_H_
#define TARNWELL_APP_INSTANCESET_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/StateFile.h"
#include "host/Plugin.h"
#include "host/PluginDesc.h"

class AccessFormatPlugin;

// The plug-in instances of one run, with the settings each one gets: one
// instance that sees every record, and one more per filter pattern, which
// sees only the records whose URL matches it. Owns the instances, their
// parameter tables and the values in them.
//
// Each instance's full name (GetFullName with the number 0) is the key of
// its state in the state file; the pattern alone tells instances apart, so
// the order of the filters does not matter.
class InstanceSet {
 public:
  struct Settings {
    std::vector<std::string> filters;
    int top = -1;  // rows per table; negative for all
  };

  // Creates the instances through `desc`. Throws HostError when the
  // registration cannot make them or a pattern is given twice.
  InstanceSet(const PluginDesc& desc, const Settings& settings);
  ~InstanceSet();
  InstanceSet(const InstanceSet&) = delete;
  InstanceSet& operator=(const InstanceSet&) = delete;

  // Hands the record to every instance whose filter passes it.
  void Dispatch(AccessFormatPlugin& record) {
    if (pending_ != nullptr) LoadPending();
    DispatchLoaded(record);
  }

  // Restores each instance from its entry in `entries`; an instance with no
  // entry starts empty. Throws HostError naming the state file and the
  // instance when a stream does not read back whole.
  void LoadStates(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  // The same, done only once a record comes or the states or the reports
  // are asked for, so that a run that finds nothing new never restores
  // them. REQUIRES: `entries` and `fileName` outlive that moment.
  void LoadStatesWhenNeeded(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  // Appends each instance's state as an entry.
  void SaveStates(std::vector<StateFile::Entry>& entries);

  // Each instance's report: its heading, then its table.
  void WriteReports(std::ostream& os);

  std::size_t size() const { return instances_.size(); }
  const std::string& FullName(std::size_t i) const;

  // Each table's caption with its rows and hits (all runs together), in
  // the order of the tables; `known` false where the instance's state is
  // not of the Tarnwell plug-in's shape.
  struct Figures {
    std::string caption;
    bool known = false;
    std::uint64_t rows = 0;
    std::uint64_t hits = 0;
  };
  std::vector<Figures> TableFigures();

 private:
  struct Instance;
  void Add(const PluginDesc& desc, const std::string& pattern, const std::string& caption,
           int top, std::size_t number);
  void LoadPending();
  void DispatchLoaded(AccessFormatPlugin& record);

  std::vector<std::unique_ptr<Instance>> instances_;
  const std::vector<StateFile::Entry>* pending_ = nullptr;  // states not yet restored
  const std::string* pendingFile_ = nullptr;
};

#endif  // TARNWELL_APP_INSTANCESET_H_
