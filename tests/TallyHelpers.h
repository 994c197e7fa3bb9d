#ifndef TARNWELL_TESTS_TALLYHELPERS_H_
#define TARNWELL_TESTS_TALLYHELPERS_H_

#include <map>
#include <string>

#include "containers/TableIterator.h"
#include "host/AccessFormatPlugin.h"
#include "host/Plugin.h"
#include "plugin/Tarnwell.h"
#include "tests/TestElements.h"

// Feeds one record to a plug-in.
inline void Feed(Plugin& plugin, int status, const std::string& url) {
  AccessFormatPlugin record;
  record.Set(status, url.data(), static_cast<int>(url.size()));
  plugin.ProcessAccess(record);
}

// The tally as error key -> count.
inline std::map<std::string, int> Tally(const Tarnwell& plugin) {
  std::map<std::string, int> out;
  for (TableIterator<String, int> it(plugin.errorCounts.hashTable); !it.AtEnd(); it.Advance()) {
    out[Text(it.Current().primary)] = it.Current().secondary;
  }
  return out;
}

#endif  // TARNWELL_TESTS_TALLYHELPERS_H_
