// The referrer plug-in's own tally: it counts as a table of String keys
// does, and its stream is that table's, both ways, so that states written
// before it and after it read alike.

#include "plugin/referrers/ReferrerTally.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "containers/Table.h"
#include "containers/TableIterator.h"
#include "containers/TableStream.h"
#include "host/AccessFormatPlugin.h"
#include "host/HostError.h"
#include "host/String.h"
#include "plugin/referrers/ReferrerKey.h"
#include "plugin/referrers/Referrers.h"
#include "tests/StreamWords.h"

namespace {

typedef std::map<std::string, int> Pairs;

Pairs PairsOf(const ReferrerTally& tally) {
  Pairs pairs;
  tally.ForEach([&pairs](std::string_view key, int hits) {
    EXPECT_TRUE(pairs.emplace(std::string(key), hits).second) << "a key listed twice: " << key;
  });
  return pairs;
}

Pairs PairsOf(Table<String, int>& table) {
  Pairs pairs;
  for (TableIterator<String, int> it(table.hashTable); !it.AtEnd(); it.Advance()) {
    const String& key = it.Current().primary;
    pairs[std::string(key.chars(), static_cast<std::size_t>(key.length()))] = it.Current().secondary;
  }
  return pairs;
}

// Keys of every shape a log and a state can give: empty, with NUL and TAB
// bytes, longer than one of the tally's blocks, and many alike.
std::vector<std::string> Keys() {
  std::vector<std::string> keys = {"", std::string("404\t2\t/a\0b", 10), "410\t1\t/\tN", std::string(3 << 20, 'x')};
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    keys.push_back("404\t" + std::to_string(i % 997) + "\t/p" + std::to_string(i) + "\tEhttps://r.example/" +
                   std::string(random() % 300, 'q'));
  }
  return keys;
}

TEST(ReferrerTallyTest, CountsEachKeyOnceInTheOrderFirstCounted) {
  ReferrerTally tally;
  Pairs expected;
  std::vector<std::string> order;
  const std::vector<std::string> keys = Keys();
  for (std::size_t i = 0; i < 3 * keys.size(); ++i) {
    const std::string& key = keys[(i * 7919) % keys.size()];
    if (expected.find(key) == expected.end()) order.push_back(key);
    ++tally.Hits(key);
    ++expected[key];
  }
  EXPECT_EQ(expected, PairsOf(tally));
  ASSERT_EQ(order.size(), tally.size());
  std::size_t at = 0;
  tally.ForEach([&](std::string_view key, int) { EXPECT_EQ(order[at++], key); });
  for (const std::string& key : keys) {
    ASSERT_NE(nullptr, tally.Find(key));
    EXPECT_EQ(expected[key], *tally.Find(key));
  }
  EXPECT_EQ(nullptr, tally.Find("404\t1\t/never"));
  const ReportTotals totals = tally.Totals();
  EXPECT_EQ(keys.size(), totals.rows);
  EXPECT_EQ(3 * keys.size(), totals.hits);
  tally.Clear();
  EXPECT_EQ(0u, tally.size());
  EXPECT_EQ(nullptr, tally.Find(keys[5]));
}

TEST(ReferrerTallyTest, ItsStreamIsATableOfStringKeysBothWays) {
  ReferrerTally tally;
  tally.SetDefault(0);
  Table<String, int> table(&String::Hash, 17);
  table.SetDefault(0);
  int n = 0;
  for (const std::string& key : Keys()) {
    const int hits = ++n % 5 == 0 ? -n : n;  // a state may hold any count
    tally.Hits(key) = hits;
    table[String(key.data(), static_cast<int>(key.size()))] = hits;
  }
  Serialize fromTally;
  fromTally << tally;
  Table<String, int> read(&String::Hash, 17);
  fromTally >> read;
  EXPECT_TRUE(fromTally.AtEnd());
  EXPECT_EQ(PairsOf(table), PairsOf(read));
  EXPECT_EQ(table.hasDefault, read.hasDefault);
  EXPECT_EQ(table.defaultValue, read.defaultValue);

  Serialize fromTable;
  fromTable << table;
  ReferrerTally back;
  back.Hits("left over") = 3;  // a read replaces what was there
  fromTable >> back;
  EXPECT_TRUE(fromTable.AtEnd());
  ++table[String("new")];
  ++back.Hits("new");
  EXPECT_EQ(PairsOf(table), PairsOf(back));
  EXPECT_EQ(tally.Totals().negativeRows, back.Totals().negativeRows);
}

