#ifndef TARNWELL_PLUGIN_REFERRERS_REFERRERTALLY_H_
#define TARNWELL_PLUGIN_REFERRERS_REFERRERTALLY_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "host/RowSource.h"
#include "host/Serialize.h"

// The referrer plug-in's tally: hits by key (ReferrerKey.h). Its keys are
// long (a URL and a referrer) and many, so they are kept side by side in
// large blocks, each key's bytes once, with an open-addressed index of
// them, where a table of String keys gave each a node, a share of the
// buckets and a block of its own: the tally, its saved state and the page
// had to fit beside the error table in the memory a run may take
// (docs/performance.md, "The referrer tally's keys").
//
// Saved and read in the keyed table's stream form (containers/TableStream.h,
// the form a Table<String, int> has), so that the state is the one earlier
// versions wrote and read, and a merge adds it as it adds any table: the
// pairs in the order first counted.
//
// Not thread-safe. A view of a key stays valid until Clear; a reference to
// hits until the next key is added.
class ReferrerTally {
 public:
  ReferrerTally();
  ReferrerTally(const ReferrerTally&) = delete;
  ReferrerTally& operator=(const ReferrerTally&) = delete;

  // The hits of `key`, added with the default hits when it is new.
  int& Hits(std::string_view key);
  // The hits of `key`, or null.
  const int* Find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

  // Calls `visit(key, hits)` for each key, in the order first counted.
  template <typename F>
  void ForEach(F visit) const {
    for (const Entry& e : entries_) visit(std::string_view(e.key, e.length), e.hits);
  }

  // Drops every key; keeps the default hits.
  void Clear();
  // The hits a new key starts with: 0 unless a stored tally said otherwise.
  void SetDefault(int hits) { defaultHits_ = hits; }

  // The keys and the sum of their hits, as a tally of String keys counts them.
  ReportTotals Totals() const;

  // The stream form; reading replaces every key (one stored twice keeps
  // its last hits) and throws what the stream throws, the keys read by
  // then staying.
  void Save(Serialize& stream) const;
  void Load(Serialize& stream);

 private:
  struct Entry {
    const char* key;
    std::uint32_t length;
    std::uint32_t hash;
    int hits;
  };

  static std::uint32_t HashOf(std::string_view key);
  // The slot that holds `key`, or the empty one where it would go.
  std::size_t SlotOf(std::string_view key, std::uint32_t hash) const;
  // A copy of `key` in the blocks.
  const char* Keep(std::string_view key);
  void Grow();

  std::deque<Entry> entries_;         // in the order first counted
  std::vector<std::uint32_t> slots_;  // an entry's number plus one, 0 for none; a power of two long
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the room left in the last block
  std::size_t left_ = 0;
  int defaultHits_ = 0;
};

Serialize& operator<<(Serialize& stream, const ReferrerTally& tally);
Serialize& operator>>(Serialize& stream, ReferrerTally& tally);

#endif  // TARNWELL_PLUGIN_REFERRERS_REFERRERTALLY_H_
