/*
 * Adds up hits per key in a vector of sums, found through a separate table of slot numbers. Add
 * looks up the key's slot, then either appends a sum or updates the one there. Growing rebuilds
 * only the slots, so the sums keep their order.
 */
#include "app/tally/KeySums.h"

#include <climits>
#include <cstring>

bool KeySums::Add(const TallyPair& pair, std::uint32_t stream, std::uint32_t at) {
  // Done before SlotOf, whose reference Grow would invalidate. With 1024 slots, the 513th sum
  // doubles them; the free half also guarantees that probing ends.
  if ((sums_.size() + 1) * 2 > slots_.size()) Grow();
  std::uint32_t& slot = SlotOf(pair);
  if (slot == 0) {
    if (pair.hits > static_cast<std::uint32_t>(INT_MAX)) return false;
    sums_.push_back(
        {pair.key, pair.length, pair.hits, pair.hash, (std::uint64_t{stream} << 32) | at, stream, pair.hits});
    slot = static_cast<std::uint32_t>(sums_.size());
    return true;
  }
  Sum& sum = sums_[slot - 1];
  // A second count of the key in the same stream replaces its first.
  const std::uint64_t before = sum.stream == stream ? sum.hits - sum.lastHits : sum.hits;
  // If stream 1 gave 5 and stream 2 gave 3, a further 4 from stream 2 finds a sum of 8, takes
  // `before` as 5 and stores 9.
  if (pair.hits > static_cast<std::uint64_t>(INT_MAX) - before) return false;
  sum.hits = static_cast<std::uint32_t>(before + pair.hits);
  sum.lastHits = pair.hits;
  sum.stream = stream;
  return true;
}

std::uint32_t& KeySums::SlotOf(const TallyPair& pair) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = pair.hash & mask;; i = (i + 1) & mask) {
    std::uint32_t& slot = slots_[i];
    if (slot == 0) return slot;
    const Sum& sum = sums_[slot - 1];
    if (sum.hash == pair.hash && sum.length == pair.length && std::memcmp(sum.key, pair.key, pair.length) == 0) {
      return slot;
    }
  }
}

void KeySums::Grow() {
  // The slots are made again from the sums, each in the first free slot
  // from its hash on.
  slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  for (std::size_t s = 0; s < sums_.size(); ++s) FreeSlotFrom(sums_[s].hash) = static_cast<std::uint32_t>(s + 1);
}

std::uint32_t& KeySums::FreeSlotFrom(std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  return slots_[i];
}
