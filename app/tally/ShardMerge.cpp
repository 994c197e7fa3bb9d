/*
 * Puts a table that was counted in shards back together as one state stream. ShardKeyHash ties the
 * steps together: FirstSeen stores the record number under it while records are counted, and
 * ReadShard computes it again from each stored key to look that number up. ReadShard sorts a
 * shard's pairs by these numbers, and MergeShards interleaves the sorted shards and adds them
 * after the restored base. A shard must therefore be read with its own FirstSeen, once its
 * counting is done.
 */
#include "app/tally/ShardMerge.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/tally/TableMerge.h"
#include "containers/TableStream.h"
#include "host/AccessFormatPlugin.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/String.h"

namespace {

// A power of two, and Grow doubles it, so that size - 1 works as a bit mask for the slot.
const std::size_t kFirstSlots = 1024;

// The hash of a key as the error plug-in writes it: the status's digits,
// a TAB, the URL.
std::uint64_t HashOfKey(const String& key) {
  const char* chars = key.chars();
  const std::size_t length = static_cast<std::size_t>(key.length());
  const char* tab = static_cast<const char*>(std::memchr(chars, '\t', length));
  if (tab == nullptr) return ShardKeyHash(0, chars, length);
  int status = 0;
  // For "404\t/a" the status grows 4, 40, 404, and the 2 bytes after the TAB are hashed as the
  // URL. This has to give the hash the record was noted under, or its place is not found.
  for (const char* c = chars; c < tab; ++c) status = status * 10 + (*c - '0');
  return ShardKeyHash(status, tab + 1, length - static_cast<std::size_t>(tab + 1 - chars));
}

// The shards' pairs as one stream, in the order their keys were first
// seen: each shard's are in that order, and no two shards share a key.
std::vector<unsigned char> InOrder(std::vector<ShardPairs>& shards) {
  std::size_t pairs = 0, size = 0;
  std::int32_t version = 0;
  for (const ShardPairs& shard : shards) {
    pairs += shard.pairs.size();
    size += shard.stream.size();
    // A shard without pairs has no say in the version.
    if (!shard.pairs.empty()) version = shard.version;
  }
  Serialize head;
  head.Write(0, &version, 4);
  table_stream::WriteWord(head, 1);  // a default, 0, as the plug-in keeps it
  table_stream::WriteWord(head, 0);
  table_stream::WriteWord(head, static_cast<std::int32_t>(pairs));
  std::vector<unsigned char> out = head.TakeBytes();
  // The shards' whole streams, heads included, are at least as long as their pairs, so the appends
  // below never reallocate.
  out.reserve(out.size() + size);
  std::vector<std::size_t> next(shards.size(), 0);
  for (std::size_t n = 0; n < pairs; ++n) {
    std::size_t from = shards.size();
    // Picks the shard whose next pair was seen earliest: with next records 5, 2 and 9 it is the
    // second. As n < pairs, at least one shard still has a pair, so `from` is a valid index after
    // the loop.
    for (std::size_t s = 0; s < shards.size(); ++s) {
      if (next[s] == shards[s].pairs.size()) continue;
      if (from == shards.size() || shards[s].pairs[next[s]].record < shards[from].pairs[next[from]].record) from = s;
    }
    const ShardPairs::Pair& p = shards[from].pairs[next[from]++];
    const std::vector<unsigned char>& bytes = shards[from].stream;
    // Key and count are copied as the bytes they were saved in, with nothing decoded.
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p.begin),
               bytes.begin() + static_cast<std::ptrdiff_t>(p.end));
  }
  for (ShardPairs& shard : shards) shard = ShardPairs();
  return out;
}

}  // namespace

std::uint64_t ShardKeyHash(int status, const char* url, std::size_t length) {
  // std::hash promises equal results only within one run of the program, so these hashes must not
  // be kept in a state.
  const std::uint64_t h = std::hash<std::string_view>()(std::string_view(url, length));
  // The multiplier is odd, so two statuses of one URL never share a hash.
  return h ^ (static_cast<std::uint64_t>(status) * 0x9E3779B97F4A7C15ull);
}

