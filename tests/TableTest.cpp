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

// A value that logs its own destruction, so that a test sees the order in
// which a resize destroys the old pairs.
struct Logged {
  int id = 0;
  std::vector<int>* log = nullptr;
  ~Logged() {
    if (log != nullptr) log->push_back(id);
  }
};
std::ostream& operator<<(std::ostream& os, const Logged& v) { return os << v.id; }

int Number(const String& key) { return std::stoi(Text(key).substr(3)); }
// Chains of uneven length and runs of empty buckets, and half the keys in
// five long chains.
int Uneven(const String& key, int n) {
  const int k = Number(key);
  return k % 2 == 0 ? k / 2 % 5 % n : static_cast<int>((1LL * k * k) % n);
}

TEST(TableTest, AResizeOfManyPairsMovesAndDestroysThemInTheWalksOrder) {
  // New bucket counts that give chains far longer than a few pairs, and
  // ones that leave most buckets empty; enough pairs for many steps of a
  // walk. The tables grow as the pairs go in, to 1,401 buckets.
  for (const int from : {7, 1451}) {
    for (const int to : {5, 389, 4001}) {
      std::vector<int> destroyed;
      Table<String, Logged> table(&Uneven, from);
      for (int i = 0; i < 700; ++i) table.Insert(Key(i), Logged{i, &destroyed});
      // The walk before, and each old bucket's pairs head first.
      std::vector<std::string> before;
      std::vector<std::vector<int>> oldBuckets(static_cast<std::size_t>(table.hashTable.bucketCount));
      for (TableIterator<String, Logged> it(table.hashTable); !it.AtEnd(); it.Advance()) {
        before.push_back(Text(it.Current().primary));
        oldBuckets[static_cast<std::size_t>(it.bucketIndex)].push_back(it.Current().secondary.id);
      }
      // One pair at a time: each met pair goes to the head of its new bucket.
      std::vector<std::vector<std::string>> moved(static_cast<std::size_t>(to));
      for (const std::string& k : before) {
        auto& bucket = moved[static_cast<std::size_t>(Uneven(String(k.c_str()), to))];
        bucket.insert(bucket.begin(), k);
      }
      std::vector<std::string> expectedWalk;
      for (const auto& bucket : moved) expectedWalk.insert(expectedWalk.end(), bucket.begin(), bucket.end());
      // The old lists go from the last to the first, each from its head.
      std::vector<int> expectedDestroyed;
      for (auto b = oldBuckets.rbegin(); b != oldBuckets.rend(); ++b) {
        expectedDestroyed.insert(expectedDestroyed.end(), b->begin(), b->end());
      }

      destroyed.clear();
      table.hashTable.Resize(to);
      EXPECT_EQ(expectedDestroyed, destroyed) << from << " -> " << to;
      std::vector<std::string> after;
      for (TableIterator<String, Logged> it(table.hashTable); !it.AtEnd(); it.Advance()) {
        after.push_back(Text(it.Current().primary));
      }
      EXPECT_EQ(expectedWalk, after) << from << " -> " << to;
      for (int b = 0; b < to; ++b) ASSERT_TRUE(IsSound(table.hashTable.buckets[b]));
      EXPECT_EQ(700, table.hashTable.entryCount);
      for (int i = 0; i < 700; i += 37) {
        ASSERT_NE(nullptr, table.Find(Key(i)));
        EXPECT_EQ(i, table.Find(Key(i))->id);
      }
      // The pairs' values must not log their destruction into this scope's
      // vector once it is gone.
      for (TableIterator<String, Logged> it(table.hashTable); !it.AtEnd(); it.Advance()) {
        it.Current().secondary.log = nullptr;
      }
    }
  }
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
