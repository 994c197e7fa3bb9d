#ifndef TARNWELL_APP_TALLY_TALLYINSTANCE_H_
#define TARNWELL_APP_TALLY_TALLYINSTANCE_H_

#include <memory>
#include <string>
#include <vector>

#include "host/Filter.h"
#include "host/Plugin.h"
#include "host/String.h"
#include "host/VTExp.h"

// One plug-in instance of a run, with what the host keeps beside it: its
// parameter table and the values in it, its filter, its names and how the
// run treats it. The InstanceSet that makes it owns it; the state and the
// output stages read it, and reach the plug-in through it.
struct TallyInstance {
  std::unique_ptr<Plugin> plugin;
  std::unique_ptr<ParamTable> params;
  std::vector<std::unique_ptr<VTExp>> values;  // what the table points to
  const Filter* filter = nullptr;              // held by the plug-in's handle
  std::string fullName;                        // the key of its state
  std::string caption;
  std::string id;            // on the page, for the links to it
  int lane = 0;              // the lane it is counted in while they are enabled (InstanceSet::Lanes)
  bool routed = false;       // a host's table: given its host's records only
  bool thisRun = false;      // neither restored nor saved
  bool offPage = false;      // counted and kept, not shown
  bool failures = false;     // the failures' table, first on the page
  bool otherPlugin = false;  // of another plug-in than the error table's: a lane of its own
  bool history = false;      // the history of the failures, which opens the page
  bool sharded = false;      // counted in shards for now (InstanceSet::ShardableTables)
  bool fromShards = false;   // restored from its shards once

  void Set(const char* key, const std::string& text) {
    values.push_back(std::make_unique<VTExp>(String(text.data(), static_cast<int>(text.size()))));
    params->Set(CSString(key), values.back().get());
  }
};

#endif  // TARNWELL_APP_TALLY_TALLYINSTANCE_H_