bool TalliesLikeTheErrorTable(Plugin& plugin) {
  AccessFormatPlugin record;
  const char* const url = "/a";
  // 404 comes twice to show that hits add up, 200 must be left out, and 503 shows the query string
  // joined to the URL with "?".
  for (const int status : {404, 200, 404, 503}) {
    record.Set(status, url, 2, status == 503 ? "b" : nullptr, status == 503 ? 1 : 0);
    plugin.ProcessAccess(record);
  }
  Serialize stream;
  plugin.SaveState(stream);
  std::int32_t version = 0;
  try {
    return ReadHitsTally(stream.TakeBytes(), "", version) == HitsByKey{{"404\t/a", 2}, {"503\t/a?b", 1}};
  } catch (const HostError&) {
    return false;
  }
}

FirstSeen::FirstSeen() : slots_(kFirstSlots, Slot{0, 0}), mask_(kFirstSlots - 1) {}

// Follows the same path as Note, including 0 taken as 1. The free slots that Insert keeps end the
// search for an unknown hash, whose answer sorts after every real record.
std::uint64_t FirstSeen::Of(std::uint64_t hash) const {
  if (hash == 0) hash = 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask_; slots_[slot].hash != 0; slot = (slot + 1) & mask_) {
    if (slots_[slot].hash == hash) return slots_[slot].record;
  }
  return ~std::uint64_t{0};
}

void FirstSeen::Insert(std::size_t slot, std::uint64_t hash, std::uint64_t record) {
  slots_[slot] = {hash, record};
  // With 1024 slots, the 769th hash makes the table grow. The slot index is stale after that.
  if (++used_ * 4 > slots_.size() * 3) Grow();
}

void FirstSeen::Grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, 0});
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.hash == 0) continue;
    // The old hashes are all different, so a free slot is enough and none need comparing. The mask
    // is already the new one, as each hash may now belong elsewhere.
    std::size_t slot = static_cast<std::size_t>(s.hash) & mask_;
    while (slots_[slot].hash != 0) slot = (slot + 1) & mask_;
    slots_[slot] = s;
  }
}

ShardPairs ReadShard(std::vector<unsigned char> stream, const FirstSeen& seen) {
  ShardPairs shard;
  shard.stream = std::move(stream);
  // Reads the moved stream in place, so the offsets noted below are offsets into shard.stream.
  Serialize in = Serialize::Borrowing(shard.stream);
  in.Read(0, &shard.version, 4);
  if (table_stream::ReadWord<std::int32_t>(in) != 0) table_stream::ReadWord<std::int32_t>(in);
  const std::int32_t count = table_stream::ReadWord<std::int32_t>(in);
  // A negative count reserves nothing and reads no pair.
  shard.pairs.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  String key;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t begin = in.Offset();
    key.RestoreState(in);
    // The count is read only to get past it to the pair's end.
    table_stream::ReadWord<std::int32_t>(in);
    shard.pairs.push_back({seen.Of(HashOfKey(key)), begin, in.Offset()});
  }
  if (!in.AtEnd()) throw HostError("a shard's state holds more than its table");
  // Keys that share a record number, as those of one hash do, stay in stream order, which makes
  // the result repeatable.
  std::sort(shard.pairs.begin(), shard.pairs.end(), [](const ShardPairs::Pair& a, const ShardPairs::Pair& b) {
    return a.record != b.record ? a.record < b.record : a.begin < b.begin;
  });
  return shard;
}

std::vector<unsigned char> MergeShards(const std::vector<unsigned char>& base, std::vector<ShardPairs>& shards) {
  std::unique_ptr<TableMerge> merge = MergeOf(KeptTable::kAll, KeyOrder::kFirstAdded);
  // The base goes first so that its keys keep their places: with A, B in the base and C, A from
  // the shards, the result lists A, B, C.
  merge->Add(base, "the table counted in shards, as restored");
  {
    // The merge keeps a copy of its own, so the block frees this one before Result builds another
    // stream.
    const std::vector<unsigned char> counted = InOrder(shards);
    merge->Add(counted, "the table counted in shards");
  }
  return merge->Result();
}
