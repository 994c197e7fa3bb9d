#include "app/tally/MergedStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/tally/OnThreads.h"
#include "containers/TableStream.h"
#include "host/Serialize.h"
#include "host/String.h"

namespace {

using Sum = KeySums::Sum;

bool KeyBefore(const Sum* a, const Sum* b) {
  const int common = std::memcmp(a->key, b->key, std::min(a->length, b->length));
  return common != 0 ? common < 0 : a->length < b->length;
}
bool FirstBefore(const Sum* a, const Sum* b) { return a->first < b->first; }
using Before = bool (*)(const Sum*, const Sum*);

// A sum being sorted, with the word it is sorted on.
struct Ref {
  std::uint64_t word;
  const Sum* sum;
};

bool ByWord(const Ref& a, const Ref& b) { return a.word < b.word; }

// Seven bytes of the key from `at` on, big-endian and padded with zeros,
// then how many of them the key has (7: seven or more). Where two keys'
// words differ, they order as the keys do; a key that ends first comes
// first.
std::uint64_t DigitAt(const Sum& sum, std::size_t at) {
  std::uint64_t word = 0, held = 0;
  for (std::size_t i = at; i < at + 7; ++i) {
    word <<= 8;
    if (i >= sum.length) continue;
    word |= static_cast<unsigned char>(sum.key[i]);
    ++held;
  }
  return (word << 8) | held;
}

// Keys alike beyond this are sorted by their bytes whole, so that how deep
// the sort goes is bounded whatever the keys.
const std::size_t kDeepestDigit = 512;

// Sorts `refs`, whose keys share their bytes before `at`, by their bytes:
// seven at a time, each run of keys alike in those sorted on the next.
void SortByBytes(Ref* begin, Ref* end, std::size_t at) {
  if (at > kDeepestDigit) {
    std::sort(begin, end, [](const Ref& a, const Ref& b) { return KeyBefore(a.sum, b.sum); });
    return;
  }
  for (Ref* r = begin; r != end; ++r) r->word = DigitAt(*r->sum, at);
  std::sort(begin, end, ByWord);
  for (Ref* run = begin; run != end;) {
    Ref* next = run + 1;
    while (next != end && next->word == run->word) ++next;
    // Keys alike in seven bytes they hold all go on; the keys are unique.
    if (next - run > 1 && (run->word & 0xff) == 7) SortByBytes(run, next, at + 7);
    run = next;
  }
}

// The keys that cut the keys into `ranges` ranges of about as many keys,
// from a sample of every shard's (in no order of theirs), sorted.
std::vector<const Sum*> Cuts(const std::vector<KeySums>& shards, Before before, std::size_t ranges) {
  const std::size_t kSamplesPerRange = 64;
  std::vector<const Sum*> sample;
  for (const KeySums& shard : shards) {
    const std::vector<Sum>& sums = shard.sums();
    const std::size_t taken = std::min(sums.size(), kSamplesPerRange * ranges / shards.size() + 1);
    for (std::size_t i = 0; i < taken; ++i) sample.push_back(&sums[i * sums.size() / taken]);
  }
  std::sort(sample.begin(), sample.end(), before);
  std::vector<const Sum*> cuts;
  for (std::size_t r = 1; r < ranges && !sample.empty(); ++r) cuts.push_back(sample[r * sample.size() / ranges]);
  return cuts;
}

// Each shard's keys by range: range r holds the keys from cut r - 1 up to
// cut r.
using ByRange = std::vector<std::vector<const Sum*>>;

std::vector<ByRange> SplitShards(const std::vector<KeySums>& shards, const std::vector<const Sum*>& cuts, Before before,
                                 unsigned threads) {
  std::vector<ByRange> split(shards.size(), ByRange(cuts.size() + 1));
  OnThreads(shards.size(), threads, [&](std::size_t s) {
    for (const Sum& sum : shards[s].sums()) {
      split[s][std::upper_bound(cuts.begin(), cuts.end(), &sum, before) - cuts.begin()].push_back(&sum);
    }
  });
  return split;
}

// The keys of range `r` of every shard, in the merge's order, as the
// stream writes them.
std::vector<unsigned char> WriteRange(const std::vector<ByRange>& split, std::size_t r, KeyOrder order) {
  std::vector<Ref> refs;
  for (const ByRange& shard : split) {
    for (const Sum* sum : shard[r]) refs.push_back({sum->first, sum});
  }
  if (order == KeyOrder::kByBytes) SortByBytes(refs.data(), refs.data() + refs.size(), 0);
  if (order == KeyOrder::kFirstAdded) std::sort(refs.begin(), refs.end(), ByWord);
  Serialize out;
  for (const Ref& ref : refs) {
    String(ref.sum->key, static_cast<int>(ref.sum->length)).SaveState(out);
    table_stream::WriteWord(out, static_cast<std::int32_t>(ref.sum->hits));
  }
  return out.TakeBytes();
}

// The bytes a pair takes in the stream beyond its key's: its records'
// headers and its count's word, the same for every key.
std::size_t PairBytesBesideKey() {
  Serialize pair;
  String().SaveState(pair);
  table_stream::WriteWord(pair, 0);
  return pair.Bytes().size();
}

// Where each range's pairs begin in the stream, after `head` bytes, and
// where the last ends.
std::vector<std::size_t> RangeStarts(const std::vector<ByRange>& split, std::size_t ranges, std::size_t head) {
  const std::size_t beside = PairBytesBesideKey();
  std::vector<std::size_t> at(ranges + 1, 0);
  at[0] = head;
  for (std::size_t r = 0; r < ranges; ++r) {
    at[r + 1] = at[r];
    for (const ByRange& shard : split) {
      for (const Sum* sum : shard[r]) at[r + 1] += beside + sum->length;
    }
  }
  return at;
}

// Below this many keys the stream is written as one range; above it, in
// as many ranges a thread as this, so that none waits long for another.
const std::size_t kKeysPerRange = 1 << 14;
const unsigned kRangesPerThread = 4;

}  // namespace

std::vector<unsigned char> WriteMergedStream(const std::vector<KeySums>& shards, KeyOrder order, std::int32_t version,
                                             unsigned threads) {
  const Before before = order == KeyOrder::kByBytes ? KeyBefore : FirstBefore;
  std::size_t keys = 0;
  for (const KeySums& shard : shards) keys += shard.sums().size();
  const std::size_t ranges = keys < kKeysPerRange ? 1 : std::size_t{threads} * kRangesPerThread;
  const std::vector<const Sum*> cuts = Cuts(shards, before, ranges);
  const std::vector<ByRange> split = SplitShards(shards, cuts, before, threads);
  Serialize head;
  head.Write(0, &version, 4);
  table_stream::WriteWord(head, 1);  // a default, 0, as the plug-ins keep it
  table_stream::WriteWord(head, 0);
  table_stream::WriteWord(head, static_cast<std::int32_t>(keys));
  const std::vector<std::size_t> at = RangeStarts(split, cuts.size() + 1, head.Bytes().size());
  std::vector<unsigned char> out = head.TakeBytes();
  out.resize(at.back());
  OnThreads(cuts.size() + 1, threads, [&](std::size_t r) {
    const std::vector<unsigned char> bytes = WriteRange(split, r, order);
    if (bytes.size() != at[r + 1] - at[r]) throw std::logic_error("a merged range's bytes are not as counted");
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at[r]));
  });
  return out;
}
