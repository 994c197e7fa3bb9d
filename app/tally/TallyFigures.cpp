#include "app/tally/TallyFigures.h"

namespace {

// The stream's tags: the version, a number, a text's length, a text.
const unsigned char kVersionTag = 0, kNumberTag = 1, kLengthTag = 2, kTextTag = 3;

// Walks the stream's records (a tag byte, a 4-byte size, the bytes)
// without copying them.
class Records {
 public:
  explicit Records(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

  // The next record's bytes, when it has `tag` (and `size`, unless 0).
  const unsigned char* Next(unsigned char tag, std::uint32_t& size) {
    if (bytes_.size() - at_ < 5 || bytes_[at_] != tag) return nullptr;
    std::uint32_t n = 0;
    for (int i = 4; i >= 1; --i) n = (n << 8) | bytes_[at_ + static_cast<std::size_t>(i)];
    if (n > bytes_.size() - at_ - 5) return nullptr;
    const unsigned char* data = bytes_.data() + at_ + 5;
    at_ += 5 + n;
    size = n;
    return data;
  }

  bool Number(unsigned char tag, std::uint32_t& v) {
    std::uint32_t size = 0;
    const unsigned char* p = Next(tag, size);
    if (p == nullptr || size != 4) return false;
    v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return true;
  }

  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

bool TallyFigures::Read(const std::vector<unsigned char>& bytes, TallyFigures& figures) {
  Records stream(bytes);
  std::uint32_t v = 0, flag = 0, pairs = 0;
  if (!stream.Number(kVersionTag, v) || !stream.Number(kNumberTag, flag)) return false;
  if (flag != 0 && !stream.Number(kNumberTag, v)) return false;  // the default value
  if (!stream.Number(kNumberTag, pairs)) return false;
  TallyFigures read;
  for (std::uint32_t i = 0; i < pairs; ++i) {
    std::uint32_t length = 0, size = 0, hits = 0;
    if (!stream.Number(kLengthTag, length) || stream.Next(kTextTag, size) == nullptr || size != length ||
        !stream.Number(kNumberTag, hits)) {
      return false;
    }
    read.hits += hits;
  }
  if (!stream.AtEnd()) return false;
  read.rows = pairs;
  figures = read;
  return true;
}
