#ifndef TARNWELL_APP_TALLY_SHARDMERGE_H_
#define TARNWELL_APP_TALLY_SHARDMERGE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Plugin.h"

// A table of the error plug-in (that of every request, the failures')
// counted by several instances of the plug-in at once, each given the records of the keys (status, URL) that
// a hash sends to it, and put together again as one instance that counted
// them all would hold them.
//
// One instance's tally is the same, pair for pair and in the same order,
// as one restored from a stream that lists its keys in the order they were
// first counted (TableMerge's KeyOrder::kFirstAdded); the rows of equal
// hits keep that order. No instance tells when it first counts a key, and
// each instance counts what it is given: the host keeps, for each shard,
// where in the run each key's hash was first seen (FirstSeen), and lists
// the shards' keys in that order for the merge.

// The hash of an error key from its status and its URL's bytes (the URL as
// the plug-in reads it, query string and all): the shard a record goes to,
// and the key it is known by in its shard's FirstSeen.
std::uint64_t ShardKeyHash(int status, const char* url, std::size_t length);

// Whether `plugin`, a fresh instance, keeps its tally as the error plug-in
// does: after a few records, a state the merge of states reads, with their
// hits by status and URL. It counts those records.
bool TalliesLikeTheErrorTable(Plugin& plugin);

// Where each hash was first seen, by the number of its record in the run:
// a table of 16 bytes a slot, at most three quarters full. Two keys of one
// hash (64 bits) would share a place: their rows of equal hits could then
// swap. Not thread-safe: one shard's thread notes, and the merge reads.
class FirstSeen {
 public:
  FirstSeen();
  // Notes `record` for `hash`, unless the hash was seen before.
  void Note(std::uint64_t hash, std::uint64_t record) {
    if (hash == 0) hash = 1;  // 0 marks a free slot
    std::size_t slot = static_cast<std::size_t>(hash) & mask_;
    while (slots_[slot].hash != hash) {
      if (slots_[slot].hash == 0) {
        Insert(slot, hash, record);
        return;
      }
      slot = (slot + 1) & mask_;
    }
  }
  // The record `hash` was first seen at; the largest number for one never
  // seen.
  std::uint64_t Of(std::uint64_t hash) const;
  std::size_t size() const { return used_; }

 private:
  struct Slot {
    std::uint64_t hash;
    std::uint64_t record;
  };
  void Insert(std::size_t slot, std::uint64_t hash, std::uint64_t record);
  void Grow();

  std::vector<Slot> slots_;
  std::size_t mask_;
  std::size_t used_ = 0;
};

// One shard's tally, read for the merge on the shard's own thread: its
// state stream, and its pairs in the order their keys were first seen.
struct ShardPairs {
  struct Pair {
    std::uint64_t record;    // where its key was first seen
    std::size_t begin, end;  // its bytes in the stream
  };
  std::vector<unsigned char> stream;
  std::vector<Pair> pairs;
  std::int32_t version = 0;
};

// Reads `stream`, a shard's state, with `seen`, the shard's FirstSeen.
// Throws HostError when it does not read back whole.
ShardPairs ReadShard(std::vector<unsigned char> stream, const FirstSeen& seen);

// The state stream of one instance of the error plug-in that was restored
// from `base` and then counted the records the shards counted, in the
// run's order: `base`, then the shards' keys in the order they were first
// seen, put together by the merge of states (MergeOf, KeyOrder::kFirstAdded).
// Each shard's stream is freed once it is read. Throws HostError as
// TableMerge::Add does.
std::vector<unsigned char> MergeShards(const std::vector<unsigned char>& base, std::vector<ShardPairs>& shards);

#endif  // TARNWELL_APP_TALLY_SHARDMERGE_H_
