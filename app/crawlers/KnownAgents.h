#ifndef TARNWELL_APP_CRAWLERS_KNOWNAGENTS_H_
#define TARNWELL_APP_CRAWLERS_KNOWNAGENTS_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

// The classes of the agents a run has classified, shared by all its
// parsing threads: an agent one thread classified is known to every other.
// Thread-safe. The table is cut into shards by a hash of the agent, each
// under its own lock, so that threads seldom wait for one another. It
// holds at most kMostBytes of agents; a shard that would hold more than
// its share starts again empty, so a log of ever new agents costs time,
// never unbounded memory.
class KnownAgents {
 public:
  static constexpr std::size_t kMostBytes = 32 << 20;

  // Whether `agent` is known; if it is, its class in *crawler. `hash`:
  // Hash(agent).
  bool Find(const std::string& agent, std::size_t hash, bool* crawler);
  void Add(const std::string& agent, std::size_t hash, bool crawler);

  static std::size_t Hash(const std::string& agent) { return std::hash<std::string>()(agent); }

 private:
  static constexpr std::size_t kShards = 64;

  struct alignas(64) Shard {  // a line of its own: the threads' locks apart
    std::mutex mutex;
    std::unordered_map<std::string, bool> known;
    std::size_t bytes = 0;
  };
  Shard& Of(std::size_t hash) { return shards_[(hash >> 7) % kShards]; }

  Shard shards_[kShards];
};

#endif  // TARNWELL_APP_CRAWLERS_KNOWNAGENTS_H_
