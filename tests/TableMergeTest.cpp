// The per-key add of tables from several states (TableMerge), and the
// marks that name a state's servers (ServerMark).

#include "app/tally/TableMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "app/state/ServerMarks.h"
#include "app/tally/ShardMerge.h"
#include "containers/Table.h"
#include "containers/TableStream.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/String.h"

namespace {

// A tally's state stream as the plug-ins save it: version, a default of
// 0, then the pairs in the order given.
std::vector<unsigned char> Stream(std::int32_t version, const std::vector<std::pair<std::string, int>>& pairs) {
  Serialize out;
  out.Write(0, &version, 4);
  table_stream::WriteWord(out, 1);
  table_stream::WriteWord(out, 0);
  table_stream::WriteWord(out, static_cast<std::int32_t>(pairs.size()));
  for (const auto& [key, hits] : pairs) {
    String(key.data(), static_cast<int>(key.size())).SaveState(out);
    table_stream::WriteWord(out, hits);
  }
  return out.TakeBytes();
}

std::string MessageOf(const std::vector<std::vector<unsigned char>>& streams) {
  std::unique_ptr<TableMerge> merge = MergeOf(KeptTable::kAll);
  try {
    for (std::size_t i = 0; i < streams.size(); ++i) merge->Add(streams[i], "state " + std::to_string(i));
  } catch (const HostError& e) {
    return e.what();
  }
  return "";
}

TEST(TableMergeTest, EachKeysHitsAddUpToTheSameBytesInAnyOrder) {
  const std::vector<std::vector<unsigned char>> streams = {
      Stream(100, {{"404\t/a", 2}, {"500\t/b", 1}}), Stream(100, {{"500\t/b", 4}, {"404\t/c", 1}, {"404\t/a", 3}}),
      Stream(100, {}), Stream(100, {{"404\t/a\tb", 7}})};
  std::vector<std::size_t> order = {0, 1, 2, 3};
  std::vector<unsigned char> first;
  do {
    for (const KeptTable::Kind kind : {KeptTable::kAll, KeptTable::kReferrers}) {
      std::unique_ptr<TableMerge> merge = MergeOf(kind);
      for (const std::size_t i : order) merge->Add(streams[i], "state");
      const std::vector<unsigned char> result = merge->Result();
      if (first.empty()) first = result;
      EXPECT_EQ(first, result);
    }
  } while (std::next_permutation(order.begin(), order.end()));
  std::int32_t version = 0;
  const HitsByKey expected = {{"404\t/a", 5}, {"404\t/a\tb", 7}, {"404\t/c", 1}, {"500\t/b", 5}};
  EXPECT_EQ(expected, ReadHitsTally(first, "merged", version));
  EXPECT_EQ(100, version);
}

TEST(TableMergeTest, WhatNoCountHoldsOrNoStreamReadsBackIsRefusedNamingTheState) {
  std::vector<unsigned char> cut = Stream(100, {{"404\t/a", 2}});
  cut.resize(cut.size() - 2);
  std::vector<unsigned char> longer = Stream(100, {{"404\t/a", 2}});
  longer.push_back(0);
  const struct {
    std::vector<std::vector<unsigned char>> streams;
    const char* why;
  } cases[] = {
      {{Stream(100, {{"404\t/a", INT_MAX}}), Stream(100, {{"404\t/a", 1}})}, "would pass"},
      {{Stream(100, {{"404\t/a", 1}}), Stream(2, {{"404\t/a", 1}})}, "its version 2 is not the 100"},
      {{Stream(100, {{"404\t/a", -1}})}, "below 0"},
      {{Stream(100, {}), cut}, "cannot be merged"},
      {{longer}, "1 bytes more than it reads back"},
  };
  for (const auto& c : cases) {
    const std::string message = MessageOf(c.streams);
    EXPECT_NE(std::string::npos, message.find(c.why)) << message;
    EXPECT_NE(std::string::npos, message.find("state " + std::to_string(c.streams.size() - 1))) << message;
  }
  EXPECT_EQ("", MessageOf({Stream(100, {{"404\t/a", INT_MAX - 1}}), Stream(100, {{"404\t/a", 1}})}));
}

// The tally a plug-in keeps (Tarnwell's: hashed by String::Hash from 17
// buckets), saved with its version.
std::vector<unsigned char> Saved(Table<String, int>& tally) {
  Serialize out;
  const std::int32_t version = 100;
  out.Write(0, &version, 4);
  out << tally;
  return out.TakeBytes();
}

// Shards of one count, each listing its keys in the order it first counted
// them and added in the order of their records, merge to the very tally of
// one instance that counted every record: the same keys in the same order
// of its table, so the same rows of equal hits in the same order.
TEST(TableMergeTest, ShardsOfOneCountMergeToTheTallyOfOneInstance) {
  std::vector<std::string> records;
  for (int i = 0; i < 4000; ++i) records.push_back("404\t/p/" + std::to_string((i * 7919) % 1201));
  Table<String, int> one(&String::Hash, 17);
  one.SetDefault(0);
  for (const std::string& key : records) ++one[String(key.data(), static_cast<int>(key.size()))];

  for (const std::size_t shards : {std::size_t(1), std::size_t(3), std::size_t(8)}) {
    std::unique_ptr<TableMerge> merge = MergeOf(KeptTable::kAll, KeyOrder::kFirstAdded);
    for (std::size_t s = 0; s < shards; ++s) {
      std::vector<std::pair<std::string, int>> counted;  // in the order first counted
      for (std::size_t i = records.size() * s / shards; i < records.size() * (s + 1) / shards; ++i) {
        auto found = std::find_if(counted.begin(), counted.end(), [&](const auto& p) { return p.first == records[i]; });
        if (found == counted.end()) found = counted.insert(counted.end(), {records[i], 0});
        ++found->second;
      }
      merge->Add(Stream(100, counted), "shard");
    }
    Table<String, int> restored(&String::Hash, 17);
    restored.SetDefault(0);
    const std::vector<unsigned char> merged = merge->Result();
    Serialize in = Serialize::Borrowing(merged);
    std::int32_t version = 0;
    in.Read(0, &version, 4);
    in >> restored;
    EXPECT_EQ(Saved(one), Saved(restored)) << shards << " shards";
  }
}

// The table of every request counted in shards by a hash of the key,
// after a state restored or none: each shard's tally, saved in its own
// order, merged with where each key was first seen, is the tally of one
// instance that was restored from the state and counted every record,
// byte for byte, ties and all.
TEST(TableMergeTest, HashShardsOfOneCountMergeToTheTallyOfOneInstance) {
  struct Record {
    int status;
    std::string url;
    std::string Key() const { return std::to_string(status) + "\t" + url; }
  };
  std::vector<Record> records;
  for (int i = 0; i < 6000; ++i) records.push_back({i % 3 == 0 ? 500 : 404, "/p/" + std::to_string((i * 7919) % 1601)});
  const auto count = [](Table<String, int>& table, const std::string& key) {
    ++table[String(key.data(), static_cast<int>(key.size()))];
  };
  const std::vector<std::vector<std::pair<std::string, int>>> bases = {{}, {{"404\t/p/7", 3}, {"500\t/q", 1}}};
  for (const auto& base : bases) {
    Table<String, int> one(&String::Hash, 17);
    one.SetDefault(0);
    for (const auto& [key, hits] : base) one.Set(String(key.data(), static_cast<int>(key.size())), hits);
    for (const Record& r : records) count(one, r.Key());
    for (const std::size_t shards : {std::size_t(1), std::size_t(3), std::size_t(8)}) {
      std::vector<std::unique_ptr<Table<String, int>>> tables;
      std::vector<FirstSeen> seen(shards);
      for (std::size_t s = 0; s < shards; ++s) {
        tables.push_back(std::make_unique<Table<String, int>>(&String::Hash, 17));
        tables.back()->SetDefault(0);
      }
      for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint64_t hash = ShardKeyHash(records[i].status, records[i].url.data(), records[i].url.size());
        const std::size_t s = static_cast<std::size_t>(hash % shards);
        count(*tables[s], records[i].Key());
        seen[s].Note(hash, i);
      }
      std::vector<ShardPairs> counted;
      for (std::size_t s = 0; s < shards; ++s) {
        Serialize out;
        const std::int32_t version = 100;
        out.Write(0, &version, 4);
        out << *tables[s];
        counted.push_back(ReadShard(out.TakeBytes(), seen[s]));
      }
      const std::vector<unsigned char> merged = MergeShards(Stream(100, base), counted);
      Table<String, int> restored(&String::Hash, 17);
      restored.SetDefault(0);
      Serialize in = Serialize::Borrowing(merged);
      std::int32_t version = 0;
      in.Read(0, &version, 4);
      in >> restored;
      EXPECT_EQ(Saved(one), Saved(restored)) << shards << " shards, " << base.size() << " keys restored";
    }
  }
}

