#ifndef TARNWELL_PLUGIN_TARNWELL_H_
#define TARNWELL_PLUGIN_TARNWELL_H_

#include <cstddef>
#include <ostream>
#include <vector>

#include "containers/Table.h"
#include "host/Plugin.h"
#include "host/RowSource.h"
#include "host/String.h"
#include "plugin/TallyPagePlugin.h"

class AccessFormatPlugin;
class Serialize;

// The error-report page plug-in. It counts every access record whose status
// is above 200 under its error key (the status digits, a TAB, the URL as
// the record gives it), writes one report table of those counts, highest
// first, and saves and restores its tally so that counts accumulate over
// runs. It gives the host its rows as data too (RowSource): the same rows,
// in the same order, from the one walk of the tally both make.
//
// The host owns each instance and calls it from one thread at a time.
class Tarnwell : public TallyPagePlugin<Tarnwell> {
 public:
  // The only state version this plug-in writes and reads.
  static const int kStateVersion = 100;

  Tarnwell();
  ~Tarnwell() override;

  // Saved, reset and counted in figures by TallyPagePlugin.
  void LoadState(Serialize& stream) override;
  void ProcessAccess(AccessFormatPlugin& record) override;
  void OutputHTML(std::ostream& os, ParamTable& params) override;
  void ListRows(std::vector<ReportRow>& rows, std::size_t most) override;
  void GetFullName(ParamTable& params, String& fullName, int number) override;

  // Error key to number of hits.
  Table<String, int> errorCounts;
};

// The text of one report row for an error key: the status, then a link to
// the URL, the URL escaped for HTML both as the link target and as its
// text. A key without a TAB (only a damaged state holds one) is shown as a
// status alone, escaped, with no link.
String ErrorRowText(const String& key);

// An error key taken apart at its first TAB: the status digits before it
// into `code`, the URL after it into `url`; false, with both untouched,
// for a key without one. Both the row's text and its data take it apart
// here.
bool SplitErrorKey(const String& key, String& code, String& url);

#endif  // TARNWELL_PLUGIN_TARNWELL_H_
