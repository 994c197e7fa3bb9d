#include "app/tally/TableMerge.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <exception>

#include "app/tally/KeySums.h"
#include "app/tally/MergedStream.h"
#include "app/tally/OnThreads.h"
#include "app/tally/TallyStream.h"
#include "host/HostError.h"

namespace {

// The shard of a key: by the high bits of its hash, so that a shard's
// own table, which uses the low bits, spreads its keys evenly.
std::size_t ShardOf(std::uint64_t hash, std::size_t shards) { return (hash >> 40) % shards; }

// A tally of hits by a text key in the keyed table's stream format, after
// the plug-in's version word (plugin/VersionedState.h): the tables of the
// error plug-in and of the referrer plug-in. Its keys are split in shards
// by their hash, each added up on a thread of its own; the result merges
// the shards' keys in the merge's order.
class HitsTallyMerge : public TableMerge {
 public:
  HitsTallyMerge(KeyOrder order, unsigned threads)
      : order_(order), threads_(std::max(1u, threads)), shards_(threads_) {}

  void Add(const std::vector<unsigned char>& stream, const std::string& from) override {
    std::vector<Part> one;
    one.push_back({stream, from});
    AddAll(std::move(one));
  }

  void AddAll(std::vector<Part> parts) override;
  std::vector<unsigned char> Result() const override;

 private:
  // Each part's pairs, read at once; the parts that fail to read are
  // left empty with their failure in `failures`.
  std::vector<TallyPairs> ReadAll(const std::vector<Part>& parts, std::vector<std::exception_ptr>& failures) const;
  // Adds the pairs of the first `count` parts; the part of the first key
  // whose sum would pass INT_MAX, or `count` when there is none.
  std::size_t AddShards(const std::vector<TallyPairs>& read, std::size_t count);

  const KeyOrder order_;
  const unsigned threads_;
  std::int32_t version_ = 0;
  std::uint32_t added_ = 0;                       // streams added
  std::deque<std::vector<unsigned char>> bytes_;  // of the streams added, which the sums view
  std::vector<KeySums> shards_;
};

std::vector<TallyPairs> HitsTallyMerge::ReadAll(const std::vector<Part>& parts,
                                                std::vector<std::exception_ptr>& failures) const {
  std::vector<TallyPairs> read(parts.size());
  failures.assign(parts.size(), nullptr);
  OnThreads(parts.size(), threads_, [&](std::size_t i) {
    try {
      read[i] = ReadTallyPairs(parts[i].stream, parts[i].from);
    } catch (const HostError&) {
      failures[i] = std::current_exception();
    }
  });
  return read;
}

std::size_t HitsTallyMerge::AddShards(const std::vector<TallyPairs>& read, std::size_t count) {
  std::vector<std::size_t> passed(shards_.size(), count);
  OnThreads(shards_.size(), threads_, [&](std::size_t shard) {
    KeySums& sums = shards_[shard];
    for (std::size_t i = 0; i < count; ++i) {
      const std::vector<TallyPair>& pairs = read[i].pairs;
      for (std::size_t at = 0; at < pairs.size(); ++at) {
        if (ShardOf(pairs[at].hash, shards_.size()) != shard) continue;
        if (sums.Add(pairs[at], added_ + static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(at))) continue;
        passed[shard] = i;
        return;
      }
    }
  });
  return *std::min_element(passed.begin(), passed.end());
}

void HitsTallyMerge::AddAll(std::vector<Part> parts) {
  std::vector<std::exception_ptr> failures;
  const std::vector<TallyPairs> read = ReadAll(parts, failures);
  // The parts before the first that cannot be added are; then that one's
  // failure, unless a sum among those added failed before it.
  std::size_t good = 0;
  std::string why;
  for (; good < parts.size() && why.empty(); ++good) {
    if (failures[good] != nullptr) break;
    if (added_ + good > 0 && read[good].version != version_) {
      why = "its version " + std::to_string(read[good].version) + " is not the " + std::to_string(version_) +
            " of the other states' table";
      break;
    }
    if (added_ + good == 0) version_ = read[good].version;
  }
  const std::size_t passed = AddShards(read, good);
  for (std::size_t i = 0; i < good; ++i) bytes_.push_back(std::move(parts[i].stream));
  added_ += static_cast<std::uint32_t>(good);
  if (passed < good) RefuseTally(parts[passed].from, "a key's hits would pass " + std::to_string(INT_MAX));
  if (good == parts.size()) return;
  if (!why.empty()) RefuseTally(parts[good].from, why);
  std::rethrow_exception(failures[good]);
}

std::vector<unsigned char> HitsTallyMerge::Result() const {
  return WriteMergedStream(shards_, order_, version_, threads_);
}

}  // namespace

HitsByKey ReadHitsTally(const std::vector<unsigned char>& stream, const std::string& from, std::int32_t& version) {
  const TallyPairs read = ReadTallyPairs(stream, from);
  version = read.version;
  HitsByKey hits;
  for (const TallyPair& pair : read.pairs) hits[std::string(pair.key, pair.length)] = pair.hits;
  return hits;
}

bool ReadsBackWhole(const std::vector<unsigned char>& stream, std::int32_t& version) {
  try {
    version = ReadTallyPairs(stream, "a state").version;
  } catch (const HostError&) {
    return false;
  }
  return true;
}

std::unique_ptr<TableMerge> MergeOf(KeptTable::Kind, KeyOrder order, unsigned threads) {
  return std::make_unique<HitsTallyMerge>(order, threads);
}
