#ifndef TARNWELL_APP_TALLY_KEYSUMS_H_
#define TARNWELL_APP_TALLY_KEYSUMS_H_

#include <cstdint>
#include <vector>

#include "app/tally/TallyStream.h"

// The hits of each key of one shard of a merge, added over the streams in
// the order they are added: each key once, in the order first added, with
// its sum. A key a stream holds twice counts with its last count, as the
// plug-in that restores such a stream keeps it; so the sum of a key is the
// sum over the streams of each stream's last count of it.
//
// The keys are those of the pairs added, viewed, not copied. REQUIRES:
// their bytes outlive the sums and do not change. Not thread-safe: a
// merge gives each shard to one thread at a time.
class KeySums {
 public:
  struct Sum {
    const char* key;
    std::uint32_t length;
    std::uint32_t hits;  // the sum, at most INT_MAX
    std::uint64_t hash;
    std::uint64_t first;     // where it was first added: its stream, then its place in it
    std::uint32_t stream;    // the last stream that added it
    std::uint32_t lastHits;  // what that stream added
  };

  // Adds `pair`, the `at`th of the stream numbered `stream`. REQUIRES: the
  // streams come in increasing numbers, and each one's pairs in order.
  // False, changing nothing, when the key's sum would pass INT_MAX.
  bool Add(const TallyPair& pair, std::uint32_t stream, std::uint32_t at);

  const std::vector<Sum>& sums() const { return sums_; }

 private:
  // The slot of the key of `pair`: the one that holds its sum, or the
  // empty one where it would go.
  std::uint32_t& SlotOf(const TallyPair& pair);
  void Grow();
  // The first empty slot from `hash` on.
  std::uint32_t& FreeSlotFrom(std::uint64_t hash);

  std::vector<Sum> sums_;
  // Open addressing over sums_: each slot 0 (empty) or an index + 1; its
  // size a power of two, at most half of it in use.
  std::vector<std::uint32_t> slots_;
};

#endif  // TARNWELL_APP_TALLY_KEYSUMS_H_
