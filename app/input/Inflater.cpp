/*
 * Puts two gzip libraries behind one interface, chosen when the program is built. Each call lends
 * the library the caller's input and room, then moves the caller's Flow past what was used and
 * made, and reduces the library's result to an Outcome. The library keeps its place in a member
 * between calls, so Reset has to come between one member and the next.
 */
#include "app/input/Inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "host/HostError.h"

#ifdef TARNWELL_WITH_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

#ifdef TARNWELL_WITH_ISAL
// Intel's ISA-L (igzip), which inflates two to three times as fast as
// zlib: every member's header read, its CRC-32 and length checked, the same
// errors at the same bytes.
class IsalInflater : public Inflater {
 public:
  // The new state is uninitialized until Reset sets it up.
  IsalInflater() : state_(new inflate_state) { Reset(); }

  Outcome Inflate(Flow& flow, std::string& why) override {
    inflate_state& s = *state_;
    s.next_in = flow.in;
    // The library counts in 32 bits; whatever exceeds that stays in flow.inLeft for a later call.
    s.avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(flow.inLeft, UINT32_MAX));
    s.next_out = flow.out;
    s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(flow.outLeft, UINT32_MAX));
    const std::uint32_t given = s.avail_in, room = s.avail_out;
    const int rc = isal_inflate(&s);
    flow.in = s.next_in;
    // With 1000 bytes given and 200 left over, inLeft falls by 800. This comes before the result
    // is judged, so the Flow has moved on for damaged data too.
    flow.inLeft -= given - s.avail_in;
    flow.out = s.next_out;
    flow.outLeft -= room - s.avail_out;
    if (rc < 0) {
      why = std::string("damaged compressed data (") + Reason(rc) + ")";
      return kDamaged;
    }
    return s.block_state == ISAL_BLOCK_FINISH ? kMemberEnd : kGoOn;
  }

  void Reset() override {
    isal_inflate_init(state_.get());
    // Set again each time, because the init call clears it; without it the gzip header and trailer
    // would not be handled.
    state_->crc_flag = ISAL_GZIP;
  }

 private:
  static const char* Reason(int rc) {
    switch (rc) {
      case ISAL_INCORRECT_CHECKSUM:
        // One code covers both checks, so the text cannot say which failed.
        return "incorrect data or length check";
      case ISAL_INVALID_WRAPPER:
        return "incorrect header";
      case ISAL_UNSUPPORTED_METHOD:
        return "unknown compression method";
      case ISAL_INVALID_LOOKBACK:
        return "invalid distance too far back";
      case ISAL_INVALID_SYMBOL:
        return "invalid code";
      default:
        return "invalid block";
    }
  }

  std::unique_ptr<inflate_state> state_;  // large (its tables): on the heap
};
#endif

// zlib's inflate, reading the gzip wrapper only.
class ZlibInflater : public Inflater {
 public:
  explicit ZlibInflater(const std::string& name) {
    // Null allocator fields make zlib use its default ones.
    std::memset(&z_, 0, sizeof z_);
    // Adding 16 to the window bits accepts the gzip wrapper alone, so a bare zlib stream is
    // reported as damaged.
    const int rc = inflateInit2(&z_, 16 + MAX_WBITS);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw HostError("cannot read input " + name + ": zlib cannot start");
  }
  ~ZlibInflater() override { inflateEnd(&z_); }
  // zlib's inner state belongs to this one z_stream, and a copy would end it twice.
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  Outcome Inflate(Flow& flow, std::string& why) override {
    z_.next_in = flow.in;
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(flow.inLeft, UINT_MAX));
    z_.next_out = flow.out;
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(flow.outLeft, UINT_MAX));
    const uInt given = z_.avail_in, room = z_.avail_out;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    flow.in = z_.next_in;
    flow.inLeft -= given - z_.avail_in;
    flow.out = z_.next_out;
    flow.outLeft -= room - z_.avail_out;
    switch (rc) {
      case Z_OK:
        return kGoOn;
      case Z_STREAM_END:
        return kMemberEnd;
      case Z_BUF_ERROR:
        // No progress was possible, which is no damage when the input is used up. With input left
        // over it is reported as damaged.
        if (z_.avail_in == 0) return kGoOn;  // wants more input
        break;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:
        break;
    }
    // zlib may leave msg null, and then the text has no reason in brackets.
    why = std::string("damaged compressed data") + (z_.msg ? std::string(" (") + z_.msg + ")" : "");
    return kDamaged;
  }

  // Keeps the allocated state and the gzip setting for the next member.
  void Reset() override { inflateReset(&z_); }

 private:
  z_stream z_;
};

}  // namespace

std::unique_ptr<Inflater> MakeInflater(const std::string& name) {
#ifdef TARNWELL_WITH_ISAL
  (void)name;
  // Its start reports no failure, so the name is not needed.
  return std::make_unique<IsalInflater>();
#else
  return std::make_unique<ZlibInflater>(name);
#endif
}

// Tests the same macro as MakeInflater, and the two must stay in step.
const char* GzipInflaterName() {
#ifdef TARNWELL_WITH_ISAL
  return "ISA-L (igzip)";
#else
  return "zlib";
#endif
}
