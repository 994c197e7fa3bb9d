#ifndef TARNWELL_PLUGIN_TARNWELL_H_
#define TARNWELL_PLUGIN_TARNWELL_H_

#include <ostream>

#include "containers/Table.h"
#include "host/Plugin.h"
#include "host/String.h"
#include "plugin/PluginTemplate.h"

class AccessFormatPlugin;
class Serialize;

// The error-report page plug-in. It counts every access record whose status
// is above 200 under its error key (the status digits, a TAB, the URL as
// the record gives it), writes one report table of those counts, highest
// first, and saves and restores its tally so that counts accumulate over
// runs.
//
// The host owns each instance and calls it from one thread at a time.
class Tarnwell : public PluginTemplate<PagePlugin, Tarnwell> {
 public:
  // The only state version this plug-in writes and reads.
  static const int kStateVersion = 100;

  Tarnwell();
  ~Tarnwell() override;

  void LoadState(Serialize& stream) override;
  void SaveState(Serialize& stream) override;
  void ResetState() override;
  void ProcessAccess(AccessFormatPlugin& record) override;
  void OutputHTML(std::ostream& os, ParamTable& params) override;
  void GetFullName(ParamTable& params, String& fullName, int number) override;

  // Error key to number of hits.
  Table<String, int> errorCounts;
};

// The text of one report row for an error key: the status, then a link to
// the URL, the URL escaped for HTML both as the link target and as its
// text. A key without a TAB (only a damaged state holds one) is shown as a
// status alone, escaped, with no link.
String ErrorRowText(const String& key);

#endif  // TARNWELL_PLUGIN_TARNWELL_H_
