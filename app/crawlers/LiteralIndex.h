#ifndef TARNWELL_APP_CRAWLERS_LITERALINDEX_H_
#define TARNWELL_APP_CRAWLERS_LITERALINDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// A set of short texts, and which of them a longer text holds: one pass
// over the text, each of its positions looked up by its first two bytes.
// Filled, then finished, then only read: any number of threads may call
// Find at once.
class LiteralIndex {
 public:
  // The number of `text` in the set, added if new.
  // REQUIRES: `text` has at least two bytes; Finish not called yet.
  std::uint32_t Add(const std::string& text);
  // Builds the lookup. REQUIRES: called once, before Find.
  void Finish();

  std::size_t size() const { return starts_.size(); }

  // Calls found(number) for each text of the set that `text` holds, once
  // for each place it is at.
  template <typename Found>
  void Find(const char* text, std::size_t length, Found&& found) const {
    for (std::size_t i = 0; i + 1 < length; ++i) {
      const std::size_t pair = Pair(text[i], text[i + 1]);
      if ((starting_[pair >> 6] >> (pair & 63) & 1) == 0) continue;
      for (std::uint32_t k = bucketStarts_[pair]; k < bucketStarts_[pair + 1]; ++k) {
        const std::uint32_t n = buckets_[k];
        const std::size_t size = lengths_[n];
        if (size <= length - i && Same(bytes_.data() + starts_[n] + 2, text + i + 2, size - 2)) found(n);
      }
    }
  }

 private:
  static bool Same(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  static std::size_t Pair(char a, char b) {
    return static_cast<std::size_t>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
  }

  std::string bytes_;  // the texts one after another
  std::vector<std::uint32_t> starts_, lengths_;
  // The texts' first two bytes, one bit each: a small table that spares
  // most positions a look into the large one.
  std::vector<std::uint64_t> starting_;
  std::vector<std::uint32_t> bucketStarts_;                 // by first two bytes, into buckets_; one past the last too
  std::vector<std::uint32_t> buckets_;                      // the texts' numbers
  std::unordered_map<std::string, std::uint32_t> numbers_;  // while filled
};

#endif  // TARNWELL_APP_CRAWLERS_LITERALINDEX_H_
