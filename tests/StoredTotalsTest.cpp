// A state's table in figures, as its own plug-in counts it once restored
// from the stream its instance saved.

#include <gtest/gtest.h>

#include <vector>

#include "app/tally/InstanceStates.h"
#include "plugin/Tarnwell.h"
#include "plugin/referrers/ReferrerKey.h"
#include "plugin/referrers/Referrers.h"
#include "tests/StreamWords.h"

namespace {

// A stream of the plug-ins' shape: the version word, the default flag (and
// value), the pair count, then each key and its count.
Serialize TallyStream(int version, int defaultFlag, const std::vector<std::pair<std::string, int>>& pairs) {
  Serialize s;
  PutWord(s, version, 0);
  PutWord(s, defaultFlag);
  if (defaultFlag != 0) PutWord(s, 0);
  PutWord(s, static_cast<std::int32_t>(pairs.size()));
  for (const auto& p : pairs) {
    PutText(s, p.first.c_str());
    PutWord(s, p.second);
  }
  return s;
}

std::string Text(const String& s) { return std::string(s.chars(), static_cast<std::size_t>(s.length())); }

StateFile::Entry EntryOf(const Serialize& stream) { return {StateFile::kInstance, "0Tarnwell", stream.Bytes()}; }

const PluginDesc kErrors(&PluginTemplate<PagePlugin, Tarnwell>::CreateInstance, "Tarnwell", 0, 100,
                         &PluginTemplate<PagePlugin, Tarnwell>::CreateInstanceData, -1);
const PluginDesc kReferrers(&PluginTemplate<PagePlugin, Referrers>::CreateInstance, "TarnwellReferrers", 0, 100,
                            &PluginTemplate<PagePlugin, Referrers>::CreateInstanceData, -1);

TEST(StoredTotalsTest, RowsArePairsAndHitsTheirCountsWithOrWithoutADefault) {
  for (int flag : {0, 1}) {
    ReportTotals t;
    ASSERT_TRUE(
        InstanceStates::StoredTotals(kErrors, EntryOf(TallyStream(100, flag, {{"404\t/a", 3}, {"500\t/b", 4}})), t))
        << flag;
    EXPECT_EQ(2u, t.rows);
    EXPECT_EQ(7u, t.hits);
  }
  ReportTotals empty;
  ASSERT_TRUE(InstanceStates::StoredTotals(kErrors, EntryOf(TallyStream(100, 1, {})), empty));
  EXPECT_EQ(0u, empty.rows);
  EXPECT_EQ(0u, empty.hits);
  // The referrer plug-in's keys, with their own version.
  const std::string key = Text(referrer_key::Make("404", "/a", referrer_key::kNone, "", 2048));
  ReportTotals referrers;
  ASSERT_TRUE(InstanceStates::StoredTotals(
      kReferrers, EntryOf(TallyStream(Referrers::kStateVersion, 1, {{key, 5}, {key + "x", 2}})), referrers));
  EXPECT_EQ(2u, referrers.rows);
  EXPECT_EQ(7u, referrers.hits);
}

TEST(StoredTotalsTest, AStreamThatDoesNotReadBackWholeIsUnknownAndFillsNothing) {
  const std::vector<unsigned char> good = TallyStream(100, 1, {{"404\t/a", 3}}).Bytes();
  std::vector<std::vector<unsigned char>> bad = {good, good};
  bad[0].pop_back();    // cut inside the last count
  bad[1].push_back(0);  // a byte after the tally
  std::vector<unsigned char> claim = good;
  claim[9 + 9 + 9 + 5] = 2;  // two pairs claimed, one stored
  bad.push_back(claim);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    ReportTotals t;
    t.rows = 11;
    EXPECT_FALSE(InstanceStates::StoredTotals(kErrors, {StateFile::kInstance, "0Tarnwell", bad[i]}, t)) << i;
    EXPECT_EQ(11u, t.rows) << i;
  }
}

}  // namespace
