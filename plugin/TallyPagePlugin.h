#ifndef TARNWELL_PLUGIN_TALLYPAGEPLUGIN_H_
#define TARNWELL_PLUGIN_TALLYPAGEPLUGIN_H_

#include <cstdint>

#include "containers/Table.h"
#include "host/Plugin.h"
#include "host/RowSource.h"
#include "host/Serialize.h"
#include "host/String.h"
#include "plugin/PluginTemplate.h"
#include "plugin/VersionedState.h"

// A page plug-in with a tally of hits by a String key, saved with
// the plug-in's state version (VersionedState.h), reset to empty, and
// counted in figures for the host (RowSource). `Derived` is the plug-in
// class, which holds the tally, reads its state back, counts the records
// and writes its table and rows.
//
// `tally` is a member of Derived, made after this base: this base does not
// touch it before Derived's constructor runs, which ends with ResetState.
template <class Derived>
class TallyPagePlugin : public PluginTemplate<PagePlugin, Derived>, public RowSource {
 public:
  TallyPagePlugin(const String& pluginName, std::int32_t stateVersion, Table<String, int>& tally)
      : PluginTemplate<PagePlugin, Derived>(pluginName), stateVersion_(stateVersion), tally_(tally) {
    this->showOnPage = 1;
  }

  void SaveState(Serialize& stream) override { SaveVersionedState(stream, stateVersion_, tally_); }
  void ResetState() override {
    tally_.Clear();
    tally_.SetDefault(0);
  }
  ReportTotals Totals() override { return TallyTotals(tally_); }

 private:
  const std::int32_t stateVersion_;
  Table<String, int>& tally_;
};

#endif  // TARNWELL_PLUGIN_TALLYPAGEPLUGIN_H_
