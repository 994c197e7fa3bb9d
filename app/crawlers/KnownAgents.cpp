#include "app/crawlers/KnownAgents.h"

bool KnownAgents::Find(const std::string& agent, std::size_t hash, bool* crawler) {
  Shard& shard = Of(hash);
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto found = shard.known.find(agent);
  if (found == shard.known.end()) return false;
  *crawler = found->second;
  return true;
}

void KnownAgents::Add(const std::string& agent, std::size_t hash, bool crawler) {
  const std::size_t cost = agent.size() + 64;  // the text and the node around it
  Shard& shard = Of(hash);
  std::lock_guard<std::mutex> lock(shard.mutex);
  if (shard.bytes + cost > kMostBytes / kShards) {
    shard.known.clear();
    shard.bytes = 0;
  }
  if (shard.known.emplace(agent, crawler).second) shard.bytes += cost;
}
