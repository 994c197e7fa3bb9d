#ifndef TARNWELL_APP_INPUT_SKIPNOTICES_H_
#define TARNWELL_APP_INPUT_SKIPNOTICES_H_

#include <cstdint>

// Which skipped lines a run tells of: the first `shown` of them, then one
// line saying that the rest are counted but not shown, then nothing, for
// however many lines a run skips (the count is 64-bit, so billions of
// skipped lines never bring the notices back).
class SkipNotices {
 public:
  enum Notice { kShow, kSayTheRestAreNotShown, kNone };

  // `seen`: skipped lines already told of or not.
  explicit SkipNotices(std::uint64_t shown, std::uint64_t seen = 0) : shown_(shown), seen_(seen) {}

  // What to tell of the next skipped line.
  Notice Next() {
    const std::uint64_t n = seen_++;
    if (n < shown_) return kShow;
    return n == shown_ ? kSayTheRestAreNotShown : kNone;
  }

 private:
  std::uint64_t shown_;
  std::uint64_t seen_;
};

#endif  // TARNWELL_APP_INPUT_SKIPNOTICES_H_
