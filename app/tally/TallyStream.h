#ifndef TARNWELL_APP_TALLY_TALLYSTREAM_H_
#define TARNWELL_APP_TALLY_TALLYSTREAM_H_

#include <cstdint>
#include <string>
#include <vector>

// A tally of hits by a text key as its plug-in's state stream holds it
// (plugin/VersionedState.h), read in place for a merge: the version word,
// then the pairs in the keyed table's stream format, each key viewed in
// the stream's own bytes rather than copied.

// One pair of the stream: its key's bytes, its count, and the hash of the
// key (std::hash of its bytes), which the merge's shards and tables use.
struct TallyPair {
  const char* key;
  std::uint32_t length;
  std::uint32_t hits;
  std::uint64_t hash;
};

// The stream read back: its version and its pairs in the stream's order, a
// key stored twice listed each time (the plug-in that restores the stream
// keeps the last). The keys view `stream`.
struct TallyPairs {
  std::int32_t version = 0;
  std::vector<TallyPair> pairs;
};

// REQUIRES: `stream` outlives the result and does not change meanwhile.
// Throws HostError naming `from` for a stream that does not read back
// whole or holds a count below 0.
TallyPairs ReadTallyPairs(const std::vector<unsigned char>& stream, const std::string& from);

// Throws HostError naming `from`, saying why its table cannot be merged.
[[noreturn]] void RefuseTally(const std::string& from, const std::string& why);

#endif  // TARNWELL_APP_TALLY_TALLYSTREAM_H_
