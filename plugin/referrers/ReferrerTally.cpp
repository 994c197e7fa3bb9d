#include "plugin/referrers/ReferrerTally.h"

#include <cstring>
#include <functional>

#include "containers/TableStream.h"
#include "host/String.h"

namespace {

// The blocks the keys are copied into; a longer key gets one of its own.
const std::size_t kBlock = 1 << 20;
const std::size_t kFirstSlots = 16;

}  // namespace

ReferrerTally::ReferrerTally() : slots_(kFirstSlots, 0) {}

std::uint32_t ReferrerTally::HashOf(std::string_view key) {
  const std::uint64_t h = std::hash<std::string_view>()(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::size_t ReferrerTally::SlotOf(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    if (slot == 0) return at;
    const Entry& e = entries_[slot - 1];
    if (e.hash == hash && e.length == key.size() && (key.empty() || std::memcmp(e.key, key.data(), key.size()) == 0)) {
      return at;
    }
  }
}

const int* ReferrerTally::Find(std::string_view key) const {
  const std::uint32_t slot = slots_[SlotOf(key, HashOf(key))];
  return slot == 0 ? nullptr : &entries_[slot - 1].hits;
}

int& ReferrerTally::Hits(std::string_view key) {
  const std::uint32_t hash = HashOf(key);
  std::size_t at = SlotOf(key, hash);
  if (slots_[at] != 0) return entries_[slots_[at] - 1].hits;
  // At most half full, so that a probe for a key not counted ends soon.
  if (2 * (entries_.size() + 1) > slots_.size()) {
    Grow();
    at = SlotOf(key, hash);
  }
  entries_.push_back({Keep(key), static_cast<std::uint32_t>(key.size()), hash, defaultHits_});
  slots_[at] = static_cast<std::uint32_t>(entries_.size());
  return entries_.back().hits;
}

const char* ReferrerTally::Keep(std::string_view key) {
  if (key.size() > left_) {
    const std::size_t size = key.size() > kBlock ? key.size() : kBlock;
    blocks_.push_back(std::make_unique<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  char* kept = free_;
  if (!key.empty()) std::memcpy(kept, key.data(), key.size());
  free_ += key.size();
  left_ -= key.size();
  return kept;
}

void ReferrerTally::Grow() {
  std::vector<std::uint32_t> slots(2 * slots_.size(), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t at = entries_[i].hash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<std::uint32_t>(i + 1);
  }
  slots_.swap(slots);
}

void ReferrerTally::Clear() {
  entries_.clear();
  std::vector<std::uint32_t>(kFirstSlots, 0).swap(slots_);
  blocks_.clear();
  free_ = nullptr;
  left_ = 0;
}

ReportTotals ReferrerTally::Totals() const {
  ReportTotals totals;
  for (const Entry& e : entries_) {
    ++totals.rows;
    if (e.hits < 0) {
      ++totals.negativeRows;
    } else {
      totals.hits += static_cast<std::uint64_t>(e.hits);
    }
  }
  return totals;
}

// As a Table<String, int> writes itself: the default flag (always set: the
// plug-in gives its tally a default), the default, the count, then each
// key's text and its hits.
void ReferrerTally::Save(Serialize& stream) const {
  table_stream::WriteWord(stream, 1);
  table_stream::WriteWord(stream, defaultHits_);
  table_stream::WriteWord(stream, static_cast<std::int32_t>(entries_.size()));
  for (const Entry& e : entries_) {
    String(e.key, static_cast<int>(e.length)).SaveState(stream);
    table_stream::WriteWord(stream, e.hits);
  }
}

// As a Table<String, int> reads itself: a default flag of 0 keeps the
// default, and a negative count reads no pairs.
void ReferrerTally::Load(Serialize& stream) {
  Clear();
  if (table_stream::ReadWord<std::int32_t>(stream) != 0) defaultHits_ = table_stream::ReadWord<int>(stream);
  const std::int32_t pairs = table_stream::ReadWord<std::int32_t>(stream);
  String key;
  for (std::int32_t i = 0; i < pairs; ++i) {
    key.RestoreState(stream);
    const int hits = table_stream::ReadWord<int>(stream);
    Hits(std::string_view(key.chars(), static_cast<std::size_t>(key.length()))) = hits;
  }
}

Serialize& operator<<(Serialize& stream, const ReferrerTally& tally) {
  tally.Save(stream);
  return stream;
}

Serialize& operator>>(Serialize& stream, ReferrerTally& tally) {
  tally.Load(stream);
  return stream;
}
