/*
 * Gives each distinct text a number as it is added, then sorts the numbers by their text's first
 * two bytes with a counting sort, the table that Find walks.
 */
#include "app/crawlers/LiteralIndex.h"

std::uint32_t LiteralIndex::Add(const std::string& text) {
  const auto known = numbers_.find(text);
  if (known != numbers_.end()) return known->second;
  numbers_.emplace(text, static_cast<std::uint32_t>(starts_.size()));
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  lengths_.push_back(static_cast<std::uint32_t>(text.size()));
  bytes_ += text;
  return static_cast<std::uint32_t>(starts_.size() - 1);
}

void LiteralIndex::Finish() {
  numbers_.clear();
  bucketStarts_.assign((1 << 16) + 1, 0);
  starting_.assign((1 << 16) / 64, 0);
  for (std::uint32_t start : starts_) {
    const std::size_t pair = Pair(bytes_[start], bytes_[start + 1]);
    starting_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
  }
  for (std::uint32_t start : starts_) ++bucketStarts_[Pair(bytes_[start], bytes_[start + 1]) + 1];
  // Counts were put one place up, so the running sum turns them into starts: two texts of pair 5
  // and one of pair 7 make entries 5 to 8 read 0, 2, 2, 3.
  for (std::size_t p = 1; p < bucketStarts_.size(); ++p) bucketStarts_[p] += bucketStarts_[p - 1];
  buckets_.resize(starts_.size());
  std::vector<std::uint32_t> next(bucketStarts_.begin(), bucketStarts_.end() - 1);
  for (std::uint32_t n = 0; n < starts_.size(); ++n)
    buckets_[next[Pair(bytes_[starts_[n]], bytes_[starts_[n] + 1])]++] = n;
}
