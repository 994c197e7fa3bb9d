#ifndef TARNWELL_TESTS_TALLYHELPERS_H_
#define TARNWELL_TESTS_TALLYHELPERS_H_

#include <gtest/gtest.h>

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

// Checks that the tally is empty with the default 0 and counts again: what
// a reset leaves, whatever caused it.
inline void ExpectEmptyAndCountingAgain(Tarnwell& plugin) {
  EXPECT_TRUE(Tally(plugin).empty());
  EXPECT_EQ(0, plugin.errorCounts.defaultValue);
  Feed(plugin, 404, "/again");
  EXPECT_EQ(1, Tally(plugin)["404\t/again"]);
}

#endif  // TARNWELL_TESTS_TALLYHELPERS_H_