TEST(ServerMarkTest, MarksReadBackAndADamagedOneIsRefused) {
  const std::vector<ServerMark> marks = {{"web1", 1767225600, true, 1767220000, false}, {"w\t2", -5, false, 0, true}};
  std::vector<StateFile::Entry> entries;
  for (const ServerMark& m : marks) entries.push_back(m.ToEntry());
  const std::vector<ServerMark> back = ServerMark::FromEntries(entries, "s");
  ASSERT_EQ(2u, back.size());
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(marks[i].name, back[i].name);
    EXPECT_EQ(marks[i].writtenAt, back[i].writtenAt);
    EXPECT_EQ(marks[i].hasLast, back[i].hasLast);
    EXPECT_EQ(marks[i].last, back[i].last);
    EXPECT_EQ(marks[i].countsOnly, back[i].countsOnly);
  }
  for (int damage = 0; damage < 3; ++damage) {
    std::vector<StateFile::Entry> damaged = {marks[0].ToEntry()};
    if (damage == 0) damaged[0].payload.pop_back();
    if (damage == 1) damaged[0].payload[8] = 4;  // a flag no build writes
    if (damage == 2) damaged[0].name.clear();
    EXPECT_THROW(ServerMark::FromEntries(damaged, "s"), HostError) << damage;
  }
}

TEST(ServerMarkTest, ARunKeepsItsStatesNameUnlessGivenAnother) {
  EXPECT_EQ("asked", OwnMark({{"before", 1, false, 0}}, "asked", 9, false, 0).name);
  EXPECT_EQ("before", OwnMark({{"before", 1, false, 0}}, "", 9, false, 0).name);
  EXPECT_EQ(ThisHostName(), OwnMark({}, "", 9, true, 4).name);
  EXPECT_FALSE(ThisHostName().empty());
  const ServerMark mark = OwnMark({}, "x", 9, true, 4);
  EXPECT_EQ(9, mark.writtenAt);
  EXPECT_TRUE(mark.hasLast);
  EXPECT_EQ(4, mark.last);
}

}  // namespace