// What a table's reading does with a stream no run writes, the tally does
// too.
TEST(ReferrerTallyTest, ReadsTheStreamsATableReadsAsTheTableReadsThem) {
  struct Case {
    const char* name;
    int defaultFlag, defaultHits, count;
    std::vector<std::pair<std::string, int>> pairs;
    bool cutShort;
  };
  const Case cases[] = {
      {"a key stored twice keeps its last hits", 1, 0, 3, {{"a", 1}, {"b", 2}, {"a", 9}}, false},
      {"a negative count reads no pairs", 1, 0, -2, {}, false},
      {"no default flag keeps the default", 0, 0, 1, {{"k", 4}}, false},
      {"a stored default starts the new keys", 1, 40, 1, {{"k", 4}}, false},
      {"the pairs read before a cut stay", 1, 0, 3, {{"a", 1}, {"b", 2}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serialize stream;
    PutWord(stream, c.defaultFlag);
    if (c.defaultFlag != 0) PutWord(stream, c.defaultHits);
    PutWord(stream, c.count);
    for (const auto& p : c.pairs) {
      PutText(stream, p.first.c_str());
      PutWord(stream, p.second);
    }
    Table<String, int> table(&String::Hash, 17);
    table.SetDefault(0);
    ReferrerTally tally;
    Serialize forTable = Serialize::Borrowing(stream.Bytes());
    Serialize forTally = Serialize::Borrowing(stream.Bytes());
    bool tableThrew = false, tallyThrew = false;
    try {
      forTable >> table;
    } catch (const HostError&) {
      tableThrew = true;
    }
    try {
      forTally >> tally;
    } catch (const HostError&) {
      tallyThrew = true;
    }
    EXPECT_EQ(c.cutShort, tableThrew);
    EXPECT_EQ(tableThrew, tallyThrew);
    EXPECT_EQ(PairsOf(table), PairsOf(tally));
    // The default that each now gives a new key.
    ++table[String("new")];
    ++tally.Hits("new");
    EXPECT_EQ(PairsOf(table), PairsOf(tally));
  }
}

// The plug-in's state lists its keys in the order the log first gave them
// (a table of String keys listed them in its buckets' order), so a state
// read back and saved again is the very same bytes.
TEST(ReferrerTallyTest, TheReferrerPlugInSavesItsKeysInTheOrderFirstCountedAndAgainAlike) {
  Referrers plugin;
  AccessFormatPlugin record;
  std::vector<std::string> firstSeen;
  for (int i = 0; i < 600; ++i) {
    const int n = (i * 37) % 211;  // every URL again and again, in an order of its own
    const std::string url = "/u" + std::to_string(n);
    if (i < 211) firstSeen.push_back(url);
    record.Set(404, url.c_str(), static_cast<int>(url.size()), nullptr, 0);
    record.SetReferrer("https://x.example/", 18);
    record.SetVhost("", 0);
    plugin.ProcessAccess(record);
  }
  Serialize saved;
  plugin.SaveState(saved);
  StreamWords words(saved);
  EXPECT_EQ(static_cast<int>(Referrers::kStateVersion), words.Word(0));
  EXPECT_EQ(1, words.Word());  // the default flag, then the default
  EXPECT_EQ(0, words.Word());
  ASSERT_EQ(static_cast<std::int32_t>(firstSeen.size()), words.Word());
  for (const std::string& url : firstSeen) {
    const std::string key = words.Text();
    referrer_key::Parts parts;
    ASSERT_TRUE(referrer_key::Parse(key, parts)) << key;
    EXPECT_EQ(url, parts.url);
    words.Word();
  }
  EXPECT_TRUE(words.AtEnd());

  Referrers restored;
  Serialize reading = Serialize::Borrowing(saved.Bytes());
  restored.LoadState(reading);
  Serialize again;
  restored.SaveState(again);
  EXPECT_EQ(saved.Bytes(), again.Bytes());
}

}  // namespace
