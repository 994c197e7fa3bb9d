#include "app/tally/TableMerge.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "containers/TableStream.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/String.h"

namespace {

using Pair = std::pair<std::string, std::uint64_t>;
using Pairs = std::vector<Pair>;

[[noreturn]] void Unreadable(const std::string& from, const std::string& why) {
  throw HostError(from + ": a table's state cannot be merged: " + why);
}

// The pairs of a tally's state stream in its order, and its version word.
Pairs ReadPairs(const std::vector<unsigned char>& stream, const std::string& from, std::int32_t& version) {
  Pairs pairs;
  Serialize in = Serialize::Borrowing(stream);
  try {
    version = 0;
    in.Read(0, &version, 4);
    if (table_stream::ReadWord<std::int32_t>(in) != 0) table_stream::ReadWord<std::int32_t>(in);
    const std::int32_t count = table_stream::ReadWord<std::int32_t>(in);
    for (std::int32_t i = 0; i < count; ++i) {
      String key;
      key.RestoreState(in);
      const std::int32_t n = table_stream::ReadWord<std::int32_t>(in);
      if (n < 0) Unreadable(from, "it holds a count below 0");
      pairs.emplace_back(std::string(key.chars(), static_cast<std::size_t>(key.length())),
                         static_cast<std::uint64_t>(n));
    }
  } catch (const HostError& e) {
    Unreadable(from, e.what());
  }
  if (!in.AtEnd()) Unreadable(from, std::to_string(in.Remaining()) + " bytes more than it reads back");
  return pairs;
}

// A tally of hits by a text key in the keyed table's stream format, after
// the plug-in's version word (plugin/VersionedState.h): the tables of the
// error plug-in and of the referrer plug-in. Its keys are kept in the
// order first added, each with its sum.
class HitsTallyMerge : public TableMerge {
 public:
  explicit HitsTallyMerge(KeyOrder order) : order_(order) {}

  void Add(const std::vector<unsigned char>& stream, const std::string& from) override {
    std::int32_t version = 0;
    Pairs pairs = ReadPairs(stream, from, version);
    if (added_ && version != version_) {
      Unreadable(from, "its version " + std::to_string(version) + " is not the " + std::to_string(version_) +
                           " of the other states' table");
    }
    version_ = version;
    added_ = true;
    for (auto& [key, n] : pairs) {
      auto found = index_.find(key);
      if (found == index_.end()) {
        // The index views the key kept in sums_, whose elements never move.
        sums_.emplace_back(std::move(key), 0);
        found = index_.emplace(sums_.back().first, sums_.size() - 1).first;
      }
      std::uint64_t& sum = sums_[found->second].second;
      if (n > static_cast<std::uint64_t>(INT_MAX) - sum) {
        Unreadable(from, "a key's hits would pass " + std::to_string(INT_MAX));
      }
      sum += n;
    }
  }

  std::vector<unsigned char> Result() const override {
    // The keys are unique: their order by bytes is that of the pairs.
    std::vector<const Pair*> pairs;
    pairs.reserve(sums_.size());
    for (const Pair& p : sums_) pairs.push_back(&p);
    if (order_ == KeyOrder::kByBytes) {
      std::sort(pairs.begin(), pairs.end(), [](const Pair* a, const Pair* b) { return a->first < b->first; });
    }
    Serialize out;
    out.Write(0, &version_, 4);
    table_stream::WriteWord(out, 1);  // a default, 0, as the plug-ins keep it
    table_stream::WriteWord(out, 0);
    table_stream::WriteWord(out, static_cast<std::int32_t>(pairs.size()));
    for (const Pair* p : pairs) {
      String(p->first.data(), static_cast<int>(p->first.size())).SaveState(out);
      table_stream::WriteWord(out, static_cast<std::int32_t>(p->second));
    }
    return out.TakeBytes();
  }

 private:
  const KeyOrder order_;
  bool added_ = false;
  std::int32_t version_ = 0;
  std::deque<Pair> sums_;
  std::unordered_map<std::string_view, std::size_t> index_;  // of sums_, by key
};

}  // namespace

HitsByKey ReadHitsTally(const std::vector<unsigned char>& stream, const std::string& from, std::int32_t& version) {
  HitsByKey hits;
  for (const auto& [key, n] : ReadPairs(stream, from, version)) hits[key] += n;
  return hits;
}

std::unique_ptr<TableMerge> MergeOf(KeptTable::Kind, KeyOrder order) { return std::make_unique<HitsTallyMerge>(order); }
