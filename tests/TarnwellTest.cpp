/*
 * Feeds hand-made access records to a Tarnwell instance and reads the counts back as a map, so the
 * expected pairs don't depend on the order of the buckets. A key is the status, a tab and the URL,
 * which keeps two statuses of one URL apart. The last test leaves the plug-in out and checks how a
 * record makes the text of its URL.
 */
#include "plugin/Tarnwell.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "tests/TallyHelpers.h"

namespace {

typedef std::map<std::string, int> Counts;

TEST(TarnwellTest, ANewInstanceHasAnEmptyTallyOf17Buckets) {
  std::unique_ptr<Plugin> plugin(PluginTemplate<PagePlugin, Tarnwell>::CreateInstance());
  Tarnwell& t = static_cast<Tarnwell&>(*plugin);
  EXPECT_EQ(0, t.errorCounts.hashTable.entryCount);
  EXPECT_EQ(17, t.errorCounts.hashTable.bucketCount);
  EXPECT_EQ(1, t.errorCounts.hasDefault);
  EXPECT_EQ(0, t.errorCounts.defaultValue);
  EXPECT_EQ(0, plugin->GetType());
  EXPECT_EQ(1, t.showOnPage);
  EXPECT_EQ("Tarnwell", Text(plugin->GetName()));
  int anything = 0;
  EXPECT_EQ(nullptr, (PluginTemplate<PagePlugin, Tarnwell>::CreateInstanceData(&anything)));
  EXPECT_EQ(nullptr, (PluginTemplate<PagePlugin, Tarnwell>::CreateInstanceData(nullptr)));
}

TEST(TarnwellTest, CountsStatusesAbove200UnderStatusTabUrl) {
  Tarnwell t;
  Feed(t, 200, "/ok");
  Feed(t, 201, "/made");
  Feed(t, 304, "/same");
  Feed(t, 404, "/x");
  Feed(t, 404, "/x");
  Feed(t, 500, "/x");
  Feed(t, -1, "/neg");
  Feed(t, 0, "/zero");
  Feed(t, 404, "");
  Feed(t, 404, "/X");  // letter case counts
  const Counts expected = {{"201\t/made", 1}, {"304\t/same", 1}, {"404\t/x", 2},
                           {"500\t/x", 1},    {"404\t", 1},      {"404\t/X", 1}};
  EXPECT_EQ(expected, Tally(t));
}

TEST(TarnwellTest, KeepsTheUrlExactlyAsGiven) {
  Tarnwell t;
  // The length is given because the text holds a NUL byte, where a constructor from a C string
  // would stop. Feed and Text pass lengths too, so the c and the blank after the NUL must reach
  // the key.
  const std::string url(" /a\tb\0c ", 8);
  Feed(t, 404, url);
  EXPECT_EQ(1, Tally(t).count("404\t" + url));
}

TEST(TarnwellTest, ACountStopsAtTheLargestInt) {
  Tarnwell t;
  Feed(t, 404, "/x");
  *t.errorCounts.Find(String("404\t/x")) = INT_MAX - 1;
  // The first of these records takes the count from INT_MAX - 1 to INT_MAX; the next two must
  // leave it there, since one more would overflow.
  Feed(t, 404, "/x");
  Feed(t, 404, "/x");
  Feed(t, 404, "/x");
  EXPECT_EQ(INT_MAX, Tally(t)["404\t/x"]);
}

TEST(TarnwellTest, GrowsAtThe26thKeyAndResetKeepsTheBuckets) {
  Tarnwell t;
  for (int i = 0; i < 25; ++i) Feed(t, 404, "/p" + std::to_string(i));
  // The loop made 25 keys, and /p0 under 500 is the 26th, which takes the table from 17 to 53
  // buckets. The second such record only raises its count to 2.
  Feed(t, 500, "/p0");
  Feed(t, 500, "/p0");
  EXPECT_EQ(53, t.errorCounts.hashTable.bucketCount);
  Counts tally = Tally(t);
  EXPECT_EQ(26u, tally.size());
  EXPECT_EQ(2, tally["500\t/p0"]);
  EXPECT_EQ(1, tally["404\t/p24"]);

  t.ResetState();
  EXPECT_EQ(53, t.errorCounts.hashTable.bucketCount);
  EXPECT_EQ(0, t.errorCounts.hashTable.entryCount);
  ExpectEmptyAndCountingAgain(t);
}

TEST(TarnwellTest, TheRecordsUrlIsNotChanged) {
  Tarnwell t;
  AccessFormatPlugin record;
  const std::string url = "/page";
  record.Set(404, url.data(), 5);
  t.ProcessAccess(record);
  EXPECT_EQ("/page", Text(record.GetURL()));
}

TEST(AccessFormatPluginTest, ARecordNotAskedForItsUrlMakesNoText) {
  AccessFormatPlugin record;
  const std::string url = "/page";
  record.Set(200, url.data(), 5);
  EXPECT_EQ(200, record.GetStatusCode());
  record.Set(404, url.data(), 5);
  EXPECT_EQ("/page", Text(record.GetURL()));
  const char* block = record.GetURL().chars();
  record.Set(404, url.data(), 3);
  EXPECT_EQ("/pa", Text(record.GetURL()));
  EXPECT_EQ(block, record.GetURL().chars());  // refilled in place
}

}  // namespace
