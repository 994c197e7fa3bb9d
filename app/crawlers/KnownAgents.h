#ifndef TARNWELL_APP_CRAWLERS_KNOWNAGENTS_H_
#define TARNWELL_APP_CRAWLERS_KNOWNAGENTS_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The classes of the agents a run has classified, shared by all its
// parsing threads: an agent one thread classified is known to every other.
// Thread-safe. The table is cut into shards by a hash of the agent, each
// under its own lock; a thread asks for a batch's agents at once, sorted
// by shard, and takes each shard's lock once for all of them. A shard
// keeps its agents' bytes one after another and finds them by open
// addressing, a look costing a slot and the bytes. Its agents and slots
// take at most kMostBytes (and the room its bytes have kept, at most as
// much again); a shard that would hold more than its share starts again
// empty, so a log of ever new agents costs time, never unbounded memory.
class KnownAgents {
 public:
  static constexpr std::size_t kMostBytes = 40 << 20;

  // One agent asked for. `text` (`length` bytes, not 0) must outlive the
  // call; `hash` is Hash(text, length).
  struct Query {
    const char* text;
    std::size_t length;
    std::size_t hash;
    std::size_t index;     // the caller's
    bool known = false;    // set by Find
    bool crawler = false;  // set by Find when known; by the caller before Add
  };

  static std::size_t Hash(const char* text, std::size_t length) {
    return std::hash<std::string_view>()(std::string_view(text, length));
  }
  // The shard of an agent: the order Find and Add want their queries in.
  static std::size_t ShardOf(std::size_t hash) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15u >> 58) & (kShards - 1);
  }

  // Looks up each query, setting `known`, and `crawler` for those known.
  // REQUIRES: `queries` in the order of their ShardOf(hash).
  void Find(Query* queries, std::size_t count);
  // Adds the queries that are not `known`, with their `crawler`. The same
  // REQUIRES.
  void Add(const Query* queries, std::size_t count);

 private:
  static constexpr std::size_t kShards = 64;

  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t at = 0;    // of the agent's bytes
    std::uint32_t mark = 0;  // its length times two, plus one for a crawler's; 0: a free slot
  };
  struct alignas(64) Shard {  // a line of its own: the threads' locks apart
    std::mutex mutex;
    std::vector<Slot> slots;  // a power of two of them, at most half taken
    std::string bytes;
    std::size_t taken = 0;
  };

  // The slot of `agent` in `shard`, or the free slot where it would go.
  // REQUIRES: the shard has slots.
  static Slot& Look(Shard& shard, const Query& agent);
  // Makes room for `agent`, emptying the shard when it would hold more
  // than its share.
  static void MakeRoom(Shard& shard, const Query& agent);
  static void Grow(Shard& shard);

  Shard shards_[kShards];
};

#endif  // TARNWELL_APP_CRAWLERS_KNOWNAGENTS_H_
