#include "app/tally/TableMerge.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <queue>
#include <stdexcept>

#include "app/tally/KeySums.h"
#include "app/tally/OnThreads.h"
#include "app/tally/TallyStream.h"
#include "containers/TableStream.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/String.h"

namespace {

using Sum = KeySums::Sum;

// The shard of a key: by the high bits of its hash, so that a shard's
// own table, which uses the low bits, spreads its keys evenly.
std::size_t ShardOf(std::uint64_t hash, std::size_t shards) { return (hash >> 40) % shards; }

bool ByBytes(const Sum* a, const Sum* b) {
  const int common = std::memcmp(a->key, b->key, std::min(a->length, b->length));
  return common != 0 ? common < 0 : a->length < b->length;
}
bool ByFirstAdded(const Sum* a, const Sum* b) { return a->first < b->first; }
using Before = bool (*)(const Sum*, const Sum*);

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
  // Each shard's sums in the merge's order.
  using Sorted = std::vector<std::vector<const Sum*>>;
  Sorted SortedShards() const;
  // Of each shard, the first and the end of a range of its sorted sums.
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  Spans SpansOf(const Sorted& sorted, const Sum* low, const Sum* high) const;
  std::vector<unsigned char> WriteSpans(const Sorted& sorted, Spans spans) const;

  // Below this many keys the stream is written on one thread; above it,
  // in as many ranges a thread as this, so that none waits long for
  // another.
  static const std::size_t kKeysPerRange = 1 << 14;
  static const unsigned kRangesPerThread = 4;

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

HitsTallyMerge::Sorted HitsTallyMerge::SortedShards() const {
  Sorted sorted(shards_.size());
  OnThreads(shards_.size(), threads_, [&](std::size_t shard) {
    std::vector<const Sum*>& refs = sorted[shard];
    for (const Sum& sum : shards_[shard].sums()) refs.push_back(&sum);
    // A shard's sums are in the order first added already.
    if (order_ == KeyOrder::kByBytes) std::sort(refs.begin(), refs.end(), ByBytes);
  });
  return sorted;
}

// The bytes a pair takes in the stream beyond its key's: its records'
// headers and its count's word, the same for every key.
std::size_t PairBytesBesideKey() {
  Serialize pair;
  String().SaveState(pair);
  table_stream::WriteWord(pair, 0);
  return pair.Bytes().size();
}

// Where each shard's sums between `low` and `high` (null: from the first,
// to the last) are in its sorted list.
HitsTallyMerge::Spans HitsTallyMerge::SpansOf(const Sorted& sorted, const Sum* low, const Sum* high) const {
  const Before before = order_ == KeyOrder::kByBytes ? ByBytes : ByFirstAdded;
  Spans spans(sorted.size());
  for (std::size_t s = 0; s < sorted.size(); ++s) {
    const auto& refs = sorted[s];
    spans[s].first = low == nullptr ? 0 : std::lower_bound(refs.begin(), refs.end(), low, before) - refs.begin();
    spans[s].second =
        high == nullptr ? refs.size() : std::lower_bound(refs.begin(), refs.end(), high, before) - refs.begin();
  }
  return spans;
}

// The pairs of the shards' `spans`, in the merge's order, as the stream
// writes them.
std::vector<unsigned char> HitsTallyMerge::WriteSpans(const Sorted& sorted, Spans spans) const {
  const Before before = order_ == KeyOrder::kByBytes ? ByBytes : ByFirstAdded;
  using Head = std::pair<const Sum*, std::size_t>;  // a shard's next sum, and its shard
  const auto after = [before](const Head& a, const Head& b) { return before(b.first, a.first); };
  std::priority_queue<Head, std::vector<Head>, decltype(after)> heads(after);
  for (std::size_t s = 0; s < sorted.size(); ++s) {
    if (spans[s].first < spans[s].second) heads.push({sorted[s][spans[s].first++], s});
  }
  Serialize out;
  while (!heads.empty()) {
    const auto [sum, s] = heads.top();
    heads.pop();
    String(sum->key, static_cast<int>(sum->length)).SaveState(out);
    table_stream::WriteWord(out, static_cast<std::int32_t>(sum->hits));
    if (spans[s].first < spans[s].second) heads.push({sorted[s][spans[s].first++], s});
  }
  return out.TakeBytes();
}

std::vector<unsigned char> HitsTallyMerge::Result() const {
  const Sorted sorted = SortedShards();
  std::size_t keys = 0, largest = 0;
  for (std::size_t s = 0; s < sorted.size(); ++s) {
    keys += sorted[s].size();
    if (sorted[s].size() > sorted[largest].size()) largest = s;
  }
  // The ranges are cut at keys of the largest shard, which holds keys
  // picked by their hash, so a like share of every shard's: each range is
  // written on a thread of its own into its place in the stream.
  const std::vector<const Sum*>& cuts = sorted[largest];
  const std::size_t ranges = keys < kKeysPerRange ? 1 : std::min<std::size_t>(threads_ * kRangesPerThread, cuts.size());
  std::vector<Spans> spans(ranges);
  std::vector<std::size_t> at(ranges + 1);
  Serialize head;
  head.Write(0, &version_, 4);
  table_stream::WriteWord(head, 1);  // a default, 0, as the plug-ins keep it
  table_stream::WriteWord(head, 0);
  table_stream::WriteWord(head, static_cast<std::int32_t>(keys));
  at[0] = head.Bytes().size();
  const std::size_t beside = PairBytesBesideKey();
  for (std::size_t r = 0; r < ranges; ++r) {
    spans[r] = SpansOf(sorted, r == 0 ? nullptr : cuts[r * cuts.size() / ranges],
                       r + 1 == ranges ? nullptr : cuts[(r + 1) * cuts.size() / ranges]);
    at[r + 1] = at[r];
    for (std::size_t s = 0; s < sorted.size(); ++s) {
      for (std::size_t i = spans[r][s].first; i < spans[r][s].second; ++i) at[r + 1] += beside + sorted[s][i]->length;
    }
  }
  std::vector<unsigned char> out = head.TakeBytes();
  out.resize(at[ranges]);
  OnThreads(ranges, threads_, [&](std::size_t r) {
    const std::vector<unsigned char> bytes = WriteSpans(sorted, spans[r]);
    if (bytes.size() != at[r + 1] - at[r]) throw std::logic_error("a merged range's bytes are not as counted");
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at[r]));
  });
  return out;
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
