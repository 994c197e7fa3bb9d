#include "containers/Table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/String.h"
#include "tests/TestElements.h"

namespace {

typedef Table<String, int> Tally;

int FirstBucket(const String&, int) { return 0; }

String Key(int i) { return String(("key" + std::to_string(i)).c_str()); }

std::vector<std::string> Walk(const Tally& table) {
  std::vector<std::string> keys;
  for (TableIterator<String, int> it(table.hashTable); !it.AtEnd(); it.Advance()) {
    keys.push_back(Text(it.Current().primary));
  }
  return keys;
}

int Pairs(const Tally& table) {
  int n = 0;
  for (int b = 0; b < table.hashTable.bucketCount; ++b) {
    EXPECT_TRUE(IsSound(table.hashTable.buckets[b]));
    n += table.hashTable.buckets[b].count;
  }
  return n;
}

TEST(TableTest, GrowsFrom17To53AtThe26thKeyKeepingEveryValue) {
  Tally table(&String::Hash, 17);
  table.SetDefault(0);
  for (int i = 1; i <= 25; ++i) table[Key(i)] = i;
  EXPECT_EQ(17, table.hashTable.bucketCount);
  table[Key(26)] = 26;
  EXPECT_EQ(53, table.hashTable.bucketCount);
  EXPECT_EQ(26, table.hashTable.entryCount);
  EXPECT_EQ(26, Pairs(table));
  for (int i = 1; i <= 26; ++i) {
    ASSERT_NE(nullptr, table.Find(Key(i)));
    EXPECT_EQ(i, *table.Find(Key(i)));
  }
}

TEST(TableTest, GrowthSequenceFollowsTheRule) {
  Tally table(&String::Hash, 17);
  table.SetDefault(0);
  std::vector<std::pair<int, int>> growths;  // (pairs, buckets)
  int buckets = table.hashTable.bucketCount;
  for (int i = 1; i <= 300; ++i) {
    table[Key(i)];
    if (table.hashTable.bucketCount != buckets) {
      buckets = table.hashTable.bucketCount;
      growths.emplace_back(i, buckets);
    }
  }
  const std::vector<std::pair<int, int>> expected = {{26, 53}, {80, 161}, {242, 485}};
  EXPECT_EQ(expected, growths);
}

TEST(TableTest, ShrinksOnlyWhenARemovalLeaves16PairsOf53Buckets) {
  Tally table(&String::Hash, 17);
  table.SetDefault(0);
  for (int i = 1; i <= 26; ++i) table[Key(i)];
  for (int i = 26; i > 17; --i) {
    table.Remove(Key(i));
    EXPECT_EQ(53, table.hashTable.bucketCount) << i - 1 << " pairs";
  }
  table.Remove(Key(17));  // leaves 16
  EXPECT_EQ(17, table.hashTable.bucketCount);
  EXPECT_EQ(16, Pairs(table));
  for (int i = 16; i >= 1; --i) table.Remove(Key(i));
  EXPECT_EQ(17, table.hashTable.bucketCount);
  EXPECT_EQ(0, table.hashTable.entryCount);
}

TEST(TableTest, RemovingAnAbsentKeyChangesNothing) {
  Tally table(&String::Hash, 17);
  table.Insert(Key(1), 1);
  table.Remove(Key(2));
  EXPECT_EQ(1, table.hashTable.entryCount);
}

TEST(TableTest, InsertKeepsSetReplacesIndexAddsTheDefault) {
  Tally table(&String::Hash, 17);
  table.SetDefault(7);
  table.Insert(String("k"), 1);
  table.Insert(String("k"), 2);
  EXPECT_EQ(1, *table.Find(String("k")));
  table.Set(String("k"), 3);
  EXPECT_EQ(3, *table.Find(String("k")));
  EXPECT_EQ(1, table.hashTable.entryCount);
  EXPECT_EQ(7, table[String("new")]);
  EXPECT_EQ(2, table.hashTable.entryCount);
  EXPECT_EQ(3, table[String("k")]);
  EXPECT_EQ(2, table.hashTable.entryCount);
  EXPECT_EQ(nullptr, table.Find(String("absent")));
}

TEST(TableTest, WalksVisitABucketNewestFirstAndOldestFirstAfterAResize) {
  Tally table(&FirstBucket, 17);
  table.Insert(String("old"), 1);
  table.Insert(String("new"), 2);
  EXPECT_EQ((std::vector<std::string>{"new", "old"}), Walk(table));
  table.hashTable.Resize(5);  // both stay in bucket 0, met newest first
  EXPECT_EQ((std::vector<std::string>{"old", "new"}), Walk(table));
}

TEST(TableTest, WalksGoBucketByBucketUpward) {
  auto byFirstChar = [](const String& k, int n) { return (k.chars()[0] - 'a') % n; };
  Tally table(byFirstChar, 5);
  for (const char* k : {"d", "a", "c", "b"}) table.Insert(String(k), 0);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), Walk(table));
  Tally empty(byFirstChar, 5);
  TableIterator<String, int> it(empty.hashTable);
  EXPECT_TRUE(it.AtEnd());
  EXPECT_EQ(-2, it.bucketIndex);
  it.Advance();
  EXPECT_TRUE(it.AtEnd());
}

TEST(TableTest, ClearKeepsTheBucketsAndTheDefault) {
  Tally table(&String::Hash, 17);
  table.SetDefault(4);
  for (int i = 1; i <= 26; ++i) table[Key(i)];
  table.Clear();
  EXPECT_EQ(53, table.hashTable.bucketCount);
  EXPECT_EQ(0, table.hashTable.entryCount);
  EXPECT_EQ(0, Pairs(table));
  EXPECT_EQ(1, table.hasDefault);
  EXPECT_EQ(4, table.defaultValue);
}

TEST(TableTest, PrintWritesEachPairOnOneLine) {
  Tally table(&String::Hash, 17);
  std::ostringstream empty;
  table.print(empty);
  EXPECT_EQ("\n", empty.str());
  table.Insert(String("a"), 3);
  std::ostringstream one;
  table.print(one);
  EXPECT_EQ("(a,3) \n", one.str());
  EXPECT_EQ(0, table.Compare(table));
}

}  // namespace
