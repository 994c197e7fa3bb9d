/*
 * Keeps the answers for agents in shards, each with a mutex, an open-addressed table of slots and
 * one string of its agents' bytes. Find and Add expect queries grouped by shard and hold one
 * shard's lock at a time, for the whole run of its queries. A shard that would outgrow its share
 * of kMostBytes is emptied, so a known agent may be forgotten and has to be classified again.
 */
#include "app/crawlers/KnownAgents.h"

#include <algorithm>
#include <cstring>

KnownAgents::Slot& KnownAgents::Look(Shard& shard, const Query& agent) {
  // The table's size is 64 doubled some number of times, so the mask picks a slot. The table must
  // not be empty; as at most half of it is taken, the probe always ends at a free slot.
  const std::size_t mask = shard.slots.size() - 1;
  for (std::size_t i = agent.hash & mask;; i = (i + 1) & mask) {
    Slot& s = shard.slots[i];
    if (s.mark == 0) return s;
    if (s.hash == agent.hash && s.mark >> 1 == agent.length &&
        std::memcmp(shard.bytes.data() + s.at, agent.text, agent.length) == 0)
      return s;
  }
}

void KnownAgents::Find(Query* queries, std::size_t count) {
  for (std::size_t i = 0; i < count;) {
    Shard& shard = shards_[ShardOf(queries[i].hash)];
    std::lock_guard<std::mutex> lock(shard.mutex);
    for (; i < count && &shards_[ShardOf(queries[i].hash)] == &shard; ++i) {
      // There is no slot to look at yet, and the query stays as it came.
      if (shard.slots.empty()) continue;
      const Slot& s = Look(shard, queries[i]);
      queries[i].known = s.mark != 0;
      queries[i].crawler = (s.mark & 1) != 0;
    }
  }
}

void KnownAgents::Add(const Query* queries, std::size_t count) {
  for (std::size_t i = 0; i < count;) {
    Shard& shard = shards_[ShardOf(queries[i].hash)];
    std::lock_guard<std::mutex> lock(shard.mutex);
    for (; i < count && &shards_[ShardOf(queries[i].hash)] == &shard; ++i) {
      const Query& q = queries[i];
      if (q.known) continue;
      // Comes before Look, since it may replace or clear the slots that Look refers into.
      MakeRoom(shard, q);
      Slot& s = Look(shard, q);
      if (s.mark != 0) continue;  // another thread was first, or the batch had it twice
      s.hash = q.hash;
      // An offset, which stays right when the string grows and moves.
      s.at = static_cast<std::uint32_t>(shard.bytes.size());
      // Length and answer in one number: 100 bytes give 201 for a crawler and 200 for a person. 0
      // marks a free slot, so an agent must not be empty; AgentCache sends none that is.
      s.mark = static_cast<std::uint32_t>(q.length * 2 + (q.crawler ? 1 : 0));
      shard.bytes.append(q.text, q.length);
      ++shard.taken;
    }
  }
}

void KnownAgents::MakeRoom(Shard& shard, const Query& agent) {
  // What the shard would hold with the agent: its agents' bytes, and its
  // slots, doubled when half would be taken.
  const std::size_t share = kMostBytes / kShards;
  const std::size_t needed = shard.bytes.size() + agent.length;
  const std::size_t slots = (shard.taken + 1) * 2 > shard.slots.size()
                                ? std::max<std::size_t>(64, 2 * shard.slots.size())
                                : shard.slots.size();
  if (needed + slots * sizeof(Slot) > share) {
    shard.slots.clear();
    shard.bytes.clear();  // its room is kept, within the share
    shard.taken = 0;
  } else if (needed > shard.bytes.capacity()) {
    // Grown by a quarter, not doubled: little of the share left unused.
    const std::size_t capacity = shard.bytes.capacity();
    // The check above leaves at least `needed` under the upper bound, so the subtraction cannot
    // wrap.
    shard.bytes.reserve(std::min(std::max(needed, capacity + capacity / 4 + 4096), share - slots * sizeof(Slot)));
  }
  // With 64 slots the 32nd agent still fits and the 33rd doubles them. A shard just emptied starts
  // again at 64.
  if ((shard.taken + 1) * 2 > shard.slots.size()) Grow(shard);
}

void KnownAgents::Grow(Shard& shard) {
  std::vector<Slot> old(shard.slots.empty() ? 64 : shard.slots.size() * 2);
  old.swap(shard.slots);
  const std::size_t mask = shard.slots.size() - 1;
  for (const Slot& s : old) {
    if (s.mark == 0) continue;
    // The stored hash is enough to place a slot anew: the agents are distinct, so no text is
    // compared, and their offsets still hold.
    std::size_t i = s.hash & mask;
    while (shard.slots[i].mark != 0) i = (i + 1) & mask;
    shard.slots[i] = s;
  }
}
